// The host's portable parts: whole WAV files, the streaming reader and writer, and the
// built-in test signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/default_signal.h"
#include "host/wav_file.h"
#include "host/wav_stream.h"
#include "wav_bytes.h"

namespace {

using namespace wavbytes;

// The ofstream is a temporary, so it is flushed and closed by the end of the statement and a
// caller can open the path at once. Opening truncates what was there, which lets one path serve
// many cases; binary mode stops Windows from widening newline bytes in the audio.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The outcome of one streamCopy. An empty error means the copy ran through to the end; frames
// counts only what the writer accepted, and warning stays empty if the copy stopped before its
// last step.
struct Copy {
    std::string error, warning;
    uint64_t frames = 0;
};

// What a host does: the layout, then the audio block by block (each byte inverted unless
// told otherwise, so that the audio visibly changed), then what follows it.
Copy streamCopy(ByteSource& source, ByteSink& sink, size_t blockFrames, bool invert = true)
{
    Copy copy;
    WavReader reader(source);
    WavWriter writer(sink);
    // The comma operator stores the reason first and then returns the whole struct, so a refused
    // input comes back with no frames counted.
    if (!reader.open()) return copy.error = reader.error(), copy;
    if (!writer.begin(reader.layout(), copy.error)) return copy;
    // The frame size is known only once open() has read the format, so the block can't be sized
    // before this point.
    const size_t frameBytes = reader.layout().format.frameBytes();
    std::vector<uint8_t> block(blockFrames * frameBytes);
    // A return of 0 ends the loop both at the end of the audio and on a read failure. The two are
    // told apart afterwards, through reader.error().
    while (const size_t n = reader.readFrames(block.data(), blockFrames)) {
        // Only the n frames just read are inverted. A short last block leaves older bytes behind
        // them in the buffer, and those are neither changed nor written.
        if (invert)
            std::transform(block.begin(), block.begin() + n * frameBytes, block.begin(),
                           [](uint8_t b) { return static_cast<uint8_t>(~b); });
        if (!writer.writeFrames(block.data(), n, copy.error)) return copy;
        copy.frames += n;
    }
    copy.error = reader.error();
    // finish() takes the reader to carry over what follows the audio, so it has to come after the
    // read loop, and it is skipped if reading failed. The warning is fetched last to include
    // whatever the reader noted up to then.
    if (copy.error.empty()) writer.finish(reader, copy.error);
    copy.warning = reader.warning();
    return copy;
}

// Takes its argument by value, so the caller's bytes stay as they were. It is the same complement
// that streamCopy applies, which makes it the way to build the audio a copy is expected to hold.
std::vector<uint8_t> inverted(std::vector<uint8_t> bytes)
{
    for (auto& b : bytes) b = static_cast<uint8_t>(~b);
    return bytes;
}

// 64-bit FNV-1a: each byte is xored in before the multiplication, and the unsigned product wraps
// modulo 2^64. Swapping the two steps gives FNV-1, a different hash, and the golden value below
// would no longer match.
uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

}  // namespace

// Covers 72 combinations. Zero frames gives an empty data chunk, and an odd frame count in 8-bit
// mono gives an odd number of data bytes, which needs a pad byte. The running seed gives each
// combination its own samples.
TEST(WavFile, RoundTripsEveryFormatThroughMemoryAndDisk)
{
    const std::string path = "host_wav_test_roundtrip.wav";
    uint64_t seed = 1;
    for (int bits : {8, 16, 24, 32})
        for (int channels : {1, 2})
            for (int rate : {8000, 44100, 192000})
                for (size_t frames : {size_t{0}, size_t{1}, size_t{1001}}) {
                    const WavData wav = randomWav(rate, channels, bits, frames, seed++);
                    const std::vector<uint8_t> file = serializeWav(wav);
                    WavData back;
                    std::string error;
                    ASSERT_TRUE(parseWav(file, back, error)) << error;
                    EXPECT_EQ(back.pcm, wav.pcm);
                    EXPECT_EQ(back.sampleRate, rate);
                    EXPECT_EQ(back.channels, channels);
                    EXPECT_EQ(back.bitsPerSample, bits);

                    // Through stdio files, as the renderer streams them.
                    writeBytes(path, file);
                    std::FILE* in = std::fopen(path.c_str(), "rb");
                    ASSERT_NE(in, nullptr);
                    StdioSource source(in);
                    MemorySink sink;
                    // Blocks of 333 split 1001 frames into 333, 333, 333 and 2, so a short last
                    // block is exercised too. Inversion is off because the output must equal the
                    // input byte for byte.
                    const Copy copy = streamCopy(source, sink, 333, false);
                    std::fclose(in);
                    ASSERT_EQ(copy.error, "");
                    EXPECT_EQ(copy.frames, frames);
                    EXPECT_EQ(sink.bytes(), file) << bits << " bits, " << channels << " channels";
                }
    std::remove(path.c_str());
}

