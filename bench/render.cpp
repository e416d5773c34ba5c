// mveq-render: equalizes a WAV file natively through the same engine the plug-in uses
// (processSampleBlock in host-sized blocks, the fastest cascade path by default).
//   mveq-render [options] in.wav out.wav
//   --mode N          layout 0-5 (10, 11, 15, 16, 31, 32 bands; default 5)
//   --gains a,b,...   gains in dB from band 0 up; bands left out stay at 0 dB
//   --settings FILE   more options read from FILE (same words as the command line)
//   --block N         frames per block (default 576)
//   --path P          reference, sse2 or avx2 (default: the fastest this machine has)
//   --stats           report the filtering time alone on stderr
//   --print-bands     print "centre-Hz Q" per band of the layout and exit
//   --rate N          the sample rate for --print-bands (default 44100)
// Exit status 0 on success, 1 on bad usage, 2 when a file cannot be read or written.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include "engine/cascade_kernel.h"
#include "engine/equalizer_settings.h"
#include "engine/filter_bank.h"
#include "engine/sample_blocks.h"
#include "host/wav_file.h"

namespace {

struct Options {
    int mode = 5;
    std::vector<double> gains;
    int block = 576;
    CascadePath path = fastestCascadePath();
    bool stats = false, printBands = false;
    int rate = 44100;  // for --print-bands without files
    std::vector<std::string> files;
};

bool parseGains(const std::string& text, std::vector<double>& gains)
{
    gains.clear();
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        char* end = nullptr;
        const double g = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !std::isfinite(g)) return false;
        gains.push_back(g);
    }
    return !gains.empty();
}

bool parseArgs(const std::vector<std::string>& args, Options& o, std::string& error, int depth = 0)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--stats") o.stats = true;
        else if (a == "--print-bands") o.printBands = true;
        else if (a == "--mode" || a == "--block" || a == "--rate") {
            if (!value(v)) return error = a + " needs a number", false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0') return error = a + ": not a number: " + v, false;
            if (a == "--mode") {
                if (!isValidLayout(static_cast<int>(n))) return error = "--mode must be 0 to 5", false;
                o.mode = static_cast<int>(n);
            } else if (a == "--block") {
                if (n < 1 || n > 1 << 20) return error = "--block must be 1 to 1048576", false;
                o.block = static_cast<int>(n);
            } else {
                if (n < 1) return error = "--rate must be positive", false;
                o.rate = static_cast<int>(n);
            }
        } else if (a == "--gains") {
            if (!value(v) || !parseGains(v, o.gains)) return error = "--gains needs numbers separated by commas", false;
        } else if (a == "--path") {
            if (!value(v)) return error = "--path needs a name", false;
            const CascadePath paths[] = {CascadePath::Reference, CascadePath::Sse2, CascadePath::Avx2};
            bool found = false;
            for (CascadePath p : paths)
                if (v == cascadePathName(p)) o.path = p, found = true;
            if (!found) return error = "--path must be reference, sse2 or avx2", false;
            if (!cascadePathSupported(o.path)) return error = "this machine lacks the " + v + " path", false;
        } else if (a == "--settings") {
            if (!value(v)) return error = "--settings needs a file", false;
            std::ifstream file(v);
            if (!file || depth > 4) return error = "cannot read settings file " + v, false;
            std::vector<std::string> words{std::istream_iterator<std::string>(file), {}};
            if (!parseArgs(words, o, error, depth + 1)) return false;
        } else if (a.size() > 1 && a[0] == '-') {
            return error = "unknown option " + a, false;
        } else {
            o.files.push_back(a);
        }
    }
    return true;
}

// Fresh pages cost a fault each (some 4 us on a virtual machine: 10 ms per 10 MB of audio).
// So the file-sized buffers (the file's bytes, the samples, the output file's bytes) all
// come from one stretch of heap, populated in one go, as huge pages where the kernel offers
// them, and never handed back in between.
void prepareHeap(size_t bytes)
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#if defined(MADV_POPULATE_WRITE) && defined(MADV_HUGEPAGE)
    const size_t huge = size_t{2} << 20;
    if (bytes < huge || bytes > (size_t{1} << 29)) return;
    char* block = static_cast<char*>(std::malloc(bytes + huge));
    if (!block) return;
    char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1));
    const size_t length = (block + bytes + huge - start) & ~(huge - 1);
    madvise(start, length, MADV_HUGEPAGE);
    madvise(start, length, MADV_POPULATE_WRITE);  // older kernels refuse: then pages fault in as used
    std::free(block);
