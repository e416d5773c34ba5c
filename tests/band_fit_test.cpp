// The fitter: targets that the cascade can reproduce come back as their gains, the level
// lands on --max-boost, nothing goes beyond +-18 dB, and the same input gives the same output;
// ranges to 20 kHz and low rates, absurd targets, and the target adjustments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "curves/band_fit.h"
#include "curves/curve_export.h"
#include "curves/response_plots.h"
#include "harness/test_signals.h"

namespace {

// The cascade's own response at known gains, as a GraphicEQ-like curve of dense points.
TargetCurve curveOfGains(int mode, const double* gains)
{
    const CascadeResponse model(mode, 44100);
    TargetCurve curve;
    for (double hz = 10; hz < 22000; hz *= std::pow(2.0, 1.0 / 96)) {
        curve.hz.push_back(hz);
        curve.db.push_back(model.responseDb(gains, hz));
    }
    return curve;
}

TargetCurve parsed(const std::string& text)
{
    TargetCurve curve;
    CurveError error;
    EXPECT_TRUE(parseTargetCurve(text, TargetOptions{}, curve, error)) << error.message;
    return curve;
}

}  // namespace

TEST(BandFit, ParametricExportFittedAtItsOwnPeakGivesTheSameGains)
{
    TestRandom random(21);
    for (int mode = 0; mode < kLayoutCount; ++mode) {
        BandGains stored{};
        for (int band = 0; band < bandCountTable[mode]; ++band) {
            stored.hundredths[band] = random.uniform(-1200, 1200);
            stored.gainDb[band] = stored.hundredths[band] * 0.01;
        }
        const CascadeResponse model(mode, 44100);
        const TargetCurve list = parsed(parametricText(model, stored.gainDb));
        const std::vector<double> grid = logGrid(20, 16000);
        std::vector<double> db;
        for (double hz : grid) db.push_back(model.responseDb(stored.gainDb, hz));

        FitOptions options;
        options.mode = mode;
        options.maxBoostDb = responsePeak(grid, db).db;
        FitResult result;
        std::string error;
        ASSERT_TRUE(fitBands(list, options, result, error)) << error;
        for (int band = 0; band < bandCountTable[mode]; ++band)
            EXPECT_NEAR(result.fitted.gainDb[band], stored.gainDb[band], 0.01 + 1e-9)
                << mode << " band " << band;
        EXPECT_LT(result.fitError.rmsDb, 0.005) << mode;
    }
}

TEST(BandFit, RecoversKnownGains)
{
    // The cascade's response at known gains, given as dense points (1/96 octave) and fitted at
    // its own peak, gives the gains back; the copy at the centres is far off (bands overlap).
    for (int mode : {0, 2, 4, 5}) {
        double gains[kMaxBands] = {};
        for (int band = 0; band < bandCountTable[mode]; ++band)
            gains[band] = std::round(800 * std::sin(band * 0.7) - 400) * 0.01;
        const TargetCurve target = curveOfGains(mode, gains);
        const std::vector<double> grid = logGrid(20, 16000);
        std::vector<double> db;
        for (double hz : grid) db.push_back(curveAt(target, hz));
        FitOptions options;
        options.mode = mode;
        options.maxBoostDb = responsePeak(grid, db).db;
        FitResult result;
        std::string error;
        ASSERT_TRUE(fitBands(target, options, result, error));
        // A band centred beyond the range is seen only through its skirt and one point.
        const CascadeResponse model(mode, 44100);
        for (int band = 0; band < bandCountTable[mode]; ++band) {
            const bool inside = model.centreHz(band) >= 20 && model.centreHz(band) <= 16000;
            EXPECT_NEAR(result.fitted.gainDb[band], gains[band], inside ? 0.02 : 0.25)
                << mode << " band " << band;
        }
        EXPECT_LT(result.fitError.rmsDb, 0.01) << mode;
        EXPECT_GT(result.copyError.rmsDb, 0.5) << mode;
    }
}

