/*
 * Turns the text of a results index into entries and builds the path of an entry's file.
 * parseResultsIndex walks the lines and gives each one that starts like an entry to parseEntry,
 * which cuts out name, link and source, then decodes the link and tests the folder. The test must
 * come after decoding, or an encoded ".." would pass as a plain name. Nothing is shared between
 * calls.
 */
#include "results_index.h"

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The link's target up to its closing parenthesis; folders hold balanced parentheses
// ("64%20Audio%20N8%20(CIEM,%20m20%20Apex%20module)"). npos when it never closes.
size_t linkEnd(std::string_view line, size_t open)
{
    // open is the index of the link's own parenthesis, which takes depth to 1. In "(a(b)c)" depth
    // goes 1, 2, 1, 0, and the last character's index is returned.
    int depth = 0;
    for (size_t i = open; i < line.size(); ++i) {
        if (line[i] == '(') ++depth;
        if (line[i] == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// "./crinacle/711%20in-ear/X" as the index writes it today; older copies linked the
// repository's tree ("https://github.com/.../results/crinacle/..."): the part after results/.
std::string_view relativeLink(std::string_view link)
{
    if (link.substr(0, 2) == "./") return link.substr(2);
    // The 9 added below is the length of "/results/". A full URL without that part is returned
    // whole and fails later in isPlainRelativePath, because of its colon.
    const size_t results = link.find("/results/");
    if (link.find("://") != std::string_view::npos && results != std::string_view::npos)
        return link.substr(results + 9);
    return link;
}

// One "- [" line; false when it does not parse.
bool parseEntry(std::string_view line, ResultEntry& entry)
{
    // Needs a line that starts with "- [", so the name begins at 3. In "- [A](./s/A) by s" close
    // is 4 and end 11, which makes the target 5 characters from index 6: "./s/A". On false, entry
    // may be partly filled and must be dropped.
    const size_t close = line.find("](", 3);
    if (close == std::string_view::npos) return false;
    const size_t end = linkEnd(line, close + 1);
    if (end == std::string_view::npos) return false;
    const std::string_view rest = line.substr(end + 1);
    if (rest.substr(0, 4) != " by ") return false;
    std::string folder;
    if (!percentDecode(relativeLink(line.substr(close + 2, end - close - 2)), folder)) return false;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    entry.name = std::string(trimmed(line.substr(3, close - 3)));
    entry.by = std::string(trimmed(rest.substr(4)));
    entry.folder = std::move(folder);
    return !entry.name.empty() && !entry.by.empty() && isPlainRelativePath(entry.folder);
}

}  // namespace

bool percentDecode(std::string_view text, std::string& decoded)
{
    decoded.clear();
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // A '%' too near the end counts as a bad digit, so "%2" fails. For "%20", 2 * 16 + 0 gives
        // a space. On failure decoded keeps what was decoded so far.
        const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool isPlainRelativePath(std::string_view path)
{
    if (path.empty()) return false;
    size_t start = 0;
    // The <= lets a trailing slash be seen: for "a/" start reaches 2, the size, and the empty part
    // there is refused. For "a" start goes to 2, past the size of 1, and the loop ends.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\' || c == ':')
                return false;
        start = slash + 1;
    }
    return true;
}

ResultsIndex parseResultsIndex(std::string_view text)
{
    ResultsIndex index;
    size_t start = 0;
    while (start < text.size()) {
        size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos) newline = text.size();
        // Trimming also drops the '\r' of a CRLF file, which would otherwise end up in the
        // source's name.
        const std::string_view line = trimmed(text.substr(start, newline - start));
        start = newline + 1;
        if (line.substr(0, 3) != "- [") continue;
        ResultEntry entry;
        if (parseEntry(line, entry))
            index.entries.push_back(std::move(entry));
        else
            ++index.skippedEntries;
    }
    return index;
}

std::string graphicEqPath(const ResultEntry& entry)
{
    const size_t slash = entry.folder.rfind('/');
    // Without a slash the folder is its own last part: "X" gives "X/X GraphicEQ.txt".
    const std::string last =
        slash == std::string::npos ? entry.folder : entry.folder.substr(slash + 1);
    return entry.folder + "/" + last + " GraphicEQ.txt";
}
