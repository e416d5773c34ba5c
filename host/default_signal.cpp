/*
 * Synthesizes a stereo 16-bit signal sample by sample: one swept sine shared by both channels,
 * plus separate noise for each. The sweep carries a phase and a per-sample step that is multiplied
 * by a constant ratio, found beforehand by bisection. Each sum is clamped, rounded and stored as
 * little-endian bytes. Sine, power and root are worked out here with plain arithmetic, so the
 * result does not hang on a platform's math library.
 */
#include "default_signal.h"

#include "engine/two_pi.h"

namespace {

constexpr double kPi = 3.141592653589793;

// sin on [0, 2pi) by odd Taylor terms after folding into [-pi/2, pi/2]; error below 1e-12.
double sineOfPhase(double phase)
{
    // For phase pi/4, x starts at -3pi/4, folds to -pi/4, and the final minus sign gives +0.707.
    // Folding keeps x small enough for the short series.
    double x = phase - kPi;  // sin(phase) = -sin(phase - pi)
    if (x > kPi / 2) x = kPi - x;
    if (x < -kPi / 2) x = -kPi - x;
    const double x2 = x * x;
    // x (1 - x^2/3! + x^4/5! - ... + x^16/17!) by Horner's rule.
    const double terms[] = {
        -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
        -1.0 / 5040.0,          1.0 / 120.0,        -1.0 / 6.0,        1.0};
    double s = 1.0 / 355687428096000.0;
    for (double t : terms) s = s * x2 + t;
    return -(s * x);
}

// Square and multiply: n = 13 (binary 1101) multiplies base^1, base^4 and base^8. An n of 0 or
// less gives 1.
double powInt(double base, int n)
{
    double result = 1.0;
    while (n > 0) {
        if (n & 1) result *= base;
        base *= base;
        n >>= 1;
    }
    return result;
}

// The per-sample frequency ratio r with r^n = value (value > 1), by bisection.
double nthRoot(double value, int n)
{
    double lo = 1.0, hi = value;
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double mid = lo + (hi - lo) * 0.5;
        // No double lies between lo and hi any more, so the bracket cannot shrink further. A power
        // that overflows to infinity is not below value and simply lowers hi.
        if (mid == lo || mid == hi) break;
        if (powInt(mid, n) < value)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Paul Kellet's refined pink-noise filter on white noise from a 32-bit xorshift.
struct PinkNoise {
    // Must not start at zero: the shifts and XORs would then yield zero for ever.
    uint32_t state;
    double b[7] = {};
    explicit PinkNoise(uint32_t seed) : state(seed) {}
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double white = static_cast<int32_t>(state) * (1.0 / 2147483648.0);
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        // Set after the sum, so this term reaches the output one sample late.
        b[6] = white * 0.115926;
        return pink;
    }
};

int16_t toPcm16(double v)
{
    double s = v * 32767.0;
    // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
    // 0.25 gives 8191.75, stored as 8192, and -0.25 gives -8192.
    if (s > 32767.0) s = 32767.0;
    if (s < -32767.0) s = -32767.0;
    // Round half away from zero without libm.
    return static_cast<int16_t>(s >= 0 ? static_cast<int32_t>(s + 0.5)
                                       : -static_cast<int32_t>(-s + 0.5));
}

}  // namespace

WavData makeTestSignal(int sampleRate, int frames)
{
    WavData out;
    out.sampleRate = sampleRate;
    out.channels = 2;
    out.bitsPerSample = 16;
    if (frames <= 0 || sampleRate <= 0) return out;
    out.pcm.resize(static_cast<size_t>(frames) * 4);

    const double noiseLevel = 0.05;  // about -26 dBFS RMS
    const double sweepLevel = 0.25;  // -12 dBFS peak
    PinkNoise left(0x9E3779B9u), right(0x7F4A7C15u);
    double w = kTwoPi * 20.0 / sampleRate;
    // There are frames - 1 steps between the first and last sample, so the step reaches 1024 times
    // its start exactly on the last one.
    const double ratio = frames > 1 ? nthRoot(1024.0, frames - 1) : 1.0;  // 20 Hz to 20480 Hz
    double phase = 0.0;
    uint8_t* p = out.pcm.data();
    for (int n = 0; n < frames; ++n, p += 4) {
        const double tone = sweepLevel * sineOfPhase(phase);
        const int16_t l = toPcm16(tone + noiseLevel * left.next());
        const int16_t r = toPcm16(tone + noiseLevel * right.next());
        p[0] = static_cast<uint8_t>(l);
        p[1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
        p[2] = static_cast<uint8_t>(r);
        p[3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
        // Accumulating the phase keeps the sine continuous while its frequency changes; the wrap
        // below keeps it in the range sineOfPhase needs.
        phase += w;
        while (phase >= kTwoPi) phase -= kTwoPi;
        w *= ratio;
    }
    return out;
}
