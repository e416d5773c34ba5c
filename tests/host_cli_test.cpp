// mveq_host.exe as a user runs it: its error paths, the audio it writes, and the report's
// round trip from gains stored in the registry to responses measured through the DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/band_layouts.h"
#include "engine/equalizer_settings.h"
#include "engine/sample_blocks.h"
#include "host/wav_file.h"
#include "registry_fixture.h"
#include "test_signals.h"

namespace {

std::string buildDirectory()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir = path;
    return dir.substr(0, dir.find_last_of("\\/") + 1);
}

const std::string kDir = buildDirectory();

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunResult {
    DWORD exitCode = 0;
    std::string out, err;
};

// One run of the host, with stdout and stderr in files (no pipe to fill up and stall it).
class HostRun {
public:
    explicit HostRun(const std::vector<std::string>& args)
    {
        std::string command = "\"" + kDir + "mveq_host.exe\"";
        for (const auto& a : args) command += " \"" + a + "\"";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        out_ = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        err_ = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out_;
        si.hStdError = err_;
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        if (out_ == INVALID_HANDLE_VALUE || err_ == INVALID_HANDLE_VALUE ||
            !CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &process_))
            process_ = {};
    }
    ~HostRun()
    {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 1);
            wait();
        }
    }

    bool running() const { return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    std::string errorsSoFar() const { return readText(errPath_); }

    RunResult wait()
    {
        RunResult result;
        result.exitCode = 0xDEAD;
        if (process_.hProcess) {
            WaitForSingleObject(process_.hProcess, 120000);
            GetExitCodeProcess(process_.hProcess, &result.exitCode);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
            process_ = {};
        }
        CloseHandle(out_);
        CloseHandle(err_);
        result.out = readText(outPath_);
        result.err = readText(errPath_);
        DeleteFileA(outPath_.c_str());
        DeleteFileA(errPath_.c_str());
        return result;
    }

private:
    // Names of their own per run: a finished child's handles may linger for a moment.
    static int runs;
    const std::string outPath_ = kDir + "host_cli_test." + std::to_string(++runs) + ".stdout";
    const std::string errPath_ = kDir + "host_cli_test." + std::to_string(runs) + ".stderr";
    HANDLE out_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process_ = {};
};

int HostRun::runs = 0;

RunResult runHost(const std::vector<std::string>& args) { return HostRun(args).wait(); }

WavData randomWav(int rate, int channels, int bits, int frames, uint64_t seed)
{
    WavData wav;
    wav.sampleRate = rate;
    wav.channels = channels;
    wav.bitsPerSample = bits;
    wav.pcm = randomBytes(static_cast<size_t>(frames) * channels * bits / 8, seed);
    return wav;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::string writeInput(const std::string& name, const WavData& wav)
{
    const std::string path = kDir + name;
    writeFile(path, serializeWav(wav));
    return path;
}

// Stores a layout and gains the way the plug-in's window would.
void storeSettings(int mode, const double* gains)
{
    registry::writeString("Mode", std::to_string(mode));
    for (int band = 0; band < bandCountTable[mode]; ++band)
        registry::writeString(("EQ" + std::to_string(band)).c_str(),
                              std::to_string(static_cast<int>(std::lround(gains[band] * 100))));
}

struct ReportLine {
    int band;
    char label[16];
    double centreHz, storedDb, predictedDb, leftDb, rightDb;
};

std::vector<ReportLine> parseReport(const std::string& text)
{
    std::vector<ReportLine> rows;
    std::istringstream in(text);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("band  label", 0) == 0) inTable = true;
        ReportLine r{};
        if (inTable && sscanf(line.c_str(), "%d %15s %lf %lf %lf %lf %lf", &r.band, r.label, &r.centreHz,
                              &r.storedDb, &r.predictedDb, &r.leftDb, &r.rightDb) == 7)
            rows.push_back(r);
    }
    return rows;
}

class HostProgram : public ::testing::Test {
protected:
    const std::string output = kDir + "host_cli_test_out.wav";
    void SetUp() override
    {
        registry::deleteSettingsKey();
        DeleteFileA(output.c_str());
    }
    void TearDown() override
    {
        registry::deleteSettingsKey();
        DeleteFileA(output.c_str());
    }
};

}  // namespace

