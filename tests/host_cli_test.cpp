// mveq_host.exe as a user runs it: its error paths, the audio it writes, and the report's
// round trip from gains stored in the registry to responses measured through the DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/band_layouts.h"
#include "harness/settings_key.h"
#include "host/wav_file.h"
#include "host_fixture.h"
#include "resources/resource.h"
#include "wav_bytes.h"

using namespace hostfixture;
using wavbytes::randomWav;

namespace {

// File names are appended to this directly, so it has to end with a path separator.
const std::string& kDir = buildDirectory();

// Returns the full path for the command line. The test that calls it removes the file.
std::string writeInput(const std::string& name, const WavData& wav)
{
    const std::string path = kDir + name;
    writeFile(path, serializeWav(wav));
    return path;
}

bool readWavFile(const std::string& path, WavData& wav, std::string& error)
{
    return parseWav(readFile(path), wav, error);
}

// One row of the report's table. The label has room for the 15 characters that sscanf is allowed
// to read, plus the terminating zero.
struct ReportLine {
    int band;
    char label[16];
    double centreHz, storedDb, predictedDb, leftDb, rightDb;
};

// Collects the table rows from the host's whole output. Lines before the table's heading are
// ignored, and after it a line counts only if all seven fields convert; the heading itself fails
// at the first number. A row without numeric levels is dropped, so a row's position equals its
// band only when no row is missing: check the size before indexing.
std::vector<ReportLine> parseReport(const std::string& text)
{
    std::vector<ReportLine> rows;
    std::istringstream in(text);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("band  label", 0) == 0) inTable = true;
        ReportLine r{};
        if (inTable && sscanf(line.c_str(), "%d %15s %lf %lf %lf %lf %lf", &r.band, r.label,
                              &r.centreHz, &r.storedDb, &r.predictedDb, &r.leftDb, &r.rightDb) == 7)
            rows.push_back(r);
    }
    return rows;
}

// Each test begins and ends without stored settings or an output file, as the host is a separate
// process that takes its gains from the registry. The tests share one settings key and one output
// name, so they have to run one after another.
class HostProgram : public ::testing::Test {
protected:
    const std::string output = kDir + "host_cli_test_out.wav";
    // Clears here as well as in TearDown, because a run that was killed leaves its settings and
    // output behind.
    void SetUp() override
    {
        registry::deleteSettingsKey();
        removeFile(output);
    }
    // Runs even when an ASSERT ended the test early, so stored gains do not reach the next test.
    void TearDown() override
    {
        registry::deleteSettingsKey();
        removeFile(output);
    }
};

}  // namespace

