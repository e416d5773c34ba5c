/*
 * Filters interleaved PCM in place through two banks, left and right, to give the output the
 * plug-in is compared with. process designs the banks when the sample rate is new, then passes
 * each sample to filterOne, which decodes it, filters it and writes it back in the same width.
 * publish changes the settings between blocks; before the first design it only stores them, and
 * process applies them later.
 */
#include "reference_path.h"

#include <xmmintrin.h>

#include <cmath>

namespace validator {

bool knownFormat(int bits, int channels)
{
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
           (channels == 1 || channels == 2);
}

int bytesPerSample(int bits) { return bits / 8; }

int64_t forbiddenCode(int bits)
{
    switch (bits) {
    case 8: return 0;
    case 16: return -32768;
    case 24: return -8388608;
    default: return INT32_MIN;
    }
}

int64_t readCode(const uint8_t* p, int bits)
{
    switch (bits) {
    case 8: return p[0];
    case 16: return static_cast<int16_t>(p[0] | p[1] << 8);
    case 24:
        // Loading the bytes into the top of the word lets the shift right carry the sign down: FF
        // FF FF becomes 0xFFFFFF00, then -1.
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                    static_cast<uint32_t>(p[1]) << 16 |
                                    static_cast<uint32_t>(p[2]) << 24) >>
               8;
    default:
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 |
                                    static_cast<uint32_t>(p[3]) << 24);
    }
}

namespace {

// One sample in, scaled to +-1, through the bank, scaled back, clipped and truncated.
void filterOne(uint8_t* p, int bits, PlainBank& bank)
{
    const int64_t code = readCode(p, bits);
    double in, limit;
    switch (bits) {
    case 8:
        in = static_cast<double>(code - 128) * (1.0 / 128);
        limit = 127.0;
        break;
    case 16:
        in = static_cast<double>(code) * (1.0 / 32768);
        limit = 32767.0;
        break;
    case 24:
        in = static_cast<double>(code) * (1.0 / 8388608);
        limit = 8388607.0;
        break;
    default:
        in = static_cast<double>(code) * (1.0 / 2147483648.0);
        limit = 2147483647.0;
        break;
    }
    // Input is divided by 32768 but output multiplied by 32767, so with a bank that changes
    // nothing, 16-bit 16384 becomes 0.5, 16383.5, then 16383.
    double v = bank.processSample(in) * limit;
    // NaN fails both comparisons, hence isnan: converting it to an integer would be undefined. The
    // floor of -limit keeps forbiddenCode from being written; at 8 bits the lowest result is -127
    // + 128 = 1.
    if (v > limit)
        v = limit;
    else if (v < -limit || std::isnan(v))
        v = -limit;
    int64_t out = static_cast<int64_t>(v);
    if (bits == 8) out += 128;
    for (int i = 0; i < bits / 8; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint64_t>(out) >> (8 * i));
}

}  // namespace

void ReferencePath::applyGains()
{
    for (int band = 0; band < settings.bands(); ++band) {
        left.setBandGain(band, settings.gains[band]);
        right.setBandGain(band, settings.gains[band]);
    }
    left.restartIfNotFinite();
    right.restartIfNotFinite();
}

void ReferencePath::publish(const Settings& s)
{
    const int oldMode = settings.mode;
    settings = s;
    if (!designed) return;
    // Redesign comes before applyGains, which sets gains for the new layout's band count.
    if (s.mode != oldMode) {
        left.design(s.mode, rate);
        right.design(s.mode, rate);
    }
    applyGains();
}

int ReferencePath::process(uint8_t* samples, int frames, int bits, int channels, int sampleRate)
{
    // Runs before the format check, so even an empty or unfiltered block can design the banks. A
    // rate of 0 or less keeps the present design.
    if (sampleRate > 0 && (!designed || sampleRate != rate)) {
        left.design(settings.mode, sampleRate);
        right.design(settings.mode, sampleRate);
        applyGains();
        designed = true;
        rate = sampleRate;
    }
    if (frames <= 0 || !knownFormat(bits, channels)) return frames;
    // The plug-in filters with flush-to-zero set (results that would be subnormal become 0,
    // so silence after a burst never crawls); the reference does the same arithmetic.
    const unsigned savedMode = _mm_getcsr();
    _mm_setcsr(savedMode | 0x8000);
    const int step = bytesPerSample(bits);
    uint8_t* p = samples;
    for (int n = 0; n < frames; ++n) {
        filterOne(p, bits, left);
        p += step;
        // Mono goes through left alone; right keeps its state.
        if (channels == 2) {
            filterOne(p, bits, right);
            p += step;
        }
    }
    _mm_setcsr(savedMode);
    return frames;
}

}  // namespace validator