TEST(BandFit, LevelsAtMaxBoostAndStaysWithinTheKnobs)
{
    // A curve with a 40 dB span: some bands must rest on the bounds, the peak still lands.
    const TargetCurve target =
        parsed("GraphicEQ: 20 12; 100 -20; 1000 0; 3000 10; 8000 -30; 16000 -10; 20000 0");
    for (int mode : {0, 4, 5})
        for (double boost : {0.0, 3.0, -6.0}) {
            FitOptions options;
            options.mode = mode;
            options.maxBoostDb = boost;
            FitResult result;
            std::string error;
            ASSERT_TRUE(fitBands(target, options, result, error));
            EXPECT_NEAR(result.fitPeak.db, boost, 0.05) << mode << " " << boost;
            EXPECT_NEAR(result.copyPeak.db, boost, 0.05) << mode << " " << boost;
            for (int band = 0; band < bandCountTable[mode]; ++band) {
                EXPECT_LE(std::abs(result.fitted.hundredths[band]), 1800);
                EXPECT_EQ(result.fitted.gainDb[band], result.fitted.hundredths[band] * 0.01);
            }
        }
}

TEST(BandFit, IsDeterministic)
{
    const TargetCurve target = parsed("GraphicEQ: 20 3; 200 -4; 2000 5; 6000 -2; 16000 -8");
    FitOptions options;
    FitResult first, second;
    std::string error;
    ASSERT_TRUE(fitBands(target, options, first, error));
    ASSERT_TRUE(fitBands(target, options, second, error));
    for (int band = 0; band < 31; ++band)
        EXPECT_EQ(first.fitted.hundredths[band], second.fitted.hundredths[band]);
}

TEST(BandFit, NeedsAPointInsideTheRange)
{
    const TargetCurve target = parsed("GraphicEQ: 10 1; 17000 2");
    FitOptions options;
    FitResult result;
    std::string error;
    EXPECT_FALSE(fitBands(target, options, result, error));
    EXPECT_EQ(error, "no point inside the range 20-16000 Hz");
    options.lowHz = 5;
    EXPECT_TRUE(fitBands(target, options, result, error));
}

TEST(BandFit, PeakIsRefinedBetweenGridPoints)
{
    std::vector<double> hz, db;
    for (int k = 0; k < 9; ++k) {
        hz.push_back(100 * std::pow(2.0, k / 4.0));
        const double x = k - 4.3;
        db.push_back(2.0 - x * x);
    }
    const Peak peak = responsePeak(hz, db);
    EXPECT_NEAR(peak.db, 2.0, 1e-12);
    EXPECT_NEAR(peak.hz, 100 * std::pow(2.0, 4.3 / 4.0), 1e-9);
}

namespace {

struct Correction {
    std::string name;
    TargetCurve curve;
};

// The published corrections of the data folder (GraphicEQ lines), by name.
std::vector<Correction> corrections()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(MVEQ_SOURCE_DIR "/data/headphone-corrections"))
        if (entry.path().filename().string().find("GraphicEQ") != std::string::npos)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Correction> list;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        list.push_back({file.filename().string(), parsed(text.str())});
    }
    return list;
}

FitResult fitted(const TargetCurve& target, const FitOptions& options)
{
    FitResult result;
    std::string error;
    EXPECT_TRUE(fitBands(target, options, result, error)) << error;
    return result;
}

int bandsAtLimit(const FitResult& result, int mode)
{
    int count = 0;
    for (int band = 0; band < bandCountTable[mode]; ++band)
        count += std::abs(result.fitted.hundredths[band]) == 1800;
    return count;
}

}  // namespace

// Up to 20 kHz the top of the range lies where the bands hardly move the response (at 44.1
// kHz), or where only the skirts of the top bands reach and a target rising there would set
// the level of the whole fit (at 48 kHz): the fit must neither pull every band to a limit for
// it nor lose the range below 16 kHz.
TEST(BandFit, RangesUpTo20kHzKeepTheFitBelow16kHz)
{
    const std::vector<Correction> list = corrections();
    ASSERT_EQ(list.size(), 17u);
    for (const Correction& c : list)
        for (int rate : {44100, 48000})
            for (int mode = 0; mode < kLayoutCount; ++mode)
                for (double boost : {0.0, -3.0, -6.0}) {
                    FitOptions options;
                    options.mode = mode;
                    options.maxBoostDb = boost;
                    options.sampleRate = rate;
                    const FitResult reference = fitted(c.curve, options);
                    options.highHz = 20000;
                    const FitResult wide = fitted(c.curve, options);
                    const std::string where = c.name + " at " + std::to_string(rate) + " mode " +
                                              std::to_string(mode) + " boost " +
                                              std::to_string(boost);
                    EXPECT_NEAR(wide.fitPeak.db, boost, 0.05) << where;
                    EXPECT_LT(bandsAtLimit(wide, mode), bandCountTable[mode]) << where;
                    EXPECT_TRUE(std::isfinite(wide.fitError.rmsDb) &&
                                std::isfinite(wide.fitError.maxDb))
                        << where;
                    EXPECT_FALSE(wide.weakSpans.empty()) << where;  // said so
                    const double referenceRms =
                        responseError(c.curve, options, reference.fitted.gainDb, 20, 16000).rmsDb;
                    const double wideRms =
                        responseError(c.curve, options, wide.fitted.gainDb, 20, 16000).rmsDb;
                    EXPECT_LE(wideRms, 1.25 * referenceRms) << where;
                }
}

