// Test 2: the format matrix. Every sample rate, width, channel count and block length a
// host might hand over, with the rate changing between blocks: the result is always the
// length, nothing outside the block is touched, known formats are bit-identical with the
// plain reference and unknown ones come back untouched.
#include <algorithm>
#include <climits>
#include <set>
#include <vector>

#include "block_check.h"
#include "host_window.h"
#include "shared_steps.h"
#include "tests.h"

namespace validator {

namespace {

const int kKnownBits[] = {8, 16, 24, 32};
const int kUnknownBits[] = {0, 1, 4, 12, 20, 48, 64, -16};
const int kUnknownChannels[] = {0, 3, 6, -1, 8};
const int kLengths[] = {0, 1, 2, 3, 17, 64, 441, 576, 1024, 4096, 8192};
const int kNegativeLengths[] = {-1, -2, -576, INT_MIN};

Material pickMaterial(TestRandom& random)
{
    switch (random.next() % 8) {
    case 0: return Material::silence;
    case 1: return Material::edgeCodes;
    case 2:
    case 3: return Material::sine;
    default: return Material::noise;
    }
}

struct Schedule {
    TestRandom& random;
    std::vector<BlockSpec> blocks;

    void add(int frames, int bits, int channels, int rate)
    {
        blocks.push_back({frames, bits, channels, rate, pickMaterial(random)});
    }
};

// At one rate: every known format (with every length when full), negative lengths, unknown
// widths and channel counts.
void addRate(Schedule& s, int rate, bool full)
{
    TestRandom& random = s.random;
    for (int bits : kKnownBits)
        for (int channels = 1; channels <= 2; ++channels) {
            if (full)
                for (int frames : kLengths) s.add(frames, bits, channels, rate);
            else
                s.add(kLengths[random.next() % 11], bits, channels, rate);
            s.add(random.uniform(1, 3000), bits, channels, rate);
        }
    const int bits = kKnownBits[random.next() % 4];
    const int channels = random.uniform(1, 2);
    if (!full)
        for (int frames : kLengths) s.add(frames, bits, channels, rate);
    for (int frames : kNegativeLengths) s.add(frames, bits, channels, rate);
    for (int odd : kUnknownBits) s.add(random.uniform(1, 700), odd, random.uniform(1, 2), rate);
    for (int odd : kUnknownChannels)
        s.add(random.uniform(1, 700), kKnownBits[random.next() % 4], odd, rate);
}

// Every rate, some random blocks more, shuffled so that the rate and the format change
// between neighbouring blocks.
std::vector<BlockSpec> buildSchedule(const TestRun& run, bool full)
{
    Schedule s{run.random, {}};
    TestRandom& random = run.random;
    for (int rate : kSampleRates) addRate(s, rate, full);
    const int extra = scaled(run.options, 40, 400);
    for (int i = 0; i < extra; ++i)
        s.add(random.uniform(1, 9000), kKnownBits[random.next() % 4], random.uniform(1, 2),
              kSampleRates[random.next() % kSampleRateCount]);
    for (size_t i = s.blocks.size(); i > 1; --i)
        std::swap(s.blocks[i - 1], s.blocks[random.next() % i]);
    return s.blocks;
}

struct Coverage {
    std::set<int> lengths, rates;
    std::set<std::pair<int, int>> formats;
    int blocks = 0;
};

// Pass 0 at 0 dB everywhere (no stored settings): the near-identity. Pass 1 with a random
// layout and random gains. False when the library did not load.
bool runPass(const TestRun& run, int pass, bool full, Coverage& coverage)
{
    Settings expected;
    Plugin plugin;
    const auto store = [&] {
        if (pass == 1) storeRandomSettings(run.random);
    };
    if (!startFromStored(run, store, plugin, expected, false)) return false;
    const std::vector<BlockSpec> schedule = buildSchedule(run, full);
    ReferencePath reference(expected);
    // Without stored settings, blocks may even come before init: nothing to load anyway.
    if (pass == 0)
        for (int i = 0; i < 4; ++i)
            runAndCompare(run, plugin, reference, stereoNoise(441, 44100), "before init");
    plugin.init();
    pumpMessages(5);
    const int failuresBefore = run.report.failures();
    for (const BlockSpec& spec : schedule) {
        runAndCompare(run, plugin, reference, spec, pass == 0 ? "0 dB" : "random gains");
        ++coverage.blocks;
        coverage.formats.insert({spec.bits, spec.channels});
        if (knownFormat(spec.bits, spec.channels) && spec.frames >= 0)
            coverage.lengths.insert(spec.frames);
        coverage.rates.insert(spec.rate);
        if (run.report.failures() - failuresBefore > 20) break;  // enough to see the fault
    }
    plugin.unload();
    return true;
}

}  // namespace

void testFormats(const TestRun& run)
{
    const bool full = run.options.level >= 8;  // the whole cross product of rate, format, length
    Coverage coverage;
    for (int pass = 0; pass < 2; ++pass)
        if (!runPass(run, pass, full, coverage)) return;
    run.report.note(
        "%d blocks, %u formats, %u rates, %u distinct lengths (+ negative ones), %lld "
        "samples compared",
        coverage.blocks, static_cast<unsigned>(coverage.formats.size()),
        static_cast<unsigned>(coverage.rates.size()),
        static_cast<unsigned>(coverage.lengths.size()), comparedSamples);
}

}  // namespace validator
