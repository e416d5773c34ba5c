// Google Benchmark of processSampleBlock, plain reference against the fast paths, for
// 16-bit stereo, 16-bit mono and 8-bit stereo at 10, 15 and 32 bands in blocks of 64, 576
// and 4096 frames. Counters: frames per second and TSC cycles per frame. Side-by-side
// speed-up ratios in one run come from kernel_timing; run both on one core, e.g.
//   taskset -c 0 build/native/cascade_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_setup.h"
#include "engine/cascade_kernel.h"
#include "engine/denormal_mode.h"
#include "engine/filter_bank.h"

namespace {

constexpr int kBufferFrames = 44100;

void filterBlocks(benchmark::State& state, CascadePath path, int bits, int channels, int bands,
                  int block)
{
    selectCascadePath(path);
    publishBenchSettings(modeForBands(bands));
    int32_t pluginData = 0;
    auto pcm = benchSignal(kBufferFrames, bits, channels);
    const int frameBytes = channels * bits / 8;
    int at = 0;
    int64_t frames = 0;
    uint64_t cycles = 0;
    for (auto _ : state) {
        if (at + block > kBufferFrames) at = 0;
        const uint64_t c0 = readCycles();
        processSampleBlock(pluginData, pcm.data() + static_cast<size_t>(at) * frameBytes, block,
                           bits, channels, 44100);
        cycles += readCycles() - c0;
        at += block;
        frames += block;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["cycles/frame"] = static_cast<double>(cycles) / static_cast<double>(frames);
    selectCascadePath(fastestCascadePath());
}

// The history after a loud burst and a long silence sits at the bottom of the normal
// range; a silent block there must cost what a loud one costs (no subnormal slow-down).
void silenceAfterBurst(benchmark::State& state, CascadePath path)
{
    selectCascadePath(path);
    publishBenchSettings(5);
    int32_t pluginData = 0;
    auto burst = benchSignal(4096, 16, 2);
    processSampleBlock(pluginData, burst.data(), 4096, 16, 2, 44100);
    std::vector<uint8_t> silence(4096 * 4);
    for (int i = 0; i < 400; ++i) {
        std::fill(silence.begin(), silence.end(), 0);
        processSampleBlock(pluginData, silence.data(), 4096, 16, 2, 44100);
    }
    int64_t frames = 0;
    for (auto _ : state) {
        std::fill(silence.begin(), silence.begin() + 576 * 4, 0);
        processSampleBlock(pluginData, silence.data(), 576, 16, 2, 44100);
        frames += 576;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    selectCascadePath(fastestCascadePath());
}

// What flush-to-zero saves: the plain cascade fed silence with its history in the
// subnormal range, as after a long decay, with and without the mode processSampleBlock sets.
void subnormalHistory(benchmark::State& state, bool flush)
{
    FilterBank bank{};
    bank.design(5, 44100);
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int band = 0; band < kMaxBands; ++band)
            for (int slot = 0; slot < 3; ++slot)
                bank.xState[band][slot] = bank.yState[band][slot] = (band + slot + 1) * 1e-310;
        state.ResumeTiming();
        if (flush) {
            const FlushDenormalsScope scope;
            for (int n = 0; n < 576; ++n) benchmark::DoNotOptimize(bank.processSample(0.0));
        } else {
            for (int n = 0; n < 576; ++n) benchmark::DoNotOptimize(bank.processSample(0.0));
        }
        frames += 576;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void registerAll()
{
    std::vector<CascadePath> paths{CascadePath::Reference, CascadePath::Sse2};
    if (cascadePathSupported(CascadePath::Avx2)) paths.push_back(CascadePath::Avx2);
    const struct {
        int bits, channels;
        const char* name;
    } formats[] = {{16, 2, "s16_stereo"}, {16, 1, "s16_mono"}, {8, 2, "u8_stereo"}};
    for (const auto& f : formats)
        for (int bands : {10, 15, 32})
            for (int block : {64, 576, 4096})
                for (CascadePath path : paths) {
                    const std::string name =
                        std::string(f.name) + "/bands:" + std::to_string(bands) +
                        "/block:" + std::to_string(block) + "/" + cascadePathName(path);
                    benchmark::RegisterBenchmark(name.c_str(), filterBlocks, path, f.bits,
                                                 f.channels, bands, block);
                }
    for (CascadePath path : paths)
        benchmark::RegisterBenchmark(
            (std::string("silence_after_burst/bands:32/block:576/") + cascadePathName(path))
                .c_str(),
            silenceAfterBurst, path);
    benchmark::RegisterBenchmark("subnormal_history/bands:32/block:576/plain", subnormalHistory,
                                 false);
    benchmark::RegisterBenchmark("subnormal_history/bands:32/block:576/flush_to_zero",
                                 subnormalHistory, true);
}

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
