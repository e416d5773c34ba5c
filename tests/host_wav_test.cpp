// The host's portable parts: the WAV reader and writer, and the built-in test signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/default_signal.h"
#include "host/wav_file.h"
#include "test_signals.h"

namespace {

bool fileExists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

WavData randomWav(int rate, int channels, int bits, size_t frames, uint64_t seed)
{
    WavData wav;
    wav.sampleRate = rate;
    wav.channels = channels;
    wav.bitsPerSample = bits;
    wav.pcm = randomBytes(frames * channels * bits / 8, seed);
    return wav;
}

// A hand-built file: a RIFF header, then the given chunks as they are.
std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) v.insert(v.end(), c.begin(), c.end());
    put32(v, 4, static_cast<uint32_t>(v.size() - 8));
    return v;
}

std::vector<uint8_t> chunk(const char* tag, const std::vector<uint8_t>& body, bool pad = true)
{
    std::vector<uint8_t> v(tag, tag + 4);
    v.resize(8);
    put32(v, 4, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (pad && body.size() % 2) v.push_back(0);
    return v;
}

std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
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

std::vector<uint8_t> withFirstChunkSize(std::vector<uint8_t> file, uint32_t size)
{
    put32(file, 16, size);
    return file;
}

// WAVE_FORMAT_EXTENSIBLE around a sub-format tag (1 PCM, 3 float).
std::vector<uint8_t> extensibleBody(uint16_t subFormat, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> v = fmtBody(0xFFFE, channels, rate, bits);
    const uint8_t tail[24] = {22, 0, static_cast<uint8_t>(bits), 0, 3, 0, 0, 0,
                              static_cast<uint8_t>(subFormat), 0, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    v.insert(v.end(), tail, tail + 24);
    return v;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

}  // namespace

TEST(WavFile, RoundTripsEveryFormatThroughMemoryAndDisk)
{
    const std::string path = "host_wav_test_roundtrip.wav";
    uint64_t seed = 1;
    for (int bits : {8, 16, 24, 32})
        for (int channels : {1, 2})
            for (int rate : {8000, 44100, 192000})
                for (size_t frames : {size_t{0}, size_t{1}, size_t{1001}}) {
                    const WavData wav = randomWav(rate, channels, bits, frames, seed++);
                    WavData back;
                    std::string error;
                    ASSERT_TRUE(parseWav(serializeWav(wav), back, error)) << error;
                    EXPECT_EQ(back.pcm, wav.pcm);

                    ASSERT_TRUE(writeWav(path, wav, error)) << error;
                    EXPECT_FALSE(fileExists(path + ".part"));
                    back = WavData();
                    ASSERT_TRUE(readWav(path, back, error)) << error;
                    EXPECT_EQ(back.sampleRate, rate);
                    EXPECT_EQ(back.channels, channels);
                    EXPECT_EQ(back.bitsPerSample, bits);
                    EXPECT_EQ(back.frameCount(), frames);
                    EXPECT_EQ(back.pcm, wav.pcm) << bits << " bits, " << channels << " channels";
                }
    std::remove(path.c_str());
}

TEST(WavFile, WritesTheCanonicalHeaderAndPadsOddData)
{
    const WavData wav = randomWav(22050, 1, 8, 3, 7);
    const std::vector<uint8_t> bytes = serializeWav(wav);
    ASSERT_EQ(bytes.size(), 44u + 3 + 1);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 44);
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x22, 0x56, 0, 0, 0x22, 0x56, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 3, 0, 0, 0};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(bytes.back(), 0);
}

TEST(WavFile, ReadsExtensiblePcmAndSkipsOtherChunks)
{
    const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6};
    const struct { const char* what; std::vector<uint8_t> file; int bits, channels; } cases[] = {
        {"extensible", riff({chunk("fmt ", extensibleBody(1, 1, 48000, 24)), chunk("data", pcm)}), 24, 1},
        {"odd LIST chunk first",
         riff({chunk("LIST", {'a', 'b', 'c'}), chunk("fmt ", fmtBody(1, 2, 8000, 8)), chunk("data", pcm)}), 8, 2},
        {"chunk between fmt and data, 18-byte fmt",
         riff({chunk("fmt ", [] { auto f = fmtBody(1, 1, 8000, 16); f.resize(18); return f; }()),
               chunk("fact", {0, 0, 0, 0}), chunk("data", pcm)}),
         16, 1},
    };
    for (const auto& c : cases) {
        WavData wav;
        std::string error;
        ASSERT_TRUE(parseWav(c.file, wav, error)) << c.what << ": " << error;
        EXPECT_EQ(wav.bitsPerSample, c.bits) << c.what;
        EXPECT_EQ(wav.channels, c.channels) << c.what;
        EXPECT_EQ(wav.pcm, pcm) << c.what;
    }
}

