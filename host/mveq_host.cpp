// mveq_host: drives the plug-in the way the player does. Loads the DLL, takes module 0,
// fills the record with our main window and the library's handle and calls init; then this
// (the UI) thread runs the message loop while an audio thread hands the input to
// processSamples block by block. quit runs back on the UI thread before the unload.
// Every failure ends in one line on stderr, a non-zero exit and no output file.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "engine/band_layouts.h"
#include "engine/equalizer_settings.h"
#include "host/band_response.h"
#include "host/default_signal.h"
#include "host/host_options.h"
#include "host/wav_file.h"
#include "plugin/dsp_module.h"
#include "settings/settings_store.h"

namespace {

constexpr UINT kAudioDone = WM_APP + 1;      // the audio thread has finished, well or not
constexpr UINT kOpenConfigure = WM_APP + 2;  // run the plug-in's configure on this thread
constexpr UINT kProgress = WM_APP + 3;       // repaint the progress
constexpr char kWindowClass[] = "MveqHostMain";

struct HostError : std::exception {
    std::string text;
    explicit HostError(std::string t) : text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
};

std::string systemMessage(DWORD code)
{
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return (line.empty() ? "" : line + " ") + "(error " + std::to_string(code) + ")";
}

std::string programDirectory()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir = path;
    const size_t slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? "" : dir.substr(0, slash + 1);
}

// ---- The plug-in ------------------------------------------------------------------------

struct Plugin {
    HMODULE library = nullptr;
    DspModule* module = nullptr;
};

Plugin loadPlugin(const std::string& path)
{
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) throw HostError("cannot load plug-in '" + path + "': " + systemMessage(GetLastError()));
    auto fail = [&](const std::string& why) {
        FreeLibrary(library);
        throw HostError("plug-in '" + path + "' " + why);
    };
    auto getHeader = reinterpret_cast<GetHeaderProc>(
        reinterpret_cast<void*>(GetProcAddress(library, kGetHeaderExport)));
    if (!getHeader) fail(std::string("does not export ") + kGetHeaderExport);
    DspHeader* header = getHeader();
    if (!header || !header->getModule) fail(std::string("returned no header from ") + kGetHeaderExport);
    DspModule* module = header->getModule(0);
    if (!module) fail("returned null from getModule(0)");
    if (!module->init || !module->processSamples || !module->quit || !module->configure)
        fail("offers a module without all four entry points");
    return {library, module};
}

// The layout and gains as the plug-in reads them into a freshly loaded library: the settings
// store's own loadSettings, run once on this program's copy of the shared settings.
void readStoredLayout(int& mode, double gains[kMaxBands])
{
    loadSettings();
    mode = currentMode.load(std::memory_order_relaxed);
    for (int band = 0; band < kMaxBands; ++band) gains[band] = bandGainDb[band].load(std::memory_order_relaxed);
}

// ---- Real-time output -------------------------------------------------------------------

// A few blocks queued on a waveOut device; write waits until a buffer is free, which is
// what paces the audio thread in real time.
class WaveOut {
public:
    ~WaveOut() { close(); }

