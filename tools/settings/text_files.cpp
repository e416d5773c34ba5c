#include "text_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

bool readTextFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    text = content.str();
    return true;
}

bool fileExists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

namespace {

// Replaces target by temporary in one step: rename() on POSIX, MoveFileEx on Windows, whose
// C runtime's rename refuses an existing target.
bool replaceFile(const std::string& temporary, const std::string& target)
{
#ifdef _WIN32
    return MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(temporary.c_str(), target.c_str()) == 0;
#endif
}

}  // namespace

bool writeTextFile(const std::string& path, const std::string& text, std::string& error)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (file) file.close();
        if (!file) {
            std::remove(temporary.c_str());
            error = "cannot write '" + temporary + "'";
            return false;
        }
    }
    if (!replaceFile(temporary, path)) {
        std::remove(temporary.c_str());
        error = "cannot replace '" + path + "' by '" + temporary + "'";
        return false;
    }
    return true;
}
