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

// The input's chunks up to the data chunk, checked by the same rules as a whole file
// (parseWav over them and an empty data chunk), then the audio streamed in large blocks
// through one reused buffer: reading, filtering and writing in constant memory, the block
// still in cache from one to the next, and no file-sized buffer to fault in and copy.
struct WavStream {
    WavData format;          // the input's format, pcm empty
    uint32_t dataBytes = 0;  // of the input's data chunk
};

bool openWavStream(std::FILE* in, WavStream& wav, std::string& error)
{
    std::vector<uint8_t> head(12);
    if (std::fread(head.data(), 1, head.size(), in) != head.size())
        return error = "not a WAV file", false;
    while (true) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, sizeof chunk, in) != sizeof chunk)
            break;  // parseWav says what is missing
        const uint32_t size =
            chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<uint32_t>(chunk[7]) << 24;
        if (std::memcmp(chunk, "data", 4) == 0) {
            wav.dataBytes = size;
            std::memset(chunk + 4, 0, 4);  // the audio follows in the stream
            head.insert(head.end(), chunk, chunk + sizeof chunk);
            break;
        }
        head.insert(head.end(), chunk, chunk + sizeof chunk);
        const size_t at = head.size(), body = size + (size & 1);
        if (body > (size_t{64} << 20))
            return error = "a chunk before the audio is over 64 MB", false;
        head.resize(at + body);
        if (std::fread(head.data() + at, 1, body, in) != body)
            head.resize(at);  // parseWav: truncated
    }
    if (!parseWav(head, wav.format, error)) return false;
    if (wav.dataBytes % wav.format.bytesPerFrame() != 0)
        return error = "truncated: data ends inside a frame", false;
    return true;
}

// The canonical header (serializeWav's) for dataBytes of audio in the stream's format.
std::vector<uint8_t> wavHeader(const WavStream& wav)
{
    WavData header = wav.format;
    header.pcm.assign(wav.format.bytesPerFrame(), 0);  // one frame: a header with sizes to set
    std::vector<uint8_t> bytes = serializeWav(header);
    bytes.resize(44);
    const uint32_t riff = 36 + wav.dataBytes + (wav.dataBytes & 1);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
        bytes[40 + i] = static_cast<uint8_t>(wav.dataBytes >> (8 * i));
    }
    return bytes;
}

// What a render did: frames filtered and the time spent filtering them.
struct RenderCount {
    uint64_t frames = 0;
    std::chrono::steady_clock::duration filtering{};
};

// The header, then the audio in buffers of about 64 KB (128 KB for wide frames), each
// filtered in blocks of `block` frames as a host hands them over and written while still in
// cache. False when a write fails, or the input ends early (inputFault then says so).
bool filterAudio(std::FILE* in, std::FILE* out, const WavStream& wav, int block, RenderCount& count,
                 const char*& inputFault)
{
    const std::vector<uint8_t> header = wavHeader(wav);
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return false;
    const size_t frameBytes = wav.format.bytesPerFrame();
    const size_t blocks = ((size_t{1} << 16 << (frameBytes > 4)) / frameBytes) / block;
    std::vector<uint8_t> buffer((blocks > 0 ? blocks : 1) * block * frameBytes);
    int32_t pluginData = 0;
    for (uint32_t left = wav.dataBytes; left > 0;) {
        const size_t want = left < buffer.size() ? left : buffer.size();
        const size_t got = std::fread(buffer.data(), 1, want, in);
        const int n = static_cast<int>(got / frameBytes);
        const auto start = std::chrono::steady_clock::now();
        for (int at = 0; at < n; at += block)
            processSampleBlock(pluginData, buffer.data() + at * frameBytes,
                               n - at < block ? n - at : block, wav.format.bitsPerSample,
                               wav.format.channels, wav.format.sampleRate);
        count.filtering += std::chrono::steady_clock::now() - start;
        count.frames += n;
        if (got != want) return inputFault = "truncated: data chunk ends early", false;
        if (std::fwrite(buffer.data(), 1, got, out) != got) return false;
        left -= static_cast<uint32_t>(got);
    }
    return !(wav.dataBytes & 1) || std::fputc(0, out) != EOF;  // the pad byte
}

// Writes the equalized file under a temporary name and renames it into place once whole;
// closes in. False when the input ends early (fault says so) or the output cannot be written.
bool writeOutput(std::FILE* in, const std::string& path, const WavStream& wav, int block,
                 RenderCount& count, const char*& fault)
{
    const std::string temporary = path + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out) std::setvbuf(out, nullptr, _IONBF, 0);  // see main
    bool written = out && filterAudio(in, out, wav, block, count, fault);
    std::fclose(in);
    if (out && std::fclose(out) != 0) written = false;
    // rename replaces the target on POSIX; Windows' C runtime refuses, so the old file goes first.
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(path.c_str());
        written = std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!written) std::remove(temporary.c_str());
    return written;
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
    // The buffers are large: straight to and from the files, not through stdio's own (set
    // before the first read or write, as the C library requires).
    std::FILE* in = std::fopen(o.files[0].c_str(), "rb");
    if (in) std::setvbuf(in, nullptr, _IONBF, 0);
    WavStream wav;
    if (!in || !openWavStream(in, wav, error)) {
        std::fprintf(stderr, "mveq-render: %s: %s\n", o.files[0].c_str(),
                     in ? error.c_str() : "cannot open");
        if (in) std::fclose(in);
        return 2;
    }

    setCurrentMode(o.mode);
    for (int band = 0; band < kMaxBands; ++band)
        bandGainDb[band] = band < static_cast<int>(o.gains.size()) ? o.gains[band] : 0.0;
    publishSettings();
    selectCascadePath(o.path);

    RenderCount count;
    const char* fault = nullptr;
    if (!writeOutput(in, o.files[1], wav, o.block, count, fault)) {
        std::fprintf(stderr, "mveq-render: %s: %s\n", (fault ? o.files[0] : o.files[1]).c_str(),
                     fault ? fault : "cannot write");
        return 2;
    }
    if (o.stats) {
        const double seconds = std::chrono::duration<double>(count.filtering).count();
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::fprintf(stderr,
                     "%s: %llu frames, %d bands, path %s: filter %.4f s (%.0f frames/s), read and "
                     "write %.4f s\n",
                     o.files[0].c_str(), static_cast<unsigned long long>(count.frames),
                     bandCountTable[o.mode], cascadePathName(o.path), seconds, count.frames / seconds,
                     total - seconds);
    }
    return 0;
}