// Each failure: one line that names the file and gives the system's reason, exit status 1
// (2 for the command line), no temporary file left, and the old output as it was.
TEST_F(HostProgram, EveryFailureIsOneLineANonZeroExitAndNoOutput)
{
    const std::string good = writeInput("host_cli_test_good.wav", randomWav(44100, 2, 16, 1000, 1));
    std::vector<uint8_t> floatFile = serializeWav(randomWav(44100, 2, 32, 100, 2));
    // The format tag's low byte: 12 bytes of RIFF header and 8 of chunk header come before it. PCM
    // is 1 there.
    floatFile[20] = 3;  // IEEE float
    writeFile(kDir + "host_cli_test_float.wav", floatFile);
    std::vector<uint8_t> truncated = serializeWav(randomWav(44100, 2, 16, 100, 3));
    // 100 frames of 2 channels at 2 bytes make 400 data bytes; cutting 10 from the end leaves the
    // 390 that the message must report.
    truncated.resize(truncated.size() - 10);
    writeFile(kDir + "host_cli_test_truncated.wav", truncated);
    const std::string folder = kDir + "host_cli_test_folder",
                      readOnly = kDir + "host_cli_test_readonly.wav";
    CreateDirectoryA(folder.c_str(), nullptr);
    // Not a WAV file on purpose: a host that wrote any output in its place could not leave these
    // three bytes.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    writeFile(readOnly, old);
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);

    // Each case gives the exit status, the output path, the other arguments, and parts of the
    // message. The parts are searched for separately because the text between them can vary, such
    // as the middle of the temporary file's name. The numbers are Windows error codes: 2 file not
    // found, 3 path not found, 126 module not found, 193 not a valid program file.
    const struct {
        DWORD exitCode;
        std::string out;
        std::vector<std::string> args;
        std::vector<const char*> message;
    } cases[] = {
        {1, output, {kDir + "host_cli_test_missing.wav"}, {"cannot open", "(error 2)"}},
        {1,
         output,
         {kDir + "host_cli_test_日本-missing.wav"},
         {"cannot open '", "host_cli_test_日本-missing.wav': ", "(error 2)"}},
        {1, output, {kDir + "host_cli_test_float.wav"}, {"not PCM (format 3, IEEE float)"}},
        {1,
         output,
         {kDir + "host_cli_test_truncated.wav"},
         {"truncated: data chunk holds 390 of 400"}},
        {1,
         output,
         {good, "--plugin", kDir + "host_cli_test_no_such_plugin.dll"},
         {"cannot load plug-in", "(error 126)"}},
        {1, output, {good, "--plugin", good}, {"cannot load plug-in", "for the file (error 193)"}},
        {1,
         output,
         {good, "--plugin", kDir + "host_fake_no_export.dll"},
         {"does not export ridudaDSPGetHeader2"}},
        {1,
         output,
         {good, "--plugin", kDir + "host_fake_null_module.dll"},
         {"returned null from getModule(0)"}},
        {1,
         kDir + "no_such_folder\\out.wav",
         {good},
         {"cannot create '", "no_such_folder\\out.wav.", ".part': ", "(error 3)"}},
        {1, folder, {good}, {"cannot write '", "host_cli_test_folder': it is a folder"}},
        {1, readOnly, {good}, {"cannot replace '", "host_cli_test_readonly.wav': it is read-only"}},
        {2, output, {good, "--block", "0"}, {"--block needs a frame count"}},
        {2, output, {good, "--bogus"}, {"unknown option --bogus"}},
        {2,
         output,
         {good, "--plugin", "--report"},
         {"--plugin needs a value (got option --report)"}},
        {2, output, {good, "--plugin"}, {"option --plugin needs a value"}},
        {2, output, {good, "--plugin", "-"}, {"--plugin needs a file"}},
        {2, output, {"--", good, "--report"}, {"more than one input file"}},
    };
    for (const auto& c : cases) {
        // Puts the old output back before each case that names it. The read-only file was filled
        // once above, and the folder cases have no file to keep.
        if (c.out == output) writeFile(output, old);
        // --out goes first because one case contains a bare --, after which everything is taken as
        // an input file. That is how --report becomes the second input there.
        std::vector<std::string> args = {"--out", c.out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runHost(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message[0];
        EXPECT_EQ(run.err.find("mveq_host: "), 0u) << run.err;
        for (const char* part : c.message)
            EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        // The first line break must also be the last character, which rules out a second line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        // The system's text for error 193 contains the placeholder %1, which the host has to
        // replace with words of its own.
        EXPECT_EQ(run.err.find("%1"), std::string::npos) << run.err;
        EXPECT_TRUE(leftoverParts(c.out).empty()) << c.message[0];
        // The folder and the path inside a missing folder hold no old file to compare.
        if (c.out == output || c.out == readOnly) {
            EXPECT_EQ(readFile(c.out), old) << c.message[0];
        }
    }
    for (const char* name : {"good", "float", "truncated"})
        removeFile(kDir + "host_cli_test_" + name + ".wav");
    removeFile(readOnly);
    RemoveDirectoryA(folder.c_str());
}

// The host must hand every frame, in order and in blocks, to the DLL: the output equals the
// engine's own processing of the whole input, bit for bit, in every format.
TEST_F(HostProgram, WritesWhatTheEngineMakesOfEveryFormat)
{
    TestRandom random(3);
    const int mode = 2;
    double gains[kMaxBands] = {};
    // Whole hundredths of a dB, the unit the registry holds, so storing loses nothing: -725
    // becomes -7.25 dB.
    for (int band = 0; band < bandCountTable[mode]; ++band)
        gains[band] = random.uniform(-1800, 1800) * 0.01;
    // The settings must be stored before the host starts, since its process reads them from the
    // registry.
    storeSettings(mode, gains);

    // Covers each sample width in mono and stereo. Most block sizes do not divide the 5000 frames,
    // so the run ends in a short block: 576 leaves 392 frames, 4096 leaves 904, and 64 leaves 8. A
    // block of 1 is the smallest possible.
    const struct {
        int bits, channels, rate, block;
    } cases[] = {
        {8, 1, 8000, 576},    {8, 2, 22050, 100},  {16, 1, 44100, 1},  {16, 2, 48000, 577},
        {24, 2, 96000, 4096}, {24, 1, 44100, 333}, {32, 2, 32000, 64}, {32, 1, 11025, 576},
    };
    for (const auto& c : cases) {
        const WavData input = randomWav(c.rate, c.channels, c.bits, 5000, random.next());
        const std::string inputPath = writeInput("host_cli_test_in.wav", input);
        const RunResult run =
            runHost({inputPath, "--out", output, "--block", std::to_string(c.block)});
        ASSERT_EQ(run.exitCode, 0u) << run.err;

        WavData written;
        std::string error;
        ASSERT_TRUE(readWavFile(output, written, error)) << error;
        // The format is checked as well as the samples, because the same bytes under another
        // header would be a different sound.
        EXPECT_EQ(written.sampleRate, c.rate);
        EXPECT_EQ(written.channels, c.channels);
        EXPECT_EQ(written.bitsPerSample, c.bits);
        EXPECT_EQ(written.pcm,
                  equalizedByEngine(input.pcm, c.bits, c.channels, c.rate, mode, gains))
            << c.bits << "-bit, " << c.channels << " channels";
        removeFile(inputPath);
    }
}

TEST_F(HostProgram, WithoutInputEqualizesTheBuiltInSignal)
{
    const RunResult run = runHost({"--out", output});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    // Ten seconds at 44100 Hz make 441000 frames. This summary is printed to standard output, the
    // progress to standard error.
    EXPECT_NE(run.out.find("441000 frames, 44100 Hz, 16-bit, 2 channels"), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("processed 100% (10.0 of 10.0 s)"), std::string::npos) << run.err;
    WavData written;
    std::string error;
    ASSERT_TRUE(readWavFile(output, written, error)) << error;
    EXPECT_EQ(written.frameCount(), 441000u);
}

// Ten minutes at 8 kHz is 4.8 million frames: the progress counts past where a 32-bit
// product of frames and per mille wraps (4.29 million).
TEST_F(HostProgram, ProgressCountsLongFilesToTheEnd)
{
    // One 8-bit channel keeps the file to about 4.8 MB. In per mille the product reaches 4.8
    // billion, beyond the 4294967296 at which 32 bits wrap.
    const std::string input =
        writeInput("host_cli_test_long.wav", randomWav(8000, 1, 8, 8000 * 600, 10));
    const RunResult run = runHost({input, "--out", output});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.err.find("processed 100% (600.0 of 600.0 s)"), std::string::npos) << run.err;
    // The closing bracket right after "channel" also checks the singular.
    EXPECT_NE(run.out.find("(4800000 frames, 8000 Hz, 8-bit, 1 channel)"), std::string::npos)
        << run.out;
    removeFile(input);
}

