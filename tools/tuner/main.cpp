// mveq_tuner.exe: finds a headphone's published correction by name (or opens a curve file),
// fits it to the equalizer's layout, and stores, compares and undoes it while the plug-in
// plays. Win32 (Windows subsystem); the command line is read as UTF-16.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tuner_window.h"
#include "wintext/win_text.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; argv && i < argc; ++i) args.push_back(narrow(argv[i]));
    LocalFree(argv);

    TunerOptions options;
    std::string error;
    if (!parseTunerOptions(args, options, error)) {
        MessageBoxW(nullptr, widen(error + "\n\n" + kTunerUsage).c_str(), kTunerTitle,
                    MB_OK | MB_ICONERROR);
        return 2;
    }
    std::unique_ptr<SettingsPlace> place =
        options.regFile.empty() ? makeRegistryPlace() : makeFilePlace(options.regFile);
    const INITCOMMONCONTROLSEX controls{sizeof controls,
                                        ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return runTunerWindow(instance, options, std::move(place), show);
}
