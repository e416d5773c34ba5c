/*
 * Converts between a whole WAV file in memory and WavData. Parsing runs the streaming reader over
 * a memory source, so it accepts what that reader accepts; serializing writes a fixed header and
 * the audio, without any other chunks. The format check here also serves the reader's fmt parsing.
 */
#include "wav_file.h"

#include <cstring>

#include "riff.h"
#include "wav_stream.h"

using namespace riff;

std::string checkWavFormat(int sampleRate, int channels, int bitsPerSample)
{
    if (channels != 1 && channels != 2)
        return "unsupported channel count " + std::to_string(channels);
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return "unsupported sample width " + std::to_string(bitsPerSample) + " bits";
    if (sampleRate <= 0) return "invalid sample rate " + std::to_string(sampleRate);
    return "";
}

bool parseWav(const std::vector<uint8_t>& bytes, WavData& out, std::string& error)
{
    MemorySource source(bytes);
    WavReader reader(source);
    if (!reader.open()) return error = reader.error(), false;
    const WavLayout& layout = reader.layout();
    out.sampleRate = layout.format.sampleRate;
    out.channels = layout.format.channels;
    out.bitsPerSample = layout.format.bitsPerSample;
    out.pcm.resize(static_cast<size_t>(layout.audioBytes));
    // An empty data chunk gives 0 == 0 and succeeds; a short count means the reader has set its
    // error.
    if (reader.readFrames(out.pcm.data(), static_cast<size_t>(layout.frames())) == layout.frames())
        return true;
    error = reader.error();
    return false;
}

std::vector<uint8_t> serializeWav(const WavData& data)
{
    const uint32_t dataSize = static_cast<uint32_t>(data.pcm.size());
    const uint16_t blockAlign = static_cast<uint16_t>(data.bytesPerFrame());
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36, but counts the pad byte:
    // 3 bytes of audio give 36 + 3 + 1 = 40, while the data size below stays 3.
    put32(h + 4, 36 + dataSize + (dataSize & 1));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, kFormatPcm);
    put16(h + 22, static_cast<uint16_t>(data.channels));
    put32(h + 24, static_cast<uint32_t>(data.sampleRate));
    put32(h + 28, static_cast<uint32_t>(data.sampleRate) * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, static_cast<uint16_t>(data.bitsPerSample));
    memcpy(h + 36, "data", 4);
    put32(h + 40, dataSize);

    // The zero fill supplies the pad byte after odd audio.
    std::vector<uint8_t> v(sizeof h + data.pcm.size() + (dataSize & 1), 0);
    memcpy(v.data(), h, sizeof h);
    if (dataSize) memcpy(v.data() + sizeof h, data.pcm.data(), dataSize);
    return v;
}