TEST_F(HostProgram, ReportMeasuresOneBandAtItsGain)
{
    // Only one band has a gain, and the flat ones pass the signal through, so the level at that
    // band's centre must be its own gain. The cases include the first band of layout 4 and the
    // last bands of layouts 1, 4 and 5.
    const struct {
        int mode, rate, band;
        double gainDb;
    } cases[] = {
        {0, 44100, 3, 12.5},   {1, 48000, 10, -18.0}, {4, 44100, 0, 18.0},
        {5, 48000, 18, -7.25}, {4, 48000, 30, -11.0}, {5, 44100, 31, 9.0},
    };
    for (const auto& c : cases) {
        // Without this, values stored for the case before could still be read in this one.
        registry::deleteSettingsKey();
        double gains[kMaxBands] = {};
        gains[c.band] = c.gainDb;
        storeSettings(c.mode, gains);
        const std::string input =
            writeInput("host_cli_test_in.wav", randomWav(c.rate, 2, 16, 2000, 9));
        const RunResult run = runHost({input, "--out", output, "--report"});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        const auto rows = parseReport(run.out);
        // Also guards the indexing below: with one row for every band, rows[c.band] is the row of
        // that band.
        ASSERT_EQ(rows.size(), static_cast<size_t>(bandCountTable[c.mode])) << run.out;
        const ReportLine& r = rows[c.band];
        // An exact comparison works here because these gains are multiples of a quarter dB, which
        // binary holds exactly and a few decimals print in full.
        EXPECT_EQ(r.storedDb, c.gainDb);
        // The prediction is calculated and has to agree closely; the left and right levels are
        // measured through the DLL and get 0.1 dB.
        EXPECT_NEAR(r.predictedDb, c.gainDb, 1e-3);
        EXPECT_NEAR(r.leftDb, c.gainDb, 0.1) << c.mode << " " << c.rate << " band " << c.band;
        EXPECT_NEAR(r.rightDb, c.gainDb, 0.1) << c.mode << " " << c.rate << " band " << c.band;
        removeFile(input);
    }
}

