// mveq-render: equalizes a WAV file natively through the same engine the plug-in uses
// (processSampleBlock in host-sized blocks, the fastest cascade path by default).
//   mveq-render [options] in.wav out.wav
//   --mode N          layout 0-5 (10, 11, 15, 16, 31, 32 bands; default 5)
//   --gains a,b,...   gains in dB from band 0 up; bands left out stay at 0 dB
//   --settings FILE   more options read from FILE (same words as the command line), or the
//                     layout and gains of a .reg file (what mveq_settings export writes)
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
#include "engine/two_pi.h"
#include "host/wav_stream.h"
#include "settings/regedit_file.h"
#include "text/text_encoding.h"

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

// Whether a settings file is a .reg file (REGEDIT4 or regedit's UTF-16 export) rather than
// words of the command line.
bool isRegText(const std::string& bytes)
{
    const std::string text = utf8FromBytes(bytes);
    const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return text.compare(start, 8, "REGEDIT4") == 0 ||
           text.compare(start, 24, "Windows Registry Editor ") == 0;
}

// The layout and gains the plug-in would load from a .reg file's settings key.
bool settingsFromReg(const std::string& bytes, const std::string& path, Options& o,
                     std::string& error)
{
    RegeditFile file;
    int line = 0;
    std::string message;
    if (!file.parse(bytes, line, message))
        return error = path + ":" + std::to_string(line) + ": " + message, false;
    if (!file.hasKey(settingsKeyName()))
        return error = path + ": no [" + settingsKeyName() + "] key in it", false;
    StoredSettings settings = initialSettings();
    RegeditSettings values(file);
    loadStoredSettings(values, settings);
    o.mode = settings.mode;
    o.gains.assign(settings.gainDb, settings.gainDb + bandCountTable[settings.mode]);
    return true;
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
        if (a == "--stats")
            o.stats = true;
        else if (a == "--print-bands")
            o.printBands = true;
        else if (a == "--mode" || a == "--block" || a == "--rate") {
            if (!value(v)) return error = a + " needs a number", false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0') return error = a + ": not a number: " + v, false;
            if (a == "--mode") {
                if (!isValidLayout(static_cast<int>(n)))
                    return error = "--mode must be 0 to 5", false;
                o.mode = static_cast<int>(n);
            } else if (a == "--block") {
                if (n < 1 || n > 1 << 20) return error = "--block must be 1 to 1048576", false;
                o.block = static_cast<int>(n);
            } else {
                if (n < 1) return error = "--rate must be positive", false;
                o.rate = static_cast<int>(n);
            }
        } else if (a == "--gains") {
            if (!value(v) || !parseGains(v, o.gains))
                return error = "--gains needs numbers separated by commas", false;
        } else if (a == "--path") {
            if (!value(v)) return error = "--path needs a name", false;
            const CascadePath paths[] = {CascadePath::Reference, CascadePath::Sse2,
                                         CascadePath::Avx2};
            bool found = false;
            for (CascadePath p : paths)
                if (v == cascadePathName(p)) o.path = p, found = true;
            if (!found) return error = "--path must be reference, sse2 or avx2", false;
            if (!cascadePathSupported(o.path))
                return error = "this machine lacks the " + v + " path", false;
        } else if (a == "--settings") {
            if (!value(v)) return error = "--settings needs a file", false;
            std::ifstream file(v, std::ios::binary);
            if (!file || depth > 4) return error = "cannot read settings file " + v, false;
            const std::string bytes{std::istreambuf_iterator<char>(file), {}};
            if (isRegText(bytes)) {
                if (!settingsFromReg(bytes, v, o, error)) return false;
                continue;
            }
            std::istringstream text(bytes);
            std::vector<std::string> words{std::istream_iterator<std::string>(text), {}};
            if (!parseArgs(words, o, error, depth + 1)) return false;
        } else if (a.size() > 1 && a[0] == '-') {
            return error = "unknown option " + a, false;
        } else {
            o.files.push_back(a);
        }
    }
    return true;
}

// The audio streamed in large blocks through one reused buffer by the host's WAV reader and
// writer (every chunk of the input kept around it): reading, filtering and writing in
// constant memory, the block still in cache from one to the next, and no file-sized buffer
// to fault in and copy.

// What a render did: frames filtered and the time spent filtering them.
struct RenderCount {
    uint64_t frames = 0;
    std::chrono::steady_clock::duration filtering{};
};

// The audio in buffers of about 64 KB (128 KB for wide frames), each filtered in blocks of
// `block` frames as a host hands them over and written while still in cache; then what
// followed the audio. False with the reason when reading or writing fails.
bool filterAudio(WavReader& reader, WavWriter& writer, int block, RenderCount& count,
                 std::string& error)
{
    const WavFormat format = reader.layout().format;
    const size_t frameBytes = format.frameBytes();
    const size_t blocks = ((size_t{1} << 16 << (frameBytes > 4)) / frameBytes) / block;
    const size_t frames = (blocks > 0 ? blocks : 1) * block;
    std::vector<uint8_t> buffer(frames * frameBytes);
    int32_t pluginData = 0;
    while (const size_t got = reader.readFrames(buffer.data(), frames)) {
        const int n = static_cast<int>(got);
        const auto start = std::chrono::steady_clock::now();
        for (int at = 0; at < n; at += block)
            processSampleBlock(pluginData, buffer.data() + at * frameBytes,
                               n - at < block ? n - at : block, format.bitsPerSample,
                               format.channels, format.sampleRate);
        count.filtering += std::chrono::steady_clock::now() - start;
        count.frames += got;
        if (!writer.writeFrames(buffer.data(), got, error)) return false;
    }
    if (!reader.error().empty()) return error = reader.error(), false;
    return writer.finish(reader, error);
}

// Writes the equalized file under a temporary name and renames it into place once whole.
// False with the reason when the input (reader.error()) or the output fails.
bool writeOutput(WavReader& reader, const std::string& path, int block, RenderCount& count,
                 std::string& error)
{
    const std::string temporary = path + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out) std::setvbuf(out, nullptr, _IONBF, 0);  // see main
    bool written = false;
    if (out) {
        StdioSink sink(out);
        WavWriter writer(sink);
        written = writer.begin(reader.layout(), error) &&
                  filterAudio(reader, writer, block, count, error);
    }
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
        std::printf("%.6f %.6f\n", std::acos(bank.cosw[band]) * rate / kTwoPi, q);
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
        std::fprintf(
            stderr,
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
    StdioSource source(in);
    WavReader reader(source);
    if (!in || !reader.open()) {
        std::fprintf(stderr, "mveq-render: %s: %s\n", o.files[0].c_str(),
                     in ? reader.error().c_str() : "cannot open");
        if (in) std::fclose(in);
        return 2;
    }

    setCurrentMode(o.mode);
    for (int band = 0; band < kMaxBands; ++band)
        bandGainDb[band] = band < static_cast<int>(o.gains.size()) ? o.gains[band] : 0.0;
    publishSettings();
    selectCascadePath(o.path);

    RenderCount count;
    const bool written = writeOutput(reader, o.files[1], o.block, count, error);
    std::fclose(in);
    if (!written) {
        std::fprintf(stderr, "mveq-render: %s: %s\n",
                     (reader.error().empty() ? o.files[1] : o.files[0]).c_str(),
                     error.empty() ? "cannot write" : error.c_str());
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
                     bandCountTable[o.mode], cascadePathName(o.path), seconds,
                     count.frames / seconds, total - seconds);
    }
    return 0;
}
