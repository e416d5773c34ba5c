// The fitter's model of the cascade against the coefficients the engine designs, and its
// Jacobian against finite differences.
#include <gtest/gtest.h>

#include <cmath>

#include "curves/cascade_response.h"
#include "harness/test_signals.h"
#include "host/band_response.h"

// Draws new gains for each mode and rate, then compares two separate calculations of the same
// response in dB.
TEST(CascadeResponse, IsTheResponseOfTheDesignedCoefficients)
{
    TestRandom random(11);
    for (int mode = 0; mode < kLayoutCount; ++mode)
        for (int rate : {8000, 22050, 44100, 96000}) {
            double gains[kMaxBands] = {};
            // Whole hundredths from -1800 to 1800 give gains within +-18 dB.
            for (int band = 0; band < bandCountTable[mode]; ++band)
                gains[band] = random.uniform(-1800, 1800) * 0.01;
            const CascadeResponse model(mode, rate);
            const FilterBank bank = designBank(mode, rate, gains);  // the host's independent |H|
            // Steps of 7 % stop below half the rate. At 8000 Hz that is 4000 Hz, so layouts with
            // labels up to 16 or 20 kHz also cover bands above the limit.
            for (double hz = 15; hz < rate / 2.0; hz *= 1.07)
                EXPECT_NEAR(model.responseDb(gains, hz), cascadeResponseDb(bank, hz, rate), 1e-7)
                    << mode << " " << rate << " " << hz;
        }
}

TEST(CascadeResponse, BandsAtOrAboveHalfTheRatePassThrough)
{
    const CascadeResponse model(5, 22050);
    double gains[kMaxBands];
    for (double& g : gains) g = 12.0;
    int filtering = 0;
    for (int band = 0; band < model.bands(); ++band) filtering += model.filters(band);
    EXPECT_EQ(filtering, 29);  // 16 Hz ... 10 kHz; 12.5, 16 and 20 kHz lie above 11025 Hz
    const double all = model.responseDb(gains, 1000);
    // Labels rise with the index, so the count of filtering bands is also the index of the first
    // one passing through. Moving those from 12 to -18 dB must leave the sum exactly equal, not
    // just close.
    for (int band = filtering; band < model.bands(); ++band) gains[band] = -18.0;
    EXPECT_EQ(model.responseDb(gains, 1000), all);
}

TEST(GridResponse, JacobianMatchesFiniteDifferences)
{
    TestRandom random(3);
    for (int mode : {0, 4, 5}) {
        const CascadeResponse model(mode, 44100);
        std::vector<double> hz;
        for (double f = 20; f < 20000; f *= 1.3) hz.push_back(f);
        const GridResponse grid(model, hz);
        double gains[kMaxBands] = {};
        // Staying within +-17 dB leaves room for the step h inside +-18 dB.
        for (int band = 0; band < model.bands(); ++band)
            gains[band] = random.uniform(-1700, 1700) * 0.01;
        const int n = model.bands();
        // The Jacobian has one row per frequency and one column per band, so entry k * n + band is
        // the slope at hz[k] for that band.
        std::vector<double> db(hz.size()), jac(hz.size() * n), up(hz.size()), down(hz.size());
        grid.evaluate(gains, db.data(), jac.data());
        for (size_t k = 0; k < hz.size(); ++k)
            EXPECT_NEAR(db[k], model.responseDb(gains, hz[k]), 1e-9);
        for (int band = 0; band < n; ++band) {
            // A central difference has an error that shrinks with h squared.
            const double h = 1e-4, g = gains[band];
            gains[band] = g + h;
            grid.evaluate(gains, up.data(), nullptr);
            gains[band] = g - h;
            grid.evaluate(gains, down.data(), nullptr);
            // Without restoring the gain, later bands would be differentiated at a different point
            // from the one where jac was evaluated.
            gains[band] = g;
            for (size_t k = 0; k < hz.size(); ++k)
                EXPECT_NEAR(jac[k * n + band], (up[k] - down[k]) / (2 * h), 1e-6)
                    << mode << " " << band << " " << hz[k];
        }
    }
}
