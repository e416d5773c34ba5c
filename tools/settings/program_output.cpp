/*
 * Builds each result or message as one string and hands it to write, which picks the stream and,
 * on Windows, converts line ends unless the target is a console.
 */
#include "program_output.h"

#include <cstdarg>
#include <cstdio>

#include "text_files.h"

#ifdef _WIN32
#include "wintext/console.h"
#endif

namespace {

void write(bool toStderr, const std::string& text)
{
#ifdef _WIN32
    const DWORD handle = toStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    writeText(handle, isConsole(handle) ? text : nativeLineEnds(text));
#else
    fputs(text.c_str(), toStderr ? stderr : stdout);
    fflush(toStderr ? stderr : stdout);  // in order with the other stream
#endif
}

}  // namespace

void print(const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    std::string text(256, '\0');
    const int size = vsnprintf(&text[0], text.size(), format, args);
    // vsnprintf returns the length it needed, so a text of 256 bytes or more is formatted again at
    // full size. The first call used up args, hence the copy.
    if (size >= static_cast<int>(text.size())) {
        text.resize(static_cast<size_t>(size) + 1);
        vsnprintf(&text[0], text.size(), format, again);
    }
    va_end(again);
    va_end(args);
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    write(false, text);
}

void printMessage(const char* kind, const std::string& line)
{
    write(true, std::string("mveq_settings: ") + kind + ": " + line + "\n");
}
