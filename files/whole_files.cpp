/*
 * Reads and writes files as single strings and handles the file-system chores around that, with
 * Windows and POSIX branches behind the same functions. On Windows, paths pass through widen to
 * reach the wide-character calls. Failures come back as false, with a message in the caller's
 * string where the function takes one. Writing goes through a temporary file that then replaces
 * the target, so a failed write leaves the old contents in place. No state is kept between calls.
 */
#include "whole_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#include <process.h>

#include "wintext/win_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

FILE* openFile(const std::string& path, const char* mode)
{
#ifdef _WIN32
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

void removeFile(const std::string& path)
{
#ifdef _WIN32
    _wremove(widen(path).c_str());
#else
    std::remove(path.c_str());
#endif
}

// Replaces target by temporary in one step: rename() on POSIX, MoveFileEx on Windows, whose
// C runtime's rename refuses an existing target.
bool replaceFile(const std::string& temporary, const std::string& target, std::string& reason)
{
#ifdef _WIN32
    if (MoveFileExW(widen(temporary).c_str(), widen(target).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    reason = systemMessage(GetLastError());
#else
    if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    reason = std::strerror(errno);
#endif
    return false;
}

// Any entry already there by that name counts as success, so makeFolders can walk over folders
// that exist.
bool makeFolder(const std::string& path)
{
#ifdef _WIN32
    return CreateDirectoryW(widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
#else
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
#endif
}

}  // namespace

// Binary mode keeps every byte as stored. text is assigned only on success, so after a failure it
// still holds what the caller had.
bool readWholeFile(const std::string& path, std::string& text, std::string& error, size_t limit)
{
    FILE* file = openFile(path, "rb");
    if (!file) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string content;
    char buffer[65536];
    size_t got;
    // The size test stops the loop once content has passed the limit, so memory stays within the
    // limit plus one buffer. A file of exactly limit bytes is accepted.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && content.size() <= limit)
        content.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || content.size() > limit) {
        error = "cannot read '" + path + "': " +
                (failed ? "a read failed"
                        : "larger than " + std::to_string(limit >> 20) + " MB, the limit");
        return false;
    }
    text = std::move(content);
    return true;
}

bool fileExists(const std::string& path)
{
    FILE* file = openFile(path, "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string& error)
{
    // The temporary file sits beside the target, because a rename cannot cross volumes. The
    // process id keeps two processes apart, but not two threads writing the same path.
    const std::string temporary =
        path + "." + std::to_string(static_cast<long>(getpid())) + ".part";
    FILE* file = openFile(temporary, "wb");
    if (!file) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeErrno = errno;
    // fclose flushes the last buffered bytes and can fail too, so its result counts. It stands
    // left of && so that the file is closed even after a short write.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        removeFile(temporary);
        error = "cannot write '" + path + "': " + std::strerror(writeErrno);
        return false;
    }
    std::string reason;
    if (!replaceFile(temporary, path, reason)) {
        removeFile(temporary);
        error = "cannot replace '" + path + "': " + reason;
        return false;
    }
    return true;
}

bool makeFolders(const std::string& path, std::string& error)
{
    // Each prefix ending before a separator, then the whole path; a drive ("C:") or a share's
    // first parts exist already and fail harmlessly.
    for (size_t i = 1; i <= path.size(); ++i) {
        // "a/b/c" yields "a", "a/b" and "a/b/c". Starting at 1 skips the empty prefix of a leading
        // separator, and an empty path succeeds without making anything.
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        if (!makeFolder(path.substr(0, i)) && i == path.size()) {
#ifdef _WIN32
            error = "cannot make the folder '" + path + "': " + systemMessage(GetLastError());
#else
            error = "cannot make the folder '" + path + "': " + std::strerror(errno);
#endif
            return false;
        }
    }
    return true;
}

bool fileAgeSeconds(const std::string& path, double& seconds)
{
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // File times count 100 ns ticks, so 25,000,000 ticks give 2.5 seconds. Converting before
    // subtracting lets a timestamp in the future come out negative instead of wrapping around.
    seconds =
        (static_cast<double>(ticks(now)) - static_cast<double>(ticks(data.ftLastWriteTime))) / 1e7;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    seconds = std::difftime(std::time(nullptr), info.st_mtime);
#endif
    return true;
}

// An unset variable and an empty one both give "". The null test matters because a std::string
// must not be built from a null pointer.
std::string environmentText(const char* name)
{
#ifdef _WIN32
    const wchar_t* value = _wgetenv(widen(name).c_str());
    return value ? narrow(value) : "";
#else
    const char* value = std::getenv(name);
    return value ? value : "";
#endif
}
