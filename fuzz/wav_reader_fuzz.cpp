// The streaming WAV reader on any bytes, read both as a file (seekable) and as a pipe, in
// blocks of a few frames and in large ones. It either refuses them with a one-line reason, or
// gives a supported format and whole frames, never more than the input holds; file and pipe
// agree wherever the input leaves no room for a guess; and the writer copies what was read
// into a file that reads back with the same chunks and audio.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/wav_file.h"
#include "host/wav_stream.h"

namespace {

struct Reading {
    bool ok = false;
    std::string error, warning;
    WavLayout layout;
    std::vector<uint8_t> audio, after;
};

void readAudio(WavReader& reader, size_t blockFrames, Reading& r, size_t inputSize)
{
    const size_t frameBytes = static_cast<size_t>(r.layout.format.frameBytes());
    std::vector<uint8_t> block(blockFrames * frameBytes);
    while (const size_t frames = reader.readFrames(block.data(), blockFrames)) {
        FUZZ_CHECK(frames <= blockFrames, "%zu frames into a block of %zu", frames, blockFrames);
        r.audio.insert(r.audio.end(), block.begin(), block.begin() + frames * frameBytes);
        FUZZ_CHECK(r.audio.size() <= inputSize, "%zu bytes of audio from %zu", r.audio.size(),
                   inputSize);
    }
    uint8_t chunk[512];
    while (const size_t n = reader.readAfterAudio(chunk, sizeof chunk)) {
        r.after.insert(r.after.end(), chunk, chunk + n);
        FUZZ_CHECK(r.audio.size() + r.after.size() <= inputSize, "more bytes out than in");
    }
}

Reading read(const std::vector<uint8_t>& bytes, bool seekable, size_t blockFrames)
{
    MemorySource source(bytes, seekable);
    WavReader reader(source);
    Reading r;
    if (!reader.open()) {
        r.error = reader.error();
        FUZZ_CHECK(!r.error.empty() && r.error.find('\n') == std::string::npos, "reason '%s'",
                   r.error.c_str());
        return r;
    }
    r.layout = reader.layout();
    const WavFormat& f = r.layout.format;
    const std::string why = checkWavFormat(f.sampleRate, f.channels, f.bitsPerSample);
    FUZZ_CHECK(why.empty(), "accepted %s", why.c_str());
    readAudio(reader, blockFrames, r, bytes.size());
    r.warning = reader.warning();
    r.error = reader.error();
    r.ok = r.error.empty();
    if (r.ok && seekable)
        FUZZ_CHECK(r.audio.size() == r.layout.audioBytes, "%zu bytes of audio, %llu announced",
                   r.audio.size(), static_cast<unsigned long long>(r.layout.audioBytes));
    return r;
}

bool sameChunks(const std::vector<WavChunk>& a, const std::vector<WavChunk>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (memcmp(a[i].id, b[i].id, 4) != 0 || a[i].body != b[i].body) return false;
    return true;
}

// What the host writes from a file it read: the same chunks around the audio.
void checkCopy(const std::vector<uint8_t>& bytes, const Reading& file)
{
    MemorySource source(bytes, true);
    WavReader reader(source);
    FUZZ_CHECK(reader.open(), "a second open failed: %s", reader.error().c_str());
    std::string error;
    MemorySink sink;
    WavWriter writer(sink);
    FUZZ_CHECK(writer.begin(reader.layout(), error), "begin: %s", error.c_str());
    std::vector<uint8_t> block(64 * static_cast<size_t>(file.layout.format.frameBytes()));
    while (const size_t frames = reader.readFrames(block.data(), 64))
        FUZZ_CHECK(writer.writeFrames(block.data(), frames, error), "write: %s", error.c_str());
    FUZZ_CHECK(writer.finish(reader, error), "finish: %s", error.c_str());

    const Reading copy = read(sink.bytes(), true, 4096);
    FUZZ_CHECK(copy.ok, "the copy reads as '%s'", copy.error.c_str());
    FUZZ_CHECK(copy.audio == file.audio, "the copy holds other audio");
    FUZZ_CHECK(sameChunks(copy.layout.chunksBeforeAudio, file.layout.chunksBeforeAudio),
               "the copy holds other chunks before the audio");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input's size, so that the address sanitizer sees any read past its end.
    const std::vector<uint8_t> bytes(data, data + size);
    const Reading file = read(bytes, true, 1 + size % 5);
    const Reading pipe = read(bytes, false, 4096);
    // A data size of 0 or 0xFFFFFFFF makes each guess where the audio ends, with a warning
    // that names the file or the stream; any other warning (a part of a frame dropped) is the
    // same for both, and so is what they read.
    if (file.ok && pipe.ok && file.warning == pipe.warning) {
        FUZZ_CHECK(file.audio == pipe.audio, "file and pipe read other audio");
        FUZZ_CHECK(file.after == pipe.after, "file and pipe read other bytes after the audio");
    }
    if (file.ok) checkCopy(bytes, file);

    WavData whole;
    std::string error;
    FUZZ_CHECK(parseWav(bytes, whole, error) == file.ok, "whole-file reading says '%s'",
               error.c_str());
    return 0;
}
