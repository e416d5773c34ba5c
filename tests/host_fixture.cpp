/*
 * Starts a program of the build folder as a child process, feeds its input and collects what it
 * prints, beside helpers for files, settings and reference audio. HostRun's constructor creates
 * the pipes, launches the child, then starts a thread for each stream it captures or feeds. wait()
 * joins those threads and moves the results out; the destructor ends a run that nobody waited for.
 * equalizedByEngine works on settings the engine shares, so two calls must not overlap.
 */
#include "host_fixture.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/band_layouts.h"
#include "engine/equalizer_settings.h"
#include "engine/sample_blocks.h"
#include "harness/settings_key.h"

namespace hostfixture {
namespace {

// One UTF-16 unit per UTF-8 byte is room enough: "♫" takes 3 bytes and 1 unit, a 4-byte character
// 2 units. The returned length then trims the string.
std::wstring widen(const std::string& s)
{
    std::wstring w(s.size(), L'\0');
    w.resize(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0],
                                 static_cast<int>(w.size())));
    return w;
}

std::string narrow(const std::wstring& w)
{
    std::string s(w.size() * 4, '\0');
    s.resize(WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0],
                                 static_cast<int>(s.size()), nullptr, nullptr));
    return s;
}

// Everything from a pipe while the child runs and what is left in it after: the first
// bytes up to a cap, the count, the tail. Not until the pipe closes, since a service that
// the child started (Wine starts some on demand) inherits its handles and may keep them.
struct Collector {
    HANDLE read = nullptr;
    HANDLE process = nullptr;
    std::string head;
    // total and tail are read once finish has joined the thread, so they need no lock on the
    // reader's side.
    uint64_t total = 0;
    std::vector<uint8_t> tail;
    std::thread thread;
    mutable std::mutex lock;  // head, as errorsSoFar reads it while the child runs

    void start(size_t cap)
    {
        thread = std::thread([this, cap] {
            std::vector<char> buffer(1 << 20);
            // After the exit is seen the pipe is looked at once more, since the child may have
            // written between the peek and its end. An empty pipe then ends the loop.
            for (bool exited = false;;) {
                DWORD available = 0, got = 0;
                if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr))
                    break;  // closed
                if (available == 0) {
                    if (exited) break;
                    // The 2 ms wait also paces the polling. A failed wait counts as an exit, so a
                    // child that did not start cannot keep the thread alive.
                    exited = WaitForSingleObject(process, 2) != WAIT_TIMEOUT;
                    continue;
                }
                if (!ReadFile(read, buffer.data(), std::min<DWORD>(available, buffer.size()), &got,
                              nullptr))
                    break;
                keep(buffer.data(), got, cap);
            }
        });
    }
    void keep(const char* data, DWORD got, size_t cap)
    {
        std::lock_guard<std::mutex> hold(lock);
        // The inner min keeps the unsigned subtraction from wrapping. With a cap of 100 and 90
        // bytes held, a read of 30 adds 10.
        head.append(data, std::min<size_t>(got, cap - std::min(cap, head.size())));
        tail.insert(tail.end(), data + (got - std::min<DWORD>(got, 4096)), data + got);
        if (tail.size() > 4096) tail.erase(tail.begin(), tail.end() - 4096);
        total += got;
    }
    // Called by both wait and the destructor; the second call finds the thread joined and the
    // handle null.
    void finish()
    {
        if (thread.joinable()) thread.join();
        if (read) CloseHandle(read);
        read = nullptr;
    }
};

}  // namespace

struct HostRun::Pipes {
    Collector out, err;
    HANDLE input = INVALID_HANDLE_VALUE;  // the child's end or file
    HANDLE feed = nullptr;                // our end of its input pipe
    std::thread feeder;
};

const std::string& buildDirectory()
{
    static const std::string dir = [] {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring d = path;
        return narrow(d.substr(0, d.find_last_of(L"\\/") + 1));
    }();
    return dir;
}

bool fileExists(const std::string& path)
{
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::vector<uint8_t> bytes;
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    bytes.resize(got);
    CloseHandle(file);
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file =
        CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote;
    if (!bytes.empty())
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(file);
}