TEST(WavFile, WritesTheCanonicalHeaderAndPadsOddData)
{
    const WavData wav = randomWav(22050, 1, 8, 3, 7);
    const std::vector<uint8_t> bytes = serializeWav(wav);
    // 44 header bytes, 3 audio bytes and 1 pad byte make 48.
    ASSERT_EQ(bytes.size(), 44u + 3 + 1);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 44);
    // The two sizes treat the pad differently: the RIFF size is 48 - 8 = 40 and counts it, while
    // the data size stays 3. The rate 22050 is 0x5622, stored low byte first, and the byte rate
    // repeats it because a mono 8-bit frame is one byte.
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 40, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
        ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56,
        0,   0,   1,   0,   8,  0, 'd', 'a', 't', 'a',  3,    0,   0,   0};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(bytes.back(), 0);
}

TEST(WavFile, ReadsExtensiblePcmAndSkipsOtherChunks)
{
    // Six bytes make whole frames in each case below: two of 24-bit mono, three of 8-bit stereo
    // and three of 16-bit mono. None of it may be dropped as a partial frame.
    const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6};
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        int bits, channels;
    } cases[] = {
        {"extensible", riff({chunk("fmt ", extensibleBody(1, 1, 48000, 24)), chunk("data", pcm)}),
         24, 1},
        {"odd LIST chunk first",
         riff({chunk("LIST", {'a', 'b', 'c'}), chunk("fmt ", fmtBody(1, 2, 8000, 8)),
               chunk("data", pcm)}),
         8, 2},
        {"chunk between fmt and data, 18-byte fmt",
         riff({chunk("fmt ",
                     [] {
                         auto f = fmtBody(1, 1, 8000, 16);
                         // Growing the body to 18 bytes appends two zeros, which read as an
                         // extension size of 0 in the longer form of the fmt chunk.
                         f.resize(18);
                         return f;
                     }()),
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
    // Cuts two bytes off the audio but leaves the chunk's size field at 8, hence the "6 of 8
    // bytes" expected below.
    truncatedData.resize(good.size() - 2);
    // Each reason is a fragment searched for within the message, so the wording around it may
    // change without breaking the test. Where a fragment holds numbers, they follow from the case:
    // a 24-bit stereo frame is 6 bytes, one more than the 5 supplied.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a WAV file"},
        {"not RIFF", std::vector<uint8_t>(64, 'x'), "not a WAV file"},
        {"RIFF but not WAVE",
         [] {
             auto f = riff({});
             // Bytes 0 to 3 hold the RIFF tag and 4 to 7 its size, so byte 8 is the first letter
             // of WAVE. The RIFF tag itself stays valid, and only the form type can cause the
             // refusal.
             f[8] = 'A';
             return f;
         }(),
         "not a WAV file"},
        {"float", riff({chunk("fmt ", fmtBody(3, 2, 44100, 32)), chunk("data", pcm)}),
         "not PCM (format 3"},
        {"extensible float",
         riff({chunk("fmt ", extensibleBody(3, 2, 44100, 32)), chunk("data", pcm)}), "not PCM"},
        {"12 bits", riff({chunk("fmt ", fmtBody(1, 1, 44100, 12, 2)), chunk("data", pcm)}),
         "sample width"},
        {"3 channels", riff({chunk("fmt ", fmtBody(1, 3, 44100, 16)), chunk("data", pcm)}),
         "channel count"},
        {"rate 0", riff({chunk("fmt ", fmtBody(1, 2, 0, 16)), chunk("data", pcm)}), "sample rate"},
        {"block align", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16, 2)), chunk("data", pcm)}),
         "block alignment"},
        {"data cut short", truncatedData, "truncated: data chunk holds 6 of 8 bytes"},
        {"less than a frame",
         riff({chunk("fmt ", fmtBody(1, 2, 44100, 24)), chunk("data", {1, 2, 3, 4, 5})}),
         "the data chunk holds 5 bytes, less than one frame of 6"},
        {"no data", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16))}), "truncated: no data chunk"},
        {"no fmt", riff({chunk("LIST", {1, 2})}), "truncated: no fmt chunk"},
        {"fmt cut short",
         [] {
             auto f = riff({chunk("fmt ", fmtBody(1, 2, 44100, 16))});
             // The RIFF header takes 12 bytes and the chunk header 8, so 30 bytes leave 10 of the
             // 16 that the fmt chunk announces.
             f.resize(30);
             return f;
         }(),
         "truncated: fmt chunk"},
        {"data before fmt", riff({chunk("data", pcm), chunk("fmt ", fmtBody(1, 2, 44100, 16))}),
         "before fmt"},
        {"chunk past the end",
         [] {
             auto f = riff({chunk("LIST", {1, 2, 3, 4})});
             // After the 12-byte RIFF header only 6 bytes remain, so the cut falls inside the
             // chunk's own 8-byte header and even its size field is incomplete.
             f.resize(18);
             return f;
         }(),
         "truncated"},
    };
    for (const auto& c : cases) {
        WavData wav;
        std::string error;
        EXPECT_FALSE(parseWav(c.file, wav, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        // From a pipe the reader finds the same faults, some only on its way through.
        MemorySource pipe(c.file, false);
        MemorySink sink(false);
        const Copy copy = streamCopy(pipe, sink, 2);
        // streamCopy reports a fault in the same error field whether open() found it or a later
        // read did, so one check covers both moments.
        EXPECT_NE(copy.error.find(c.reason), std::string::npos)
            << c.what << " from a pipe: " << copy.error;
    }
}

// Sizes near 4 GiB, which a 32-bit program's position plus size wraps back into the file: a
// walk that added them went round forever, or read a format past the end of the file.
TEST(WavFile, SizesNear4GiBEndTheChunkWalk)
{
    const auto sized = [](std::vector<uint8_t> file, uint32_t size) {
        // Offset 16 is the size field of the first chunk: 12 bytes of RIFF header plus the 4-byte
        // chunk name. The file is taken by value, so only this copy is altered.
        put32(file, 16, size);
        return file;
    };
    // The first chunk's body starts at 20. In 32 bits, 20 + 0xFFFFFFF8 wraps to 12, the start of
    // the same chunk, so the walk would repeat; 20 + 0xFFFFFFF0 wraps to 4, which looks as if it
    // lay inside the file although the fmt body has only two bytes.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"chunk", sized(riff({chunk("junk", std::vector<uint8_t>(8))}), 0xFFFFFFF8),
         "truncated: chunk runs past the end"},
        {"fmt", sized(riff({chunk("fmt ", {0xFE, 0xFF})}), 0xFFFFFFF0), "truncated: fmt chunk"},
    };
    for (const auto& c : cases) {
        WavData wav;
        std::string error;
        EXPECT_FALSE(parseWav(c.file, wav, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        MemorySource pipe(c.file, false);
        MemorySink sink(false);
        // From a pipe only the refusal is required, not its wording. The copy has to return at all
        // for this line to be reached.
        EXPECT_FALSE(streamCopy(pipe, sink, 2).error.empty()) << c.what << " from a pipe";
    }
}

namespace {

// Says which ends of a copy can seek: true stands for a file and false for a pipe. The input side
// decides whether the reader can look ahead, the output side whether sizes can be corrected after
// the audio is written.
struct Route {
    bool fileIn, fileOut;
};
constexpr Route kRoutes[] = {{true, true}, {true, false}, {false, true}, {false, false}};

std::string routeName(const Route& r)
{
    return std::string(r.fileIn ? "file" : "pipe") + " to " + (r.fileOut ? "file" : "pipe");
}

// Cuts out just the span that findAudio reports. Tests invert this part and put it back with
// withAudio, so the expected output comes from the input itself.
std::vector<uint8_t> audioOf(const std::vector<uint8_t>& file)
{
    const AudioSpan span = findAudio(file);
    return std::vector<uint8_t>(file.begin() + span.offset,
                                file.begin() + span.offset + span.bytes);
}

}  // namespace

// The copy is the input with only its audio changed: the fmt chunk as stored, every other
// chunk in order, pad bytes where they belong, whatever the route and block size.
TEST(WavStream, KeepsEveryChunkAroundTheNewAudio)
{
    // Builds a LIST body: the INFO type followed by nested chunks. The comment "odd" has three
    // bytes, so a pad byte also occurs inside the list, where the copy must carry it along as
    // plain content.
    const std::vector<uint8_t> info = [] {
        std::vector<uint8_t> v = text("INFO");
        for (const auto& c : {chunk("INAM", text("A title\0")), chunk("IART", text("Somebody")),
                              chunk("ICMT", text("odd"))})
            v.insert(v.end(), c.begin(), c.end());
        return v;
    }();
    // Both lengths are odd, so each of these chunks is followed by a pad byte that the copy has to
    // reproduce.
    const std::vector<uint8_t> bext = randomBytes(603, 1), id3 = randomBytes(129, 2);
    // 300 frames of 4 bytes, 301 frames of 6 bytes and 5 frames of 1 byte. The fact chunk below
    // holds 0x012D, which is 301, to agree with the 24-bit audio.
    const auto stereo16 = randomBytes(4 * 300, 3), stereo24 = randomBytes(6 * 301, 4),
               mono8 = randomBytes(5, 5);
    auto fmt18 = fmtBody(1, 1, 8000, 8);
    fmt18.resize(18);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"bext and LIST/INFO before the audio, id3 after it",
         riff({chunk("bext", bext), chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("LIST", info),
               chunk("data", stereo16), chunk("id3 ", id3)})},
        {"extensible, 20 valid bits in 24, channel mask 0x3, fact",
         riff({chunk("fmt ", extensibleBody(1, 2, 96000, 24, 20, 0x3)),
               chunk("fact", {0x2D, 1, 0, 0}), chunk("data", stereo24), chunk("LIST", info)})},
        {"odd audio and odd chunks with their pad bytes, 18-byte fmt, JUNK first",
         riff({chunk("JUNK", std::vector<uint8_t>(28)), chunk("fmt ", fmt18), chunk("data", mono8),
               chunk("cue ", {1, 2, 3}), chunk("note", {9})})},
        {"no audio, then a chunk",
         riff({chunk("fmt ", fmtBody(1, 2, 48000, 32)), chunk("data", {}), chunk("LIST", info)})},
    };
    // Blocks of 1 frame test the smallest step, blocks of 7 leave a short last block (300 = 42 * 7
    // + 6), and 4096 takes the whole audio in one read.
    for (const auto& c : cases)
        for (const Route& route : kRoutes)
            for (size_t block : {size_t{1}, size_t{7}, size_t{4096}}) {
                MemorySource source(c.file, route.fileIn);
                MemorySink sink(route.fileOut);
                const Copy copy = streamCopy(source, sink, block);
                ASSERT_EQ(copy.error, "") << c.what;
                EXPECT_EQ(copy.warning, "") << c.what;
                // Everything but the audio must equal the input, the header sizes included. On a
                // pipe output they can't be patched later, so they have to be right when the
                // header is first written.
                EXPECT_EQ(sink.bytes(), withAudio(c.file, inverted(audioOf(c.file))))
                    << c.what << ", " << routeName(route) << ", blocks of " << block;
            }
}

