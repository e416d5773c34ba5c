// The window's thread and the audio thread racing over the shared settings. Under
// ThreadSanitizer this proves the hand-off free of data races; in every build it proves that
// the last edit wins and that nothing torn or stale reaches the audio.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/equalizer_settings.h"
#include "engine/filter_bank.h"
#include "engine/sample_blocks.h"
#include "harness/test_signals.h"
#include "reference_block.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 576;

// Plays the window and the dialog: knob edits, resets and layout changes, as fast as it can.
void editSettings(std::atomic<bool>& stop, std::atomic<long>& edits)
{
    TestRandom random(42);
    while (!stop.load(std::memory_order_relaxed)) {
        const int action = random.uniform(0, 99);
        if (action < 2) {
            setCurrentMode(random.uniform(0, 5));
        } else if (action < 6) {
            for (int band = 0; band < bandCount.load(std::memory_order_relaxed); ++band)
                bandGainDb[band].store(0.0, std::memory_order_relaxed);
        } else {
            const int band = random.uniform(0, bandCount.load(std::memory_order_relaxed) - 1);
            bandGainDb[band].store(maxGainDb - 2 * random.uniform(0, 149) * maxGainDb * 0.01,
                                   std::memory_order_relaxed);
        }
        publishSettings();
        edits.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

TEST(RealtimeHandOff, RacingEditsNeverTearAndTheLastEditWins)
{
    leftBank = FilterBank{};
    rightBank = FilterBank{};
    int32_t pluginData = 0;
    std::atomic<bool> stop{false};
    std::atomic<long> edits{0};
    std::vector<uint8_t> block;
    long blocks = 0;

    std::thread window(editSettings, std::ref(stop), std::ref(edits));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        block = randomBytes(2 * 2 * kFrames, static_cast<uint64_t>(blocks));
        ASSERT_EQ(processSampleBlock(pluginData, block.data(), kFrames, 16, 2, kRate), kFrames);
        for (size_t i = 0; i < block.size(); i += 2)
            ASSERT_NE(static_cast<int16_t>(block[i] | block[i + 1] << 8), -32768);
        ++blocks;
    }
    stop = true;
    window.join();
    EXPECT_GT(edits.load(), 100);
    EXPECT_GT(blocks, 10);

    // The next block applies whatever the last edit left.
    block = randomBytes(2 * 2 * kFrames, 1000001);
    processSampleBlock(pluginData, block.data(), kFrames, 16, 2, kRate);

    // A bank built from scratch with the final settings, given the same history, must now
    // produce the same bits as the racing one.
    const int mode = currentMode.load();
    double gains[kMaxBands];
    for (int band = 0; band < kMaxBands; ++band) gains[band] = bandGainDb[band].load();
    ReferenceEqualizer reference(mode, kRate, gains);
    for (FilterBank* bank : {&reference.left, &reference.right}) {
        const FilterBank& live = bank == &reference.left ? leftBank : rightBank;
        ASSERT_EQ(live.usedBands, bandCountTable[mode]);
        for (int band = 0; band < live.usedBands; ++band) {
            EXPECT_EQ(std::memcmp(&live.feedback[band], &bank->feedback[band],
                                  sizeof live.feedback[band]),
                      0)
                << band;
            EXPECT_EQ(std::memcmp(&live.feedforward[band], &bank->feedforward[band],
                                  sizeof live.feedforward[band]),
                      0)
                << band;
        }
        std::memcpy(bank->xState, live.xState, sizeof bank->xState);
        std::memcpy(bank->yState, live.yState, sizeof bank->yState);
    }
    block = randomBytes(2 * 2 * kFrames, 1000002);
    auto expected = block;
    reference.process(expected, kFrames, 16, 2);
    processSampleBlock(pluginData, block.data(), kFrames, 16, 2, kRate);
    EXPECT_EQ(block, expected);
}