TEST_F(HostProgram, ReportMeasuresEveryBandAsPredicted)
{
    TestRandom random(21);
    // At both rates the highest centre, about 20159 Hz, is below half the rate, so no band lacks a
    // measurement and the row count can be the layout's full band count.
    for (int mode : {0, 1, 4, 5})
        for (int rate : {44100, 48000}) {
            registry::deleteSettingsKey();
            double gains[kMaxBands] = {};
            for (int band = 0; band < bandCountTable[mode]; ++band)
                gains[band] = random.uniform(-1800, 1800) * 0.01;
            storeSettings(mode, gains);
            // The input is only 100 frames of 8-bit mono, yet the report must give levels for left
            // and right to 0.1 dB: the measurement may not depend on the input's length, width or
            // channels.
            const std::string input =
                writeInput("host_cli_test_in.wav", randomWav(rate, 1, 8, 100, 4));
            const RunResult run = runHost({input, "--out", output, "--report", "--block", "500"});
            ASSERT_EQ(run.exitCode, 0u) << run.err;
            EXPECT_NE(run.out.find("Layout " + std::to_string(mode) + " (" +
                                   std::to_string(bandCountTable[mode]) + " bands), " +
                                   std::to_string(rate) + " Hz"),
                      std::string::npos)
                << run.out;
            const auto rows = parseReport(run.out);
            ASSERT_EQ(rows.size(), static_cast<size_t>(bandCountTable[mode])) << run.out;
            for (const ReportLine& r : rows) {
                char label[16];
                EXPECT_STREQ(r.label, formatBandLabel(labelHz[mode][r.band], label, sizeof label));
                EXPECT_NEAR(r.storedDb, gains[r.band], 1e-9);
                // With every band set, neighbours overlap and add to each other's level, so a
                // centre no longer shows its own gain alone. The measured level is therefore
                // compared with the prediction for the whole cascade.
                EXPECT_NEAR(r.leftDb, r.predictedDb, 0.1)
                    << mode << " " << rate << " band " << r.band;
                EXPECT_NEAR(r.rightDb, r.predictedDb, 0.1)
                    << mode << " " << rate << " band " << r.band;
            }
            removeFile(input);
        }
}

