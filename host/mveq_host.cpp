// mveq_host: drives the plug-in the way the player does. Loads the DLL, takes module 0,
// fills the record with our main window and the library's handle and calls init; then this
// (the UI) thread runs the message loop while an audio thread streams the input through
// processSamples block by block into the output. quit runs back on the UI thread before the
// unload. Every failure ends in one line on stderr, a non-zero exit and no output file (an
// existing one keeps what it held). Names are UTF-8 inside, UTF-16 towards Windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_job.h"
#include "wintext/console.h"
#include "host/default_signal.h"
#include "host/host_error.h"
#include "host/host_options.h"
#include "host/main_window.h"
#include "host/plugin_library.h"
#include "host/wav_file.h"
#include "host/win_file.h"
#include "wintext/win_text.h"

namespace {

std::string programDirectory()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "" : narrow(path.substr(0, slash + 1));
}

// Where the audio comes from: a file, standard input, or the built-in signal's bytes.
struct Input {
    std::string name;  // as messages show it
    std::vector<uint8_t> signal;
    std::unique_ptr<InputFile> file;
    std::unique_ptr<ByteSource> source;
};

void openInput(const HostOptions& options, Input& input)
{
    if (options.input.empty()) {
        input.name = "built-in test signal";
        input.signal = serializeWav(makeDefaultSignal());
        input.source = std::make_unique<MemorySource>(input.signal);
    } else if (options.input == "-") {
        input.name = "standard input";
        if (isConsole(STD_INPUT_HANDLE))
            throw HostError("standard input is a console: pipe a WAV stream into it");
        _setmode(_fileno(stdin), _O_BINARY);
        input.source = std::make_unique<HandleSource>(GetStdHandle(STD_INPUT_HANDLE));
    } else {
        input.name = options.input;
        input.file = std::make_unique<InputFile>(options.input);
        input.source = std::make_unique<HandleSource>(input.file->handle());
    }
}

// Where it goes: a file under a temporary name until complete, or standard output.
struct Output {
    std::string name;
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<HandleSink> sink;
    bool toStdout() const { return !file; }
};

std::string outputPath(const HostOptions& options)
{
    return options.output.empty() ? programDirectory() + "mveq_out.wav" : options.output;
}

// Before a byte is read: an output that is the input (by any name) would be replaced by
// what is made of it, after all the work, and the input lost.
void refuseOverwritingInput(const HostOptions& options, const Input& input)
{
    const HANDLE handle = input.file             ? input.file->handle()
                          : options.input == "-" ? GetStdHandle(STD_INPUT_HANDLE)
                                                 : nullptr;
    if (!handle) return;
    if (options.output != "-" && isSameFile(handle, outputPath(options)))
        throw HostError("--out " + quoted(outputPath(options)) + " is the input file (" +
                        input.name + "): give another output name");
    if (!options.plot.empty() && isSameFile(handle, options.plot))
        throw HostError("--plot " + quoted(options.plot) + " is the input file (" + input.name +
                        "): give another name");
}

void openOutput(const HostOptions& options, Output& output)
{
    if (options.output == "-") {
        output.name = "standard output";
        if (isConsole(STD_OUTPUT_HANDLE))
            throw HostError(
                "standard output is a console: send the WAV stream to a file or a pipe");
        _setmode(_fileno(stdout), _O_BINARY);
        output.sink = std::make_unique<HandleSink>(GetStdHandle(STD_OUTPUT_HANDLE));
        return;
    }
    output.name = outputPath(options);
    output.file = std::make_unique<OutputFile>(output.name);
    output.sink = std::make_unique<HandleSink>(output.file->handle());
}

// Ctrl+C, Ctrl+Break or a closed console while an output file is being written: the audio
// thread stops at its next block and the run unwinds as when the main window is closed
// (quit, the unload, the temporary file removed). After a close, logoff or shutdown event the
// system ends the process once the handler returns, so the handler waits for that unwinding.
// The lock keeps a job from ending while the handler stops it (a second Ctrl+C while the run
// unwinds); the audio thread only reads `stop`, so it never waits on it.
SRWLOCK consoleJobLock = SRWLOCK_INIT;
AudioJob* consoleJob = nullptr;  // under consoleJobLock
std::atomic<bool> consoleStop{false};
const HANDLE unwound = CreateEventW(nullptr, TRUE, FALSE, nullptr);
const char kConsoleCause[] = "Ctrl+C or the console closed";

void stopFromConsole(AudioJob& job)
{
    job.stopCause = kConsoleCause;
    job.stop = true;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    AcquireSRWLockExclusive(&consoleJobLock);
    consoleStop = true;
    if (consoleJob) stopFromConsole(*consoleJob);
    ReleaseSRWLockExclusive(&consoleJobLock);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) WaitForSingleObject(unwound, 10000);
    return TRUE;
}

// The job a console event stops while it is in scope (at once, after an event before it).
class ConsoleStoppable {
public:
    explicit ConsoleStoppable(AudioJob& job) { watch(&job); }
    ~ConsoleStoppable() { watch(nullptr); }
    ConsoleStoppable(const ConsoleStoppable&) = delete;
    ConsoleStoppable& operator=(const ConsoleStoppable&) = delete;

private:
    static void watch(AudioJob* job)
    {
        AcquireSRWLockExclusive(&consoleJobLock);
        consoleJob = job;
        if (job && consoleStop) stopFromConsole(*job);
        ReleaseSRWLockExclusive(&consoleJobLock);
    }
};

