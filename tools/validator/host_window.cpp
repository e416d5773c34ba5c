/*
 * Creates the one window that stands in for a host, pumps its messages and lists the top-level
 * windows of this process. Both window counts run through one EnumWindows search, which filters by
 * process and, if asked, by class name. The host window is made at the first hostWindow call and
 * reused afterwards, so that call belongs on the thread that later calls pumpMessages.
 */
#include "host_window.h"

#include <cstring>

namespace validator {

namespace {

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

struct WindowSearch {
    const char* className;  // null: every top-level window of the process
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    if (search->className) {
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        if (strcmp(name, search->className) != 0) return TRUE;
    }
    search->found.push_back(window);
    return TRUE;
}

// The result is a snapshot; a handle in it goes stale when its window is destroyed.
std::vector<HWND> windowsOfClass(const char* className)
{
    WindowSearch search{className, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

HWND hostWindow()
{
    static HWND window = nullptr;
    if (window) return window;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = hostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MveqValidatorHost";
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    RegisterClassA(&windowClass);
    window =
        CreateWindowExA(0, "MveqValidatorHost", "mveq validator host", WS_OVERLAPPEDWINDOW, 600,
                        400, 320, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // One pass handles the messages queued by creating and showing the window before the caller
    // gets it.
    pumpMessages(0);
    return window;
}

void pumpMessages(int ms)
{
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // The signed difference survives a tick wrap, and testing it after the queue is drained
        // gives ms = 0 its one pass.
        const LONG left = static_cast<LONG>(end - GetTickCount());
        if (left <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

std::vector<HWND> equalizerWindows() { return windowsOfClass("MV_EQ"); }

HWND equalizerWindow()
{
    // With several windows this takes whichever EnumWindows reported first.
    const std::vector<HWND> windows = equalizerWindows();
    return windows.empty() ? nullptr : windows.front();
}

int topLevelWindowCount() { return static_cast<int>(windowsOfClass(nullptr).size()); }

}  // namespace validator