// What does not fit the RIFF's rules: a chunk after the audio without its pad byte gets one;
// bytes glued to the end (a tag, a cut chunk) are kept as they are, outside the RIFF's size.
TEST(WavStream, MendsAMissingPadAndKeepsATailOutsideTheRiff)
{
    const auto audio = randomBytes(40, 6);
    const auto format = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    // The final false leaves out the pad byte that the 7-byte body calls for. The mended version
    // below is built with the pad.
    const auto noPad = riff({format, chunk("data", audio), chunk("LIST", text("INFOabc"), false)});
    auto mended = riff({format, chunk("data", inverted(audio)), chunk("LIST", text("INFOabc"))});
    const auto tag = [] {
        auto t = text("TAG");
        t.resize(128, 'x');
        return t;
    }();
    auto tagged = riff({format, chunk("data", audio), chunk("LIST", text("INFO"))});
    // The tag is added after riff() has built the header, so the RIFF size does not cover it.
    // withAudio starts from these same bytes, so the expected output keeps that size and the tag
    // after it.
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    auto cutChunk = riff({format, chunk("data", audio)});
    const auto cut = chunk("LIST", randomBytes(50, 7));
    // The whole chunk would be 8 + 50 = 58 bytes. Taking 30 leaves its header and 22 bytes of a
    // body that still claims 50.
    cutChunk.insert(cutChunk.end(), cut.begin(), cut.begin() + 30);

    const struct {
        const char* what;
        std::vector<uint8_t> in, out;
    } cases[] = {
        {"a last chunk without its pad byte", noPad, mended},
        {"a tag glued after the RIFF", tagged, withAudio(tagged, inverted(audio))},
        {"a chunk cut short at the end", cutChunk, withAudio(cutChunk, inverted(audio))},
    };
    for (const auto& c : cases)
        for (const Route& route : kRoutes) {
            if (!route.fileIn)
                continue;  // a pipe cannot look ahead: it counts everything in the RIFF
            MemorySource source(c.in, route.fileIn);
            MemorySink sink(route.fileOut);
            const Copy copy = streamCopy(source, sink, 16);
            ASSERT_EQ(copy.error, "") << c.what;
            EXPECT_EQ(sink.bytes(), c.out) << c.what << ", " << routeName(route);
        }
}

