// The target-curve reader on any text: an equalizer config or a table, told apart by their
// content, as UTF-8 or UTF-16. It either refuses the text with a one-line reason at one of its
// lines, or gives a curve of at least one point at rising, finite frequencies (1 Hz to
// 200 kHz for points read from the text, their values within +-200 dB) whose value is finite
// at every frequency a fit or a plot asks for, and warnings of one line at one of its lines.
#include <cmath>
#include <cstdint>
#include <string>

#include "curves/target_curve.h"
#include "fuzz_check.h"

namespace {

void checkCurve(const TargetCurve& curve)
{
    const size_t n = curve.hz.size();
    FUZZ_CHECK(n > 0 && curve.db.size() == n, "%zu frequencies, %zu values", n, curve.db.size());
    const bool points = curve.sampleRate == 0;
    for (size_t i = 0; i < n; ++i) {
        FUZZ_CHECK(
            !points || (curve.hz[i] >= 1 && curve.hz[i] <= 200000 && std::abs(curve.db[i]) <= 200),
            "point %zu: %g dB at %g Hz", i, curve.db[i], curve.hz[i]);
        FUZZ_CHECK(std::isfinite(curve.hz[i]) && curve.hz[i] > 0 &&
                       (i == 0 || curve.hz[i] > curve.hz[i - 1]),
                   "point %zu at %g Hz", i, curve.hz[i]);
        FUZZ_CHECK(std::isfinite(curve.db[i]), "point %zu at %g Hz is %g dB", i, curve.hz[i],
                   curve.db[i]);
    }
    // Where the fitter's grid and the plots look: the audio band (below half the rate of a
    // filter list's biquads), the points and between them.
    const double top = curve.sampleRate > 0 ? curve.sampleRate * 0.49 : 96000.0;
    const double probes[] = {1.0, 10.0, 20.0, 1000.0, 16000.0, 20000.0, 96000.0};
    for (double hz : probes)
        if (hz <= top)
            FUZZ_CHECK(std::isfinite(curveAt(curve, hz)), "%g dB at %g Hz", curveAt(curve, hz), hz);
    for (size_t i = 0; i < n; ++i) {
        const double between = i + 1 < n ? std::sqrt(curve.hz[i] * curve.hz[i + 1]) : curve.hz[i];
        FUZZ_CHECK(
            std::isfinite(curveAt(curve, curve.hz[i])) && std::isfinite(curveAt(curve, between)),
            "not finite near %g Hz", curve.hz[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The options follow from the length, so that every input stays a plain text file.
    TargetOptions options;
    const int rates[] = {44100, 8000, 48000, 96000, 192000};
    options.sampleRate = rates[size % 5];
    const char* columns[] = {"", "", "raw", "equalization"};
    options.column = columns[size % 4];

    TargetCurve curve;
    CurveError error;
    if (parseTargetCurve(text, options, curve, error)) {
        checkCurve(curve);
        for (const CurveMessage& w : curve.warnings)
            FUZZ_CHECK(!w.message.empty() && w.message.find('\n') == std::string::npos &&
                           w.line >= 1 && w.line <= lineCount(text),
                       "warning at line %d: '%s'", w.line, w.message.c_str());
        return 0;
    }
    FUZZ_CHECK(!error.message.empty() && error.message.find('\n') == std::string::npos,
               "reason '%s'", error.message.c_str());
    FUZZ_CHECK(error.line >= 1 && error.line <= lineCount(text), "line %d of %d", error.line,
               lineCount(text));
    return 0;
}