    bool open(const WavData& format, std::string& why)
    {
        WAVEFORMATEX wf = {};
        wf.wFormatTag = WAVE_FORMAT_PCM;
        wf.nChannels = static_cast<WORD>(format.channels);
        wf.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
        wf.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
        wf.nBlockAlign = static_cast<WORD>(format.bytesPerFrame());
        wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(event_), 0,
                                            CALLBACK_EVENT);
        if (result != MMSYSERR_NOERROR) {
            char text[128] = {};
            waveOutGetErrorTextA(result, text, sizeof text);
            why = std::string(text) + " (" + std::to_string(result) + ")";
            device_ = nullptr;
            close();
            return false;
        }
        return true;
    }

    void write(const uint8_t* data, size_t bytes, const std::atomic<bool>& stop)
    {
        Buffer& b = buffers_[next_];
        next_ = (next_ + 1) % kBuffers;
        while (b.queued && !(b.header.dwFlags & WHDR_DONE) && !stop) WaitForSingleObject(event_, 50);
        if (stop) return;  // the buffer may still be playing: close() resets the device first
        release(b);
        b.memory.assign(data, data + bytes);
        b.header = {};
        b.header.lpData = reinterpret_cast<LPSTR>(b.memory.data());
        b.header.dwBufferLength = static_cast<DWORD>(bytes);
        waveOutPrepareHeader(device_, &b.header, sizeof b.header);
        waveOutWrite(device_, &b.header, sizeof b.header);
        b.queued = true;
    }

    // Lets the queued buffers play out (unless stopped), then closes the device.
    void finish(const std::atomic<bool>& stop)
    {
        for (Buffer& b : buffers_)
            while (b.queued && !(b.header.dwFlags & WHDR_DONE) && !stop) WaitForSingleObject(event_, 50);
        close();
    }

private:
    static constexpr int kBuffers = 8;
    struct Buffer {
        WAVEHDR header = {};
        std::vector<uint8_t> memory;
        bool queued = false;
    };

    void release(Buffer& b)
    {
        if (b.queued) waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
        b.queued = false;
    }
    void close()
    {
        if (device_) {
            waveOutReset(device_);
            for (Buffer& b : buffers_) release(b);
            waveOutClose(device_);
            device_ = nullptr;
        }
        if (event_) CloseHandle(event_);
        event_ = nullptr;
    }

    HWAVEOUT device_ = nullptr;
    HANDLE event_ = nullptr;
    Buffer buffers_[kBuffers];
    int next_ = 0;
};

// Sleeps until `frames` frames at `rate` have had their time since the clock started.
class RealTimeClock {
public:
    RealTimeClock()
    {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    void waitFor(size_t frames, int rate)
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double elapsed = static_cast<double>(now.QuadPart - start_.QuadPart) / frequency_.QuadPart;
        const double due = static_cast<double>(frames) / rate;
        if (due > elapsed) Sleep(static_cast<DWORD>((due - elapsed) * 1000.0));
    }

private:
    LARGE_INTEGER frequency_, start_;
};

// ---- The audio thread -------------------------------------------------------------------

struct AudioJob {
    HostOptions options;
    DspModule* module = nullptr;
    HWND window = nullptr;
    WavData input;
    WavData output;
    std::atomic<bool> stop{false};      // set by the UI thread when the main window is closed
    std::atomic<int> permille{0};       // progress for the main window
    std::string error;                  // written before kAudioDone is posted
    std::string warning;
    std::string report;
};

// On a console the line is redrawn at every whole percent; into a file or a pipe only the
// final state is written, once.
class Progress {
public:
    explicit Progress(AudioJob& job)
        : job_(job), console_(GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR)
    {
    }
    void show(size_t done, size_t total)
    {
        done_ = done, total_ = total;
        const int permille = total ? static_cast<int>(done * 1000 / total) : 1000;
        job_.permille = permille;
        if (permille / 10 == shownPercent_) return;
        shownPercent_ = permille / 10;
        PostMessageA(job_.window, kProgress, 0, 0);
        if (console_) print();
    }
    ~Progress()
    {
        print();
        fputc('\n', stderr);
    }

private:
    void print()
    {
        const double rate = job_.input.sampleRate;
        fprintf(stderr, "%smveq_host: %s %3d%% (%.1f of %.1f s)", console_ ? "\r" : "",
                job_.options.play ? "played" : "processed", shownPercent_, done_ / rate, total_ / rate);
    }

    AudioJob& job_;
    const bool console_;
    int shownPercent_ = -1;
    size_t done_ = 0, total_ = 0;
};