// A data chunk that ends inside a frame (a writer cut off mid-frame): the whole frames are
// the audio, the rest of the chunk is dropped with a warning, and what follows it is kept.
TEST(WavStream, DropsAPartialLastFrameWithAWarning)
{
    const auto list = chunk("LIST", text("INFOabcd"));
    const struct {
        const char* what;
        std::vector<uint8_t> format;
        size_t frameBytes, frames, partial;
        bool chunkAfter;
        const char* warning;
    } cases[] = {
        {"16-bit stereo, 3 bytes over (odd, padded), a chunk after it", fmtBody(1, 2, 44100, 16), 4,
         100, 3, true, "dropping its last 3 bytes"},
        {"24-bit mono, 2 bytes over, nothing after it", fmtBody(1, 1, 48000, 24), 3, 50, 2, false,
         "dropping its last 2 bytes"},
        {"32-bit stereo, 1 byte over, a chunk after it", fmtBody(1, 2, 96000, 32), 8, 10, 1, true,
         "dropping its last 1 byte"},
    };
    for (const auto& c : cases) {
        // For the first case this is 4 * 100 + 3 = 403 bytes, and whole keeps the first 400. The
        // expected file is built from those alone, so its data size is 400 and the pad byte of the
        // odd chunk disappears.
        const auto audio = randomBytes(c.frameBytes * c.frames + c.partial, 11);
        const std::vector<uint8_t> whole(audio.begin(), audio.end() - c.partial);
        std::vector<std::vector<uint8_t>> in{chunk("fmt ", c.format), chunk("data", audio)},
            out{chunk("fmt ", c.format), chunk("data", inverted(whole))};
        if (c.chunkAfter) in.push_back(list), out.push_back(list);
        const auto file = riff(in), expected = riff(out);
        for (const Route& route : kRoutes) {
            MemorySource source(file, route.fileIn);
            MemorySink sink(route.fileOut);
            const Copy copy = streamCopy(source, sink, 7);
            ASSERT_EQ(copy.error, "") << c.what << ", " << routeName(route);
            EXPECT_EQ(copy.frames, c.frames) << c.what;
            EXPECT_EQ(copy.warning, std::string("the data chunk ends inside a frame: ") + c.warning)
                << c.what;
            auto bytes = sink.bytes();
            // With neither end seekable, the RIFF size in bytes 4 to 7 can't be checked, so the
            // expected value is copied over it and the rest is still compared. The length test
            // comes first: it keeps the copy inside the buffer, and a wrong length still fails
            // below.
            if (!route.fileIn && !route.fileOut && bytes.size() == expected.size())
                std::copy(expected.begin() + 4, expected.begin() + 8, bytes.begin() + 4);
            EXPECT_EQ(bytes, expected) << c.what << ", " << routeName(route)
                                       << " (from pipe to pipe the RIFF size stays a guess)";
        }
        // The whole-file parser has to agree with the streaming reader: it accepts the file and
        // returns only the whole frames.
        WavData data;
        std::string error;
        ASSERT_TRUE(parseWav(file, data, error)) << error;
        EXPECT_EQ(data.pcm, whole) << c.what;
    }
}

