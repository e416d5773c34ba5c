// mveq_host.exe and the files users give it: names in any script, metadata and formats that
// must come out as they went in, standard input and output, recordings cut short, runs side
// by side, and a file larger than a 32-bit process can hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/band_layouts.h"
#include "harness/settings_key.h"
#include "host/wav_file.h"
#include "host_fixture.h"
#include "wav_bytes.h"

using namespace hostfixture;
using namespace wavbytes;

namespace {

const std::string& kDir = buildDirectory();
constexpr int kMode = 1;
const double kGains[kMaxBands] = {4.5, -3.0, 6.0, 0.0, -9.5, 2.0, 12.0, -18.0, 7.25, 1.0, -4.0};

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry::deleteSettingsKey();
        storeSettings(kMode, kGains);
    }
    void TearDown() override { registry::deleteSettingsKey(); }
};

// The file as the host must write it: the same bytes, but the audio equalized.
std::vector<uint8_t> expectedOutput(const std::vector<uint8_t>& file, int bits, int channels,
                                    int rate)
{
    const AudioSpan span = findAudio(file);
    const std::vector<uint8_t> audio(file.begin() + span.offset,
                                     file.begin() + span.offset + span.bytes);
    return withAudio(file, equalizedByEngine(audio, bits, channels, rate, kMode, kGains));
}

std::vector<uint8_t> infoList(const char* title)
{
    std::vector<uint8_t> v = text("INFO");
    for (const auto& c : {chunk("INAM", text(title)), chunk("IART", text("Sample artist")),
                          chunk("ICRD", text("2024"))})
        v.insert(v.end(), c.begin(), c.end());
    return v;
}

}  // namespace

TEST_F(HostFiles, NamesInAnyScriptOpenAndPrintAsTheyAre)
{
    const std::vector<uint8_t> input = serializeWav(randomWav(44100, 2, 16, 3000, 1));
    const std::string folder = kDir + "host_files_Ελληνικά";
    createFolder(folder);
    const struct {
        std::string in, out;
    } cases[] = {
        {kDir + "日本.wav", kDir + "日本 出力.wav"},
        {kDir + "café crème à la mode.wav", kDir + "Ökonomie–Überblick.wav"},
        {kDir + "-dash first.wav", folder + "\\♫ out.wav"},
    };
    for (const auto& c : cases) {
        writeFile(c.in, input);
        std::vector<std::string> args = {"--out", c.out, "--", c.in};
        const RunResult run = runHost(args);
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(readFile(c.out), expectedOutput(input, 16, 2, 44100)) << c.out;
        // Into a file the names go as UTF-8, every character as it is.
        EXPECT_NE(run.out.find("mveq_host: wrote " + c.out + " (3000 frames"), std::string::npos)
            << run.out;
        removeFile(c.in);
        removeFile(c.out);
    }
    removeFolder(folder);
}

// The fmt chunk as stored (extensible with its channel mask and valid bits too), and every
// other chunk in its place: titles, broadcast data, tags, cue points.
TEST_F(HostFiles, KeepsEveryChunkAndTheFormatAsStored)
{
    const auto stereo16 = randomBytes(4 * 4000, 2), stereo24 = randomBytes(6 * 4000, 3);
    const auto mono32 = randomBytes(4 * 4001, 4), mono8 = randomBytes(4001, 5);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        int bits, channels, rate;
    } cases[] = {
        {"LIST/INFO and bext before the audio, id3 after it",
         riff({chunk("bext", randomBytes(602, 6)), chunk("fmt ", fmtBody(1, 2, 44100, 16)),
               chunk("LIST", infoList("Title: ein Stück")), chunk("data", stereo16),
               chunk("id3 ", randomBytes(301, 7))}),
         16, 2, 44100},
        {"extensible 20 valid bits in 24, front left and right",
         riff({chunk("fmt ", extensibleBody(1, 2, 96000, 24, 20, 0x3)),
               chunk("fact", {0xA0, 0x0F, 0, 0}), chunk("data", stereo24),
               chunk("LIST", infoList("odd title"))}),
         24, 2, 96000},
        {"extensible 32-bit mono, front centre",
         riff({chunk("fmt ", extensibleBody(1, 1, 48000, 32, 32, 0x4)), chunk("data", mono32)}), 32,
         1, 48000},
        {"odd 8-bit audio and odd chunks with their pad bytes",
         riff({chunk("JUNK", std::vector<uint8_t>(27)), chunk("fmt ", fmtBody(1, 1, 22050, 8)),
               chunk("data", mono8), chunk("cue ", randomBytes(25, 8))}),
         8, 1, 22050},
    };
    const std::string input = kDir + "host_files_meta.wav",
                      output = kDir + "host_files_meta_out.wav";
    for (const auto& c : cases) {
        writeFile(input, c.file);
        const RunResult run = runHost({input, "--out", output, "--block", "333"});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(readFile(output), expectedOutput(c.file, c.bits, c.channels, c.rate)) << c.what;
    }
    removeFile(input);
    removeFile(output);
}

