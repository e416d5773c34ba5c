/*
 * Reads registry export text into an ordered list of sections and lines, answers queries by
 * replaying that list, and writes it back with untouched lines as they were. Each line keeps its
 * own text, and a value line also keeps its decoded form; parse fills both, values and find use
 * the decoded form, and text joins the written one. The first section has no header and holds
 * whatever precedes the first key, so the list is never empty. Later lines override earlier ones,
 * and setString follows the same rule when it picks the line to rewrite. The free functions at the
 * end build export text from values alone.
 */
#include "regedit_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/text_encoding.h"
#include "text/text_lines.h"

namespace {

const char kHeader[] = "REGEDIT4";
const char kHeaderVersion5[] = "Windows Registry Editor Version 5.00";

bool replacePrefix(std::string& key, const char* prefix, const char* with)
{
    if (key.compare(0, std::strlen(prefix), prefix) != 0) return false;
    key = with + key.substr(std::strlen(prefix));
    return true;
}

// A key as the 32-bit plug-in sees it, lower case: HKLM spelt out, and the 64-bit view's
// WOW6432Node and the per-user VirtualStore copy of the machine's keys taken as the key itself.
std::string canonicalKey(const std::string& key)
{
    std::string k = lowerCase(key);
    // The short root names are spelt out first because the two replacements below match only the
    // long forms. The VirtualStore step comes before the WOW6432Node one, as its result may still
    // contain that node. For example HKLM\Software\WOW6432Node\X becomes
    // hkey_local_machine\software\wow6432node\x and then hkey_local_machine\software\x.
    replacePrefix(k, "hklm\\", "hkey_local_machine\\") ||
        replacePrefix(k, "hkcu\\", "hkey_current_user\\");
    replacePrefix(k, "hkey_current_user\\software\\classes\\virtualstore\\machine\\",
                  "hkey_local_machine\\");
    replacePrefix(k, "hkey_local_machine\\software\\wow6432node\\",
                  "hkey_local_machine\\software\\");
    return k;
}

// A quoted string from p on ("\\" and "\"" escaped); p ends after the closing quote.
bool readQuoted(const std::string& s, size_t& p, std::string& out)
{
    if (p >= s.size() || s[p] != '"') return false;
    for (++p; p < s.size(); ++p) {
        if (s[p] == '"') {
            ++p;
            return true;
        }
        // A backslash is dropped and the character after it is taken literally, so an escaped
        // quote does not end the string. A backslash that is the last character of the input
        // stands for itself.
        if (s[p] == '\\' && p + 1 < s.size()) ++p;
        out += s[p];
    }
    return false;
}

// Whether a line is a value with hex data: the only kind that regedit continues on the next
// line (it wraps long ones so). A backslash that ends a string or a name is part of it.
bool isHexValue(const std::string& line)
{
    const std::string t = trimBlanks(line);
    size_t p = 0;
    std::string name;
    if (t.empty()) return false;
    if (t[0] == '@')
        p = 1;
    else if (!readQuoted(t, p, name))
        return false;
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
    if (p >= t.size() || t[p] != '=') return false;
    for (++p; p < t.size() && (t[p] == ' ' || t[p] == '\t');) ++p;
    // p is at most t.size() here, so compare does not throw; with nothing after the equals sign it
    // just finds no match.
    return t.compare(p, 3, "hex") == 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "xx,xx,..." with spaces, line ends and continuation backslashes anywhere between bytes.
bool readHexBytes(const std::string& s, std::vector<unsigned char>& bytes)
{
    // Each pass takes one byte and the comma after it. "34,\" followed by a line end and "  32,00"
    // gives 34 32 00. Empty input and a trailing comma are accepted; a single digit such as "4,"
    // is not. Bytes are appended, so the caller passes an empty vector.
    size_t p = 0;
    for (;;) {
        while (p < s.size() && std::strchr(" \t\r\n\\", s[p])) ++p;
        if (p == s.size()) return true;
        if (p + 1 >= s.size() || hexDigit(s[p]) < 0 || hexDigit(s[p + 1]) < 0) return false;
        bytes.push_back(static_cast<unsigned char>(hexDigit(s[p]) * 16 + hexDigit(s[p + 1])));
        p += 2;
        while (p < s.size() && std::strchr(" \t\r\n\\", s[p])) ++p;
        if (p == s.size()) return true;
        if (s[p++] != ',') return false;
    }
}

// The data after "name"=; false with a message when it is none of the forms regedit writes.
bool readData(const std::string& s, RegValue& value, bool& removed, std::string& error)
{
    removed = false;
    if (s == "-") {
        removed = true;
        return true;
    }
    if (!s.empty() && s[0] == '"') {
        size_t p = 0;
        std::string text;
        if (!readQuoted(s, p, text) || !trimBlanks(s.substr(p)).empty()) {
            error = "a string value without its closing quote";
            return false;
        }
        value.type = kRegString;
        value.data.assign(text.begin(), text.end());
        // The closing NUL belongs to the data, as in a registry string, so "34" is held as three
        // bytes.
        value.data.push_back(0);
        return true;
    }
    if (s.compare(0, 6, "dword:") == 0) {
        const std::string digits = s.substr(6);
        unsigned long word = 0;
        // Once hex is false it stays false, and the word computed along the way is dropped with
        // the error below.
        bool hex = !digits.empty() && digits.size() <= 8;
        for (char c : digits) {
            hex = hex && hexDigit(c) >= 0;
            word = word * 16 + static_cast<unsigned>(hexDigit(c));
        }
        if (!hex) {
            error = "a dword value needs 1 to 8 hex digits";
            return false;
        }
        value.type = kRegDword;
        // Lowest byte first, as the registry holds a dword: dword:0000000a gives 0a 00 00 00.
        for (int i = 0; i < 4; ++i)
            value.data.push_back(static_cast<unsigned char>(word >> (8 * i)));
        return true;
    }
    if (s.compare(0, 3, "hex") == 0) {
        size_t p = 3;
        value.type = kRegBinary;
        // The number in brackets is the value's type in hex, so hex(7): gives type 7; plain hex:
        // is binary.
        if (p < s.size() && s[p] == '(') {
            value.type = 0;
            for (++p; p < s.size() && hexDigit(s[p]) >= 0; ++p)
                value.type = value.type * 16 + hexDigit(s[p]);
            // Without the closing bracket p jumps to the end, so the colon test below fails and
            // the common error is given.
            if (p >= s.size() || s[p] != ')')
                p = s.size();
            else
                ++p;
        }
        if (p < s.size() && s[p] == ':' && readHexBytes(s.substr(p + 1), value.data)) return true;
        error = "hex data must be bytes like hex:34,32,00";
        return false;
    }
    error = "a value must be \"text\", dword:, hex: or -";
    return false;
}

// The reverse of readQuoted: only backslashes and quotes are escaped, so what is written here
// reads back unchanged.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// "name"=data (or @=data for the default value), already trimmed.
bool readValueLine(const std::string& t, RegValue& value, bool& removed, std::string& error)
{
    // The caller passes a line that is not empty and starts with @ or a quote. For @ the name
    // stays empty, which is how the default value is known everywhere, including in
    // formatRegValue.
    size_t p = 0;
    if (t[0] == '@') {
        ++p;
    } else if (!readQuoted(t, p, value.name)) {
        error = "a value name without its closing quote";
        return false;
    }
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
    if (p >= t.size() || t[p] != '=') {
        error = "a value name must be followed by =";
        return false;
    }
    return readData(trimBlanks(t.substr(p + 1)), value, removed, error);
}

}  // namespace

std::string settingsKeyName() { return std::string("HKEY_LOCAL_MACHINE\\") + kSettingsKeyPath; }

std::string formatRegValue(const RegValue& value)
{
    std::string line = value.name.empty() ? "@=" : quoted(value.name) + "=";
    const std::vector<unsigned char>& d = value.data;
    // A string that holds a line break cannot stand between quotes on one line: hex(1), as
    // regedit writes it.
    if (value.type == kRegString && !d.empty() && d.back() == 0 &&
        std::memchr(d.data(), 0, d.size()) == &d.back() && !std::memchr(d.data(), '\n', d.size()) &&
        !std::memchr(d.data(), '\r', d.size()))
        return line + quoted(std::string(d.begin(), d.end() - 1));
    // Large enough for the longest text put in it: "dword:" with 8 digits, or "hex(ffffffff):", is
    // 14 characters and the NUL.
    char text[16];
    // A dword whose data is not exactly four bytes falls through and is written as hex(4):, which
    // keeps its bytes as they are.
    if (value.type == kRegDword && d.size() == 4) {
        // The top byte is widened before the shift, as shifting it by 24 as an int could reach the
        // sign bit.
        snprintf(text, sizeof text, "dword:%08lx",
                 static_cast<unsigned long>(d[0] | d[1] << 8 | d[2] << 16 |
                                            static_cast<unsigned long>(d[3]) << 24));
        return line + text;
    }
    if (value.type == kRegBinary)
        line += "hex:";
    else {
        snprintf(text, sizeof text, "hex(%x):", value.type);
        line += text;
    }
    for (size_t i = 0; i < d.size(); ++i) {
        snprintf(text, sizeof text, i ? ",%02x" : "%02x", d[i]);
        line += text;
    }
    return line;
}

bool sameRegistryKey(const std::string& a, const std::string& b)
{
    return canonicalKey(a) == canonicalKey(b);
}

// The headerless first section that the other methods count on, holding just the REGEDIT4 line.
RegeditFile::RegeditFile() { sections.push_back({"", "", false, {{kHeader}}}); }

bool RegeditFile::parse(const std::string& bytes, int& errorLine, std::string& error)
{
    const auto fail = [&](int line, const char* message) {
        errorLine = line;
        error = message;
        return false;
    };
    const TextEncoding encoding = detectEncoding(bytes);
    const std::vector<TextLine> input = splitLines(utf8FromBytes(bytes, encoding));

    // Everything is built in this local list and moved into the object only at the end, so a fault
    // halfway leaves the old contents whole.
    std::vector<Section> parsed(1);
    bool headerSeen = false;
    for (size_t next = 0; next < input.size();) {
        // The number of the first physical line is kept, so an error in a continued value points
        // to where that value starts.
        const int first = input[next].number;
        std::string line = input[next++].text;
        if (isHexValue(line)) {
            // Continuation lines are joined with their backslashes and line ends kept:
            // readHexBytes skips both, and text writes the value out again over the same number of
            // lines.
            while (!line.empty() && line.back() == '\\' && next < input.size())
                line += "\r\n" + input[next++].text;
            // Continued past the end of the file: onto an empty line, so that no value
            // written after it later is taken into its data.
            if (!line.empty() && line.back() == '\\') line += "\r\n";
        }
        const std::string t = trimBlanks(line);
        // Blank lines and comments may come before the header. The first other line must be one of
        // the two known headers; a second header line later on is refused as an unknown line.
        if (t.empty() || t[0] == ';' || !headerSeen) {
            if (!t.empty() && t[0] != ';') {
                if (t != kHeader && t != kHeaderVersion5)
                    return fail(first, "not a REGEDIT4 file: the first line must be REGEDIT4");
                headerSeen = true;
            }
            parsed.back().lines.push_back({line});
        } else if (t[0] == '[') {
            if (t.back() != ']') return fail(first, "a key line must end with ]");
            // Drops the brackets. [-HKLM\X] gives "-HKLM\X", which is stored as a removal of
            // HKLM\X, while the header keeps the line as written.
            std::string key = t.substr(1, t.size() - 2);
            const bool removed = !key.empty() && key[0] == '-';
            parsed.push_back({line, removed ? key.substr(1) : key, removed, {}});
        } else if (t[0] == '"' || t[0] == '@') {
            // One section means that only the headerless one exists, so there is no key for the
            // value to belong to.
            if (parsed.size() == 1) return fail(first, "a value before the first [key] line");
            Line entry(line);
            // readValueLine has already set the message, so only the line number is added here.
            if (!readValueLine(t, entry.value, entry.removed, error)) {
                errorLine = first;
                return false;
            }
            entry.isValue = true;
            parsed.back().lines.push_back(entry);
        } else {
            return fail(first, "neither a [key] line, a value nor a ; comment");
        }
    }
    // Reached with a file that is empty or holds only blanks and comments; the header is put first
    // so that text gives a complete file.
    if (!headerSeen) parsed.front().lines.insert(parsed.front().lines.begin(), Line{kHeader});
    sections = std::move(parsed);
    utf16 = encoding != TextEncoding::utf8;
    return true;
}

std::string RegeditFile::text() const
{
    std::string out;
    for (const Section& s : sections) {
        if (!s.header.empty()) out += s.header + "\r\n";
        for (const Line& l : s.lines) out += l.text + "\r\n";
    }
    return utf16 ? utf16leWithMark(out) : out;
}

// Replays the file from top to bottom. A value set again keeps its first place in the list but
// takes the later name spelling and data; one removed and then set again moves to the end.
std::vector<RegValue> RegeditFile::values(const std::string& key) const
{
    std::vector<RegValue> out;
    for (const Section& s : sections) {
        if (s.header.empty() || !sameRegistryKey(s.key, key)) continue;
        // Removing a key discards all that was collected for it so far; sections of the same key
        // further down start afresh.
        if (s.removed) out.clear();
        for (const Line& l : s.lines) {
            if (!l.isValue || s.removed) continue;
            size_t i = 0;
            while (i < out.size() && !equalNoCase(out[i].name, l.value.name)) ++i;
            if (l.removed) {
                if (i < out.size()) out.erase(out.begin() + static_cast<long>(i));
            } else if (i < out.size()) {
                out[i] = l.value;
            } else {
                out.push_back(l.value);
            }
        }
    }
    return out;
}

bool RegeditFile::hasKey(const std::string& key) const
{
    bool present = false;
    for (const Section& s : sections)
        if (!s.header.empty() && sameRegistryKey(s.key, key)) present = !s.removed;
    return present;
}

bool RegeditFile::find(const std::string& key, const std::string& name, RegValue& value) const
{
    // Searches the replayed values, so overridden and removed entries are not found. On false,
    // value is left as it was.
    for (const RegValue& v : values(key))
        if (equalNoCase(v.name, name)) {
            value = v;
            return true;
        }
    return false;
}

void RegeditFile::setString(const std::string& key, const std::string& name,
                            const std::string& text)
{
    RegValue value{name, kRegString, {text.begin(), text.end()}};
    value.data.push_back(0);
    // Both pointers lead into sections, which must not grow until they are no longer needed.
    Line* last = nullptr;
    Section* lastSection = nullptr;
    for (Section& s : sections) {
        if (s.header.empty() || !sameRegistryKey(s.key, key)) continue;
        if (s.removed) {  // "[-key]" drops what came before
            last = nullptr;
            lastSection = nullptr;
            continue;
        }
        lastSection = &s;
        for (Line& l : s.lines)
            if (l.isValue && equalNoCase(l.value.name, name)) last = &l;
    }
    Line entry(formatRegValue(value));
    entry.isValue = true;
    entry.value = value;
    // The last line of that name is rewritten because it is the one that counts in values. With
    // "EQ0"="1" and later "EQ0"="2", only the second changes. A line that removes the name is
    // turned into a value in the same way.
    if (last) {
        *last = entry;
        return;
    }
    // The key is missing, or was removed with nothing after it. The new section goes at the very
    // end, after any such removal, and is set off by a blank line.
    if (!lastSection) {
        std::vector<Line>& tail = sections.back().lines;
        if (tail.empty() || !trimBlanks(tail.back().text).empty()) tail.push_back({""});
        sections.push_back({"[" + key + "]", key, false, {}});
        // Taken after push_back, which may have moved the sections.
        lastSection = &sections.back();
    }
    std::vector<Line>& lines = lastSection->lines;
    // Steps back over trailing blank lines, so the new value joins the others and the gap before
    // the next key remains.
    auto at = lines.end();
    while (at != lines.begin() && trimBlanks((at - 1)->text).empty()) --at;
    lines.insert(at, entry);
}

std::string settingsExportText(std::vector<RegValue> values)
{
    // Mode, then the bands EQ0, EQ1, ... EQ10 by number, then anything else as it came.
    const auto rank = [](const RegValue& v) -> long {
        // The number decides, not the text, so EQ2 comes before EQ10. Names such as "EQx", "EQ5a"
        // or "EQ1000" rank 1000 with the rest, and the stable sort keeps those in their given
        // order.
        const std::string name = lowerCase(v.name);
        if (name == "mode") return -1;
        char* end = nullptr;
        // The digit test keeps out the signs and blanks that strtol would accept. When it fails,
        // band is -2 and end stays null, which is why the return below tests band before it reads
        // *end.
        const long band = name.size() > 2 && name.compare(0, 2, "eq") == 0 &&
                                  std::isdigit(static_cast<unsigned char>(name[2]))
                              ? std::strtol(name.c_str() + 2, &end, 10)
                              : -2;
        return band >= 0 && *end == '\0' && band < 1000 ? band : 1000;
    };
    std::stable_sort(values.begin(), values.end(),
                     [&](const RegValue& a, const RegValue& b) { return rank(a) < rank(b); });
    return regeditFileText(settingsKeyName(), values);
}

std::string regeditKeySection(const std::string& key, const std::vector<RegValue>& values)
{
    std::string text = "[" + key + "]\r\n";
    for (const RegValue& value : values) text += formatRegValue(value) + "\r\n";
    return text;
}

std::string regeditFileText(const std::string& key, const std::vector<RegValue>& values)
{
    return std::string(kHeader) + "\r\n\r\n" + regeditKeySection(key, values);
}

bool RegeditSettings::query(const char* name, char* data, unsigned size)
{
    RegValue value;
    // Data larger than the buffer is refused whole, not cut. The size includes a string's NUL, so
    // "34" needs 3 bytes. The value's type is not checked.
    if (!file.find(settingsKeyName(), name, value) || value.data.size() > size) return false;
    // With empty data the call succeeds and the buffer is left untouched.
    if (!value.data.empty()) std::memcpy(data, value.data.data(), value.data.size());
    return true;
}

void RegeditSettings::writeText(const char* name, const char* text)
{
    // Changes only the file in memory; the caller has to take text() and store it.
    file.setString(settingsKeyName(), name, text);
}
