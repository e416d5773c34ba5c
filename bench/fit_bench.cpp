// The fitter on published headphone corrections (data/headphone-corrections): at the
// settings program's defaults (44100 Hz, 20-16000 Hz), 31 and 10 bands, the median RMS error
// of the fit beside that of copying the curve at the centres (moved to the same peak, within
// +-18 dB), the peak against --max-boost 0 and 3, the largest gain, and the time of one
// 31-band fit (median of repeated fits of every curve). Then fits over 20-20000 Hz, every
// layout, --max-boost 0, -3 and -6: their error over 20-16000 Hz against the default range's
// fit (median and worst), the peak, and how many bands rest on a limit. Plain timing loop, so
// it also runs under Wine.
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

// Parallel vectors: names[i] belongs to curves[i], because readCorpus appends to both or to
// neither.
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
    // Directory iteration has no specified order; sorting gives the same corpus order and the same
    // order of messages on every run.
    std::sort(files.begin(), files.end());
    Corpus corpus;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        TargetCurve curve;
        CurveError error;
        // A file that does not parse is reported with its line and left out, so one bad file does
        // not stop the run but the figures cover only the rest.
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

// Takes a copy because it sorts, leaving the caller's vector in order. An even count averages the
// middle two: {4, 1, 3, 2} gives 0.5 * (2 + 3) = 2.5. An empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One row of the first table, in dB: the two RMS figures are medians over the corpus, the other
// two are the largest value found on any curve.
struct Summary {
    double fitRms, copyRms, worstPeakError, largestGain;
};

// mode is an index into bandCountTable, not a number of bands. Options other than the layout and
// the boost keep their defaults.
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
        // Skipping before anything is recorded keeps both medians over the same set of curves.
        if (!fitBands(curve, options, r, error)) continue;
        fit.push_back(r.fitError.rmsDb);
        copy.push_back(r.copyError.rmsDb);
        // The distance counts both ways, since the peak is meant to land on maxBoost and not
        // merely below it: with maxBoost 3, peaks of 2.9 and 3.1 both count as 0.1.
        s.worstPeakError = std::max(s.worstPeakError, std::abs(r.fitPeak.db - maxBoost));
        for (int i = 0; i < bandCountTable[mode]; ++i)
            s.largestGain = std::max(s.largestGain, std::abs(r.fitted.gainDb[i]));
    }
    s.fitRms = median(fit);
    s.copyRms = median(copy);
    return s;
}

// The first two fields are medians over the corpus; the worst figures and mostAtLimit are maxima,
// which may come from different curves.
struct WideSummary {
    double wideRms, defaultRms, worstWideRms, worstRatio, worstPeakError;
    int mostAtLimit;
};

// The fits over 20-20000 Hz beside those over the default range, compared over 20-16000 Hz.
WideSummary summariseWide(const Corpus& corpus, int mode, double maxBoost, int sampleRate)
{
    std::vector<double> wide, reference;
    WideSummary s{0, 0, 0, 0, 0, 0};
    for (const TargetCurve& curve : corpus.curves) {
        FitOptions options;
        options.mode = mode;
        options.maxBoostDb = maxBoost;
        options.sampleRate = sampleRate;
        FitResult d, w;
        std::string error;
        if (!fitBands(curve, options, d, error)) continue;
        // Only the upper end of the fitted range changes between the two fits. Both must succeed
        // before anything is recorded, so a curve counts in both medians or in neither.
        options.highHz = 20000;
        if (!fitBands(curve, options, w, error)) continue;
        // Each fit is judged over 20-16000 Hz, not over its own range, and with the same options,
        // so the two errors differ only through the gains.
        const double dRms = responseError(curve, options, d.fitted.gainDb, 20, 16000).rmsDb;
        const double wRms = responseError(curve, options, w.fitted.gainDb, 20, 16000).rmsDb;
        reference.push_back(dRms);
        wide.push_back(wRms);
        s.worstWideRms = std::max(s.worstWideRms, wRms);
        // The ratio is taken curve by curve, so one bad curve shows even when the medians agree:
        // 0.60 dB against 0.50 dB gives 1.2.
        s.worstRatio = std::max(s.worstRatio, wRms / dRms);
        s.worstPeakError = std::max(s.worstPeakError, std::abs(w.fitPeak.db - maxBoost));
        int atLimit = 0;
        // Gains are compared as whole hundredths of a dB, 1800 being 18.00 dB, so a band at the
        // limit is recognised exactly, without a floating-point tolerance.
        for (int i = 0; i < bandCountTable[mode]; ++i)
            atLimit += std::abs(w.fitted.hundredths[i]) == 1800;
        s.mostAtLimit = std::max(s.mostAtLimit, atLimit);
    }
    s.wideRms = median(wide);
    s.defaultRms = median(reference);
    return s;
}

