// The tuner's two waits a listener feels, without the window: a keystroke in the search box
// (the controller filtering a 6000-entry index, as the window does before it tells the list
// its new length) and choosing a result already in the cache (its file read from a local
// copy of the results, parsed, fitted at the stored layout, and the plot's curves and pixel
// geometry made). Median and worst over every keystroke of a few typed names and every result
// of data/headphone-corrections at 31 and 32 bands. Under Windows (Wine) also the same
// keystrokes typed into the real window, from the character to the list's rows painted.
// Plain timing loop, so it also runs under Wine.
//   tuner_bench [folder]     (default: the source tree's data/headphone-corrections)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "autoeq/results_source.h"
#include "tools/tuner/tuner_controller.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>

#include "tools/tuner/tuner_window.h"
#include "wintext/win_text.h"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    printf("%-44s median %7.3f ms, worst %7.3f ms (%zu runs)\n", what, times[times.size() / 2],
           times.back(), times.size());
}

// 6000 entries shaped as the published index's: brands, models with numbers and suffixes,
// several sources per name.
std::string syntheticIndex()
{
    const char* const brands[] = {"Sennheiser", "AKG",   "Beyerdynamic", "Audio-Technica", "Sony",
                                  "HIFIMAN",    "Focal", "Moondrop",     "Shure",          "Koss"};
    const char* const suffixes[] = {"", " Pro", " II", " (sample 2)", " Studio", " X"};
    const char* const sources[] = {"oratory1990", "crinacle on 711", "Rtings", "Innerfidelity"};
    std::string index = "# Index\n\n";
    for (int i = 0; i < 6000; ++i) {
        const std::string name = std::string(brands[i % 10]) + " " +
                                 std::string(1, static_cast<char>('A' + i / 10 % 26)) +
                                 std::to_string(100 + i / 260 * 7 + i % 7) + suffixes[i / 7 % 6];
        std::string folder = name;
        for (size_t p; (p = folder.find(' ')) != std::string::npos;) folder.replace(p, 1, "%20");
        index += "- [" + name + "](./" + sources[i % 4] + "/over-ear/" + folder + ") by " +
                 sources[i % 4] + "\n";
    }
    return index;
}

const char* const kTyped[] = {
    "sennheiser hd650", "akg k7", "beyerdynamic x", "moondrop b1 pro", "sony",
    "zzz nothing",      "focal "};

#ifdef _WIN32
// The window in this process, on a thread of its own, over a folder holding the big index.
void windowKeystrokes(const fs::path& folder)
{
    fs::create_directories(folder);
    std::ofstream(folder / "INDEX.md", std::ios::binary) << syntheticIndex();
    TunerOptions options;
    options.regFile = (folder / "window.reg").u8string();
    options.source = folder.u8string();
    DWORD windowThread = 0;
    std::thread thread([&] {
        windowThread = GetCurrentThreadId();
        runTunerWindow(GetModuleHandleW(nullptr), options, makeFilePlace(options.regFile),
                       SW_SHOWNORMAL);
    });
    HWND tuner = nullptr;
    wchar_t status[256] = L"";
    for (int i = 0; i < 1000 && !wcsstr(status, L"listed"); ++i, Sleep(10)) {
        for (HWND w = FindWindowW(kTunerWindowClass, nullptr); w && !tuner;
             w = FindWindowExW(nullptr, w, kTunerWindowClass, nullptr))
            if (GetWindowThreadProcessId(w, nullptr) == windowThread) tuner = w;
        if (tuner) GetWindowTextW(GetDlgItem(tuner, kStatusId), status, 256);
    }
    HWND search = GetDlgItem(tuner, kSearchId), list = GetDlgItem(tuner, kListId);
    std::vector<double> keystrokes;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const char* typed : kTyped) {
            SendMessageW(search, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
            for (const char* c = typed; *c; ++c) {
                const auto start = Clock::now();
                SendMessageW(search, WM_CHAR, static_cast<WPARAM>(*c), 0);
                UpdateWindow(list);
                keystrokes.push_back(ms(Clock::now() - start));
            }
        }
    report("keystroke to list painted (the window)", keystrokes);
    PostMessageW(tuner, WM_CLOSE, 0, 0);
    thread.join();
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    const fs::path data =
        argc > 1 ? fs::u8path(argv[1]) : fs::u8path(MVEQ_SOURCE_DIR "/data/headphone-corrections");
    const fs::path results = fs::temp_directory_path() / "mveq_tuner_bench";
    fs::remove_all(results);
    std::unique_ptr<SettingsPlace> place = makeFilePlace((results / "settings.reg").u8string());
    TunerController tuner(*place);

    const ResultsIndex big = parseResultsIndex(syntheticIndex());
    tuner.setIndex(big);
    std::vector<double> keystrokes;
    for (const char* typed : kTyped)
        for (size_t length = 1; length <= std::char_traits<char>::length(typed); ++length)
            for (int repeat = 0; repeat < 5; ++repeat) {
                const auto start = Clock::now();
                tuner.setQuery(std::string(typed, length));
                keystrokes.push_back(ms(Clock::now() - start));
            }
    printf("index: %zu entries\n", big.entries.size());
    report("keystroke to filtered list", keystrokes);

    // A local copy in AutoEq's layout: reading it is what a cached result costs.
    std::string index = "# Index\n\n";
    for (const auto& file : fs::directory_iterator(data)) {
        const std::string fileName = file.path().filename().u8string();
        const size_t at = fileName.find(" GraphicEQ.txt");
        if (at == std::string::npos) continue;
        const std::string name = fileName.substr(0, at);
        fs::create_directories(results / "o" / "r" / fs::u8path(name));
        fs::copy_file(file.path(), results / "o" / "r" / fs::u8path(name) / file.path().filename());
        std::string encoded = name;
        for (size_t p; (p = encoded.find(' ')) != std::string::npos;) encoded.replace(p, 1, "%20");
        index += "- [" + name + "](./o/r/" + encoded + ") by o\n";
    }
    std::ofstream(results / "INDEX.md", std::ios::binary) << index;
    std::string error;
    std::unique_ptr<ResultsSource> source = makeFolderSource(results.u8string());
    ResultsIndex local;
    if (!source->loadIndex(local, false, error)) {
        fprintf(stderr, "tuner_bench: %s\n", error.c_str());
        return 1;
    }
    tuner.setIndex(local);
    tuner.setQuery("");
    for (int mode : {4, 5}) {
        tuner.setLayout(mode);
        std::vector<double> selects;
        for (int row = 0; row < static_cast<int>(tuner.matches().size()); ++row) {
            const auto start = Clock::now();
            const CurveRequest request = tuner.chooseMatch(row);
            std::string text;
            if (!source->loadGraphicEq(*request.entry, text, error)) {
                fprintf(stderr, "tuner_bench: %s\n", error.c_str());
                return 1;
            }
            bool applied = false;
            std::string message;
            tuner.accept(fitCurveText(request, text), applied, message);
            const PlotGeometry g = plotGeometry(tuner.plotCurves(), {0, 0, 900, 560}, 24, 16);
            selects.push_back(ms(Clock::now() - start));
            if (g.fit.empty() || !tuner.fit()->ok) {
                fprintf(stderr, "tuner_bench: %s\n", tuner.fitSummary().c_str());
                return 1;
            }
        }
        printf("%zu cached results at %d bands:\n", selects.size(), bandCountTable[mode]);
        report("select to plot (read, fit, curves, geometry)", selects);
    }
#ifdef _WIN32
    windowKeystrokes(results / "window");
#endif
    fs::remove_all(results);
    return 0;
}
