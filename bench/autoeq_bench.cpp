// The AutoEq results library on an index of 6000 entries (made up in the published index's
// form): the parse, the search per query (median and slowest of repeated runs of each), and
// what fit --headphone of a cached entry costs beyond fit FILE of the same GraphicEQ.txt
// (index loaded and parsed, entry chosen, file read). Plain timing loop, so it also runs under
// Wine, where the entry comes from the download cache (filled by the benchmark itself; nothing
// is downloaded); natively from a results folder.
//   autoeq_bench        (its figures on stderr: the commands timed print on stdout, which goes to
//   the null device)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/whole_files.h"
#include "autoeq/results_search.h"
#include "autoeq/results_source.h"
#include "tools/settings/commands.h"

namespace fs = std::filesystem;

#ifdef _WIN32
#define NULL_DEVICE "NUL"
#else
#define NULL_DEVICE "/dev/null"
#endif

namespace {

constexpr int kEntries = 6000;

// Brands, models and sources in the shapes of the real index, the same on every run.
std::string makeIndex()
{
    static const char* const brands[] = {"Sennheiser", "AKG",      "Audio-Technica", "Beyerdynamic",
                                         "Moondrop",   "7Hz",      "Sony",           "HIFIMAN",
                                         "Focal",      "Truthear", "64 Audio",       "Etymotic"};
    static const char* const models[] = {"HD ", "K",       "ATH-M",  "DT ",   "Aria ", "Salnotes ",
                                         "WH-", "Ananda ", "Clear ", "Zero ", "A",     "ER"};
    static const char* const sources[] = {"oratory1990", "crinacle on 711",
                                          "crinacle on GRAS 43AG-7", "Rtings", "Super Review"};
    std::string text =
        "# Index\nThis is a list of all equalization profiles. Target is in parentheses if there "
        "are results with multiple targets\nfrom the same source.\n\n";
    text += "- [AKG K361](./oratory1990/over-ear/AKG%20K361) by oratory1990\n";
    for (int i = 1; i < kEntries; ++i) {
        const std::string name = std::string(brands[i % 12]) + " " + models[i % 12] +
                                 std::to_string(100 + i * 7 % 900) +
                                 (i % 5 == 0 ? " (sample " + std::to_string(i % 3 + 1) + ")" : "");
        std::string folder;
        for (char c : name) folder += c == ' ' ? std::string("%20") : std::string(1, c);
        text += "- [" + name + "](./source" + std::to_string(i % 5) + "/711%20in-ear/" + folder +
                ") by " + sources[i % 5] + "\n";
    }
    return text;
}

template <typename F>
void timeIt(int repeats, F&& f, double& medianMs, double& slowestMs)
{
    std::vector<double> ms;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    medianMs = ms[ms.size() / 2];
    slowestMs = ms.back();
}

bool runSettings(std::vector<std::string> args)
{
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    ProgramOptions options;
    std::string error;
    if (!parseProgramOptions(static_cast<int>(argv.size()), argv.data(), options, error))
        return false;
    auto place = makeFilePlace(options.regFile);
    if (!runCommand(options, *place, error)) {
        fprintf(stderr, "autoeq_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Where fit --headphone finds the entry: the source it is given.
std::string prepareSource(const fs::path& folder, const std::string& index,
                          const std::string& curve)
{
    std::string error;
#ifdef _WIN32
    // The cache as a first download leaves it, under a LOCALAPPDATA of the benchmark's own.
    _wputenv((L"LOCALAPPDATA=" + folder.wstring()).c_str());
    const std::string url = "http://127.0.0.1:9/results/";
    const HttpGet fromMemory = [&](const std::string& u, size_t, const DownloadProgress&,
                                   std::string& body, std::string&) {
        body = u.find("INDEX.md") != std::string::npos ? index : curve;
        return true;
    };
    auto source = makeCachedUrlSource(url, resultsCacheFolder(error), fromMemory, nullptr);
    ResultsIndex parsed;
    std::string text;
    source->loadIndex(parsed, true, error);
    source->loadGraphicEq(parsed.entries[0], text, error);
    return url;
#else
    fs::create_directories(folder / "oratory1990/over-ear/AKG K361");
    writeWholeFile((folder / "INDEX.md").u8string(), index, error);
    writeWholeFile(
        (folder / "oratory1990/over-ear/AKG K361/AKG K361 GraphicEQ.txt").u8string(), curve, error);
    return folder.u8string();
#endif
}

}  // namespace

int main()
{
    const std::string index = makeIndex();
    double median, slowest;
    ResultsIndex parsed;
    timeIt(
        50, [&] { parsed = parseResultsIndex(index); }, median, slowest);
    fprintf(stderr, "index of %zu entries (%zu kB): parse %.2f ms median, %.2f ms slowest\n",
            parsed.entries.size(), index.size() / 1024, median, slowest);

    double build, buildSlowest;
    timeIt(
        50, [&] { ResultsSearch s(parsed); }, build, buildSlowest);
    fprintf(stderr, "search set-up %.2f ms\n", build);
    const ResultsSearch search(parsed);
    double worst = 0;
    for (const char* query : {"a", "hd", "sennheiser", "sennheiser hd 6", "akg k361", "k-361",
                              "7hz k", "(sample 2)", "audio technica", "zzz no such"}) {
        size_t found = 0;
        timeIt(
            200, [&] { found = search.find(query).size(); }, median, slowest);
        fprintf(stderr, "  search %-18s %5zu found  %.3f ms median, %.3f ms slowest\n",
                ("'" + std::string(query) + "'").c_str(), found, median, slowest);
        worst = std::max(worst, slowest);
    }
    fprintf(stderr, "slowest search %.3f ms (goal 5 ms)\n", worst);

    // fit --headphone against fit FILE on the same text, both into a REGEDIT4 file.
    const fs::path folder = fs::absolute("autoeq_bench_files");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string curveFile = (folder / "AKG K361 GraphicEQ.txt").u8string();
    std::string curve, error;
    if (!readWholeFile(MVEQ_SOURCE_DIR "/data/headphone-corrections/AKG K361 GraphicEQ.txt",
                       curve, error, 1 << 20) ||
        !writeWholeFile(curveFile, curve, error)) {
        fprintf(stderr, "autoeq_bench: %s\n", error.c_str());
        return 1;
    }
    const std::string source = prepareSource(folder / "results", index, curve);
    double load, loadSlowest;
    timeIt(
        21,
        [&] {
            auto opened = openResultsSource(source, nullptr, error);
            ResultsIndex loaded;
            std::string text;
            if (!opened || !opened->loadIndex(loaded, false, error) ||
                !opened->loadGraphicEq(loaded.entries.at(0), text, error))
                fprintf(stderr, "autoeq_bench: %s\n", error.c_str());
        },
        load, loadSlowest);
    fprintf(stderr, "index and entry loaded from the source: %.2f ms median, %.2f ms slowest\n",
            load, loadSlowest);
    const std::string reg = (folder / "bench.reg").u8string();
    std::vector<double> file(2), headphone(2);
    if (!freopen(NULL_DEVICE, "w", stdout)) return 1;  // the commands' own lines
    bool ok = true;
    timeIt(
        21,
        [&] {
            ok &= runSettings({"x", "--reg", reg, "fit", curveFile});
        },
        file[0], file[1]);
    timeIt(
        21,
        [&] {
            ok &= runSettings(
                {"x", "--reg", reg, "fit", "--headphone", "AKG K361", "--source", source});
        },
        headphone[0], headphone[1]);
    fprintf(stderr,
            "fit FILE %.2f ms median; fit --headphone (%s) %.2f ms median: %.2f ms beyond "
            "the fit (goal 50 ms)%s\n",
            file[0],
#ifdef _WIN32
            "cached download",
#else
            "results folder",
#endif
            headphone[0], headphone[0] - file[0], ok ? "" : " -- A COMMAND FAILED");
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
