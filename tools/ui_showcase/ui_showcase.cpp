// Shows the plug-in's window, as a host would, with a few gains set by mouse presses, so
// that tools/ui-screenshots can photograph it. Not a test.
//
//   ui_showcase.exe <mode 0-5> <ready file> [band:y ...] [--dialog]
//
// Writes "left top right bottom" (the window's screen rectangle) to the ready file once the
// window is painted, then keeps the window up until "<ready file>.done" appears (or 60 s).
// With --dialog the same for the band-count dialog, opened through configure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "harness/plugin_loader.h"
#include "harness/settings_key.h"

namespace {

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void announce(HWND window, const std::string& ready)
{
    RECT r;
    GetWindowRect(window, &r);
    if (FILE* f = fopen((ready + ".part").c_str(), "w")) {
        fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        fclose(f);
        MoveFileA((ready + ".part").c_str(), ready.c_str());
    }
}

// Keeps this thread's windows up until the done file appears.
void holdUntilDone(const std::string& ready)
{
    for (DWORD start = GetTickCount();
         GetTickCount() - start < 60000 && !exists(ready + ".done");) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: ui_showcase <mode> <ready file> [band:y ...]\n");
        return 2;
    }
    registry::deleteSettingsKey();
    registry::writeString("Mode", argv[1]);

    HWND owner = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    PluginLoader plugin;
    const std::string problem = plugin.load(owner);
    if (!problem.empty()) {
        fprintf(stderr, "ui_showcase: %s\n", problem.c_str());
        return 1;
    }
    DspModule* module = plugin.module;
    module->init(module);

    HWND window = FindWindowA("MV_EQ", nullptr);
    SetWindowPos(window, HWND_TOP, 16, 16, 0, 0, SWP_NOSIZE);
    for (int i = 3; i < argc; ++i) {
        int band = 0, y = 0;
        if (sscanf(argv[i], "%d:%d", &band, &y) == 2)
            SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25 * band + 12, y));
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME);
    GdiFlush();

    const std::string ready = argv[2];
    if (strcmp(argv[argc - 1], "--dialog") == 0) {
        // configure is modal: another thread waits for the dialog, announces it and,
        // once photographed, presses OK.
        std::thread user([&] {
            HWND dialog = nullptr;
            for (int i = 0; i < 500; ++i) {
                dialog = FindWindowA(nullptr, "Mirovane Equalizer Config");
                if (dialog && IsWindowVisible(dialog)) break;
                Sleep(10);
            }
            Sleep(200);
            announce(dialog, ready);
            while (!exists(ready + ".done")) Sleep(20);
            SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        });
        module->configure(module);
        user.join();
    } else {
        announce(window, ready);
        holdUntilDone(ready);
    }
    module->quit(module);
    DestroyWindow(owner);
    plugin.free();
    registry::deleteSettingsKey();
    return 0;
}