// A data chunk of size 0 or 0xFFFFFFFF with audio after it: a recorder stopped before it
// wrote the size, or a stream of unknown length. The audio runs to the end, with a warning;
// a file gets its true sizes, a pipe 0xFFFFFFFF.
TEST(WavStream, TakesARecordingCutShortToItsEnd)
{
    const auto audio = randomBytes(4 * 100, 8);
    const auto format = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    // With a 16-byte fmt body the data size sits at 12 + 24 + 4 = 40. Only that field is
    // overwritten, after the file is built, so the 400 audio bytes remain in place behind a size
    // that doesn't describe them. The stray bytes then form an unfinished frame after them.
    const auto withSize = [&](uint32_t size, size_t stray) {
        auto file = riff({format, chunk("data", audio)});
        put32(file, 40, size);
        const auto extra = randomBytes(stray, 9);
        file.insert(file.end(), extra.begin(), extra.end());
        return file;
    };
    auto printable = audio;  // audio that starts like a chunk whose size overruns the file
    // Read as a chunk header this is the name ABCD with the little-endian size 0x04030201, about
    // 67 million bytes, in a file of a few hundred. That overrun is what shows the bytes to be
    // audio and not a following chunk.
    std::memcpy(printable.data(), "ABCD\x01\x02\x03\x04", 8);
    auto looksLikeAChunk = riff({format, chunk("data", printable)});
    put32(looksLikeAChunk, 40, 0);

    const auto fixed = riff({format, chunk("data", inverted(audio))});
    // The form expected from pipe to pipe: the RIFF size at 4 and the data size at 40 both say
    // 0xFFFFFFFF, because the header has gone out before the length is known and can't be
    // revisited.
    auto unsized = fixed;
    put32(unsized, 4, 0xFFFFFFFF);
    put32(unsized, 40, 0xFFFFFFFF);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool fromFileOnly;
        const char* note;
    } cases[] = {
        {"size 0", withSize(0, 0), false, "says 0 bytes but audio follows"},
        {"size 0xFFFFFFFF", withSize(0xFFFFFFFF, 0), false, "gives no size (0xFFFFFFFF)"},
        {"size 0xFFFFFFFF and part of a frame", withSize(0xFFFFFFFF, 3), false, "gives no size"},
        {"size 0 before what looks like a chunk but overruns the file", looksLikeAChunk, true,
         "says 0 bytes"},
    };
    for (const auto& c : cases)
        for (const Route& route : kRoutes) {
            // Judging the overrun takes the length of the file, which a pipe cannot give.
            if (c.fromFileOnly && !route.fileIn) continue;
            MemorySource source(c.file, route.fileIn);
            MemorySink sink(route.fileOut);
            // The chunk lookalike is copied without inversion, and its bytes are not compared
            // below, since the expected file was built from the other audio. Its frame count and
            // warning are still checked.
            const Copy copy = streamCopy(source, sink, 64, c.file != looksLikeAChunk);
            ASSERT_EQ(copy.error, "") << c.what;
            // 400 bytes at 4 per frame. The three stray bytes of the third case must not count as
            // a frame.
            EXPECT_EQ(copy.frames, 100u) << c.what << ", " << routeName(route);
            EXPECT_NE(copy.warning.find(c.note), std::string::npos) << copy.warning;
            EXPECT_NE(copy.warning.find(route.fileIn ? "to the end of the file, 100 frames"
                                                     : "to the end of the stream"),
                      std::string::npos)
                << copy.warning;
            if (c.file == looksLikeAChunk) continue;
            // One seekable end is enough for true sizes: an input file has a known length before
            // the header is written, and an output file can have its header corrected at the end.
            EXPECT_EQ(sink.bytes(), route.fileIn || route.fileOut ? fixed : unsized)
                << c.what << ", " << routeName(route);
        }
    const auto partial = withSize(0xFFFFFFFF, 3);
    MemorySource source(partial, true);
    MemorySink sink;
    EXPECT_NE(streamCopy(source, sink, 64).warning.find("less 3 bytes of an unfinished frame"),
              std::string::npos);
}

