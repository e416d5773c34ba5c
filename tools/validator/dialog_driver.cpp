#include "dialog_driver.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "host_window.h"
#include "resources/resource.h"

namespace validator {

namespace {

HWND findDialog()
{
    HWND dialog = nullptr;
    while ((dialog = FindWindowExA(nullptr, dialog, "#32770", "Mirovane Equalizer Config"))) {
        DWORD process = 0;
        GetWindowThreadProcessId(dialog, &process);
        if (process == GetCurrentProcessId()) return dialog;
    }
    return nullptr;
}

bool isChecked(HWND dialog, int layout)
{
    return SendMessageA(GetDlgItem(dialog, IDC_BANDS_10 + layout), BM_GETCHECK, 0, 0) ==
           BST_CHECKED;
}

void click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button)
        SendMessageA(button, BM_CLICK, 0, 0);
    else
        SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// What the dialog shows as it opens: its owner and the marked radio buttons.
void readOpenedDialog(HWND dialog, DialogScript& script)
{
    script.sawDialog = true;
    script.ownedByHost = GetWindow(dialog, GW_OWNER) == hostWindow();
    // The dialog procedure marks the radio buttons in WM_INITDIALOG; the dialog manager shows
    // the dialog only after that, so wait until it is visible.
    for (int wait = 0; wait < 2500 && !IsWindowVisible(dialog) && IsWindow(dialog); ++wait)
        Sleep(2);
    script.checkedCount = 0;
    script.initiallyChecked = -1;
    for (int layout = 0; layout < 6; ++layout)
        if (isChecked(dialog, layout)) {
            ++script.checkedCount;
            script.initiallyChecked = layout;
        }
}

void playScript(HWND dialog, DialogScript& script)
{
    if (script.pressEscape) {
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        SendMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        Sleep(10);
        script.survivedEscape = IsWindow(dialog) && findDialog() == dialog;
    }
    if (script.pickFirst >= 0) click(dialog, IDC_BANDS_10 + script.pickFirst);
    if (script.pick >= 0) {
        click(dialog, IDC_BANDS_10 + script.pick);
        if (!isChecked(dialog, script.pick))
            script.problem = "the clicked radio button is not marked";
        for (int layout = 0; layout < 6; ++layout)
            if (layout != script.pick && isChecked(dialog, layout))
                script.problem = "clicking a radio button left another one marked";
    }
}

void closeWithOk(HWND dialog, DialogScript& script)
{
    click(dialog, IDOK);
    for (int wait = 0; wait < 200 && IsWindow(dialog); ++wait) Sleep(5);
    script.closedByOk = !IsWindow(dialog);
    if (script.closedByOk) return;
    script.problem = "OK did not close the dialog";
    // Close it anyway so the battery can go on.
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    for (int wait = 0; wait < 200 && IsWindow(dialog); ++wait) Sleep(5);
    if (IsWindow(dialog)) EndDialog(dialog, 0);
}

// Second thread: waits for the dialog, reads it, plays the script and presses OK. Always
// closes a dialog it found, so configure returns.
void driveDialog(DialogScript* script, std::atomic<bool>* configureReturned)
{
    HWND dialog = nullptr;
    const DWORD start = GetTickCount();
    while (!dialog && !configureReturned->load() && GetTickCount() - start < 5000) {
        dialog = findDialog();
        if (!dialog) Sleep(2);
    }
    if (!dialog) return;
    readOpenedDialog(dialog, *script);
    playScript(dialog, *script);
    closeWithOk(dialog, *script);
}

}  // namespace

bool runDialog(const std::function<void()>& openDialog, DialogScript& script)
{
    std::atomic<bool> returned{false};
    std::thread driver(driveDialog, &script, &returned);
    openDialog();
    returned = true;
    driver.join();
    return script.sawDialog;
}

bool runConfigure(Plugin& plugin, DialogScript& script)
{
    return runDialog([&plugin] { plugin.configure(); }, script);
}

}  // namespace validator