TEST(WavFile, RejectsWhatItCannotReadWithOneLineReasons)
{
    const std::vector<uint8_t> pcm(8, 0);
    const auto good = riff({chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("data", pcm)});
    auto truncatedData = good;
    truncatedData.resize(good.size() - 2);
    const struct { const char* what; std::vector<uint8_t> file; const char* reason; } cases[] = {
        {"empty", {}, "not a WAV file"},
        {"not RIFF", std::vector<uint8_t>(64, 'x'), "not a WAV file"},
        {"RIFF but not WAVE", [] { auto f = riff({}); f[8] = 'A'; return f; }(), "not a WAV file"},
        {"float", riff({chunk("fmt ", fmtBody(3, 2, 44100, 32)), chunk("data", pcm)}), "not PCM (format 3"},
        {"extensible float", riff({chunk("fmt ", extensibleBody(3, 2, 44100, 32)), chunk("data", pcm)}),
         "not PCM"},
        {"12 bits", riff({chunk("fmt ", fmtBody(1, 1, 44100, 12, 2)), chunk("data", pcm)}), "sample width"},
        {"3 channels", riff({chunk("fmt ", fmtBody(1, 3, 44100, 16)), chunk("data", pcm)}), "channel count"},
        {"rate 0", riff({chunk("fmt ", fmtBody(1, 2, 0, 16)), chunk("data", pcm)}), "sample rate"},
        {"block align", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16, 2)), chunk("data", pcm)}), "block alignment"},
        {"data cut short", truncatedData, "truncated: data chunk holds 6 of 8 bytes"},
        {"part of a frame", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("data", {1, 2, 3, 4, 5, 6})}),
         "inside a frame"},
        {"no data", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16))}), "truncated: no data chunk"},
        {"no fmt", riff({chunk("LIST", {1, 2})}), "truncated: no fmt chunk"},
        {"fmt cut short", [] { auto f = riff({chunk("fmt ", fmtBody(1, 2, 44100, 16))}); f.resize(30); return f; }(),
         "truncated: fmt chunk"},
        {"data before fmt", riff({chunk("data", pcm), chunk("fmt ", fmtBody(1, 2, 44100, 16))}), "before fmt"},
        {"chunk past the end", [] { auto f = riff({chunk("LIST", {1, 2, 3, 4})}); f.resize(18); return f; }(),
         "truncated"},
        // Sizes near 4 GiB, which a 32-bit program's position plus size wraps back into the
        // file: the walk would go round forever, or read a format past the end.
        {"chunk size wrapping",
         withFirstChunkSize(riff({chunk("junk", std::vector<uint8_t>(8))}), 0xFFFFFFF8),
         "truncated: chunk runs past the end"},
        {"fmt size wrapping", withFirstChunkSize(riff({chunk("fmt ", {0xFE, 0xFF})}), 0xFFFFFFF0),
         "truncated: fmt chunk"},
    };
    for (const auto& c : cases) {
        WavData wav;
        std::string error;
        EXPECT_FALSE(parseWav(c.file, wav, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    }

    WavData wav;
    std::string error;
    EXPECT_FALSE(readWav("host_wav_test_no_such_file.wav", wav, error));
    EXPECT_NE(error.find("cannot open 'host_wav_test_no_such_file.wav'"), std::string::npos) << error;

    const std::string path = "host_wav_test_truncated.wav";
    writeBytes(path, truncatedData);
    EXPECT_FALSE(readWav(path, wav, error));
    EXPECT_EQ(error.find("'" + path + "': truncated"), 0u) << error;
    std::remove(path.c_str());
}

TEST(WavFile, WriteRefusesBadDataAndReplacesOldFiles)
{
    const std::string path = "host_wav_test_write.wav";
    std::remove(path.c_str());
    std::string error;
    WavData bad = randomWav(44100, 2, 16, 4, 3);
    bad.pcm.pop_back();
    EXPECT_FALSE(writeWav(path, bad, error));
    EXPECT_NE(error.find("whole frames"), std::string::npos);
    bad = randomWav(44100, 2, 12, 4, 3);
    EXPECT_FALSE(writeWav(path, bad, error));
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(path + ".part"));

    EXPECT_FALSE(writeWav("host_wav_test_no_such_dir/out.wav", randomWav(8000, 1, 8, 2, 4), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);

    const WavData first = randomWav(8000, 1, 8, 100, 5), second = randomWav(8000, 2, 24, 7, 6);
    ASSERT_TRUE(writeWav(path, first, error)) << error;
    ASSERT_TRUE(writeWav(path, second, error)) << error;
    WavData back;
    ASSERT_TRUE(readWav(path, back, error));
    EXPECT_EQ(back.pcm, second.pcm);
    std::remove(path.c_str());
}

TEST(DefaultSignal, IsTenSecondsOfStereoAndTheSameBytesEverywhere)
{
    const WavData wav = makeDefaultSignal();
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bitsPerSample, 16);
    ASSERT_EQ(wav.frameCount(), 441000u);

    // Loud enough to hear every band, never clipped, and the two channels differ (own noise).
    int peak = 0;
    double sumSquares = 0;
    size_t differing = 0;
    for (size_t n = 0; n < wav.pcm.size(); n += 4) {
        const int16_t l = static_cast<int16_t>(wav.pcm[n] | (wav.pcm[n + 1] << 8));
        const int16_t r = static_cast<int16_t>(wav.pcm[n + 2] | (wav.pcm[n + 3] << 8));
        peak = std::max({peak, std::abs(l), std::abs(r)});
        sumSquares += static_cast<double>(l) * l;
        differing += l != r;
    }
    const double rms = std::sqrt(sumSquares / wav.frameCount()) / 32768.0;
    EXPECT_LT(peak, 32767);
    EXPECT_GT(peak, 8000);
    EXPECT_GT(rms, 0.1);
    EXPECT_GT(differing, wav.frameCount() / 2);

    // Golden: the native and the Windows build must produce these very bytes.
    EXPECT_EQ(fnv1a(wav.pcm), 0xfb52dbb33abd5b60ull);
}