#endif
#else
    (void)bytes;
#endif
}

// The whole file in one read; parseWav then checks it. (readWav's byte-wise stream copy
// alone would take longer than filtering a minute of audio.)
bool readWholeWav(const std::string& path, WavData& wav, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return error = "cannot open", false;
    std::vector<uint8_t> bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::rewind(file);
    bool failed = size < 0;
    if (!failed) {
        prepareHeap(3 * static_cast<size_t>(size) + (size_t{4} << 20));
        bytes.resize(static_cast<size_t>(size));
        failed = std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size();
    }
    failed = failed || std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return error = "read error", false;
    return parseWav(bytes, wav, error);
}

// Centre and Q of each band, as the bank designs them.
void printBands(int mode, int rate)
{
    FilterBank bank{};
    bank.design(mode, rate);
    const double bw = bandwidthOctaves(mode);
    const double q = 1.0 / (std::pow(2.0, bw * 0.5) - std::pow(2.0, bw * -0.5));
    for (int band = 0; band < bank.usedBands; ++band)
        std::printf("%.6f %.6f\n", std::acos(bank.cosw[band]) * rate / 6.283185307179586, q);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string error;
    bool usable = parseArgs(std::vector<std::string>(argv + 1, argv + argc), o, error);
    if (usable && static_cast<int>(o.gains.size()) > bandCountTable[o.mode])
        usable = false, error = "more gains than the layout has bands";
    if (usable && !o.printBands && o.files.size() != 2)
        usable = false, error = "need an input and an output file";
    if (!usable) {
        std::fprintf(stderr,
                     "mveq-render: %s\nusage: mveq-render [--mode N] [--gains a,b,...] [--settings FILE] "
                     "[--block N] [--path reference|sse2|avx2] [--stats] in.wav out.wav\n",
                     error.c_str());
        return 1;
    }
    if (o.printBands) {
        printBands(o.mode, o.rate);
        return 0;
    }

    const auto begin = std::chrono::steady_clock::now();
    WavData wav;
    if (!readWholeWav(o.files[0], wav, error)) {
        std::fprintf(stderr, "mveq-render: %s: %s\n", o.files[0].c_str(), error.c_str());
        return 2;
    }

    setCurrentMode(o.mode);
    for (int band = 0; band < kMaxBands; ++band)
        bandGainDb[band] = band < static_cast<int>(o.gains.size()) ? o.gains[band] : 0.0;
    publishSettings();
    selectCascadePath(o.path);

    const int frames = static_cast<int>(wav.frameCount());
    const int frameBytes = wav.bytesPerFrame();
    int32_t pluginData = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int at = 0; at < frames; at += o.block) {
        const int n = frames - at < o.block ? frames - at : o.block;
        processSampleBlock(pluginData, wav.pcm.data() + static_cast<size_t>(at) * frameBytes, n,
                           wav.bitsPerSample, wav.channels, wav.sampleRate);
    }
    const auto filtered = std::chrono::steady_clock::now();

    if (!writeWav(o.files[1], wav, error)) {
        std::fprintf(stderr, "mveq-render: %s: %s\n", o.files[1].c_str(), error.c_str());
        return 2;
    }
    if (o.stats) {
        auto since = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
        const double seconds = since(start, filtered);
        std::fprintf(stderr, "%s: %d frames, %d bands, path %s: read %.4f s, filter %.4f s (%.0f frames/s), write %.4f s\n",
                     o.files[0].c_str(), frames, bandCountTable[o.mode], cascadePathName(o.path), since(begin, start),
                     seconds, frames / seconds, since(filtered, std::chrono::steady_clock::now()));
    }
    return 0;
}