// "-" reads standard input and --out - writes standard output, from files and through
// pipes: the same bytes as file to file; the messages go to standard error then.
TEST_F(HostFiles, StandardInputAndOutputCarryTheSameBytes)
{
    const auto file =
        riff({chunk("fmt ", fmtBody(1, 2, 48000, 24)), chunk("LIST", infoList("piped")),
              chunk("data", randomBytes(6 * 5000, 9)), chunk("id3 ", randomBytes(33, 10))});
    const auto expected = expectedOutput(file, 24, 2, 48000);
    const std::string input = kDir + "host_files_stdin.wav",
                      output = kDir + "host_files_stdout.wav";
    writeFile(input, file);
    for (bool pipeIn : {false, true})
        for (bool pipeOut : {false, true}) {
            const std::string route =
                std::string(pipeIn ? "pipe" : "file") + " to " + (pipeOut ? "pipe" : "file");
            RunIo in;
            if (pipeIn)
                in.pipe = &file;
            else
                in.file = input;
            const RunResult run = runHost({"-", "--out", pipeOut ? "-" : output}, in);
            ASSERT_EQ(run.exitCode, 0u) << route << ": " << run.err;
            const std::vector<uint8_t> written =
                pipeOut ? std::vector<uint8_t>(run.out.begin(), run.out.end()) : readFile(output);
            EXPECT_EQ(written, expected) << route;
            const std::string summary = pipeOut ? run.err : run.out;
            EXPECT_NE(summary.find("wrote " + (pipeOut ? std::string("standard output") : output) +
                                   " (5000 frames"),
                      std::string::npos)
                << route << ": " << summary;
            removeFile(output);
        }
    removeFile(input);
}