// Every layout and level at one rate; true when every row holds.
bool printWide(const Corpus& corpus, int sampleRate)
{
    printf(
        "\n20-20000 Hz against 20-16000 Hz at %d Hz, RMS error over 20-16000 Hz after the best "
        "constant\n",
        sampleRate);
    printf(
        "bands  max-boost  median wide  median default  worst wide  worst wide/default  worst "
        "|peak - max-boost|  most bands at +-18\n");
    bool held = true;
    for (int mode = 0; mode < kLayoutCount; ++mode)
        for (double boost : {0.0, -3.0, -6.0}) {
            const WideSummary s = summariseWide(corpus, mode, boost, sampleRate);
            printf("%5d  %9.1f  %11.3f  %14.3f  %10.3f  %18.3f  %24.4f  %18d\n",
                   bandCountTable[mode], boost, s.wideRms, s.defaultRms, s.worstWideRms,
                   s.worstRatio, s.worstPeakError, s.mostAtLimit);
            // Checked after the row is printed, so a failed row does not cut the table short. The
            // last condition fails when some curve has every band of the layout at a limit.
            held = held && s.worstRatio <= 1.25 && s.worstPeakError <= 0.05 &&
                   s.mostAtLimit < bandCountTable[mode];
        }
    return held;
}

struct Times {
    double median, slowest;
};

// Pools the times of five passes over the corpus, so the median is over repeats and curves
// together. Only fitBands lies between the clock readings; setting up the options does not count.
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
    // median sorts its own copy. max_element needs at least one time, which main ensures by
    // returning early on an empty corpus.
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
    // Modes 4 and 0 are the layouts of 31 and 10 bands.
    for (int mode : {4, 0})
        for (double boost : {0.0, 3.0}) {
            const Summary s = summarise(corpus, mode, boost);
            printf("%5d  %9.1f  %7.3f  %8.3f  %5.3f  %24.4f  %15.2f\n", bandCountTable[mode], boost,
                   s.fitRms, s.copyRms, s.fitRms / s.copyRms, s.worstPeakError, s.largestGain);
            // The largest share of the copy's median error the fit may have. If copying gives 2.0
            // dB, 31 bands must reach 1.0 dB and 10 bands 1.7 dB. It is applied only at boost 0,
            // while the peak and gain limits below apply to both boosts.
            const double limit = mode == 4 ? 0.5 : 0.85;
            if (boost == 0.0) held = held && s.fitRms <= limit * s.copyRms;
            held = held && s.worstPeakError <= 0.05 && s.largestGain <= 18.0;
        }
    const Times t31 = fitMilliseconds(corpus, 4), t10 = fitMilliseconds(corpus, 0);
    printf(
        "time of one fit: 31 bands median %.2f ms, slowest %.2f ms; 10 bands median %.2f ms, "
        "slowest %.2f ms\n",
        t31.median, t31.slowest, t10.median, t10.slowest);
    // Only the 31-band median is held to the limit; the slowest fit and the 10-band times are
    // printed for information.
    held = held && t31.median <= 10.0;
    const bool wideHeld = printWide(corpus, 44100);
    // The 48000 Hz result is kept apart: it chooses the wording of the last line but does not
    // affect the exit status.
    const bool wide48Held = printWide(corpus, 48000);
    printf(
        "%s: 31 bands at most 0.5 of the copy's median RMS, 10 bands 0.85, peaks within 0.05 dB, "
        "gains within 18 dB, a 31-band fit within 10 ms; at 44100 Hz over 20-20000 Hz at most "
        "1.25 of the default range's error below 16 kHz, peaks within 0.05 dB, never every band "
        "at a limit\n",
        held && wideHeld ? "held" : "NOT HELD");
    printf("at 48000 Hz the same %s\n", wide48Held ? "holds" : "does not hold everywhere");
    // The exit status is 0 only when the first table, the time limit and the 44100 Hz wide table
    // all hold, so a script can use it.
    held = held && wideHeld;
    return held ? 0 : 1;
}
