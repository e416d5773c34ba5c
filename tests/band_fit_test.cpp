// The fitter: targets that the cascade can reproduce come back as their gains, the level
// lands on --max-boost, nothing goes beyond +-18 dB, and the same input gives the same output.
#include <gtest/gtest.h>

#include <cmath>

#include "curves/band_fit.h"
#include "curves/curve_export.h"
#include "test_signals.h"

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
