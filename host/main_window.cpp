/*
 * Runs the host window and decides when the plug-in may be shut down. The window procedure turns
 * posted messages into changes of one shared state: open configure, repaint the progress, or note
 * that the audio is over. Both the audio's end and the return from configure lead to
 * finishIfReady, and whichever comes last runs quit and destroys the window, which ends the
 * message loop. createMainWindow must fill the state before the window exists, because messages
 * arrive during its creation.
 */
#include "main_window.h"

#include <cstdio>

#include "host/host_error.h"
#include "wintext/win_text.h"

namespace {

constexpr wchar_t kWindowClass[] = L"MveqHostMain";

// The flags are plain bools because the window's messages are handled on the one thread that
// created it.
struct MainWindowState {
    AudioJob* job = nullptr;
    bool audioDone = false;
    bool inConfigure = false;
    bool finished = false;
    std::wstring inputName;
};
MainWindowState mainState;

// quit only once the audio is over and no configure dialog is on the stack.
void finishIfReady(HWND window)
{
    if (!mainState.audioDone || mainState.inConfigure || mainState.finished) return;
    // Set before the calls below, so that a message handled during quit cannot run it a second
    // time.
    mainState.finished = true;
    mainState.job->module->quit(mainState.job->module);
    DestroyWindow(window);
}

void onConfigure(HWND window)
{
    // A modal dialog dispatches messages inside the configure call, so kAudioDone can arrive
    // before it returns. The flag holds quit back until then, and the finishIfReady call below
    // makes up for it.
    mainState.inConfigure = true;
    ResetEvent(mainState.job->noDialogOpen);
    mainState.job->module->configure(mainState.job->module);
    SetEvent(mainState.job->noDialogOpen);
    mainState.inConfigure = false;
    finishIfReady(window);
}

void onPaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT rc;
    GetClientRect(window, &rc);
    InflateRect(&rc, -8, -8);
    const int permille = mainState.job ? mainState.job->permille.load() : 0;
    const bool playing = mainState.job && mainState.job->options.play;
    const wchar_t* doing = mainState.audioDone ? L"done" : playing ? L"playing" : L"processing";
    // Tenths of a percent are split by integer arithmetic: 437 shows as 43.7%.
    wchar_t progress[64];
    swprintf(progress, sizeof progress / sizeof progress[0], L"\n%ls %d.%d%%", doing, permille / 10,
             permille % 10);
    const std::wstring text = mainState.inputName + progress;
    // DT_NOPREFIX keeps an "&" in a file name from being drawn as an underline.
    DrawTextW(dc, text.c_str(), -1, &rc, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
    EndPaint(window, &ps);
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        case kOpenConfigure: onConfigure(window); return 0;
        case kAudioDone:
            mainState.audioDone = true;
            finishIfReady(window);
            return 0;
        case kProgress: InvalidateRect(window, nullptr, TRUE); return 0;
        case WM_PAINT: onPaint(window); return 0;
        // Returns without DefWindowProcW, which would destroy the window at once, before quit has
        // run.
        case WM_CLOSE:
            // The audio thread stops at its next block and reports back; quit follows then.
            if (mainState.job) mainState.job->stop = true;
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        }
    } catch (...) {
        // Nothing may unwind through the system's dispatcher.
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Grows the rectangle to enclose each visible window owned by the given one. Returning TRUE keeps
// the enumeration going.
BOOL CALLBACK addOwnedWindow(HWND other, LPARAM data)
{
    auto* owned = reinterpret_cast<std::pair<HWND, RECT>*>(data);
    RECT rc;
    if (GetWindow(other, GW_OWNER) == owned->first && IsWindowVisible(other) &&
        GetWindowRect(other, &rc))
        UnionRect(&owned->second, &owned->second, &rc);
    return TRUE;
}

}  // namespace

HWND createMainWindow(AudioJob& job)
{
    // Only the pointer is kept, so the job must outlive the window.
    mainState.job = &job;
    mainState.inputName = widen(job.inputName);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, kWindowClass, L"mveq host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 110, nullptr, nullptr, instance, nullptr);
    if (!window) {
        // Read first, before another system call can replace the error code.
        const DWORD code = GetLastError();
        // What Wine gives without an X display, and Windows in a session without a desktop.
        if (code == ERROR_INVALID_WINDOW_HANDLE || !GetDesktopWindow())
            throw HostError(
                "no display to show windows on (the plug-in's window needs one; under Wine, run "
                "in an X session or under Xvfb)");
        throw HostError("cannot create the main window: " + systemMessage(code));
    }
    ShowWindow(window, SW_SHOWNORMAL);
    // Paints now, without waiting for the message loop, which the caller starts only after init.
    UpdateWindow(window);
    return window;
}

void placeBelowOwnedWindows(HWND window)
{
    // Starts empty: UnionRect then takes the first window's rectangle as it is, and with no owned
    // window nothing intersects and nothing moves.
    std::pair<HWND, RECT> owned = {window, {0, 0, 0, 0}};
    EnumThreadWindows(GetCurrentThreadId(), addOwnedWindow, reinterpret_cast<LPARAM>(&owned));
    RECT own, overlap;
    GetWindowRect(window, &own);
    // If the owned windows end at y = 300, the top goes to 308; the left edge and the size stay.
    // Only windows already open count, so call this after init.
    if (IntersectRect(&overlap, &own, &owned.second))
        SetWindowPos(window, nullptr, own.left, owned.second.bottom + 8, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
