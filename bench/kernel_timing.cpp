// Times the plain and the fast cascades side by side through processSampleBlock, without
// Google Benchmark, so it runs in the 32-bit Windows build under Wine as well as natively.
//   kernel_timing [seconds-of-audio-per-run [bands [block]]]   (default 2, every band count
//   and block length)
// Prints frames per second, TSC cycles per frame and the speed-up over the reference for
// each format, band count, block length and path; every figure is the best of 5 runs, the
// paths taking turns so that they share the machine's state.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_setup.h"
#include "engine/cascade_kernel.h"

namespace {

struct Timing {
    double framesPerSecond, cyclesPerFrame;
};

Timing timeOnce(CascadePath path, std::vector<uint8_t>& pcm, int frames, int block, int bits,
                int channels)
{
    selectCascadePath(path);
    int32_t pluginData = 1;
    const auto start = std::chrono::steady_clock::now();
    const uint64_t c0 = readCycles();
    processBuffer(pluginData, pcm, frames, block, bits, channels, 44100);
    const uint64_t c1 = readCycles();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {frames / seconds, static_cast<double>(c1 - c0) / frames};
}

}  // namespace

int main(int argc, char** argv)
{
    const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int frames = static_cast<int>(44100 * audioSeconds);
    const int onlyBands = argc > 2 ? std::atoi(argv[2]) : 0;
    const int onlyBlock = argc > 3 ? std::atoi(argv[3]) : 0;
    std::vector<CascadePath> paths{CascadePath::Reference, CascadePath::Sse2};
    if (cascadePathSupported(CascadePath::Avx2)) paths.push_back(CascadePath::Avx2);

    const struct {
        int bits, channels;
        const char* name;
    } formats[] = {{16, 2, "16-bit stereo"}, {16, 1, "16-bit mono"}, {8, 2, "8-bit stereo"}};
    std::printf("%-14s %5s %5s %-9s %12s %10s %8s\n", "format", "bands", "block", "path",
                "frames/s", "cyc/frame", "speed-up");
    for (const auto& f : formats)
        for (int bands : {10, 15, 32})
            for (int block : {64, 576, 4096}) {
                if ((onlyBands && bands != onlyBands) || (onlyBlock && block != onlyBlock))
                    continue;
                publishBenchSettings(modeForBands(bands));
                int32_t designed = 0;
                processSampleBlock(designed, nullptr, 0, f.bits, f.channels,
                                   44100);  // design the banks
                auto pcm = benchSignal(frames, f.bits, f.channels);
                std::vector<Timing> best(paths.size(), Timing{0.0, 1e300});
                for (int run = 0; run < 5; ++run)
                    for (size_t p = 0; p < paths.size(); ++p) {
                        const Timing t = timeOnce(paths[p], pcm, frames, block, f.bits, f.channels);
                        if (t.framesPerSecond > best[p].framesPerSecond) best[p] = t;
                    }
                for (size_t p = 0; p < paths.size(); ++p)
                    std::printf("%-14s %5d %5d %-9s %12.0f %10.1f %7.2fx\n", f.name, bands, block,
                                cascadePathName(paths[p]), best[p].framesPerSecond,
                                best[p].cyclesPerFrame,
                                best[p].framesPerSecond / best[0].framesPerSecond);
            }
    selectCascadePath(fastestCascadePath());
    return 0;
}
