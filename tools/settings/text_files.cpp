/*
 * Gives each bare LF a CR on Windows and returns the text unchanged elsewhere.
 */
#include "text_files.h"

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
