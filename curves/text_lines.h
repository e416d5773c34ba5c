// Small helpers for reading line-based text files: lines without their CR, a UTF-8 byte-order
// mark skipped, and numbers that must be whole tokens. Pure.
#pragma once

#include <string>
#include <vector>

struct TextLine {
    int number;  // from 1
    std::string text;
};

// The lines of text, LF or CRLF ends, a leading UTF-8 byte-order mark removed.
std::vector<TextLine> splitLines(const std::string& text);

std::string trimSpaces(const std::string& s);
bool startsWithNoCase(const std::string& s, const char* prefix);
std::string lowerCase(std::string s);

enum class NumberRead { ok, notANumber, notFinite };
// The whole of token as a decimal number (C locale: a point as decimal separator).
NumberRead readNumber(const std::string& token, double& value);