namespace {

// A file that exists only as arithmetic: the header as given, audio made of runs of 4 KB
// that each hold a byte of their offset, then the trailer; gigabytes cost no memory.
class SyntheticFile : public ByteSource {
public:
    SyntheticFile(std::vector<uint8_t> header, uint64_t audio, std::vector<uint8_t> trailer)
        : header_(std::move(header)), audio_(audio), trailer_(std::move(trailer))
    {
    }
    // The value is constant within each 4096-byte run, which lets read() fill with memset. The low
    // byte of offset >> 12 repeats every 1 MiB, so on its own it would match again 2 GiB further
    // on; the >> 31 term prevents that. Offset 0x1000 gives 1, while 0x80001000 gives 0.
    static uint8_t patternAt(uint64_t offset)
    {
        return static_cast<uint8_t>((offset >> 12) ^ (offset >> 31));
    }
    uint64_t audioEnd() const { return header_.size() + audio_; }
    size_t read(void* buffer, size_t n) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        const uint64_t end = audioEnd() + trailer_.size();
        // Clamping at_ to end first keeps the unsigned subtraction from wrapping after a seek past
        // the end; such a read returns 0.
        const size_t count = static_cast<size_t>(std::min<uint64_t>(n, end - std::min(at_, end)));
        for (size_t i = 0; i < count;) {
            if (at_ >= header_.size() && at_ < audioEnd()) {
                // A run stops at the end of the request, at the next 4096-byte boundary or at the
                // end of the audio, whichever is nearest. All three distances are above zero here,
                // so the loop always advances.
                const size_t run = static_cast<size_t>(
                    std::min<uint64_t>({count - i, 4096 - at_ % 4096, audioEnd() - at_}));
                std::memset(out + i, patternAt(at_), run);
                i += run, at_ += run;
                continue;
            }
            // Header and trailer are short, so they go byte by byte. Audio offsets never get here,
            // which keeps both indexes within their vectors.
            out[i++] = at_ < header_.size() ? header_[at_] : trailer_[at_ - audioEnd()];
            ++at_;
        }
        return count;
    }
    bool size(uint64_t& bytes) override { return bytes = audioEnd() + trailer_.size(), true; }
    // Takes any offset without checking it; read() deals with positions past the end.
    bool seek(uint64_t offset) override { return at_ = offset, true; }

private:
    std::vector<uint8_t> header_;
    uint64_t audio_;
    std::vector<uint8_t> trailer_;
    uint64_t at_ = 0;
};

