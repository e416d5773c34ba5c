// ASCII text as Windows tools save "Unicode" text (regedit's exports, Notepad): UTF-16 in
// either byte order, with or without its byte-order mark, built byte by byte for the readers'
// tests.
#pragma once

#include <string>

inline std::string asciiAsUtf16(const std::string& text, bool littleEndian, bool mark)
{
    std::string out = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (char c : text) {
        out += littleEndian ? c : '\0';
        out += littleEndian ? '\0' : c;
    }
    return out;
}
