// Small helpers for reading line-based text files: lines without their CR, a UTF-8 byte-order
// mark skipped, blanks, case, numbers that must be whole tokens, and a message at a line.
// Pure; any thread.
#pragma once

#include <string>
#include <vector>

struct TextLine {
    int number;  // from 1
    std::string text;
};

// The lines of text, LF or CRLF ends, a leading UTF-8 byte-order mark removed.
std::vector<TextLine> splitLines(const std::string& text);

// s without white space (space, tab, CR, LF, VT, FF) at its ends.
std::string trimSpaces(const std::string& s);
// s without spaces and tabs at its ends: the only blanks regedit allows around its tokens,
// where any other character is part of the line.
std::string trimBlanks(const std::string& s);
bool startsWithNoCase(const std::string& s, const char* prefix);
bool equalNoCase(const std::string& a, const std::string& b);
std::string lowerCase(std::string s);

enum class NumberRead { ok, notANumber, notFinite };
// The whole of token as a decimal number (C locale: a point as decimal separator).
NumberRead readNumber(const std::string& token, double& value);

// A message about a text, and where: line numbers count from 1.
struct LineMessage {
    int line = 0;
    std::string message;
};

// Sets error to the message at line and returns false: `return fail(error, line, "...")`.
bool fail(LineMessage& error, int line, const std::string& message);
