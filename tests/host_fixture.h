// For the Wine tests of mveq_host.exe (and the build's other programs): the program run as a user
// runs it (a command line of UTF-8 arguments passed on as UTF-16, standard input from a file or
// through a pipe, standard output and error collected), files by UTF-8 name, stored settings, and
// what the engine itself makes of some audio. Win32; the test's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hostfixture {

// The folder of the test program and the host, with a trailing backslash.
const std::string& buildDirectory();

bool fileExists(const std::string& path);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void removeFile(const std::string& path);
void createFolder(const std::string& path);
void removeFolder(const std::string& path);
// Temporary files a run left beside path (path.*.part and path.part).
std::vector<std::string> leftoverParts(const std::string& path);

struct RunResult {
    DWORD exitCode = 0;
    std::string out, err;          // standard output as bytes, standard error as text
    uint64_t outBytes = 0;         // the whole length of standard output; `out` keeps up to 64 MB
    std::vector<uint8_t> outTail;  // its last 4 KB
};

struct RunIo {
    std::string file;                            // standard input from this file, or
    const std::vector<uint8_t>* pipe = nullptr;  // these bytes written into a pipe
    bool discardOutput = false;                  // standard output to NUL, not collected
    std::string program = "mveq_host.exe";       // which program of the build folder
};

class HostRun {
public:
    explicit HostRun(const std::vector<std::string>& args, const RunIo& input = {});
    ~HostRun();
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    bool running() const;
    // Ends it where it stands, as Task Manager does.
    void kill() const { TerminateProcess(process_.hProcess, 1); }
    std::string errorsSoFar() const;
    RunResult wait(DWORD timeoutMs = 120000);

private:
    struct Pipes;
    Pipes* pipes_;
    PROCESS_INFORMATION process_ = {};
};

// A console of the test's own for the programs it starts to share, as a command prompt gives
// them (CTest gives none): Ctrl+C sent to it reaches them all, while the test ignores it for
// as long as this lives.
class SharedConsole {
public:
    SharedConsole();
    ~SharedConsole();
    SharedConsole(const SharedConsole&) = delete;
    SharedConsole& operator=(const SharedConsole&) = delete;
    bool allocated() const { return allocated_; }

private:
    bool allocated_;
};

// Stores a layout and gains the way the plug-in's window would.
void storeSettings(int mode, const double* gains);
// The audio (whole frames of PCM as stored) equalized by the engine in one piece with the
// layout and gains given: what the host must write.
std::vector<uint8_t> equalizedByEngine(std::vector<uint8_t> pcm, int bits, int channels, int rate,
                                       int mode, const double* gains);

inline RunResult runHost(const std::vector<std::string>& args, const RunIo& input = {})
{
    return HostRun(args, input).wait();
}

}  // namespace hostfixture
