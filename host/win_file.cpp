/*
 * Carries bytes between Win32 handles and the host's stream interfaces, and turns Win32 failures
 * into readable text. The source and the sink work on handles they do not close; they report
 * failure by return value and leave the system's reason in failure_. The input and output files
 * own their handles and throw HostError instead. An output goes through three stages: its
 * constructor creates a temporary file, the caller writes through the handle, and commit closes
 * the file and moves it over the real path. Destruction without commit removes the temporary file.
 */
#include "win_file.h"

#include <algorithm>

#include "host/host_error.h"
#include "wintext/win_text.h"

namespace {

bool seekHandle(HANDLE handle, uint64_t offset)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

// Fails early, before hours of audio, for what the final move would refuse anyway.
void checkReplaceable(const std::string& path)
{
    // A path that does not exist yet is the usual case for an output, so failing to get attributes
    // is no error here.
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw HostError("cannot write " + quoted(path) + ": it is a folder");
    if (attributes & FILE_ATTRIBUTE_READONLY)
        throw HostError("cannot replace " + quoted(path) + ": it is read-only");
}

}  // namespace

size_t HandleSource::read(void* buffer, size_t n)
{
    DWORD got = 0;
    // ReadFile counts in a DWORD, so a request is cut to 1 GiB; a plain cast would turn 4 GiB into
    // 0 and look like the end of the data. Callers must accept fewer bytes than they asked for.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (ReadFile(handle_, buffer, want, &got, nullptr)) return got;
    const DWORD code = GetLastError();
    // A pipe whose writer has closed reports a broken pipe, which is its normal end. Both an end
    // and a failure return 0; only a failure sets failure_.
    if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) failure_ = systemMessage(code);
    return 0;
}

bool HandleSource::size(uint64_t& bytes)
{
    LARGE_INTEGER size;
    if (GetFileType(handle_) != FILE_TYPE_DISK || !GetFileSizeEx(handle_, &size)) return false;
    bytes = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool HandleSource::seek(uint64_t offset)
{
    if (seekHandle(handle_, offset)) return true;
    failure_ = systemMessage(GetLastError());
    return false;
}

bool HandleSink::write(const void* data, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Goes on until all n bytes are out, since one call takes at most 1 GiB and may write less
    // than asked. A call that writes nothing counts as a failure, or the loop would never end.
    while (n > 0) {
        DWORD wrote = 0;
        if (!WriteFile(handle_, bytes, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &wrote,
                       nullptr) ||
            !wrote) {
            failure_ = systemMessage(GetLastError());
            return false;
        }
        bytes += wrote, n -= wrote;
    }
    return true;
}

bool HandleSink::seek(uint64_t offset)
{
    if (seekable_ && seekHandle(handle_, offset)) return true;
    // On a pipe no system call was made, so GetLastError would hold some older code; a fixed one
    // is reported instead.
    failure_ = systemMessage(seekable_ ? GetLastError() : ERROR_INVALID_FUNCTION);
    return false;
}

bool isSameFile(HANDLE handle, const std::string& path)
{
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    // No access asked for: a file open for writing elsewhere, or a folder, opens too.
    const HANDLE other =
        CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    const bool same = GetFileInformationByHandle(handle, &a) &&
                      GetFileInformationByHandle(other, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

InputFile::InputFile(const std::string& path)
{
    handle_ = CreateFileW(widen(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
        throw HostError("cannot open " + quoted(path) + ": " + systemMessage(GetLastError()));
    // Pipes and devices are accepted as they are; the folder check is for disk files only.
    if (GetFileType(handle_) != FILE_TYPE_DISK) return;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle_, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        CloseHandle(handle_);
        throw HostError("cannot open " + quoted(path) + ": it is a folder");
    }
}

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    checkReplaceable(path);
    const std::string stem = path + "." + std::to_string(GetCurrentProcessId()) + ".";
    // CREATE_NEW refuses a name already in use, so a leftover file is never overwritten: if n = 1
    // exists, n = 2 is tried, up to 1000. Any other error ends the search at once.
    for (int n = 1; handle_ == INVALID_HANDLE_VALUE; ++n) {
        temporary_ = stem + std::to_string(n) + ".part";
        handle_ = CreateFileW(widen(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD code = GetLastError();
        if (handle_ == INVALID_HANDLE_VALUE && (code != ERROR_FILE_EXISTS || n >= 1000))
            throw HostError("cannot create " + quoted(temporary_) + ": " + systemMessage(code));
    }
}

OutputFile::~OutputFile()
{
    // The handle is invalid once commit has run, and then there is nothing left to close or
    // delete.
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle_);
    DeleteFileW(widen(temporary_).c_str());
}

void OutputFile::commit()
{
    // The file was opened without sharing, so it must be closed before it can be moved. The error
    // code is taken at once, before later calls can change it.
    const bool closed = CloseHandle(handle_) != 0;
    const DWORD closeCode = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    std::string why;
    if (!closed)
        why = "cannot write " + quoted(temporary_) + ": " + systemMessage(closeCode);
    else if (!MoveFileExW(widen(temporary_).c_str(), widen(path_).c_str(),
                          MOVEFILE_REPLACE_EXISTING))
        why = "cannot rename " + quoted(temporary_) + " to " + quoted(path_) + ": " +
              systemMessage(GetLastError());
    if (why.empty()) return;
    DeleteFileW(widen(temporary_).c_str());
    throw HostError(why);
}
