/*
 * Converts text between UTF-8 and UTF-16, with code points as the step in between. Reading takes
 * two calls: detectEncoding picks the encoding from the first bytes, and utf8FromBytes decodes by
 * it. Writing goes through utf16leWithMark. Malformed input never fails; what can't be decoded
 * becomes U+FFFD.
 */
#include "text_encoding.h"

#include <algorithm>
#include <cstdint>

namespace {

// Expects c to be at most 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of UTF-8 text from p on; a malformed sequence is U+FFFD.
uint32_t nextCodePoint(const std::string& s, size_t& p)
{
    const unsigned char lead = static_cast<unsigned char>(s[p++]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes.
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The byte that breaks the sequence is not consumed, so the next call starts with it.
        if (p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (static_cast<unsigned char>(s[p++]) & 0x3F);
    }
    return c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c;
}

void appendUnit(std::string& out, uint32_t unit)
{
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

TextEncoding detectEncoding(const std::string& bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return TextEncoding::utf16le;
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return TextEncoding::utf16be;
    // Rounded down to whole two-byte units.
    const size_t probe = std::min<size_t>(bytes.size(), 64) & ~size_t{1};
    if (probe == 0) return TextEncoding::utf8;
    // Without a mark, only units from U+0001 to U+00FF throughout the probe count as UTF-16.
    for (size_t i = 0; i < probe; i += 2)
        if (bytes[i] == 0 || bytes[i + 1] != 0) return TextEncoding::utf8;
    return TextEncoding::utf16le;
}

std::string utf8FromBytes(const std::string& bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::utf8) return bytes;
    const bool little = encoding == TextEncoding::utf16le;
    const auto unitAt = [&](size_t i) {
        const unsigned char a = static_cast<unsigned char>(bytes[i]);
        const unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<uint32_t>(little ? a | b << 8 : b | a << 8);
    };
    size_t p = 0;
    if (bytes.size() >= 2 && unitAt(0) == 0xFEFF) p = 2;
    std::string out;
    out.reserve(bytes.size() / 2);
    // An odd last byte is dropped.
    for (; p + 1 < bytes.size(); p += 2) {
        uint32_t c = unitAt(p);
        if (c >= 0xD800 && c < 0xDC00 && p + 3 < bytes.size() && unitAt(p + 2) >= 0xDC00 &&
            unitAt(p + 2) < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(p + 2) - 0xDC00);
            p += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string utf16leWithMark(const std::string& utf8)
{
    std::string out = "\xFF\xFE";
    for (size_t p = 0; p < utf8.size();) {
        const uint32_t c = nextCodePoint(utf8, p);
        if (c < 0x10000) {
            appendUnit(out, c);
        } else {
            // The reverse split: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
            appendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}
