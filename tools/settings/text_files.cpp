#include "text_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <process.h>

#include "wintext/win_text.h"
#else
#include <unistd.h>
#endif

namespace {

// Names are UTF-8 everywhere; Windows opens them as UTF-16, so any name works, not only
// those of the ANSI code page.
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

// Beside the target, and this process's own, so two runs writing one file never share it.
std::string temporaryName(const std::string& path)
{
    return path + "." + std::to_string(static_cast<long>(getpid())) + ".part";
}

}  // namespace

bool readTextFile(const std::string& path, std::string& text, std::string& error)
{
    FILE* file = openFile(path, "rb");
    if (!file) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string content;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read '" + path + "'";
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

bool writeTextFile(const std::string& path, const std::string& text, std::string& error)
{
    const std::string temporary = temporaryName(path);
    FILE* file = openFile(temporary, "wb");
    if (!file) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeErrno = errno;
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

std::string nativeLineEnds(const std::string& text)
{
#ifdef _WIN32
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
#else
    return text;
#endif
}
