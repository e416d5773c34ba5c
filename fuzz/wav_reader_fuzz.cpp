// The WAV reader on any bytes: it either refuses them with a reason, or gives a format that
// it supports and whole frames copied from the file, which written out read back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the file's size, so that the address sanitizer sees any read past its end.
    const std::vector<uint8_t> file(data, data + size);
    WavData wav;
    std::string error;
    if (!parseWav(file, wav, error)) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return 0;
    }
    const std::string format = checkWavFormat(wav.sampleRate, wav.channels, wav.bitsPerSample);
    FUZZ_CHECK(format.empty(), "accepted %s", format.c_str());
    FUZZ_CHECK(wav.pcm.size() % wav.bytesPerFrame() == 0, "%zu bytes of %d-byte frames",
               wav.pcm.size(), wav.bytesPerFrame());
    FUZZ_CHECK(wav.pcm.size() + 44 <= size, "%zu bytes of audio from a %zu-byte file",
               wav.pcm.size(), size);

    WavData back;
    FUZZ_CHECK(parseWav(serializeWav(wav), back, error), "own output refused: %s", error.c_str());
    FUZZ_CHECK(back.sampleRate == wav.sampleRate && back.channels == wav.channels &&
                   back.bitsPerSample == wav.bitsPerSample && back.pcm == wav.pcm,
               "own output reads back otherwise");
    return 0;
}
