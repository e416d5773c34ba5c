// Resource identifiers of dsp_mveq.dll, shared by the .rc file and the UI code.
#pragma once

#define IDD_BANDCOUNT 102
#define IDB_LOGO 103
#define IDB_BACKGROUND 104
#define IDB_KNOB 105

// Radio buttons of the band-count dialog: layout index = identifier - IDC_BANDS_10.
#define IDC_BANDS_10 1034
#define IDC_BANDS_11 1035
#define IDC_BANDS_15 1036
#define IDC_BANDS_16 1037
#define IDC_BANDS_31 1038
#define IDC_BANDS_32 1039
