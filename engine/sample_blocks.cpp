#include "sample_blocks.h"

#include <cmath>
#include <cstring>

#include "cascade_kernel.h"
#include "denormal_mode.h"
#include "equalizer_settings.h"
#include "filter_bank.h"
#include "pcm_format.h"

namespace {

int designedSampleRate = 0;
unsigned appliedGeneration = 0;
// Names the banks' state for the fast cascade (see runCascade): changed whenever anything
// else changes them, a design, new gains or the plain loop.
unsigned banksVersion = 1;

void banksChanged()
{
    if (++banksVersion == 0) banksVersion = 1;  // 0 would mean "unknown"
}

// A wild stored gain (say 999999 dB) overflows the coefficients, and the NaN or infinity it
// leaves in the history would stay there for good: with the next gains, such a bank starts
// over from silence, as after a design.
void restartIfNotFinite(FilterBank& bank)
{
    for (int band = 0; band < kMaxBands; ++band)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(bank.xState[band][k]) || !std::isfinite(bank.yState[band][k])) {
                memset(bank.xState, 0, sizeof bank.xState);
                memset(bank.yState, 0, sizeof bank.yState);
                return;
            }
}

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
    banksChanged();
    for (int band = 0; band < bandCountTable[mode]; ++band) {
        const double gain = bandGainDb[band].load(std::memory_order_relaxed);
        leftBank.setBandGain(band, gain);
        rightBank.setBandGain(band, gain);
    }
    restartIfNotFinite(leftBank);
    restartIfNotFinite(rightBank);
}

template <class Format>
inline void filterSample(uint8_t* p, FilterBank& bank)
{
    const double v = bank.processSample(Format::read(p)) * Format::outScale;
    Format::write(p, clipToPcm(v, Format::outScale));
}

// The plain loop, one sample at a time through FilterBank::processSample: the reference
// that the fast cascade matches bit for bit, and its fallback.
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

    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return numSamples;  // an unknown width is left alone rather than misread

    const FlushDenormalsScope flushDenormals;  // see denormal_mode.h
    uint8_t* p = static_cast<uint8_t*>(samples);
    if (runCascade(selectedCascadePath(), p, numSamples, bitsPerSample, channels, leftBank,
                   rightBank, &banksVersion))
        return numSamples;
    banksChanged();
    switch (bitsPerSample) {
    case 8: filterBlock<Pcm<8>>(p, numSamples, channels); break;
    case 16: filterBlock<Pcm<16>>(p, numSamples, channels); break;
    case 24: filterBlock<Pcm<24>>(p, numSamples, channels); break;
    case 32: filterBlock<Pcm<32>>(p, numSamples, channels); break;
    }
    return numSamples;
}

int banksSampleRate() { return designedSampleRate; }
