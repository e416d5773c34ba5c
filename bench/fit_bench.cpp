// The fitter on published headphone corrections (data/headphone-corrections): at the
// settings program's defaults (44100 Hz, 20-16000 Hz), 31 and 10 bands, the median RMS error
// of the fit beside that of copying the curve at the centres (moved to the same peak, within
// +-18 dB), the peak against --max-boost 0 and 3, the largest gain, and the time of one
// 31-band fit (median of repeated fits of every curve). Plain timing loop, so it also runs
// under Wine.
//   fit_bench [folder]     (default: the source tree's data/headphone-corrections)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "curves/band_fit.h"

namespace {

struct Corpus {
    std::vector<std::string> names;
    std::vector<TargetCurve> curves;
};

Corpus readCorpus(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find("GraphicEQ") != std::string::npos)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    Corpus corpus;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        TargetCurve curve;
        CurveError error;
        if (!parseTargetCurve(text.str(), TargetOptions{}, curve, error)) {
            fprintf(stderr, "fit_bench: %s:%d: %s\n", file.string().c_str(), error.line,
                    error.message.c_str());
            continue;
        }
        corpus.names.push_back(file.filename().string());
        corpus.curves.push_back(curve);
    }
    return corpus;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Summary {
    double fitRms, copyRms, worstPeakError, largestGain;
};

Summary summarise(const Corpus& corpus, int mode, double maxBoost)
{
    std::vector<double> fit, copy;
    Summary s{0, 0, 0, 0};
    for (const TargetCurve& curve : corpus.curves) {
        FitOptions options;
        options.mode = mode;
        options.maxBoostDb = maxBoost;
        FitResult r;
        std::string error;
        if (!fitBands(curve, options, r, error)) continue;
        fit.push_back(r.fitError.rmsDb);
        copy.push_back(r.copyError.rmsDb);
        s.worstPeakError = std::max(s.worstPeakError, std::abs(r.fitPeak.db - maxBoost));
        for (int i = 0; i < bandCountTable[mode]; ++i)
            s.largestGain = std::max(s.largestGain, std::abs(r.fitted.gainDb[i]));
    }
    s.fitRms = median(fit);
    s.copyRms = median(copy);
    return s;
}

struct Times {
    double median, slowest;
};

Times fitMilliseconds(const Corpus& corpus, int mode)
{
    std::vector<double> times;
    for (int repeat = 0; repeat < 5; ++repeat)
        for (const TargetCurve& curve : corpus.curves) {
            FitOptions options;
            options.mode = mode;
            FitResult r;
            std::string error;
            const auto start = std::chrono::steady_clock::now();
            fitBands(curve, options, r, error);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    return {median(times), *std::max_element(times.begin(), times.end())};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder =
        argc > 1 ? argv[1] : MVEQ_SOURCE_DIR "/data/headphone-corrections";
    const Corpus corpus = readCorpus(folder);
    if (corpus.curves.empty()) {
        fprintf(stderr, "fit_bench: no GraphicEQ files in %s\n", folder.string().c_str());
        return 1;
    }
    printf("%zu corrections, 44100 Hz, 20-16000 Hz, errors after the best constant\n",
           corpus.curves.size());
    printf(
        "bands  max-boost  fit RMS  copy RMS  ratio  worst |peak - max-boost|  largest |gain|\n");
    bool held = true;
    for (int mode : {4, 0})
        for (double boost : {0.0, 3.0}) {
            const Summary s = summarise(corpus, mode, boost);
            printf("%5d  %9.1f  %7.3f  %8.3f  %5.3f  %24.4f  %15.2f\n", bandCountTable[mode], boost,
                   s.fitRms, s.copyRms, s.fitRms / s.copyRms, s.worstPeakError, s.largestGain);
            const double limit = mode == 4 ? 0.5 : 0.85;
            if (boost == 0.0) held = held && s.fitRms <= limit * s.copyRms;
            held = held && s.worstPeakError <= 0.05 && s.largestGain <= 18.0;
        }
    const Times t31 = fitMilliseconds(corpus, 4), t10 = fitMilliseconds(corpus, 0);
    printf(
        "time of one fit: 31 bands median %.2f ms, slowest %.2f ms; 10 bands median %.2f ms, "
        "slowest %.2f ms\n",
        t31.median, t31.slowest, t10.median, t10.slowest);
    held = held && t31.median <= 10.0;
    printf(
        "%s: 31 bands at most 0.5 of the copy's median RMS, 10 bands 0.85, peaks within 0.05 dB, "
        "gains within 18 dB, a 31-band fit within 10 ms\n",
        held ? "held" : "NOT HELD");
    return held ? 0 : 1;
}
