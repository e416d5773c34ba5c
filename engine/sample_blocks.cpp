#include "sample_blocks.h"

#include <cstring>

#include "equalizer_settings.h"
#include "filter_bank.h"

namespace {

int designedSampleRate = 0;
unsigned appliedGeneration = 0;

// Brings both banks up to date with the shared settings. Reads each shared value once, so
// a layout change arrives as one step: a new design followed by the gains of that layout.
void syncBanks(int32_t& pluginData, int sampleRate)
{
    const unsigned generation = settingsGeneration.load(std::memory_order_acquire);
    const int mode = currentMode.load(std::memory_order_relaxed);
    const bool stale =
        pluginData == 0 || sampleRate != designedSampleRate || mode != leftBank.designedMode;
    if (!stale && generation == appliedGeneration) return;

    if (stale) {
        if (sampleRate <= 0) return;  // nothing to design for: keep what we have
        leftBank.design(mode, sampleRate);
        rightBank.design(mode, sampleRate);
        designedSampleRate = sampleRate;
        pluginData = 1;
    }
    appliedGeneration = generation;
    for (int band = 0; band < bandCountTable[mode]; ++band) {
        const double gain = bandGainDb[band].load(std::memory_order_relaxed);
        leftBank.setBandGain(band, gain);
        rightBank.setBandGain(band, gain);
    }
}

// One sample format: how a sample is read into about -1..+1 and written back, clipped to
// +-limit and truncated toward zero. The input scale is 2^-(bits-1), the output scale
// 2^(bits-1) - 1, so full scale never wraps and the most negative code is never written.
template <int Bits>
struct Pcm;

template <>
struct Pcm<8> {
    static constexpr int bytes = 1;
    static constexpr double inScale = 0.0078125, outScale = 127.0;
    static double read(const uint8_t* p) { return (p[0] - 128) * inScale; }
    static void write(uint8_t* p, int32_t v) { p[0] = static_cast<uint8_t>(v + 128); }
};

template <>
struct Pcm<16> {
    static constexpr int bytes = 2;
    static constexpr double inScale = 0.000030517578125, outScale = 32767.0;
    static double read(const uint8_t* p)
    {
        int16_t s;
        memcpy(&s, p, sizeof s);
        return s * inScale;
    }
    static void write(uint8_t* p, int32_t v)
    {
        const int16_t s = static_cast<int16_t>(v);
        memcpy(p, &s, sizeof s);
    }
};

template <>
struct Pcm<24> {
    static constexpr int bytes = 3;
    static constexpr double inScale = 1.0 / 8388608.0, outScale = 8388607.0;
    static double read(const uint8_t* p)
    {
        const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (p[1] << 8) |
                                               (static_cast<int8_t>(p[2]) * 65536));
        return s * inScale;
    }
    static void write(uint8_t* p, int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        p[2] = static_cast<uint8_t>(u >> 16);
    }
};

template <>
struct Pcm<32> {
    static constexpr int bytes = 4;
    static constexpr double inScale = 1.0 / 2147483648.0, outScale = 2147483647.0;
    static double read(const uint8_t* p)
    {
        int32_t s;
        memcpy(&s, p, sizeof s);
        return s * inScale;
    }
    static void write(uint8_t* p, int32_t v) { memcpy(p, &v, sizeof v); }
};

template <class Format>
inline void filterSample(uint8_t* p, FilterBank& bank)
{
    const double v = bank.processSample(Format::read(p)) * Format::outScale;
    Format::write(p, clipToPcm(v, Format::outScale));
}

template <class Format>
void filterBlock(uint8_t* p, int frames, int channels)
{
    if (channels == 2) {
        for (int n = 0; n < frames; ++n, p += 2 * Format::bytes) {
            filterSample<Format>(p, leftBank);
            filterSample<Format>(p + Format::bytes, rightBank);
        }
    } else {
        for (int n = 0; n < frames; ++n, p += Format::bytes) filterSample<Format>(p, leftBank);
    }
}

}  // namespace

int processSampleBlock(int32_t& pluginData, void* samples, int numSamples, int bitsPerSample,
                       int channels, int sampleRate)
{
    syncBanks(pluginData, sampleRate);
    if (numSamples <= 0 || (channels != 1 && channels != 2)) return numSamples;

    uint8_t* p = static_cast<uint8_t*>(samples);
    switch (bitsPerSample) {
    case 8: filterBlock<Pcm<8>>(p, numSamples, channels); break;
    case 16: filterBlock<Pcm<16>>(p, numSamples, channels); break;
    case 24: filterBlock<Pcm<24>>(p, numSamples, channels); break;
    case 32: filterBlock<Pcm<32>>(p, numSamples, channels); break;
    default: break;  // an unknown width is left alone rather than misread
    }
    return numSamples;
}

int banksSampleRate() { return designedSampleRate; }
