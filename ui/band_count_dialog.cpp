#include "band_count_dialog.h"

void __cdecl configure(DspModule*) {}
