/*
 * Reads a PCM WAV from a byte source in one forward pass and writes the same chunks around new
 * audio. WavReader::open collects the chunks up to the data chunk and settles how long the audio
 * is; readFrames then hands out the audio and readAfterAudio the rest, which ends the audio for
 * good. WavWriter goes through begin, writeFrames and finish, and finish pulls the remaining bytes
 * straight from the reader. Both sides turn on whether the stream can seek: a file has its sizes
 * checked or corrected, a pipe has to live with what its headers say.
 */
#include "wav_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "riff.h"
#include "wav_file.h"

using namespace riff;

namespace {

// The largest value the 32-bit RIFF size field can hold.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;
// A file of millions of tiny chunks after its audio is walked no further: the rest is
// still copied, only counted outside the RIFF.
constexpr int kMaxChunksAfterAudio = 1 << 16;

std::string formatName(uint16_t tag)
{
    char text[48];
    snprintf(text, sizeof text, "format %u%s", tag, tag == 3 ? ", IEEE float" : "");
    return text;
}

bool printableId(const uint8_t* id)
{
    return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// A pipe hands out what it has: read until n bytes or the end.
size_t readFully(ByteSource& source, void* buffer, size_t n)
{
    // A count below n therefore means the source returned 0, by its end or by a failure; the
    // caller has to tell which.
    size_t total = 0;
    while (total < n) {
        const size_t got = source.read(static_cast<uint8_t*>(buffer) + total, n - total);
        if (got == 0) break;
        total += got;
    }
    return total;
}

bool parseFormat(const std::vector<uint8_t>& body, WavFormat& format, std::string& error)
{
    // The fields read below end at byte 16, with the bit depth at 14 and 15.
    if (body.size() < 16) return error = "truncated: fmt chunk", false;
    const uint8_t* f = body.data();
    uint16_t tag = get16(f);
    const int channels = get16(f + 2);
    const uint32_t rate = get32(f + 4);
    const int blockAlign = get16(f + 12);
    const int bits = get16(f + 14);
    if (tag == kFormatExtensible) {
        // The extensible form has a 16-byte sub-format GUID at offset 24, so it needs 24 + 16 = 40
        // bytes. Its first two bytes hold the real format tag and the other 14, from offset 26,
        // must match the PCM tail.
        if (body.size() < 40 || memcmp(f + 26, kPcmGuidTail, sizeof kPcmGuidTail) != 0)
            return error = "not PCM (extensible format with another sub-format)", false;
        tag = get16(f + 24);
    }
    if (tag != kFormatPcm) return error = "not PCM (" + formatName(tag) + ")", false;
    // A rate beyond the int range is passed as -1, so the check rejects it as invalid instead of
    // seeing a wrapped value.
    error = checkWavFormat(rate > 0x7FFFFFFF ? -1 : static_cast<int>(rate), channels, bits);
    if (!error.empty()) return false;
    // 24-bit stereo must give 2 * 24 / 8 = 6. The rest of the reader computes frame sizes from
    // channels and bits, so a file that packs its samples otherwise would be cut in the wrong
    // places.
    if (blockAlign != channels * bits / 8)
        return error = "inconsistent block alignment " + std::to_string(blockAlign), false;
    format.sampleRate = static_cast<int>(rate);
    format.channels = channels;
    format.bitsPerSample = bits;
    return true;
}

}  // namespace

// ---- Reading ----------------------------------------------------------------------------

size_t WavReader::readRaw(void* buffer, size_t n)
{
    // Bytes peeked by audioIsEmpty come first, then the source. at_ moves for both, so it stays
    // the position as the caller sees it, not the source's own.
    size_t total = std::min(n, peekedCount_ - peekedAt_);
    if (total) memcpy(buffer, peeked_ + peekedAt_, total);
    peekedAt_ += total;
    total += readFully(source_, static_cast<uint8_t*>(buffer) + total, n - total);
    at_ += total;
    // A source failure looks like a short read, so it is recorded here, before the caller can
    // report the shortfall as a truncated file; fail() keeps the first error.
    if (!source_.failure().empty() && error_.empty()) error_ = "cannot read: " + source_.failure();
    return total;
}

bool WavReader::fail(const std::string& why)
{
    if (error_.empty()) error_ = why;
    return false;
}

bool WavReader::open()
{
    // Without a size the input counts as a pipe: no seeks are made, and sizes cannot be checked
    // ahead of the read.
    seekable_ = source_.size(fileSize_);
    uint8_t head[12];
    const bool riff =
        readRaw(head, 12) == 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0;
    if (!riff) return fail("not a WAV file");
    layout_.declaredRiffSize = get32(head + 4);
    return readChunksBeforeAudio();
}

bool WavReader::readChunksBeforeAudio()
{
    bool haveFormat = false;
    size_t held = 0;
    while (true) {
        uint8_t header[8];
        if (readRaw(header, 8) < 8)
            return fail(haveFormat ? "truncated: no data chunk" : "truncated: no fmt chunk");
        const uint32_t size = get32(header + 4);
        if (memcmp(header, "data", 4) == 0) {
            if (!haveFormat) return fail("data chunk before fmt chunk");
            return openAudio(size);
        }
        const bool isFormat = memcmp(header, "fmt ", 4) == 0;
        const char* cut =
            isFormat ? "truncated: fmt chunk" : "truncated: chunk runs past the end of the file";
        // at_ is already past the chunk header, so the difference is what the file has left.
        // Checking before the resize keeps a false size from causing a large allocation.
        if (seekable_ && size > fileSize_ - at_) return fail(cut);
        // held never exceeds the limit, because each size passes this test before it is added; the
        // subtraction cannot wrap. This also bounds the allocation for a pipe, where the check
        // above does not apply.
        if (size > kMaxBytesBeforeAudio - held)
            return fail("more than 16 MB of chunks before the audio");
        WavChunk chunk;
        memcpy(chunk.id, header, 4);
        chunk.body.resize(size);
        if (readRaw(chunk.body.data(), size) < size) return fail(cut);
        uint8_t pad;
        if (size & 1) readRaw(&pad, 1);  // when missing at the end, the next header is missing too
        held += size;
        std::string why;
        // Should a second fmt chunk appear, it is parsed as well and its fields replace those of
        // the first.
        if (isFormat && !parseFormat(chunk.body, layout_.format, why)) return fail(why);
        haveFormat = haveFormat || isFormat;
        layout_.chunksBeforeAudio.push_back(std::move(chunk));
    }
}

// A size of 0xFFFFFFFF is what stream writers put when the length is not known yet; 0 is
// what a recorder leaves when it stops before writing the size. Either way the audio runs
// to the end, unless a size of 0 is followed by nothing or by what is plainly a chunk.
bool WavReader::audioIsEmpty()
{
    // The peek goes to the source directly and leaves at_ alone: these bytes still belong to
    // whatever follows and readRaw hands them out later.
    peekedCount_ = readFully(source_, peeked_, sizeof peeked_);
    peekedAt_ = 0;
    if (peekedCount_ == 0) return true;  // nothing after it: an empty recording
    if (peekedCount_ < 8 || !printableId(peeked_)) return false;
    // On a file the supposed chunk must also fit in what is left after its 8-byte header. A pipe
    // has no size to compare with, so a printable id is enough there.
    return !seekable_ || get32(peeked_ + 4) <= fileSize_ - at_ - 8;
}

bool WavReader::openAudio(uint32_t declared)
{
    // Never zero here: openAudio runs only after parseFormat has accepted one or two channels of
    // at least 8 bits.
    const uint64_t frameBytes = static_cast<uint64_t>(layout_.format.frameBytes());
    audioStart_ = at_;
    // The peek happens only for a declared size of 0; for any other size nothing has been read
    // past the data header.
    const bool toEnd = declared == 0xFFFFFFFFu || (declared == 0 && !audioIsEmpty());
    const uint64_t remaining = seekable_ ? fileSize_ - at_ : 0;
    if (toEnd) {
        const std::string why =
            declared ? "gives no size (0xFFFFFFFF)" : "says 0 bytes but audio follows";
        if (!seekable_) {
            layout_.audioBytes = kUnknownLength;
            warning_ = "the data chunk " + why + ": taking the audio to the end of the stream";
            return true;
        }
        if (remaining > kMaxRiffSize)
            return fail("the audio runs past the 4 GB a WAV file can hold");
        // With 1003 bytes left and 4-byte frames, the audio is 1000 bytes, or 250 frames, and the
        // warning mentions the other 3.
        layout_.audioBytes = remaining - remaining % frameBytes;
        layout_.chunkBytesAfterAudio = 0;
        // The audio takes the rest of the file, so readAfterAudio starts at the end and finds
        // nothing.
        afterStart_ = fileSize_;
        warning_ = "the data chunk " + why +
                   " (a recording cut short?): taking the audio to the end of the file, " +
                   std::to_string(layout_.audioBytes / frameBytes) + " frames";
        if (remaining % frameBytes)
            warning_ += ", less " + std::to_string(remaining % frameBytes) +
                        " bytes of an unfinished frame";
        return true;
    }
    // A pipe cannot be checked here; readFrames reports the shortfall when the stream ends early.
    if (seekable_ && declared > remaining)
        return fail("truncated: data chunk holds " + std::to_string(remaining) + " of " +
                    std::to_string(declared) + " bytes");
    // A writer cut off mid-frame (or one that miscounted): the whole frames are the audio.
    const uint64_t partial = declared % frameBytes;
    // Less than a frame is no recording, and an empty copy of it would read back as "size 0,
    // audio follows" wherever what came after it is no chunk.
    if (declared > 0 && declared < frameBytes)
        return fail("the data chunk holds " + std::to_string(declared) +
                    " bytes, less than one frame of " + std::to_string(frameBytes));
    if (partial)
        warning_ = "the data chunk ends inside a frame: dropping its last " +
                   std::to_string(partial) + " byte" + (partial == 1 ? "" : "s");
    layout_.audioBytes = declared - partial;
    // The next chunk is found from the declared size, not the trimmed one. With 4-byte frames and
    // 1003 declared bytes, 1000 are audio, 3 are dropped and 1 is padding: the rest begins 1004
    // bytes after the audio's start, and a pipe has 4 bytes to skip.
    afterStart_ = audioStart_ + declared + (declared & 1);
    skipAfterAudio_ = static_cast<size_t>(partial + (declared & 1));
    if (seekable_) walkAfterAudio();
    return true;
}

// Whole chunks after the audio count in the RIFF; anything past the last one (a tag glued
// to the end, a chunk cut short) is the tail, copied as it is outside it.
void WavReader::walkAfterAudio()
{
    // The file may end without the pad byte, which would put the start one past the end.
    afterStart_ = std::min(afterStart_, fileSize_);
    uint64_t pos = afterStart_;
    for (int count = 0; pos + 8 <= fileSize_ && count < kMaxChunksAfterAudio; ++count) {
        uint8_t header[8];
        if (!source_.seek(pos) || readFully(source_, header, 8) != 8 || !printableId(header)) break;
        const uint32_t size = get32(header + 4);
        // The loop condition guarantees pos + 8 fits in the file, so this cannot wrap. A chunk
        // that claims more than is left ends the walk, and it becomes part of the tail.
        if (size > fileSize_ - pos - 8) break;
        pos = std::min(pos + 8 + size + (size & 1), fileSize_);
    }
    layout_.chunkBytesAfterAudio = pos - afterStart_;
    layout_.tailBytes = fileSize_ - pos;
    // The walk moved the source, so it goes back to the first audio byte. The peeked bytes are
    // dropped because the source will deliver them again; keeping them would repeat them in the
    // output.
    if (!source_.seek(audioStart_)) fail("cannot seek back to the audio");
    at_ = audioStart_;
    peekedCount_ = peekedAt_ = 0;
}

size_t WavReader::readFrames(void* buffer, size_t frames)
{
    // Once readAfterAudio has been called the position is past the audio, and reading on would
    // return chunk bytes as samples.
    if (!error_.empty() || afterReached_) return 0;
    const uint64_t frameBytes = static_cast<uint64_t>(layout_.format.frameBytes());
    const bool known = layout_.audioBytes != kUnknownLength;
    // The read stops at the end of the audio even when the caller asks for more, leaving the
    // chunks behind it for readAfterAudio.
    const uint64_t want =
        known ? std::min<uint64_t>(frames * frameBytes, layout_.audioBytes - audioRead_)
              : frames * frameBytes;
    const size_t got = readRaw(buffer, static_cast<size_t>(want));
    if (!error_.empty()) return 0;
    if (got < want && known) {
        fail("truncated: data chunk holds " + std::to_string(audioRead_ + got) + " of " +
             std::to_string(layout_.audioBytes) + " bytes");
        return 0;
    }
    // With an unknown length a short read is simply the end of the stream. A leftover part of a
    // frame is in the buffer but not in the returned count, so the caller must go by the count.
    if (got < want && got % frameBytes)
        warning_ +=
            "; the last " + std::to_string(got % frameBytes) + " bytes were not a whole frame";
    audioRead_ += got - got % frameBytes;
    return static_cast<size_t>(got / frameBytes);
}

size_t WavReader::readAfterAudio(void* buffer, size_t n)
{
    if (!error_.empty()) return 0;
    // The first call moves past the audio. A file seeks there, even over audio not yet read; a
    // pipe skips only the dropped bytes and the pad, so its audio must have been read to the end
    // before.
    if (!afterReached_) {
        afterReached_ = true;
        if (layout_.audioBytes == kUnknownLength) return 0;  // the stream has ended with its audio
        if (seekable_ && !source_.seek(afterStart_)) return fail("cannot seek past the audio"), 0;
        if (seekable_) at_ = afterStart_, peekedCount_ = peekedAt_ = 0;
        uint8_t skipped[16];  // the dropped part of a frame and the pad byte
        // Frames are at most 2 * 4 = 8 bytes, so at most 7 dropped bytes and one pad byte are
        // skipped, which fits.
        if (!seekable_ && skipAfterAudio_) readRaw(skipped, skipAfterAudio_);
    }
    return readRaw(buffer, n);
}

// ---- Writing ----------------------------------------------------------------------------

bool WavWriter::put(const void* data, size_t n, std::string& error)
{
    if (sink_.write(data, n)) return true;
    error = "cannot write: " + sink_.failure();
    return false;
}

bool WavWriter::begin(const WavLayout& layout, std::string& error)
{
    layout_ = layout;
    layout_.chunksBeforeAudio.clear();  // written here, not needed again
    // The RIFF header takes 12 bytes and the data chunk's header 8. A lone 16-byte fmt chunk adds
    // 8 + 16, which gives the usual 44.
    headerBytes_ = 12 + 8;
    for (const WavChunk& c : layout.chunksBeforeAudio)
        headerBytes_ += 8 + c.body.size() + (c.body.size() & 1);
    // These stay in place when the audio length is unknown; finish compares them with the true
    // sizes.
    riffWritten_ = dataWritten_ = 0xFFFFFFFFu;
    if (layout.audioBytes != kUnknownLength) {
        const uint64_t after = layout.chunkBytesAfterAudio;
        // The 8 bytes left out are the RIFF id and the size field itself.
        uint64_t riff = headerBytes_ - 8 + layout.audioBytes + (layout.audioBytes & 1);
        // From a pipe the chunks after the audio are still to come: the input's own RIFF size
        // is the best guess there is.
        if (after == kUnknownLength)
            riff = std::max<uint64_t>(riff, layout.declaredRiffSize);
        else
            riff += after + (after & 1);
        if (riff > kMaxRiffSize) return error = "too large for a WAV file (over 4 GB)", false;
        riffWritten_ = static_cast<uint32_t>(riff);
        dataWritten_ = static_cast<uint32_t>(layout.audioBytes);
    }
    uint8_t head[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    put32(head + 4, riffWritten_);
    if (!put(head, sizeof head, error)) return false;
    const uint8_t zero = 0;
    for (const WavChunk& c : layout.chunksBeforeAudio) {
        uint8_t header[8];
        memcpy(header, c.id, 4);
        put32(header + 4, static_cast<uint32_t>(c.body.size()));
        if (!put(header, 8, error) || !put(c.body.data(), c.body.size(), error)) return false;
        if ((c.body.size() & 1) && !put(&zero, 1, error)) return false;
    }
    uint8_t dataHeader[8] = {'d', 'a', 't', 'a'};
    put32(dataHeader + 4, dataWritten_);
    return put(dataHeader, 8, error);
}

bool WavWriter::writeFrames(const void* pcm, size_t frames, std::string& error)
{
    const uint64_t bytes = static_cast<uint64_t>(frames) * layout_.format.frameBytes();
    // The extra 1 keeps room for the pad byte that finish adds after odd audio. Testing before the
    // write means no block goes out that the size field could not count.
    if (headerBytes_ - 8 + audioWritten_ + bytes + 1 > kMaxRiffSize)
        return error = "more audio than a WAV file can hold (4 GB)", false;
    audioWritten_ += bytes;
    return put(pcm, static_cast<size_t>(bytes), error);
}

bool WavWriter::copyAfterAudio(WavReader& input, uint64_t limit, uint64_t& copied,
                               std::string& error)
{
    std::vector<uint8_t> buffer(64 * 1024);
    copied = 0;
    // With kUnknownLength as the limit, the loop runs until the reader has nothing more.
    while (copied < limit) {
        const size_t got = input.readAfterAudio(
            buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit - copied)));
        if (got == 0) break;
        if (!put(buffer.data(), got, error)) return false;
        copied += got;
    }
    // A read of 0 bytes means either the end or a failure, and only the reader's error tells them
    // apart.
    if (!input.error().empty()) return error = input.error(), false;
    return true;
}

