// The whole audio path, processSampleBlock, against the plain reference loop: a sequence of
// blocks of any width, channel count, length and rate, with layout and gain changes (wild
// ones too) between them, on any cascade path. Each block must come out bit-identical to
// the reference, the banks' history too; the call returns its frame count, keeps the
// caller's MXCSR and touches nothing outside the block.
#include <fuzzer/FuzzedDataProvider.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cascade_kernel.h"
#include "engine/equalizer_settings.h"
#include "engine/filter_bank.h"
#include "engine/sample_blocks.h"
#include "fuzz_check.h"
#include "tests/reference_block.h"

namespace {

constexpr int kMaxFrames = 4096;
constexpr int kMaxFramesPerInput = 16384;
constexpr size_t kGuard = 32;

// When the banks follow the settings, as the module promises: designed anew for a layout
// or a rate (above 0) they were not designed for, given the gains whenever settings were
// published since, and started over from silence when new gains find a history gone
// non-finite.
struct Model {
    ReferenceEqualizer banks;
    bool designed = false;
    int rate = 0, mode = 0;
    unsigned appliedGeneration = 0;

    void sync(int blockRate)
    {
        const unsigned generation = settingsGeneration.load();
        const int layout = currentMode.load();
        const bool stale = !designed || blockRate != rate || layout != mode;
        if (!stale && generation == appliedGeneration) return;
        if (stale) {
            if (blockRate <= 0) return;
            banks.left.design(layout, blockRate);
            banks.right.design(layout, blockRate);
            designed = true;
            rate = blockRate;
            mode = layout;
        }
        appliedGeneration = generation;
        for (int band = 0; band < bandCountTable[layout]; ++band) {
            banks.left.setBandGain(band, bandGainDb[band].load());
            banks.right.setBandGain(band, bandGainDb[band].load());
        }
        for (FilterBank* bank : {&banks.left, &banks.right})
            if (!finite(*bank)) {
                memset(bank->xState, 0, sizeof bank->xState);
                memset(bank->yState, 0, sizeof bank->yState);
            }
    }

    static bool finite(const FilterBank& bank)
    {
        for (int band = 0; band < kMaxBands; ++band)
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(bank.xState[band][k]) || !std::isfinite(bank.yState[band][k]))
                    return false;
        return true;
    }
};

// The block as a host hands it over: either in an allocation of exactly its size, so that
// the address sanitizer sees any access past it, or between guard bytes at any alignment.
class HostBlock {
public:
    HostBlock(size_t size, bool guarded, size_t misalign)
        : lead(guarded ? kGuard + misalign : 0),
          size(size),
          storage(lead + size + (guarded ? kGuard : 0), kPattern)
    {
    }
    uint8_t* data() { return storage.data() + lead; }
    bool guardsIntact() const
    {
        for (size_t i = 0; i < storage.size(); ++i)
            if ((i < lead || i >= lead + size) && storage[i] != kPattern) return false;
        return true;
    }

private:
    static constexpr uint8_t kPattern = 0xA5;
    size_t lead, size;
    std::vector<uint8_t> storage;
};

double pickGain(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 6: return in.ConsumeIntegralInRange(-40000, 40000) * 0.01;  // to infinities and NaNs
    case 7: {  // any double at all, NaN and infinities included
        const uint64_t bits = in.ConsumeIntegral<uint64_t>();
        double gain;
        memcpy(&gain, &bits, sizeof gain);
        return gain;
    }
    default: return in.ConsumeIntegralInRange(-1800, 1800) * 0.01;  // the knobs' range
    }
}

void publish(FuzzedDataProvider& in, bool newLayout)
{
    if (newLayout) setCurrentMode(in.ConsumeIntegralInRange(0, kLayoutCount - 1));
    const int changes = newLayout ? kMaxBands : in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < changes; ++i)
        bandGainDb[newLayout ? i : in.ConsumeIntegralInRange(0, kMaxBands - 1)] = pickGain(in);
    publishSettings();
}

void selectPath(FuzzedDataProvider& in)
{
    const CascadePath paths[] = {CascadePath::Reference, CascadePath::Sse2, CascadePath::Avx2};
    if (!selectCascadePath(paths[in.ConsumeIntegralInRange(0, 2)]))
        selectCascadePath(CascadePath::Sse2);
}

struct BlockFormat {
    int bits, channels, rate, frames;
    bool valid() const
    {
        return (channels == 1 || channels == 2) &&
               (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    }
};

// Mostly what hosts send, sometimes what no host should: odd widths and channel counts, rates
// of 0, 1 or any int, no frames or a negative count.
BlockFormat pickFormat(FuzzedDataProvider& in, int previousRate)
{
    const int oddWidths[] = {0, 12, 64, -16}, oddChannels[] = {0, 3, -1, 6};
    const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000};
    const int oddRates[] = {0, -1, 1, 2};
    BlockFormat f;
    const int width = in.ConsumeIntegralInRange(0, 15);
    f.bits = width < 12 ? 8 * (1 + width % 4) : oddWidths[width - 12];
    const int channels = in.ConsumeIntegralInRange(0, 7);
    f.channels = channels < 7 ? 1 + channels % 2 : oddChannels[in.ConsumeIntegralInRange(0, 3)];
    const int rate = in.ConsumeIntegralInRange(0, 15);
    f.rate = rate < 10    ? previousRate
             : rate < 14  ? rates[in.ConsumeIntegralInRange(0, 7)]
             : rate == 14 ? in.ConsumeIntegral<int>()
                          : oddRates[in.ConsumeIntegralInRange(0, 3)];
    const int length = in.ConsumeIntegralInRange(0, 15);
    f.frames = length == 0   ? 0
               : length == 1 ? (in.ConsumeBool() ? -1 : INT32_MIN)
               : length == 2 ? 1
               : length < 7  ? in.ConsumeIntegralInRange(2, 40)
                             : in.ConsumeIntegralInRange(1, kMaxFrames);
    return f;
}

