// PCM WAV as a stream: a reader that takes the chunks before the audio at open, then the
// audio in blocks of whole frames into the caller's buffer, then whatever follows it; and a
// writer that puts the same chunks around new audio. Memory stays constant whatever the
// length (up to the 4 GB that 32-bit chunk sizes hold); only the chunks before the audio are
// held, up to kMaxBytesBeforeAudio. A file is walked at open, so every size is known before
// the audio; a pipe is read once through. Portable C++; one user at a time; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_stream.h"

inline constexpr uint64_t kUnknownLength = ~uint64_t{0};
inline constexpr size_t kMaxBytesBeforeAudio = size_t{16} << 20;

struct WavFormat {
    int sampleRate = 0;
    int channels = 0;       // 1 or 2
    int bitsPerSample = 0;  // 8, 16, 24 or 32
    int frameBytes() const { return channels * (bitsPerSample / 8); }
};

struct WavChunk {
    char id[4];
    std::vector<uint8_t> body;  // as stored, without the pad byte
};

// What an input holds around its audio, and so what a copy of it writes.
struct WavLayout {
    WavFormat format;                         // from the fmt chunk, which is kept as stored
    std::vector<WavChunk> chunksBeforeAudio;  // in file order, the fmt chunk among them
    uint64_t audioBytes = 0;  // whole frames; kUnknownLength: a stream read to its end
    uint64_t chunkBytesAfterAudio =
        kUnknownLength;             // whole chunks after the audio (known for files)
    uint64_t tailBytes = 0;         // bytes after the last whole chunk of a file, outside the RIFF
    uint32_t declaredRiffSize = 0;  // as the input's header says, trusted for nothing but a guess

    uint64_t frames() const
    {
        return audioBytes == kUnknownLength ? kUnknownLength : audioBytes / format.frameBytes();
    }
};

class WavReader {
public:
    explicit WavReader(ByteSource& source) : source_(source) {}

    // Reads up to the audio. False when it cannot, error() then giving the one-line reason:
    // "not a WAV file", "not PCM (format 3, IEEE float)", "truncated: ...", "cannot read:
    // <system's reason>".
    bool open();
    const WavLayout& layout() const { return layout_; }
    // "" or a note for the user: a data chunk of size 0 or 0xFFFFFFFF with audio after it
    // (a recording cut short, or a stream of unknown length) is taken to the end of the input;
    // one that ends inside a frame loses that part of a frame.
    const std::string& warning() const { return warning_; }

    // Up to `frames` whole frames of raw PCM into buffer (frames × frameBytes bytes). Fewer
    // only at the end of the audio; 0 there, or on a failure that error() then describes.
    size_t readFrames(void* buffer, size_t frames);
    // After the audio: what follows it, byte for byte (its chunks, then any tail).
    size_t readAfterAudio(void* buffer, size_t n);
    // "" or why the input failed: the first fault met, at open or after it. Nothing is read
    // once there is one.
    const std::string& error() const { return error_; }

private:
    size_t readRaw(void* buffer, size_t n);
    bool readChunksBeforeAudio();
    bool openAudio(uint32_t declared);
    bool audioIsEmpty();
    void walkAfterAudio();
    bool fail(const std::string& why);

    ByteSource& source_;
    WavLayout layout_;
    std::string warning_, error_;
    bool seekable_ = false;
    uint64_t fileSize_ = 0;
    uint64_t at_ = 0;         // bytes consumed from the source
    uint8_t peeked_[8] = {};  // read ahead from a pipe, handed out before the source's bytes
    size_t peekedCount_ = 0, peekedAt_ = 0;
    uint64_t audioStart_ = 0, audioRead_ = 0;
    uint64_t afterStart_ = 0;    // where the bytes after the audio begin (past any pad byte)
    size_t skipAfterAudio_ = 0;  // from a pipe: the dropped part of a frame and the pad byte
    bool afterReached_ = false;
};

class WavWriter {
public:
    explicit WavWriter(ByteSink& sink) : sink_(sink) {}

    // The RIFF header, the chunks before the audio (each padded to an even length) and the
    // data chunk's header, with the sizes the layout gives; a length still unknown is
    // written as 0xFFFFFFFF, which stream readers take as "to the end". False with a reason
    // when the sizes cannot fit a WAV file or the sink fails.
    bool begin(const WavLayout& layout, std::string& error);
    // frames whole frames of raw PCM in the layout's format.
    bool writeFrames(const void* pcm, size_t frames, std::string& error);
    // The pad byte after odd audio, then everything that followed the audio in the input;
    // on a file the true sizes go back into the headers. False with a reason.
    bool finish(WavReader& input, std::string& error);
    uint64_t framesWritten() const { return audioWritten_ / layout_.format.frameBytes(); }

private:
    bool put(const void* data, size_t n, std::string& error);
    bool copyAfterAudio(WavReader& input, uint64_t limit, uint64_t& copied, std::string& error);

    ByteSink& sink_;
    WavLayout layout_;
    uint64_t headerBytes_ = 0;  // up to and with the data chunk's header
    uint64_t audioWritten_ = 0;
    uint32_t riffWritten_ = 0, dataWritten_ = 0;  // the sizes put in the headers at begin
};