TEST(BandFit, MeasuresOnlyBelowHalfTheRate)
{
    const TargetCurve target = parsed("GraphicEQ: 20 -3; 100 2; 400 -1; 4000 6; 16000 9; 20000 2");
    const struct {
        int rate;
        double lowHz, highHz;
        const char* error;
    } cases[] = {
        {1000, 20, 16000, ""},
        {8000, 20, 20000, ""},
        {32000, 20, 20000, ""},
        {1000, 600, 900, "the range 600-900 Hz lies above half the rate (500 Hz at 1000 Hz)"},
        {44100, 19000, 20000, "the bands cannot shape the response anywhere in 19000-20000 Hz"},
    };
    for (const auto& c : cases) {
        FitOptions options;
        options.mode = 0;
        options.sampleRate = c.rate;
        options.lowHz = c.lowHz;
        options.highHz = c.highHz;
        FitResult result;
        std::string error;
        const bool ok = fitBands(target, options, result, error);
        EXPECT_EQ(ok, *c.error == 0) << c.rate << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.rate << ": " << error;
            continue;
        }
        EXPECT_LT(result.fitPeak.hz, c.rate * 0.5) << c.rate;
        EXPECT_LT(result.range.highHz, c.rate * 0.5) << c.rate;
        EXPECT_NEAR(result.fitPeak.db, 0.0, 0.05) << c.rate;
    }
}

// Below about -9 dB a peak is out of reach where the bands overlap least: said, not stored
// as every band at -18 dB.
TEST(BandFit, PeakOutOfReachIsRefused)
{
    const TargetCurve target = parsed("GraphicEQ: 20 -3; 200 2; 2000 -1; 8000 4; 16000 -6");
    const struct {
        int mode;
        double boost;
        const char* error;
    } cases[] = {
        {0, -9.5, ""},
        {0, -12,
         "a peak of -12.00 dB is out of reach: with every band at -18 dB the response "
         "still peaks at -9.54 dB at 20 Hz"},
        {4, -9, ""},
        {4, -18,
         "a peak of -18.00 dB is out of reach: with every band at -18 dB the response "
         "still peaks at -9.3"},
    };
    for (const auto& c : cases) {
        FitOptions options;
        options.mode = c.mode;
        options.maxBoostDb = c.boost;
        FitResult result;
        std::string error;
        const bool ok = fitBands(target, options, result, error);
        EXPECT_EQ(ok, *c.error == 0) << c.mode << " " << c.boost << ": " << error;
        if (ok)
            EXPECT_NEAR(result.fitPeak.db, c.boost, 0.05) << c.mode << " " << c.boost;
        else
            EXPECT_EQ(error.find(c.error), 0u) << error;
    }
}