void removeFile(const std::string& path)
{
    SetFileAttributesW(widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(widen(path).c_str());
}

void createFolder(const std::string& path) { CreateDirectoryW(widen(path).c_str(), nullptr); }
void removeFolder(const std::string& path) { RemoveDirectoryW(widen(path).c_str()); }

std::vector<std::string> leftoverParts(const std::string& path)
{
    std::vector<std::string> found;
    const std::string dir = path.substr(0, path.find_last_of("\\/") + 1);
    // For out.wav the first pattern finds out.wav.7.part, the second out.wav.part.
    for (const char* pattern : {".*.part", ".part"}) {
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW(widen(path + pattern).c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) continue;
        do found.push_back(dir + narrow(data.cFileName));
        while (FindNextFileW(search, &data));
        FindClose(search);
    }
    return found;
}

HostRun::HostRun(const std::vector<std::string>& args, const RunIo& input) : pipes_(new Pipes)
{
    std::wstring command = L"\"" + widen(buildDirectory() + input.program) + L"\"";
    // Quotes keep names with spaces whole. Nothing inside is escaped, so an argument must not
    // contain a quote or end in a backslash.
    for (const auto& a : args) command += L" \"" + widen(a) + L"\"";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outWrite = nullptr, errWrite = nullptr;
    // Pipes, drained by threads of their own: a full pipe would stall the child.
    if (input.discardOutput)
        outWrite = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    else
        CreatePipe(&pipes_->out.read, &outWrite, &inherit, 1 << 16);
    CreatePipe(&pipes_->err.read, &errWrite, &inherit, 1 << 16);
    SetHandleInformation(pipes_->out.read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(pipes_->err.read, HANDLE_FLAG_INHERIT, 0);
    if (input.pipe) {
        CreatePipe(&pipes_->input, &pipes_->feed, &inherit, 1 << 16);
        // A child that inherited the feed end would hold its own input open and wait for an end
        // that never comes.
        SetHandleInformation(pipes_->feed, HANDLE_FLAG_INHERIT, 0);
    } else if (!input.file.empty()) {
        pipes_->input = CreateFileW(widen(input.file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput =
        pipes_->input != INVALID_HANDLE_VALUE ? pipes_->input : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    // CreateProcessW may change the command line in place, so it gets a writable copy with its own
    // terminator.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &process_))
        process_ = {};
    // Only the child holds the write ends now, so the pipes close when it ends.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (pipes_->input != INVALID_HANDLE_VALUE) CloseHandle(pipes_->input);
    // Set before the collectors start, as their threads wait on this handle.
    pipes_->out.process = pipes_->err.process = process_.hProcess;
    if (pipes_->out.read) pipes_->out.start(size_t{64} << 20);
    pipes_->err.start(size_t{1} << 20);
    if (input.pipe) {
        // The thread keeps a pointer to the caller's bytes, so they must outlive the run.
        const std::vector<uint8_t>* bytes = input.pipe;
        HANDLE feed = pipes_->feed;
        pipes_->feeder = std::thread([bytes, feed] {
            DWORD wrote;
            for (size_t at = 0; at < bytes->size(); at += wrote)
                if (!WriteFile(feed, bytes->data() + at,
                               static_cast<DWORD>(std::min<size_t>(bytes->size() - at, 1 << 16)),
                               &wrote, nullptr))
                    break;
            CloseHandle(feed);
        });
    }
}

// After wait the handle is null and just the cleanup is left. Otherwise the child is terminated
// first, so wait returns without using up its timeout.
HostRun::~HostRun()
{
    if (process_.hProcess) {
        TerminateProcess(process_.hProcess, 1);
        wait();
    }
    if (pipes_->feeder.joinable()) pipes_->feeder.join();
    pipes_->out.finish();
    pipes_->err.finish();
    delete pipes_;
}

bool HostRun::running() const
{
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

// wait moves this text into its result, so it reads as empty afterwards.
std::string HostRun::errorsSoFar() const
{
    std::lock_guard<std::mutex> hold(pipes_->err.lock);
    return pipes_->err.head;
}

// Exit code 0xDEAD stands for both a timeout and a child that did not start.
RunResult HostRun::wait(DWORD timeoutMs)
{
    RunResult result;
    result.exitCode = 0xDEAD;
    if (process_.hProcess) {
        if (WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 0xDEAD);
        // TerminateProcess returns before the process is gone, and until then the exit code would
        // read STILL_ACTIVE.
        WaitForSingleObject(process_.hProcess, INFINITE);
        GetExitCodeProcess(process_.hProcess, &result.exitCode);
    }
    // A child that stopped reading leaves the feeder in a write that nobody will take.
    if (pipes_->feeder.joinable()) {
        // The cancelled WriteFile returns false, so the feeder leaves its loop and the join can
        // complete.
        CancelSynchronousIo(static_cast<HANDLE>(pthread_gethandle(pipes_->feeder.native_handle())));
        pipes_->feeder.join();
    }
    pipes_->out.finish();
    pipes_->err.finish();
    // Closed after finish, because the collectors still wait on the process handle.
    if (process_.hProcess) {
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
        process_ = {};
    }
    result.out = std::move(pipes_->out.head);
    result.outBytes = pipes_->out.total;
    result.outTail = std::move(pipes_->out.tail);
    result.err = std::move(pipes_->err.head);
    return result;
}

namespace {
BOOL WINAPI ignoreConsoleEvent(DWORD) { return TRUE; }
}  // namespace

SharedConsole::SharedConsole()
{
    // A process has one console at most, so AllocConsole fails while an inherited one is attached.
    FreeConsole();
    allocated_ = AllocConsole();
    SetConsoleCtrlHandler(ignoreConsoleEvent, TRUE);
}

SharedConsole::~SharedConsole() { SetConsoleCtrlHandler(ignoreConsoleEvent, FALSE); }

void storeSettings(int mode, const double* gains)
{
    registry::writeString("Mode", std::to_string(mode));
    // Gains go in as whole hundredths: 7.25 becomes "725". Rounding matters, as 4.35 * 100 falls
    // just below 435 and a plain cast would give 434.
    for (int band = 0; band < bandCountTable[mode]; ++band)
        registry::writeString(("EQ" + std::to_string(band)).c_str(),
                              std::to_string(static_cast<int>(std::lround(gains[band] * 100))));
}

std::vector<uint8_t> equalizedByEngine(std::vector<uint8_t> pcm, int bits, int channels, int rate,
                                       int mode, const double* gains)
{
    setCurrentMode(mode);
    // Bands beyond the layout's count are set to 0, so gains left by an earlier call do not stay.
    for (int band = 0; band < kMaxBands; ++band)
        bandGainDb[band].store(band < bandCountTable[mode] ? gains[band] : 0.0);
    publishSettings();
    int32_t pluginData = 0;
    // 16-bit stereo takes 2 * 16 / 8 = 4 bytes a frame, so 24000 bytes are 6000 frames.
    const int frames = static_cast<int>(pcm.size() / (channels * bits / 8));
    processSampleBlock(pluginData, pcm.data(), frames, bits, channels, rate);
    return pcm;
}

}  // namespace hostfixture
