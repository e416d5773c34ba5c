// Files by wide name through Win32, for the host: the input, standard input and output,
// and the output under a temporary name that is moved into place once complete. Every
// failure names the file and gives the system's reason. Win32; one user per object.
#pragma once

#include <windows.h>

#include <string>

#include "host/byte_stream.h"

// Over a handle the caller keeps open: a file seeks and knows its size, a pipe does neither.
class HandleSource : public ByteSource {
public:
    explicit HandleSource(HANDLE handle) : handle_(handle) {}
    size_t read(void* buffer, size_t n) override;
    bool size(uint64_t& bytes) override;
    bool seek(uint64_t offset) override;

private:
    HANDLE handle_;
};

class HandleSink : public ByteSink {
public:
    explicit HandleSink(HANDLE handle)
        : handle_(handle), seekable_(GetFileType(handle) == FILE_TYPE_DISK)
    {
    }
    bool write(const void* data, size_t n) override;
    bool seekable() const override { return seekable_; }
    bool seek(uint64_t offset) override;

private:
    HANDLE handle_;
    bool seekable_;
};

// Whether path names the very file the handle is open on: the same volume serial number
// and file index, so another spelling, a short name or a hard link counts too. False when
// path does not exist or the handle is no disk file.
bool isSameFile(HANDLE handle, const std::string& path);

// An input file opened for reading (others may read it meanwhile). Throws HostError.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile() { CloseHandle(handle_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

// The output, written under PATH.<process id>.<n>.part in the same folder (so that two runs
// writing one path never share a temporary file, and the move stays on one volume), and
// moved over PATH by commit. Until then PATH keeps what it held; a failed or abandoned run
// removes its temporary file. Throws HostError.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    HANDLE handle() const { return handle_; }
    void commit();

private:
    std::string path_, temporary_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
