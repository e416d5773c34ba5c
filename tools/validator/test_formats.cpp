// Test 2: the format matrix. Every sample rate, width, channel count and block length a
// host might hand over, with the rate changing between blocks: the result is always the
// length, nothing outside the block is touched, known formats are bit-identical with the
// plain reference and unknown ones come back untouched.
#include <algorithm>
#include <climits>
#include <set>

#include "validator.h"

namespace validator {

namespace {

struct BlockSpec {
    int frames, bits, channels, rate;
    Material material;
};

const int kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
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
    case 2: case 3: return Material::sine;
    default: return Material::noise;
    }
}

}  // namespace

void testFormats(const Options& options, Report& report, TestRandom& random)
{
    const bool full = options.level >= 8;  // the whole cross product of rate, format and length
    std::set<int> lengthsTried, ratesTried;
    std::set<std::pair<int, int>> formatsTried;
    int blocks = 0;

    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 at 0 dB everywhere (no stored settings): the near-identity. Pass 1 with a
        // random layout and random gains.
        reg::deleteKey();
        if (pass == 1) {
            int hundredths[32];
            for (int& h : hundredths) h = random.uniform(-1800, 1800);
            storeSettings(random.uniform(0, 5), hundredths, 32);
        }
        Settings expected;
        loadLikePlugin(expected);

        std::vector<BlockSpec> schedule;
        auto add = [&](int frames, int bits, int channels, int rate) {
            schedule.push_back({frames, bits, channels, rate, pickMaterial(random)});
        };
        for (int rate : kRates) {
            for (int bits : kKnownBits)
                for (int channels = 1; channels <= 2; ++channels) {
                    if (full) {
                        for (int frames : kLengths) add(frames, bits, channels, rate);
                    } else {
                        add(kLengths[random.next() % 11], bits, channels, rate);
                    }
                    add(random.uniform(1, 3000), bits, channels, rate);
                }
            const int bits = kKnownBits[random.next() % 4];
            const int channels = random.uniform(1, 2);
            if (!full)
                for (int frames : kLengths) add(frames, bits, channels, rate);
            for (int frames : kNegativeLengths) add(frames, bits, channels, rate);
            for (int odd : kUnknownBits) add(random.uniform(1, 700), odd, random.uniform(1, 2), rate);
            for (int odd : kUnknownChannels) add(random.uniform(1, 700), kKnownBits[random.next() % 4], odd, rate);
        }
        const int extra = scaled(options, 40, 400);
        for (int i = 0; i < extra; ++i)
            add(random.uniform(1, 9000), kKnownBits[random.next() % 4], random.uniform(1, 2), kRates[random.next() % 9]);
        // Shuffled, so the rate and the format change between neighbouring blocks.
        for (size_t i = schedule.size(); i > 1; --i) std::swap(schedule[i - 1], schedule[random.next() % i]);

        Plugin plugin;
        if (!plugin.load(options, report)) return;
        ReferencePath reference(expected);
        // Without stored settings, blocks may even come before init: nothing to load anyway.
        if (pass == 0)
            for (int i = 0; i < 4; ++i)
                runAndCompare(plugin, reference, random, report, 441, 16, 2, 44100, Material::noise, "before init");
        plugin.init();
        pumpMessages(5);
        int failuresBefore = report.failures();
        for (const BlockSpec& spec : schedule) {
            runAndCompare(plugin, reference, random, report, spec.frames, spec.bits, spec.channels, spec.rate,
                          spec.material, pass == 0 ? "0 dB" : "random gains");
            ++blocks;
            formatsTried.insert({spec.bits, spec.channels});
            if (knownFormat(spec.bits, spec.channels) && spec.frames >= 0) lengthsTried.insert(spec.frames);
            ratesTried.insert(spec.rate);
            if (report.failures() - failuresBefore > 20) break;  // enough to see the fault
        }
        plugin.unload();
    }
    report.note("%d blocks, %u formats, %u rates, %u distinct lengths (+ negative ones), %lld samples compared", blocks,
                static_cast<unsigned>(formatsTried.size()), static_cast<unsigned>(ratesTried.size()),
                static_cast<unsigned>(lengthsTried.size()), comparedSamples);
}

}  // namespace validator