// Keeps the first and the last bytes of what it is given, and counts the rest.
class CountingSink : public ByteSink {
public:
    bool write(const void* data, size_t n) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n && head.size() < 64; ++i) head.push_back(bytes[i]);
        // Adds at most the last 4096 bytes of this write, then trims from the front. The tail thus
        // never exceeds 8192 bytes, and it still joins up across small writes such as a trailer
        // sent after the audio.
        tail.insert(tail.end(), bytes + n - std::min<size_t>(n, 4096), bytes + n);
        if (tail.size() > 4096) tail.erase(tail.begin(), tail.end() - 4096);
        total += n;
        return true;
    }
    // Acting as a pipe means the header must already be final when first written, which the head
    // comparison in the test relies on.
    bool seekable() const override { return false; }
    bool seek(uint64_t) override { return false; }
    std::vector<uint8_t> head, tail;
    uint64_t total = 0;
};

}  // namespace

// 3.75 GB of audio, more than a 32-bit process can hold, in blocks of a megabyte: the
// sizes, offsets and frame counts need 64-bit arithmetic, and memory stays at one block.
TEST(WavStream, StreamsAFileBeyondWhatA32BitProcessHolds)
{
    const uint32_t audioBytes = 0xF0000000u;
    const auto trailer = chunk("LIST", text("INFOICMTlast"));
    const auto header = largeFileHeader(audioBytes, trailer);
    SyntheticFile file(header, audioBytes, trailer);
    CountingSink sink;
    // 1 << 17 frames of 8 bytes are 1 MiB, so the copy takes 3840 full blocks. Inversion is off so
    // that patternAt can predict the output.
    const Copy copy = streamCopy(file, sink, 1 << 17, false);
    ASSERT_EQ(copy.error, "");
    EXPECT_EQ(copy.frames, audioBytes / 8u);
    EXPECT_EQ(sink.total, header.size() + audioBytes + trailer.size());
    // Works only while the header is no longer than the 64 bytes the sink keeps at the front.
    EXPECT_EQ(std::vector<uint8_t>(sink.head.begin(), sink.head.begin() + header.size()), header);
    // The trailer is 8 + 12 = 20 bytes, so a full tail of 4096 holds 4076 bytes of audio before
    // it. Their pattern is computed from the offset in the file, so a lost or repeated block near
    // the end would show.
    std::vector<uint8_t> expectedTail(sink.tail.size() - trailer.size());
    for (size_t i = 0; i < expectedTail.size(); ++i)
        expectedTail[i] = SyntheticFile::patternAt(file.audioEnd() - expectedTail.size() + i);
    expectedTail.insert(expectedTail.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(sink.tail, expectedTail);
}

TEST(WavStream, RefusesWhatA32BitSizeCannotHold)
{
    WavLayout layout;
    layout.format = {44100, 2, 16};
    layout.chunksBeforeAudio.push_back({{'f', 'm', 't', ' '}, fmtBody(1, 2, 44100, 16)});
    // This fits in 32 bits by itself, 16 below 2^32. The form type, the fmt chunk and the data
    // header add 4 + 24 + 8 = 36 bytes, which pushes the RIFF size over the limit, so begin() must
    // refuse.
    layout.audioBytes = 0xFFFFFFF0u;
    layout.chunkBytesAfterAudio = 0;
    MemorySink sink;
    WavWriter tooLarge(sink);
    std::string error;
    EXPECT_FALSE(tooLarge.begin(layout, error));
    EXPECT_EQ(error, "too large for a WAV file (over 4 GB)");

    layout.audioBytes = kUnknownLength;  // a stream: refused at the block that would overflow
    WavWriter stream(sink);
    ASSERT_TRUE(stream.begin(layout, error)) << error;
    const uint8_t block[4] = {};
    EXPECT_TRUE(stream.writeFrames(block, 1, error));
    // 2^30 frames of 4 bytes are exactly 2^32 bytes, a product that wraps to 0 in 32 bits. The
    // buffer holds a single frame, so the writer has to refuse before it touches the data.
    EXPECT_FALSE(stream.writeFrames(block, size_t{1} << 30, error));
    EXPECT_EQ(error, "more audio than a WAV file can hold (4 GB)");
}

TEST(DefaultSignal, IsTenSecondsOfStereoAndTheSameBytesEverywhere)
{
    const WavData wav = makeDefaultSignal();
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bitsPerSample, 16);
    // 441000 frames at 44100 per second are the ten seconds.
    ASSERT_EQ(wav.frameCount(), 441000u);

    // Loud enough to hear every band, never clipped, and the two channels differ (own noise).
    int peak = 0;
    double sumSquares = 0;
    size_t differing = 0;
    // Four bytes are one stereo frame, left sample first.
    for (size_t n = 0; n < wav.pcm.size(); n += 4) {
        // Joins low and high byte as an int, then the cast to int16_t restores the sign: bytes
        // 0x00 and 0x80 give 0x8000, which becomes -32768.
        const int16_t l = static_cast<int16_t>(wav.pcm[n] | (wav.pcm[n + 1] << 8));
        const int16_t r = static_cast<int16_t>(wav.pcm[n + 2] | (wav.pcm[n + 3] << 8));
        // The samples are promoted to int before abs, so -32768 gives 32768 and does not overflow.
        // A sample at either end of the range therefore fails the peak limit below.
        peak = std::max({peak, std::abs(l), std::abs(r)});
        sumSquares += static_cast<double>(l) * l;
        differing += l != r;
    }
    // Root mean square of the left channel relative to full scale; the 0.1 required below is about
    // 3277 in sample units.
    const double rms = std::sqrt(sumSquares / wav.frameCount()) / 32768.0;
    EXPECT_LT(peak, 32767);
    EXPECT_GT(peak, 8000);
    EXPECT_GT(rms, 0.1);
    EXPECT_GT(differing, wav.frameCount() / 2);

    // Golden: the native and the Windows build must produce these very bytes.
    EXPECT_EQ(fnv1a(wav.pcm), 0xfb52dbb33abd5b60ull);
}