void equalizeInput(AudioJob& job)
{
    const WavData& in = job.input;
    job.output = in;
    const int frameBytes = in.bytesPerFrame();
    const size_t frames = in.frameCount();

    WaveOut device;
    bool audible = false;
    if (job.options.play) {
        std::string why;
        audible = device.open(in, why);
        if (!audible) job.warning = "no audio output (" + why + "); pacing in real time without sound";
        if (!audible) fprintf(stderr, "mveq_host: %s\n", job.warning.c_str());
    }
    RealTimeClock clock;
    Progress progress(job);
    progress.show(0, frames);
    for (size_t first = 0; first < frames; first += job.options.blockFrames) {
        if (job.stop) throw HostError("stopped before the end (main window closed); no output written");
        const int count = static_cast<int>(std::min<size_t>(job.options.blockFrames, frames - first));
        uint8_t* block = job.output.pcm.data() + first * frameBytes;
        const int returned =
            job.module->processSamples(job.module, block, count, in.bitsPerSample, in.channels, in.sampleRate);
        if (returned != count)
            throw HostError("processSamples returned " + std::to_string(returned) + " for a block of " +
                            std::to_string(count) + " frames");
        if (audible) device.write(block, static_cast<size_t>(count) * frameBytes, job.stop);
        else if (job.options.play) clock.waitFor(first + count, in.sampleRate);
        progress.show(first + count, frames);
    }
    if (audible) device.finish(job.stop);
}

void measureResponse(AudioJob& job)
{
    int mode;
    double gains[kMaxBands];
    readStoredLayout(mode, gains);
    DspModule* module = job.module;
    const std::atomic<bool>& stop = job.stop;
    // The plug-in's banks carry on from the file; each tone's settle time clears that history.
    const BlockProcessor process = [module, &stop](int32_t* samples, int frames, int sampleRate) {
        if (stop) throw HostError("stopped during the report (main window closed); no output written");
        module->processSamples(module, samples, frames, 32, 2, sampleRate);
    };
    const auto rows = buildReport(mode, gains, job.input.sampleRate, job.options.blockFrames, process);
    job.report = formatReport(mode, job.input.sampleRate, rows);
}

void audioThread(AudioJob* job) noexcept
{
    try {
        equalizeInput(*job);
        if (job->options.report) measureResponse(*job);
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unexpected failure on the audio thread";
    }
    PostMessageA(job->window, kAudioDone, 0, 0);
}

// ---- The main window (UI thread) --------------------------------------------------------

struct MainWindowState {
    AudioJob* job = nullptr;
    bool audioDone = false;
    bool inConfigure = false;
    bool finished = false;
    std::string inputName;
};
MainWindowState mainState;

// quit only once the audio is over and no configure dialog is on the stack.
void finishIfReady(HWND window)
{
    if (!mainState.audioDone || mainState.inConfigure || mainState.finished) return;
    mainState.finished = true;
    mainState.job->module->quit(mainState.job->module);
    DestroyWindow(window);
}

void onPaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT rc;
    GetClientRect(window, &rc);
    InflateRect(&rc, -8, -8);
    char text[MAX_PATH + 64];
    const int permille = mainState.job ? mainState.job->permille.load() : 0;
    const bool playing = mainState.job && mainState.job->options.play;
    const char* doing = mainState.audioDone ? "done" : playing ? "playing" : "processing";
    snprintf(text, sizeof text, "%s\n%s %d.%d%%", mainState.inputName.c_str(), doing, permille / 10, permille % 10);
    DrawTextA(dc, text, -1, &rc, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
    EndPaint(window, &ps);
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        case kOpenConfigure:
            mainState.inConfigure = true;
            mainState.job->module->configure(mainState.job->module);
            mainState.inConfigure = false;
            finishIfReady(window);
            return 0;
        case kAudioDone:
            mainState.audioDone = true;
            finishIfReady(window);
            return 0;
        case kProgress:
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_PAINT:
            onPaint(window);
            return 0;
        case WM_CLOSE:
            // The audio thread stops at its next block and reports back; quit follows then.
            if (mainState.job) mainState.job->stop = true;
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        }
    } catch (...) {
        // Nothing may unwind through the system's dispatcher.
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createMainWindow(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, kWindowClass, "mveq host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  400, 110, nullptr, nullptr, instance, nullptr);
    if (!window) throw HostError("cannot create the main window: " + systemMessage(GetLastError()));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return window;
}

// Without a window manager both our window and the plug-in's open at the top left; moving
// ours below the windows it owns keeps both in sight.
struct OwnedWindows {
    HWND owner;
    RECT area;  // the union of the visible windows it owns
};

BOOL CALLBACK addOwnedWindow(HWND other, LPARAM data)
{
    auto* owned = reinterpret_cast<OwnedWindows*>(data);
    RECT rc;
    if (GetWindow(other, GW_OWNER) == owned->owner && IsWindowVisible(other) && GetWindowRect(other, &rc))
        UnionRect(&owned->area, &owned->area, &rc);
    return TRUE;
}

void placeBelowOwnedWindows(HWND window)
{
    OwnedWindows owned = {window, {0, 0, 0, 0}};
    EnumThreadWindows(GetCurrentThreadId(), addOwnedWindow, reinterpret_cast<LPARAM>(&owned));
    RECT own, overlap;
    GetWindowRect(window, &own);
    if (IntersectRect(&overlap, &own, &owned.area))
        SetWindowPos(window, nullptr, own.left, owned.area.bottom + 8, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- main -------------------------------------------------------------------------------

int run(int argc, char** argv)
{
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc, argv, options, error)) {
        fprintf(stderr, "mveq_host: %s (--help for usage)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        fputs(kHostUsage, stdout);
        return 0;
    }
    // No system dialog boxes for a plug-in that cannot be found or loaded.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    const std::string dir = programDirectory();
    const std::string pluginPath = options.plugin.empty() ? dir + "dsp_mveq.dll" : options.plugin;
    const std::string outputPath = options.output.empty() ? dir + "mveq_out.wav" : options.output;

    AudioJob job;
    job.options = options;
    if (options.input.empty()) {
        job.input = makeDefaultSignal();
        mainState.inputName = "built-in test signal";
    } else {
        if (!readWav(options.input, job.input, error)) throw HostError(error);
        mainState.inputName = options.input;
    }

    const Plugin plugin = loadPlugin(pluginPath);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND window = nullptr;
    try {
        window = createMainWindow(instance);
    } catch (...) {
        FreeLibrary(plugin.library);
        throw;
    }
    job.module = plugin.module;
    job.window = window;
    mainState.job = &job;

    plugin.module->parentWindow = window;
    plugin.module->moduleInstance = plugin.library;
    plugin.module->init(plugin.module);
    placeBelowOwnedWindows(window);

    std::thread audio;
    try {
        audio = std::thread(audioThread, &job);
    } catch (...) {
        plugin.module->quit(plugin.module);
        DestroyWindow(window);
        FreeLibrary(plugin.library);
        throw;
    }
    if (options.configure) PostMessageA(window, kOpenConfigure, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    audio.join();
    // Safe only now: quit has run (finishIfReady) and the window procedures are gone.
    FreeLibrary(plugin.library);

    if (!job.error.empty()) throw HostError(job.error);
    if (!writeWav(outputPath, job.output, error)) throw HostError(error);
    printf("mveq_host: wrote %s (%u frames, %d Hz, %d-bit, %d channel%s)\n", outputPath.c_str(),
           static_cast<unsigned>(job.output.frameCount()), job.output.sampleRate, job.output.bitsPerSample, job.output.channels,
           job.output.channels == 1 ? "" : "s");
    if (options.report) fputs(job.report.c_str(), stdout);
    fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        fflush(stdout);
        fprintf(stderr, "mveq_host: error: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "mveq_host: error: unexpected failure\n");
    }
    return 1;
}