// A recorder that stopped before it wrote the size leaves 0 there (or 0xFFFFFFFF): the
// audio after it is the recording. It all comes out, with a warning, and replaces the old
// output; a pipe of unknown length keeps 0xFFFFFFFF on a pipe out.
TEST_F(HostFiles, ARecordingCutShortComesOutWhole)
{
    const auto audio = randomBytes(4 * 6000, 11);
    const auto whole = riff({chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("data", audio)});
    const std::string input = kDir + "host_files_cut.wav", output = kDir + "host_files_cut_out.wav";
    for (uint32_t size : {0u, 0xFFFFFFFFu}) {
        auto cut = whole;
        put32(cut, 40, size);
        writeFile(input, cut);
        writeFile(output, serializeWav(randomWav(44100, 2, 16, 100, 12)));  // an older output
        const RunResult run = runHost({input, "--out", output});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_NE(run.err.find("warning: '" + input + "': the data chunk"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("taking the audio to the end of the file, 6000 frames"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(readFile(output), expectedOutput(whole, 16, 2, 44100)) << size;

        const RunResult piped = runHost({"-", "--out", "-"}, RunIo{"", &cut});
        ASSERT_EQ(piped.exitCode, 0u) << piped.err;
        auto unsized = expectedOutput(whole, 16, 2, 44100);
        put32(unsized, 4, 0xFFFFFFFF);
        put32(unsized, 40, 0xFFFFFFFF);
        EXPECT_EQ(std::vector<uint8_t>(piped.out.begin(), piped.out.end()), unsized);
        EXPECT_NE(piped.err.find("taking the audio to the end of the stream"), std::string::npos)
            << piped.err;
    }
    removeFile(input);
    removeFile(output);
}

// A data chunk that ends inside a frame loses only that part of a frame, with a warning.
TEST_F(HostFiles, APartialLastFrameIsDroppedWithAWarning)
{
    const auto audio = randomBytes(4 * 6000 + 3, 14);
    const std::vector<uint8_t> frames(audio.begin(), audio.end() - 3);
    const auto format = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    const auto list = chunk("LIST", infoList("Cut mid-frame"));
    const std::string input = kDir + "host_files_partial.wav",
                      output = kDir + "host_files_partial_out.wav";
    writeFile(input, riff({format, chunk("data", audio), list}));
    const RunResult run = runHost({input, "--out", output});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.err.find("warning: '" + input +
                           "': the data chunk ends inside a frame: dropping its last 3 bytes"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("(6000 frames"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(output),
              expectedOutput(riff({format, chunk("data", frames), list}), 16, 2, 44100));
    removeFile(input);
    removeFile(output);
}

// An output that is the input, by its own name or another (another spelling, a hard link,
// standard input redirected from it), is refused before anything is read: the input stays.
TEST_F(HostFiles, RefusesAnOutputThatIsTheInputByAnyName)
{
    const std::string name = "host_files_self.wav", input = kDir + name,
                      link = kDir + "host_files_self_link.wav";
    const std::vector<uint8_t> bytes = serializeWav(randomWav(44100, 2, 16, 44100, 15));
    writeFile(input, bytes);
    removeFile(link);
    removeFile(kDir + "host_files_self_out.wav");
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), input.c_str(), nullptr));
    const std::string folder = kDir.substr(0, kDir.size() - 1);
    const std::string parent = folder.substr(0, folder.find_last_of("\\/") + 1);
    const std::string child = folder.substr(parent.size());
    const struct {
        std::vector<std::string> args;
        bool fromStdin;
        const char* error;
    } cases[] = {
        {{input, "--out", input}, false, "--out '"},
        {{input, "--out", kDir + "." + "\\" + name}, false, "--out '"},
        {{input, "--out", parent + child + "\\..\\" + child + "\\" + name}, false, "--out '"},
        {{input, "--out", link}, false, "--out '"},
        {{link, "--out", input}, false, "--out '"},
        {{"-", "--out", input}, true, "--out '"},
        {{input, "--out", kDir + "host_files_self_out.wav", "--plot", link}, false, "--plot '"},
    };
    for (const auto& c : cases) {
        RunIo io;
        if (c.fromStdin) io.file = input;
        const RunResult run = runHost(c.args, io);
        EXPECT_EQ(run.exitCode, 1u) << c.args[2];
        EXPECT_NE(run.err.find(std::string("mveq_host: error: ") + c.error), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("is the input file ("), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("processed"), std::string::npos) << run.err;  // read nothing
        EXPECT_EQ(readFile(input), bytes) << c.args[2];
        EXPECT_TRUE(leftoverParts(input).empty());
    }
    EXPECT_FALSE(fileExists(kDir + "host_files_self_out.wav"));
    removeFile(link);
    removeFile(input);
}

// Runs writing one output side by side each have a temporary file of their own (one held
// open by another program does not stand in the way either); the output is one run's whole.
TEST_F(HostFiles, RunsWritingOneOutputDoNotCollide)
{
    const std::string input = kDir + "host_files_twice.wav",
                      output = kDir + "host_files_twice_out.wav";
    const WavData wav = randomWav(44100, 2, 16, 13230, 13);  // 0.3 s
    writeFile(input, serializeWav(wav));
    const std::string held = output + ".part";
    HANDLE blocker =
        CreateFileA(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    {
        HostRun first({input, "--out", output, "--play"}),
            second({input, "--out", output, "--play"});
        const RunResult a = first.wait(), b = second.wait();
        EXPECT_EQ(a.exitCode, 0u) << a.err;
        EXPECT_EQ(b.exitCode, 0u) << b.err;
    }
    CloseHandle(blocker);
    removeFile(held);
    EXPECT_EQ(readFile(output), expectedOutput(serializeWav(wav), 16, 2, 44100));
    EXPECT_TRUE(leftoverParts(output).empty());
    removeFile(input);
    removeFile(output);
}

// 3.75 GB of audio in a sparse file with a chunk after it: more than a 32-bit process can
// hold, so it goes through only as a stream. A plug-in that passes the blocks back and an
// output to NUL keep the time to reading (a few seconds); what the writer makes of such
// sizes is host_wav_test's part.
TEST_F(HostFiles, StreamsAFileLargerThanA32BitProcessCanHold)
{
    const uint32_t audioBytes = 0xF0000000u;
    const auto trailer = chunk("LIST", infoList("after 3.75 GB"));
    const auto header = largeFileHeader(audioBytes, trailer);
    const std::string input = kDir + "host_files_large.wav";
    HANDLE file = CreateFileA(input.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &wrote, nullptr);
    WriteFile(file, header.data(), static_cast<DWORD>(header.size()), &wrote, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(header.size()) + audioBytes;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    WriteFile(file, trailer.data(), static_cast<DWORD>(trailer.size()), &wrote, nullptr);
    CloseHandle(file);

    RunIo io;
    io.discardOutput = true;
    const RunResult run =
        runHost({input, "--out", "-", "--plugin", kDir + "host_fake_passthrough.dll"}, io);
    removeFile(input);
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.err.find("processed 100% (2621.4 of 2621.4 s)"), std::string::npos) << run.err;
    EXPECT_NE(
        run.err.find("wrote standard output (503316480 frames, 192000 Hz, 32-bit, 2 channels)"),
        std::string::npos)
        << run.err;
}
