/*
 * Cuts a text into numbered lines, then trims, compares and converts pieces of them. Two private
 * helpers carry the shared work: the trims differ only in which bytes count as blank, and the
 * comparisons settle the lengths before any byte is compared. No state is kept between calls, so
 * the functions can be used in any order.
 */
#include "text_lines.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

template <typename IsBlank>
std::string trimmed(const std::string& s, IsBlank isBlank)
{
    size_t begin = 0, end = s.size();
    while (begin < end && isBlank(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && isBlank(static_cast<unsigned char>(s[end - 1]))) --end;
    return s.substr(begin, end - begin);
}

// Looks at n bytes of both without watching for an end, so the callers make sure first that both
// hold that many.
bool sameNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::vector<TextLine> splitLines(const std::string& text)
{
    std::vector<TextLine> lines;
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back({++number, line});
        // Steps over the newline, or past the end when the last line has none: "a\nb" and "a\nb\n"
        // both give two lines, and an empty text gives none.
        pos = end + 1;
    }
    return lines;
}

std::string trimSpaces(const std::string& s)
{
    return trimmed(s, [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string trimBlanks(const std::string& s)
{
    return trimmed(s, [](unsigned char c) { return c == ' ' || c == '\t'; });
}

bool startsWithNoCase(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return s.size() >= n && sameNoCase(s.data(), prefix, n);
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && sameNoCase(a.data(), b.data(), a.size());
}

std::string lowerCase(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

NumberRead readNumber(const std::string& token, double& value)
{
    if (token.empty()) return NumberRead::notANumber;
    // Only decimal notation: strtod would also take hexadecimal and names like "infinity".
    const std::string lower = lowerCase(token);
    // Such tokens skip the character check, so strtod judges them: "inf" becomes notFinite, while
    // "info" leaves its "o" unread and is notANumber.
    const bool named =
        lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos;
    for (char c : token)
        if (!std::strchr("0123456789+-.eE", c) && !named) return NumberRead::notANumber;
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size()) return NumberRead::notANumber;
    return std::isfinite(value) ? NumberRead::ok : NumberRead::notFinite;
}

bool fail(LineMessage& error, int line, const std::string& message)
{
    error = {line, message};
    return false;
}