// The block's bytes: the input's own first, then loud noise when the input runs short.
void fillSignal(FuzzedDataProvider& in, uint8_t* p, size_t size)
{
    const std::vector<uint8_t> given = in.ConsumeBytes<uint8_t>(size);
    if (!given.empty()) memcpy(p, given.data(), given.size());
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(size);
    for (size_t i = given.size(); i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        p[i] = static_cast<uint8_t>(state >> 24);
    }
}

unsigned long long bitsOf(double v)
{
    unsigned long long bits;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The first place where two banks' history parts, or "" when it is the same to the bit. Any
// NaN equals any NaN: which payload survives an operation on two NaNs depends on operand
// order, which IEEE leaves open and compilers reorder; every NaN clips to the same output
// and starts the bank over alike.
std::string historyDifference(const char* name, const FilterBank& a, const FilterBank& b)
{
    char text[160] = "";
    if (a.usedBands != b.usedBands)
        snprintf(text, sizeof text, "%s bank: %d bands, reference %d ", name, a.usedBands,
                 b.usedBands);
    for (int band = 0; band < kMaxBands && !text[0]; ++band)
        for (int k = 0; k < 3 && !text[0]; ++k) {
            const double pairs[2][2] = {{a.xState[band][k], b.xState[band][k]},
                                        {a.yState[band][k], b.yState[band][k]}};
            for (int y = 0; y < 2 && !text[0]; ++y)
                if (!(std::isnan(pairs[y][0]) && std::isnan(pairs[y][1])) &&
                    bitsOf(pairs[y][0]) != bitsOf(pairs[y][1]))
                    snprintf(text, sizeof text,
                             "%s bank: %cState[%d][%d] %.17g (%016llx), reference %.17g (%016llx) ",
                             name, "xy"[y], band, k, pairs[y][0], bitsOf(pairs[y][0]), pairs[y][1],
                             bitsOf(pairs[y][1]));
        }
    return text;
}

void runBlock(FuzzedDataProvider& in, const BlockFormat& f, Model& model, int32_t& pluginData)
{
    const size_t size =
        f.valid() && f.frames > 0 ? static_cast<size_t>(f.frames) * f.channels * (f.bits / 8) : 16;
    HostBlock block(size, in.ConsumeBool(), in.ConsumeIntegralInRange<size_t>(0, 15));
    fillSignal(in, block.data(), size);
    std::vector<uint8_t> expected(block.data(), block.data() + size);
    model.sync(f.rate);
    if (f.valid() && f.frames > 0) model.banks.process(expected, f.frames, f.bits, f.channels);

    const unsigned controlBits = ~0x3Fu;  // not the sticky exception flags
    const unsigned mxcsr = _mm_getcsr() & controlBits;
    const int returned =
        processSampleBlock(pluginData, block.data(), f.frames, f.bits, f.channels, f.rate);
    FUZZ_CHECK(returned == f.frames, "returned %d for %d frames", returned, f.frames);
    FUZZ_CHECK((_mm_getcsr() & controlBits) == mxcsr, "MXCSR left at %#x", _mm_getcsr());
    FUZZ_CHECK(block.guardsIntact(), "wrote outside the block");
    FUZZ_CHECK(memcmp(block.data(), expected.data(), size) == 0,
               "output differs from the reference: %s %d bits %d ch %d Hz %d frames, layout %d",
               cascadePathName(selectedCascadePath()), f.bits, f.channels, f.rate, f.frames,
               currentMode.load());
    FUZZ_CHECK(pluginData == (model.designed ? 1 : 0), "pluginData %d", pluginData);
    const std::string history = historyDifference("left", leftBank, model.banks.left) +
                                historyDifference("right", rightBank, model.banks.right);
    FUZZ_CHECK(history.empty(), "%s after %d frames, %s path, %d bits %d ch, layout %d",
               history.c_str(), f.frames, cascadePathName(selectedCascadePath()), f.bits,
               f.channels, currentMode.load());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // A fresh load: undesigned banks, a host record word of 0.
    leftBank = FilterBank{};
    rightBank = FilterBank{};
    int32_t pluginData = 0;
    Model model;
    selectPath(in);
    publish(in, true);

    int rate = 44100, frames = 0;
    for (int step = 0; step < 16 && in.remaining_bytes() > 0 && frames < kMaxFramesPerInput;
         ++step) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0: publish(in, true); break;
        case 1: publish(in, false); break;
        case 2: selectPath(in); break;
        default: {
            const BlockFormat f = pickFormat(in, rate);
            runBlock(in, f, model, pluginData);
            if (f.rate > 0) rate = f.rate;
            if (f.frames > 0) frames += f.frames;
        }
        }
    }
    return 0;
}