// --plot draws what --report prints: the predicted response, and per band a ring (left) and a
// dot (right) for the levels measured; bands at or above half the rate are not measured.
TEST_F(HostProgram, PlotDrawsThePredictedResponseAndTheMeasuredLevels)
{
    const std::string plot = kDir + "host_cli_test_plot.svg";
    // A plot left from an earlier run would otherwise satisfy the checks below.
    removeFile(plot);
    double gains[kMaxBands] = {};
    gains[4] = 9.0;
    storeSettings(5, gains);
    // Half of this rate is 11025 Hz. Band 28 of layout 5, at 10079 Hz, is the last one below it,
    // and bands 29 to 31 go unmeasured.
    const std::string input = writeInput("host_cli_test_in.wav", randomWav(22050, 2, 16, 100, 3));
    const RunResult run = runHost({input, "--out", output, "--plot", plot});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find("mveq_host: wrote " + plot), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("measured L"), std::string::npos);  // no table without --report
    const std::vector<uint8_t> bytes = readFile(plot);
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_NE(svg.find(">predicted response<"), std::string::npos);
    EXPECT_NE(svg.find("Layout 5 (32 bands) through the plug-in at 22050 Hz"), std::string::npos);
    // Counts occurrences in the drawing; each search starts one character after the last hit and
    // the loop ends when nothing more is found. The circles are told apart by radius, 4.5 for the
    // ring and 2 for the dot.
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("r=\"4.5\""), 29u + 1);  // 16 Hz to 10 kHz measured, and the legend's
    EXPECT_EQ(count("r=\"2\""), 29u + 1);
    EXPECT_TRUE(leftoverParts(plot).empty());
    removeFile(plot);
    removeFile(input);
}

// configure is modal and runs on the UI thread: the audio goes on to its end meanwhile, and
// the host quits and writes its output only once the dialog is closed. The report follows
// the layout the dialog chose, though the audio had ended before.
TEST_F(HostProgram, ConfigureDialogRunsWhileTheAudioGoesOn)
{
    const double gains[kMaxBands] = {3.0, -2.0};
    storeSettings(0, gains);
    // Unlike runHost, this returns while the host is still running, so the test can act on its
    // windows.
    HostRun run({"--configure", "--report", "--out", output});
    HWND dialog = nullptr;
    // Looks for the dialog by its title every 50 ms for up to 10 seconds, and gives up early if
    // the host has ended.
    for (int i = 0; i < 200 && !dialog && run.running(); ++i, Sleep(50))
        dialog = FindWindowA(nullptr, "Mirovane Equalizer Config");
    ASSERT_NE(dialog, nullptr) << run.wait().err;
    // The progress on standard error is the only sign from outside that the audio is through while
    // the dialog is still open.
    bool audioDone = false;
    for (int i = 0; i < 200 && !audioDone; ++i, Sleep(50))
        audioDone = run.errorsSoFar().find("processed 100%") != std::string::npos;
    EXPECT_TRUE(audioDone);
    // Gives a host that would wrongly quit at the end of the audio time to do so before the next
    // two checks.
    Sleep(200);
    EXPECT_TRUE(run.running());
    EXPECT_FALSE(fileExists(output));

    // The click is sent and so handled before the call returns; only then is OK posted. The other
    // way round, the dialog could close with the old layout of 10 bands still selected.
    SendMessageA(GetDlgItem(dialog, IDC_BANDS_16), BM_CLICK, 0, 0);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    const RunResult result = run.wait();
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_TRUE(fileExists(output));
    EXPECT_NE(result.out.find("Layout 3 (16 bands), 44100 Hz"), std::string::npos) << result.out;
    // At 44100 Hz the 16 centres, up to 16000 Hz, are all below half the rate, so each gives a
    // complete row.
    EXPECT_EQ(parseReport(result.out).size(), 16u) << result.out;
}

