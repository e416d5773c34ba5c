#include "wav_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void set32(uint8_t* p, uint32_t x)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(x >> (8 * i));
}
void set16(uint8_t* p, uint16_t x)
{
    p[0] = static_cast<uint8_t>(x);
    p[1] = static_cast<uint8_t>(x >> 8);
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM after its first two bytes (which hold the format tag, 1).
constexpr uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string formatName(uint16_t tag)
{
    char text[48];
    snprintf(text, sizeof text, "format %u%s", tag, tag == 3 ? ", IEEE float" : "");
    return text;
}

}  // namespace

std::string checkWavFormat(int sampleRate, int channels, int bitsPerSample)
{
    if (channels != 1 && channels != 2) return "unsupported channel count " + std::to_string(channels);
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return "unsupported sample width " + std::to_string(bitsPerSample) + " bits";
    if (sampleRate <= 0) return "invalid sample rate " + std::to_string(sampleRate);
    return "";
}

bool parseWav(const std::vector<uint8_t>& bytes, WavData& out, std::string& error)
{
    const size_t size = bytes.size();
    const uint8_t* b = bytes.data();
    if (size < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    // The RIFF size is not trusted: many writers leave it wrong. Chunks are walked to the
    // end of the file instead. Sizes are compared with what is left, never added to the
    // position: in a 32-bit program a size near 4 GiB would wrap the sum back into the file.
    bool haveFormat = false;
    size_t pos = 12;
    while (true) {
        if (size - pos < 8) {
            error = haveFormat ? "truncated: no data chunk" : "truncated: no fmt chunk";
            return false;
        }
        const uint8_t* chunk = b + pos;
        const uint32_t chunkSize = le32(chunk + 4);
        const size_t body = pos + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || chunkSize > size - body) {
                error = "truncated: fmt chunk";
                return false;
            }
            const uint8_t* f = b + body;
            uint16_t tag = le16(f);
            const int channels = le16(f + 2);
            const uint32_t rate = le32(f + 4);
            const int blockAlign = le16(f + 12);
            const int bits = le16(f + 14);
            if (tag == kFormatExtensible) {
                if (chunkSize < 40 || memcmp(f + 26, kPcmGuidTail, sizeof kPcmGuidTail) != 0) {
                    error = "not PCM (extensible format with another sub-format)";
                    return false;
                }
                tag = le16(f + 24);
            }
            if (tag != kFormatPcm) {
                error = "not PCM (" + formatName(tag) + ")";
                return false;
            }
            const std::string why =
                checkWavFormat(rate > 0x7FFFFFFF ? -1 : static_cast<int>(rate), channels, bits);
            if (!why.empty()) {
                error = why;
                return false;
            }
            if (blockAlign != channels * bits / 8) {
                error = "inconsistent block alignment " + std::to_string(blockAlign);
                return false;
            }
            out.sampleRate = static_cast<int>(rate);
            out.channels = channels;
            out.bitsPerSample = bits;
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "data chunk before fmt chunk";
                return false;
            }
            if (chunkSize > size - body) {
                error = "truncated: data chunk holds " + std::to_string(size - body) + " of " +
                        std::to_string(chunkSize) + " bytes";
                return false;
            }
            if (chunkSize % out.bytesPerFrame() != 0) {
                error = "truncated: data ends inside a frame";
                return false;
            }
            out.pcm.assign(b + body, b + body + chunkSize);
            return true;
        }
        // Chunks are padded to an even length.
        if (chunkSize > size - body || (chunkSize & 1) > size - body - chunkSize) {
            error = "truncated: chunk runs past the end of the file";
            return false;
        }
        pos = body + chunkSize + (chunkSize & 1);
    }
}

bool readWav(const std::string& path, WavData& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "'";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    if (!parseWav(bytes, out, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

std::vector<uint8_t> serializeWav(const WavData& data)
{
    const uint32_t dataSize = static_cast<uint32_t>(data.pcm.size());
    const uint16_t blockAlign = static_cast<uint16_t>(data.bytesPerFrame());
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    set32(h + 4, 36 + dataSize + (dataSize & 1));
    memcpy(h + 8, "WAVEfmt ", 8);
    set32(h + 16, 16);
    set16(h + 20, kFormatPcm);
    set16(h + 22, static_cast<uint16_t>(data.channels));
    set32(h + 24, static_cast<uint32_t>(data.sampleRate));
    set32(h + 28, static_cast<uint32_t>(data.sampleRate) * blockAlign);
    set16(h + 32, blockAlign);
    set16(h + 34, static_cast<uint16_t>(data.bitsPerSample));
    memcpy(h + 36, "data", 4);
    set32(h + 40, dataSize);

    std::vector<uint8_t> v(sizeof h + data.pcm.size() + (dataSize & 1), 0);
    memcpy(v.data(), h, sizeof h);
    if (dataSize) memcpy(v.data() + sizeof h, data.pcm.data(), dataSize);
    return v;
}

bool writeWav(const std::string& path, const WavData& data, std::string& error)
{
    error = checkWavFormat(data.sampleRate, data.channels, data.bitsPerSample);
    if (error.empty() && data.pcm.size() % data.bytesPerFrame() != 0) error = "data is not whole frames";
    if (error.empty() && data.pcm.size() > 0xFFFFFFFFu - 44) error = "data too large for a WAV file";
    if (!error.empty()) return false;

    const std::string temporary = path + ".part";
    const std::vector<uint8_t> bytes = serializeWav(data);
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (file) file.close();
        if (!file) {
            std::remove(temporary.c_str());
            error = "cannot write '" + temporary + "'";
            return false;
        }
    }
    // rename replaces the target on POSIX; Windows' C runtime refuses, so the old file goes first.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(path.c_str());
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::remove(temporary.c_str());
            error = "cannot rename '" + temporary + "' to '" + path + "'";
            return false;
        }
    }
    return true;
}
