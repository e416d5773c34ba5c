// The bytes of a text file as UTF-8, whatever Windows tools saved them as: UTF-16 (regedit's
// own export, Notepad's "Unicode") becomes UTF-8; anything else is passed through. Pure.
#pragma once

#include <string>

enum class TextEncoding { utf8, utf16le, utf16be };

// UTF-16 is told by its byte-order mark, or, for little-endian text without one, by a
// zero in every second byte of the first characters (ASCII text saved as UTF-16). The mark
// is dropped; a UTF-8 mark is kept for the line readers to skip.
TextEncoding detectEncoding(const std::string& bytes);
std::string utf8FromBytes(const std::string& bytes, TextEncoding encoding);
inline std::string utf8FromBytes(const std::string& bytes)
{
    return utf8FromBytes(bytes, detectEncoding(bytes));
}

// UTF-8 text as UTF-16 LE with its byte-order mark, as regedit writes its files.
std::string utf16leWithMark(const std::string& utf8);
