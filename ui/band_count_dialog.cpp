// The band-count dialog and what a new layout changes. Window's thread only.
//
// Hand-off: a new layout goes to setCurrentMode (layout and band count in one step) and
// publishSettings(); the audio thread redesigns the banks at its next block. Only then is
// it stored, and the window resized and repainted.
#include "band_count_dialog.h"

#include "engine/equalizer_settings.h"
#include "equalizer_window.h"
#include "resources/resource.h"
#include "settings/settings_store.h"

namespace {

int dialogSelection = 0;  // layout index picked in the dialog, read once it has closed

void onInitDialog(HWND dialog)
{
    const int mode = currentMode.load(std::memory_order_relaxed);
    for (int layout = 0; layout < kLayoutCount; ++layout)
        CheckDlgButton(dialog, IDC_BANDS_10 + layout, layout == mode ? BST_CHECKED : BST_UNCHECKED);
    dialogSelection = mode;
}

// The picture control loaded the logo from the template itself, and not every window system
// frees it again: take it back from the control and free it, so dialogs leak nothing.
void onDestroy(HWND dialog)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[8] = {};
        GetClassNameA(child, name, sizeof name);
        if (lstrcmpiA(name, "Static") != 0 ||
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP)
            continue;
        HGDIOBJ logo =
            reinterpret_cast<HGDIOBJ>(SendMessageA(child, STM_SETIMAGE, IMAGE_BITMAP, 0));
        if (logo) DeleteObject(logo);
    }
}

// The whole wParam is compared: only BN_CLICKED (0) notifications count.
void onCommand(HWND dialog, WPARAM wParam)
{
    if (wParam == IDOK)
        EndDialog(dialog, 0);
    else if (wParam >= IDC_BANDS_10 && wParam <= IDC_BANDS_32)
        dialogSelection = static_cast<int>(wParam) - IDC_BANDS_10;
    // IDCANCEL (Escape) and everything else: the dialog stays open.
}

}  // namespace

INT_PTR CALLBACK bandCountDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: onInitDialog(dialog); break;  // FALSE: no focus set for us
    case WM_COMMAND: onCommand(dialog, wParam); break;
    case WM_DESTROY: onDestroy(dialog); break;
    default: break;
    }
    return FALSE;
}

void runBandCountDialog(HINSTANCE instance, HWND owner)
{
    if (DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_BANDCOUNT), owner, bandCountDialogProc, 0) ==
        -1)
        return;
    if (dialogSelection == currentMode.load(std::memory_order_relaxed)) return;

    setCurrentMode(dialogSelection);
    publishSettings();
    saveMode();
    resizeToBands(windowHandle);
    InvalidateRect(windowHandle, nullptr, TRUE);
}
