// Whole PCM WAV files in memory: the built-in test signal and the tests use them. 8-bit
// unsigned, 16-, 24- and 32-bit signed, one or two channels, any rate. Portable C++ over the
// streaming reader (wav_stream.h); no state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavData {
    int sampleRate = 0;
    int channels = 0;          // 1 or 2
    int bitsPerSample = 0;     // 8, 16, 24 or 32
    std::vector<uint8_t> pcm;  // interleaved frames as stored in the file (little-endian)

    int bytesPerFrame() const { return channels * (bitsPerSample / 8); }
    size_t frameCount() const { return bytesPerFrame() > 0 ? pcm.size() / bytesPerFrame() : 0; }
};

// The audio of a file in memory. Accepts format tag 1 (PCM) and WAVE_FORMAT_EXTENSIBLE
// with the PCM sub-format. On failure returns false with a one-line reason in error ("not a
// WAV file", "not PCM (format 3)", "truncated: ...") and leaves out unspecified.
bool parseWav(const std::vector<uint8_t>& bytes, WavData& out, std::string& error);

// The canonical 44-byte-header file for data (format tag 1).
std::vector<uint8_t> serializeWav(const WavData& data);

// "" when the format fields describe something this module reads and writes, else why not.
std::string checkWavFormat(int sampleRate, int channels, int bitsPerSample);