void throwIfStoppedFromConsole()
{
    if (consoleStop)
        throw HostError(std::string("stopped (") + kConsoleCause + "); no output written");
}

void warn(const std::string& text)
{
    writeText(STD_ERROR_HANDLE, "mveq_host: warning: " + text + "\n");
}

// init with our window as the parent, the audio on its own thread while this one runs the
// message loop, quit (from the window, once all is over) and the unload when `plugin` goes.
void runPlugin(const PluginLibrary& plugin, AudioJob& job)
{
    job.module = plugin.module();
    job.window = createMainWindow(job);
    job.module->parentWindow = job.window;
    job.module->moduleInstance = plugin.handle();
    job.module->init(job.module);
    placeBelowOwnedWindows(job.window);

    std::thread audio;
    try {
        audio = std::thread(audioThread, &job);
    } catch (...) {
        job.module->quit(job.module);
        DestroyWindow(job.window);
        throw HostError("cannot start the audio thread");
    }
    if (job.options.configure) PostMessageA(job.window, kOpenConfigure, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    audio.join();
    if (!job.error.empty()) throw HostError(job.error);
}

// What followed the audio in the input, the true sizes, and the move into place.
void finishOutput(WavReader& reader, WavWriter& writer, Output& output)
{
    std::string error;
    if (!writer.finish(reader, error)) throw HostError(quoted(output.name) + ": " + error);
    if (output.file) output.file->commit();
}

// The report's plot, written under a temporary name; the caller commits it after the audio,
// so that a failure of either leaves neither.
std::unique_ptr<OutputFile> writePlot(const std::string& path, const std::string& svg)
{
    auto file = std::make_unique<OutputFile>(path);
    HandleSink sink(file->handle());
    if (!sink.write(svg.data(), svg.size()))
        throw HostError("cannot write " + quoted(path) + ": " + sink.failure());
    return file;
}

void printSummary(const WavLayout& layout, uint64_t frames, const Output& output,
                  const std::string& report)
{
    const WavFormat& f = layout.format;
    char line[160];
    snprintf(line, sizeof line, " (%llu frames, %d Hz, %d-bit, %d channel%s)\n",
             static_cast<unsigned long long>(frames), f.sampleRate, f.bitsPerSample, f.channels,
             f.channels == 1 ? "" : "s");
    // With the WAV on standard output, everything else goes to standard error.
    const DWORD where = output.toStdout() ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    writeText(where, "mveq_host: wrote " + output.name + line + report);
}

int run(const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    HostOptions options;
    std::string error;
    if (!parseHostOptions(static_cast<int>(argv.size()), argv.data(), options, error)) {
        writeText(STD_ERROR_HANDLE, "mveq_host: " + error + " (--help for usage)\n");
        return 2;
    }
    if (options.help) {
        writeText(STD_OUTPUT_HANDLE, kHostUsage);
        return 0;
    }
    // No system dialog boxes for a plug-in that cannot be found or loaded.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    Input input;
    openInput(options, input);
    refuseOverwritingInput(options, input);
    WavReader reader(*input.source);
    if (!reader.open()) throw HostError(quoted(input.name) + ": " + reader.error());
    const std::string shownWarning = reader.warning();
    if (!shownWarning.empty()) warn(quoted(input.name) + ": " + shownWarning);

    Output output;
    if (options.output != "-") SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    openOutput(options, output);
    PluginLibrary plugin(options.plugin.empty() ? programDirectory() + "dsp_mveq.dll"
                                                : options.plugin);
    WavWriter writer(*output.sink);
    if (!writer.begin(reader.layout(), error)) throw HostError(quoted(output.name) + ": " + error);

    AudioJob job;
    job.options = options;
    job.input = &reader;
    job.output = &writer;
    job.inputName = input.name;
    job.outputName = output.name;
    {
        const ConsoleStoppable stoppable(job);
        runPlugin(plugin, job);
    }
    throwIfStoppedFromConsole();
    std::unique_ptr<OutputFile> plot;
    if (!options.plot.empty()) plot = writePlot(options.plot, job.plotSvg);
    finishOutput(reader, writer, output);
    if (plot) plot->commit();
    if (reader.warning().size() > shownWarning.size())  // what only the end of a stream showed
        warn(quoted(input.name) + ": " +
             reader.warning().substr(shownWarning.empty() ? 2 : shownWarning.size() + 2));
    printSummary(reader.layout(), writer.framesWritten(), output,
                 job.report + (plot ? "mveq_host: wrote " + options.plot + "\n" : ""));
    return 0;
}

int runCatching(int argc, wchar_t** argv)
{
    try {
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
        return run(args);
    } catch (const std::exception& e) {
        writeText(STD_ERROR_HANDLE, std::string("mveq_host: error: ") + e.what() + "\n");
    } catch (...) {
        writeText(STD_ERROR_HANDLE, "mveq_host: error: unexpected failure\n");
    }
    return consoleStop ? 130 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int status = runCatching(argc, argv);
    SetEvent(unwound);  // everything is cleaned up: a console event's handler may return
    return status;
}