bool WavWriter::finish(WavReader& input, std::string& error)
{
    const uint8_t zero = 0;
    if ((audioWritten_ & 1) && !put(&zero, 1, error)) return false;
    uint64_t chunks = 0, tail = 0;
    // For a file this copies exactly the whole chunks. For a pipe the limit is unknown, so
    // everything left is copied here and counts in the RIFF, and the tail copy below finds
    // nothing.
    if (!copyAfterAudio(input, layout_.chunkBytesAfterAudio, chunks, error)) return false;
    if ((chunks & 1) && !put(&zero, 1, error)) return false;  // the last chunk's missing pad byte
    chunks += chunks & 1;
    if (!copyAfterAudio(input, kUnknownLength, tail, error)) return false;

    // The tail is left out on purpose: it was outside the input's RIFF chunks and stays outside
    // here.
    const uint64_t riff = headerBytes_ - 8 + audioWritten_ + (audioWritten_ & 1) + chunks;
    if (riff > kMaxRiffSize) return error = "too large for a WAV file (over 4 GB)", false;
    // Headers already right need no rewrite, and a sink that cannot seek keeps the sizes written
    // by begin, guesses included.
    if (!sink_.seekable() || (riff == riffWritten_ && audioWritten_ == dataWritten_)) return true;
    uint8_t size[4];
    put32(size, static_cast<uint32_t>(riff));
    if (!sink_.seek(4) || !put(size, 4, error))
        return error = "cannot write: " + sink_.failure(), false;
    put32(size, static_cast<uint32_t>(audioWritten_));
    // The data size is the last field of the header: with 44 header bytes it sits at offset 40.
    // The sink is left just behind it, not at the end of the file, so finish has to be the last
    // write.
    if (!sink_.seek(headerBytes_ - 4) || !put(size, 4, error))
        return error = "cannot write: " + sink_.failure(), false;
    return true;
}