// Whatever the target holds, the fit gives finite numbers or a reason.
TEST(BandFit, TargetsBeyondReasonAreRefusedOrFittedFinitely)
{
    const double nan = std::nan("");
    const struct {
        std::vector<double> db;
        const char* error;
    } cases[] = {
        {{0, 1e300, 0}, "the target is 6.26959e+297 dB at 101 Hz: a fit takes +-1000 dB at most"},
        {{0, -1e300, 0}, "the target is -6.26959e+297 dB at 101 Hz"},
        {{0, HUGE_VAL, 0}, "the target is inf dB"},
        {{0, nan, 0}, "the target is nan dB"},
        {{0, 999, 0}, ""},
        {{-900, 900, -900}, ""},
    };
    for (const auto& c : cases) {
        TargetCurve target;
        target.hz = {100, 1000, 10000};
        target.db = c.db;
        FitOptions options;
        FitResult result;
        std::string error;
        const bool ok = fitBands(target, options, result, error);
        EXPECT_EQ(ok, *c.error == 0) << c.db[1] << ": " << error;
        if (!ok) {
            EXPECT_EQ(error.find(c.error), 0u) << c.db[1] << ": " << error;
            continue;
        }
        EXPECT_TRUE(std::isfinite(result.fitError.rmsDb) && std::isfinite(result.fitError.maxDb) &&
                    std::isfinite(result.targetShiftDb));
        EXPECT_LE(result.fitPeak.db, 0.05) << c.db[1];
    }
    // A filter far beyond what the bands can follow never takes the peak above the one asked
    // (with 31 narrow bands one at +18 dB among bands at -18 dB stays below it).
    // (Files may not hold such a gain any more: the curve is made here as the reader would.)
    TargetCurve list = parsed("Filter 1: ON PK Fc 1000 Hz Gain 60 dB Q 1");
    list.filters[0].gainDb = 300;
    for (size_t i = 0; i < list.hz.size(); ++i)
        list.db[i] = filterListDb(list.filters, list.preampDb, list.hz[i], list.sampleRate);
    for (int mode : {0, 4}) {
        FitOptions options;
        options.mode = mode;
        const FitResult result = fitted(list, options);
        EXPECT_LE(result.fitPeak.db, 0.005) << mode;
        EXPECT_GT(result.fitPeak.db, mode == 0 ? -0.05 : -3.0) << mode;
        EXPECT_TRUE(std::isfinite(result.fitError.rmsDb));
    }
}

TEST(TargetAdjustments, ShelvesAndTilt)
{
    const struct {
        TargetAdjustments adjustments;
        double hz, db, tolerance;
    } cases[] = {
        {{6, 0, 0}, 10, 6.0, 0.05},    {{6, 0, 0}, 105, 3.0, 0.05},
        {{6, 0, 0}, 2000, 0.0, 0.05},  {{-4, 0, 0}, 20, -4.0, 0.2},
        {{0, 6, 0}, 10000, 3.0, 0.05}, {{0, 6, 0}, 500, 0.0, 0.05},
        {{0, 0, 1}, 2000, 1.0, 1e-12}, {{0, 0, -0.5}, 250, 1.0, 1e-12},
        {{0, 0, 1}, 1000, 0.0, 1e-12}, {{6, 6, 1}, 1000, 0.0, 0.05},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(adjustmentDb(c.adjustments, c.hz, 44100), c.db, c.tolerance)
            << c.adjustments.bassDb << " " << c.adjustments.trebleDb << " "
            << c.adjustments.tiltDbPerOctave << " at " << c.hz;
    EXPECT_EQ(describeAdjustments({6, 0, -0.5}), "bass +6.0 dB, tilt -0.50 dB/octave");
    EXPECT_EQ(describeAdjustments({}), "");
}

// A +6 dB bass request lifts the fitted response at 30 Hz by 6 +- 0.5 dB at 31 bands, the
// target held at one level (the fit moves it by targetShiftDb).
TEST(TargetAdjustments, BassRequestMovesTheFittedResponse)
{
    const CascadeResponse model(4, 44100);
    for (const Correction& c : corrections()) {
        FitOptions options;
        const FitResult plain = fitted(c.curve, options);
        options.adjustments.bassDb = 6;
        const FitResult bass = fitted(c.curve, options);
        const auto lift = [&](const FitResult& r) {
            return model.responseDb(r.fitted.gainDb, 30) - r.targetShiftDb;
        };
        EXPECT_NEAR(lift(bass) - lift(plain), 6.0, 0.5) << c.name;
        EXPECT_NEAR(bass.fitPeak.db, 0.0, 0.05) << c.name;
    }
}

TEST(BandFit, PlotStatesTheShiftAndMarksTheGains)
{
    const TargetCurve target = parsed("GraphicEQ: 20 -3; 200 2; 2000 -1; 8000 4; 16000 -6");
    FitOptions options;
    options.adjustments.bassDb = 3;
    const FitResult result = fitted(target, options);
    const Plot plot = fitPlot(target, options, result, "t");
    char shift[32];
    snprintf(shift, sizeof shift, "moved by %+.2f dB", result.targetShiftDb);
    EXPECT_NE(plot.series.front().name.find("with bass +3.0 dB"), std::string::npos);
    EXPECT_NE(plot.series.front().name.find(shift), std::string::npos) << plot.series.front().name;
    const PlotSeries& marks = plot.series.back();
    ASSERT_EQ(marks.db.size(), 31u);
    for (int band = 0; band < 31; ++band) EXPECT_EQ(marks.db[band], result.fitted.gainDb[band]);
}