TEST_F(HostProgram, PlayPacesInRealTimeAndWritesWhatOfflineWrites)
{
    const std::string input =
        writeInput("host_cli_test_in.wav", randomWav(44100, 2, 16, 26460, 8));  // 0.6 s
    ASSERT_EQ(runHost({input, "--out", output}).exitCode, 0u);
    // The offline result is kept in memory and its file deleted, so the second run has to write
    // its own output to pass.
    WavData offline, played;
    std::string error;
    ASSERT_TRUE(readWavFile(output, offline, error)) << error;
    removeFile(output);

    const ULONGLONG start = GetTickCount64();
    const RunResult run = runHost({input, "--out", output, "--play"});
    const ULONGLONG elapsed = GetTickCount64() - start;
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    // Only a lower limit, as the time includes starting the process and a busy machine may take
    // longer. The 50 ms below the signal's 0.6 s leave room for the coarse tick count and the
    // pacing of the last block.
    EXPECT_GE(elapsed, 550u);  // paced, not as fast as possible
    EXPECT_NE(run.err.find("played 100% (0.6 of 0.6 s)"), std::string::npos) << run.err;
    ASSERT_TRUE(readWavFile(output, played, error)) << error;
    EXPECT_EQ(played.pcm, offline.pcm);
    removeFile(input);
}

// Closing the host's main window stops the audio at the next block: an error, no output.
TEST_F(HostProgram, ClosingTheMainWindowStopsWithoutOutput)
{
    // No input is named, so the built-in signal of ten seconds plays, long enough for the window
    // to be found and closed midway.
    HostRun run({"--play", "--out", output});
    HWND window = nullptr;
    for (int i = 0; i < 200 && !window && run.running(); ++i, Sleep(50))
        window = FindWindowA("MveqHostMain", nullptr);
    ASSERT_NE(window, nullptr) << run.wait().err;
    // Lets playback get under way, so that the close arrives in the middle of the audio and not
    // during the start.
    Sleep(300);
    PostMessageA(window, WM_CLOSE, 0, 0);
    const RunResult result = run.wait();
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_NE(result.err.find("mveq_host: error: stopped before the end"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fileExists(output));
    EXPECT_TRUE(leftoverParts(output).empty());
}

// Ctrl+C (or a closed console) stops the audio at the next block and the run unwinds as for
// the main window: the temporary file removed, an older output kept, exit status 130.
TEST_F(HostProgram, CtrlCStopsAndRemovesTheTemporaryFile)
{
    // A console event reaches only processes attached to the sender's console, so the test and the
    // host must share one. It is declared before the run and therefore outlives it.
    const SharedConsole console;
    ASSERT_TRUE(console.allocated());
    const std::vector<uint8_t> older = serializeWav(randomWav(44100, 2, 16, 100, 31));
    writeFile(output, older);
    HostRun run({"--play", "--out", output});
    // The temporary file shows that the host has begun its output. An interrupt before that would
    // leave nothing to clean up and prove nothing about its removal.
    for (int i = 0; i < 200 && leftoverParts(output).empty() && run.running(); ++i) Sleep(50);
    ASSERT_FALSE(leftoverParts(output).empty()) << run.wait().err;
    Sleep(300);
    // Group 0 addresses every process on the shared console, so the event comes to this test
    // process as well as to the host.
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    const RunResult result = run.wait(30000);
    // 130 is the usual shell status for an interrupt: 128 plus signal number 2.
    EXPECT_EQ(result.exitCode, 130u) << result.err;
    EXPECT_NE(result.err.find("mveq_host: error: stopped before the end (Ctrl+C or the console "
                              "closed); no output written"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(output), older);
    EXPECT_TRUE(leftoverParts(output).empty());
}
