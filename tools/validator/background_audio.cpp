/*
 * Feeds the plug-in noise blocks on a thread of its own, each timed and then checked for its
 * result and for forbidden codes. Only the stop flag and the block count are atomic; the timings
 * and failure counts are plain members, so read them after the join in stop.
 */
#include "background_audio.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "block_check.h"

namespace validator {

struct BackgroundAudio::State {
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread thread;
};

void BackgroundAudio::start()
{
    state = new State;
    seconds.reserve(1 << 20);
    state->thread = std::thread([this] { run(); });
}

void BackgroundAudio::run()
{
    TestRandom random(seed);
    std::vector<uint8_t> block(static_cast<size_t>(frames) * 2 * 2);
    while (!state->stop.load()) {
        fillNoise(block.data(), block.size(), random);
        const double start = nowSeconds();
        const int result = plugin->process(block.data(), frames, 16, 2, rate);
        seconds.push_back(nowSeconds() - start);
        if (result != frames) ++badResults;
        for (size_t i = 0; i < block.size(); i += 2)
            if (readCode(&block[i], 16) == forbiddenCode(16)) ++forbidden;
        state->blocks.fetch_add(1);
    }
}

long BackgroundAudio::blocks() const { return state ? state->blocks.load() : 0; }

void BackgroundAudio::stop()
{
    if (!state) return;
    // Waiting for two more blocks means one began after this call: from 5 seen, block 6 may
    // already be under way, but block 7 is not.
    const long seen = state->blocks.load();
    while (state->blocks.load() < seen + 2) Sleep(1);
    state->stop = true;
    state->thread.join();
    delete state;
    state = nullptr;
}

}  // namespace validator
