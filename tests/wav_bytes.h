// WAV files built byte by byte for the host's tests: RIFF around any chunks, fmt bodies
// (plain and extensible), random audio, and the equalized copy a host should write.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness/test_signals.h"
#include "host/wav_file.h"

namespace wavbytes {

inline void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
inline uint32_t get32(const std::vector<uint8_t>& v, size_t at)
{
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}

inline std::vector<uint8_t> text(const char* s)
{
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

// A chunk: tag, size, body and (when pad) the pad byte after an odd body.
inline std::vector<uint8_t> chunk(const char* tag, const std::vector<uint8_t>& body,
                                  bool pad = true)
{
    std::vector<uint8_t> v(tag, tag + 4);
    v.resize(8);
    put32(v, 4, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (pad && body.size() % 2) v.push_back(0);
    return v;
}

// A RIFF header with the true size, then the given chunks as they are.
inline std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) v.insert(v.end(), c.begin(), c.end());
    put32(v, 4, static_cast<uint32_t>(v.size() - 8));
    return v;
}

inline std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    uint16_t blockAlign = 0)
{
    if (!blockAlign) blockAlign = static_cast<uint16_t>(channels * bits / 8);
    std::vector<uint8_t> v(16);
    v[0] = static_cast<uint8_t>(tag), v[1] = static_cast<uint8_t>(tag >> 8);
    v[2] = static_cast<uint8_t>(channels);
    put32(v, 4, rate);
    put32(v, 8, rate * blockAlign);
    v[12] = static_cast<uint8_t>(blockAlign), v[13] = static_cast<uint8_t>(blockAlign >> 8);
    v[14] = static_cast<uint8_t>(bits);
    return v;
}

// WAVE_FORMAT_EXTENSIBLE around a sub-format tag (1 PCM, 3 float), with the valid bits and
// the channel mask a writer chose.
inline std::vector<uint8_t> extensibleBody(uint16_t subFormat, uint16_t channels, uint32_t rate,
                                           uint16_t bits, uint16_t validBits = 0,
                                           uint32_t channelMask = 3)
{
    std::vector<uint8_t> v = fmtBody(0xFFFE, channels, rate, bits);
    if (!validBits) validBits = bits;
    const uint8_t tail[24] = {22,   0,    static_cast<uint8_t>(validBits),
                              0,    0,    0,
                              0,    0,    static_cast<uint8_t>(subFormat),
                              0,    0x00, 0x00,
                              0x00, 0x00, 0x10,
                              0x00, 0x80, 0x00,
                              0x00, 0xAA, 0x00,
                              0x38, 0x9B, 0x71};
    v.insert(v.end(), tail, tail + 24);
    put32(v, 20, channelMask);
    return v;
}

inline WavData randomWav(int rate, int channels, int bits, size_t frames, uint64_t seed)
{
    WavData wav;
    wav.sampleRate = rate;
    wav.channels = channels;
    wav.bitsPerSample = bits;
    wav.pcm = randomBytes(frames * channels * bits / 8, seed);
    return wav;
}

// Where the audio of a well-formed file starts and how long it is.
struct AudioSpan {
    size_t offset = 0, bytes = 0;
};
inline AudioSpan findAudio(const std::vector<uint8_t>& file)
{
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const uint32_t size = get32(file, pos + 4);
        if (std::memcmp(&file[pos], "data", 4) == 0) return {pos + 8, size};
        pos += 8 + size + (size & 1);
    }
    return {};
}

// The file with its audio bytes replaced (same length): what a host must write.
inline std::vector<uint8_t> withAudio(std::vector<uint8_t> file, const std::vector<uint8_t>& audio)
{
    const AudioSpan span = findAudio(file);
    if (span.bytes) std::memcpy(&file[span.offset], audio.data(), span.bytes);
    return file;
}

// The header of a 32-bit stereo 192 kHz file whose data chunk claims audioBytes and is
// followed by `trailer`: for streams too large to hold, whose audio the test supplies.
inline std::vector<uint8_t> largeFileHeader(uint32_t audioBytes,
                                            const std::vector<uint8_t>& trailer)
{
    auto header = riff({chunk("fmt ", fmtBody(1, 2, 192000, 32)), chunk("data", {})});
    put32(header, 40, audioBytes);
    put32(header, 4, static_cast<uint32_t>(header.size() - 8 + audioBytes + trailer.size()));
    return header;
}

}  // namespace wavbytes