TEST_F(HostProgram, EveryFailureIsOneLineANonZeroExitAndNoOutput)
{
    const std::string good = writeInput("host_cli_test_good.wav", randomWav(44100, 2, 16, 1000, 1));
    std::vector<uint8_t> floatFile = serializeWav(randomWav(44100, 2, 32, 100, 2));
    floatFile[20] = 3;  // IEEE float
    writeFile(kDir + "host_cli_test_float.wav", floatFile);
    std::vector<uint8_t> truncated = serializeWav(randomWav(44100, 2, 16, 100, 3));
    truncated.resize(truncated.size() - 10);
    writeFile(kDir + "host_cli_test_truncated.wav", truncated);

    const struct { std::vector<std::string> args; const char* message; DWORD exitCode; } cases[] = {
        {{kDir + "host_cli_test_missing.wav"}, "cannot open", 1},
        {{kDir + "host_cli_test_float.wav"}, "not PCM (format 3, IEEE float)", 1},
        {{kDir + "host_cli_test_truncated.wav"}, "truncated: data chunk holds 390 of 400 bytes", 1},
        {{good, "--plugin", kDir + "host_cli_test_no_such_plugin.dll"}, "cannot load plug-in", 1},
        {{good, "--plugin", kDir + "host_fake_no_export.dll"}, "does not export ridudaDSPGetHeader2", 1},
        {{good, "--plugin", kDir + "host_fake_null_module.dll"}, "returned null from getModule(0)", 1},
        {{good, "--block", "0"}, "--block needs a frame count", 2},
        {{good, "--bogus"}, "unknown option --bogus", 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", output});
        const RunResult run = runHost(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_EQ(run.err.find("mveq_host: "), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        EXPECT_FALSE(fileExists(output)) << c.message;
        EXPECT_FALSE(fileExists(output + ".part")) << c.message;
    }
    for (const char* name : {"good", "float", "truncated"})
        DeleteFileA((kDir + "host_cli_test_" + name + ".wav").c_str());
}

// The host must hand every frame, in order and in blocks, to the DLL: the output equals the
// engine's own processing of the whole input, bit for bit, in every format.
TEST_F(HostProgram, WritesWhatTheEngineMakesOfEveryFormat)
{
    TestRandom random(3);
    const int mode = 2;
    double gains[kMaxBands] = {};
    for (int band = 0; band < bandCountTable[mode]; ++band) gains[band] = random.uniform(-1800, 1800) * 0.01;
    storeSettings(mode, gains);

    const struct { int bits, channels, rate, block; } cases[] = {
        {8, 1, 8000, 576}, {8, 2, 22050, 100}, {16, 1, 44100, 1}, {16, 2, 48000, 577},
        {24, 2, 96000, 4096}, {24, 1, 44100, 333}, {32, 2, 32000, 64}, {32, 1, 11025, 576},
    };
    for (const auto& c : cases) {
        const WavData input = randomWav(c.rate, c.channels, c.bits, 5000, random.next());
        const std::string inputPath = writeInput("host_cli_test_in.wav", input);
        const RunResult run = runHost({inputPath, "--out", output, "--block", std::to_string(c.block)});
        ASSERT_EQ(run.exitCode, 0u) << run.err;

        WavData written;
        std::string error;
        ASSERT_TRUE(readWav(output, written, error)) << error;
        EXPECT_EQ(written.sampleRate, c.rate);
        EXPECT_EQ(written.channels, c.channels);
        EXPECT_EQ(written.bitsPerSample, c.bits);

        setCurrentMode(mode);
        for (int band = 0; band < kMaxBands; ++band) bandGainDb[band].store(band < bandCountTable[mode] ? gains[band] : 0.0);
        publishSettings();
        int32_t pluginData = 0;
        WavData expected = input;
        processSampleBlock(pluginData, expected.pcm.data(), static_cast<int>(expected.frameCount()), c.bits,
                           c.channels, c.rate);
        EXPECT_EQ(written.pcm, expected.pcm) << c.bits << "-bit, " << c.channels << " channels";
        DeleteFileA(inputPath.c_str());
    }
}

TEST_F(HostProgram, WithoutInputEqualizesTheBuiltInSignal)
{
    const RunResult run = runHost({"--out", output});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find("441000 frames, 44100 Hz, 16-bit, 2 channels"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("processed 100% (10.0 of 10.0 s)"), std::string::npos) << run.err;
    WavData written;
    std::string error;
    ASSERT_TRUE(readWav(output, written, error)) << error;
    EXPECT_EQ(written.frameCount(), 441000u);
}

TEST_F(HostProgram, ReportMeasuresOneBandAtItsGain)
{
    const struct { int mode, rate, band; double gainDb; } cases[] = {
        {0, 44100, 3, 12.5}, {1, 48000, 10, -18.0}, {4, 44100, 0, 18.0},
        {5, 48000, 18, -7.25}, {4, 48000, 30, -11.0}, {5, 44100, 31, 9.0},
    };
    for (const auto& c : cases) {
        registry::deleteSettingsKey();
        double gains[kMaxBands] = {};
        gains[c.band] = c.gainDb;
        storeSettings(c.mode, gains);
        const std::string input = writeInput("host_cli_test_in.wav", randomWav(c.rate, 2, 16, 2000, 9));
        const RunResult run = runHost({input, "--out", output, "--report"});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        const auto rows = parseReport(run.out);
        ASSERT_EQ(rows.size(), static_cast<size_t>(bandCountTable[c.mode])) << run.out;
        const ReportLine& r = rows[c.band];
        EXPECT_EQ(r.storedDb, c.gainDb);
        EXPECT_NEAR(r.predictedDb, c.gainDb, 1e-3);
        EXPECT_NEAR(r.leftDb, c.gainDb, 0.1) << c.mode << " " << c.rate << " band " << c.band;
        EXPECT_NEAR(r.rightDb, c.gainDb, 0.1) << c.mode << " " << c.rate << " band " << c.band;
        DeleteFileA(input.c_str());
    }
}

TEST_F(HostProgram, ReportMeasuresEveryBandAsPredicted)
{
    TestRandom random(21);
    for (int mode : {0, 1, 4, 5})
        for (int rate : {44100, 48000}) {
            registry::deleteSettingsKey();
            double gains[kMaxBands] = {};
            for (int band = 0; band < bandCountTable[mode]; ++band) gains[band] = random.uniform(-1800, 1800) * 0.01;
            storeSettings(mode, gains);
            const std::string input = writeInput("host_cli_test_in.wav", randomWav(rate, 1, 8, 100, 4));
            const RunResult run = runHost({input, "--out", output, "--report", "--block", "500"});
            ASSERT_EQ(run.exitCode, 0u) << run.err;
            EXPECT_NE(run.out.find("Layout " + std::to_string(mode) + " (" + std::to_string(bandCountTable[mode]) +
                                   " bands), " + std::to_string(rate) + " Hz"),
                      std::string::npos)
                << run.out;
            const auto rows = parseReport(run.out);
            ASSERT_EQ(rows.size(), static_cast<size_t>(bandCountTable[mode])) << run.out;
            for (const ReportLine& r : rows) {
                char label[16];
                EXPECT_STREQ(r.label, formatBandLabel(labelHz[mode][r.band], label, sizeof label));
                EXPECT_NEAR(r.storedDb, gains[r.band], 1e-9);
                EXPECT_NEAR(r.leftDb, r.predictedDb, 0.1) << mode << " " << rate << " band " << r.band;
                EXPECT_NEAR(r.rightDb, r.predictedDb, 0.1) << mode << " " << rate << " band " << r.band;
            }
            DeleteFileA(input.c_str());
        }
}

// configure is modal and runs on the UI thread: the audio goes on to its end meanwhile, and
// the host quits and writes its output only once the dialog is closed.
TEST_F(HostProgram, ConfigureDialogRunsWhileTheAudioGoesOn)
{
    HostRun run({"--configure", "--out", output});
    HWND dialog = nullptr;
    for (int i = 0; i < 200 && !dialog && run.running(); ++i, Sleep(50))
        dialog = FindWindowA(nullptr, "Mirovane Equalizer Config");
    ASSERT_NE(dialog, nullptr) << run.wait().err;
    bool audioDone = false;
    for (int i = 0; i < 200 && !audioDone; ++i, Sleep(50))
        audioDone = run.errorsSoFar().find("processed 100%") != std::string::npos;
    EXPECT_TRUE(audioDone);
    Sleep(200);
    EXPECT_TRUE(run.running());
    EXPECT_FALSE(fileExists(output));

    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    const RunResult result = run.wait();
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_TRUE(fileExists(output));
}

TEST_F(HostProgram, PlayPacesInRealTimeAndWritesWhatOfflineWrites)
{
    const std::string input = writeInput("host_cli_test_in.wav", randomWav(44100, 2, 16, 26460, 8));  // 0.6 s
    ASSERT_EQ(runHost({input, "--out", output}).exitCode, 0u);
    WavData offline, played;
    std::string error;
    ASSERT_TRUE(readWav(output, offline, error)) << error;
    DeleteFileA(output.c_str());

    const ULONGLONG start = GetTickCount64();
    const RunResult run = runHost({input, "--out", output, "--play"});
    const ULONGLONG elapsed = GetTickCount64() - start;
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_GE(elapsed, 550u);  // paced, not as fast as possible
    EXPECT_NE(run.err.find("played 100% (0.6 of 0.6 s)"), std::string::npos) << run.err;
    ASSERT_TRUE(readWav(output, played, error)) << error;
    EXPECT_EQ(played.pcm, offline.pcm);
    DeleteFileA(input.c_str());
}

// Closing the host's main window stops the audio at the next block: an error, no output.
TEST_F(HostProgram, ClosingTheMainWindowStopsWithoutOutput)
{
    HostRun run({"--play", "--out", output});
    HWND window = nullptr;
    for (int i = 0; i < 200 && !window && run.running(); ++i, Sleep(50)) window = FindWindowA("MveqHostMain", nullptr);
    ASSERT_NE(window, nullptr) << run.wait().err;
    Sleep(300);
    PostMessageA(window, WM_CLOSE, 0, 0);
    const RunResult result = run.wait();
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_NE(result.err.find("mveq_host: error: stopped before the end"), std::string::npos) << result.err;
    EXPECT_FALSE(fileExists(output));
    EXPECT_FALSE(fileExists(output + ".part"));
}
