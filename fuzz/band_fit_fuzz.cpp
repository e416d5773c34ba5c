// The fitter on any curve the reader accepts: every layout, a few levels and ranges. It either
// says why it cannot fit, or gives gains within the knobs' range as they will be stored,
// finite errors and peak, and the same gains when asked again.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "curves/band_fit.h"
#include "engine/equalizer_settings.h"
#include "fuzz_check.h"

namespace {

void checkGains(const BandGains& gains, int bands, const char* what)
{
    for (int band = 0; band < bands; ++band) {
        const int h = gains.hundredths[band];
        FUZZ_CHECK(h >= -1800 && h <= 1800, "%s band %d stored as %d", what, band, h);
        FUZZ_CHECK(gains.gainDb[band] >= -maxGainDb && gains.gainDb[band] <= maxGainDb,
                   "%s band %d at %g dB", what, band, gains.gainDb[band]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TargetCurve curve;
    CurveError curveError;
    if (!parseTargetCurve(text, TargetOptions{}, curve, curveError)) return 0;

    // The options follow from the length, so that every input stays a plain text file.
    FitOptions options;
    options.mode = static_cast<int>(size % kLayoutCount);
    const double boosts[] = {0.0, 3.0, -6.0, 18.0};
    options.maxBoostDb = boosts[size / kLayoutCount % 4];
    if (size % 7 == 3) options.lowHz = 1000, options.highHz = 2000;
    FitResult result;
    std::string error;
    if (!fitBands(curve, options, result, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos, "reason '%s'",
                   error.c_str());
        return 0;
    }
    const int bands = bandCountTable[options.mode];
    checkGains(result.fitted, bands, "fit");
    checkGains(result.copied, bands, "copy");
    FUZZ_CHECK(std::isfinite(result.fitError.rmsDb) && std::isfinite(result.fitError.maxDb) &&
                   std::isfinite(result.copyError.rmsDb) && std::isfinite(result.fitPeak.db),
               "fit error %g/%g dB, copy %g dB, peak %g dB", result.fitError.rmsDb,
               result.fitError.maxDb, result.copyError.rmsDb, result.fitPeak.db);
    FitResult again;
    FUZZ_CHECK(fitBands(curve, options, again, error), "a second fit failed: %s", error.c_str());
    FUZZ_CHECK(memcmp(again.fitted.hundredths, result.fitted.hundredths,
                      sizeof again.fitted.hundredths) == 0,
               "a second fit gave other gains");
    return 0;
}
