/*
 * Finds index entries by name in two separate ways. ResultsSearch folds each name once when built;
 * find() folds the query's words the same way, keeps the names that hold them all and ranks these.
 * chooseResult instead scans the index itself for one full name and ignores only ASCII case, so
 * spaces and hyphens count there. Both return positions in index.entries, which hold only for the
 * index they were made from.
 */
#include "results_search.h"

#include <algorithm>

namespace {

// Leaves bytes above 0x7F alone, whereas std::tolower depends on the locale and is undefined for a
// negative char.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool containsFolded(std::string_view text, std::string_view part)
{
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (equalFolded(text.substr(i, part.size()), part)) return true;
    return false;
}

bool startsWithFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalFolded(text.substr(0, prefix.size()), prefix);
}

// Split first, folded after: "HD-650 s" gives "hd650" and "s". A word such as "-" folds to nothing
// and is dropped.
std::vector<std::string> queryWords(std::string_view query)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = query.size();
        std::string word = foldForSearch(query.substr(start, end - start));
        if (!word.empty()) words.push_back(std::move(word));
        start = end + 1;
    }
    return words;
}

}  // namespace

std::string foldForSearch(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '-' && c != '.') folded += lowerAscii(c);
    return folded;
}

ResultsSearch::ResultsSearch(const ResultsIndex& index)
{
    folded_.reserve(index.entries.size());
    // Keeps index order without gaps, since find() returns positions in folded_ as entry numbers.
    for (const ResultEntry& e : index.entries) folded_.push_back(foldForSearch(e.name));
}

std::vector<int> ResultsSearch::find(std::string_view query, size_t limit) const
{
    const std::vector<std::string> words = queryWords(query);
    std::string whole;
    // The words joined without spaces, as a folded name would hold them. "650 hd" still finds
    // "hd650", because the words are looked up one by one, but its whole, "650hd", does not earn
    // the rank of a name's start.
    for (const std::string& w : words) whole += w;
    struct Match {
        bool startsWithQuery;
        size_t length;
        int entry;
    };
    std::vector<Match> matches;
    for (size_t i = 0; i < folded_.size(); ++i) {
        const std::string& name = folded_[i];
        bool all = true;
        for (const std::string& w : words)
            if (name.find(w) == std::string::npos) {
                all = false;
                break;
            }
        if (all)
            matches.push_back(
                {name.compare(0, whole.size(), whole) == 0, name.size(), static_cast<int>(i)});
    }
    // With no words each name matches, and sorting would put short names first instead of keeping
    // index order. For "hd6", "hd650" comes before "hd650s", and both before "xhd6", which is
    // shorter but does not start with the query.
    if (!words.empty())
        std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            if (a.startsWithQuery != b.startsWithQuery) return a.startsWithQuery;
            return a.length < b.length;
        });
    std::vector<int> found;
    // The limit is applied after sorting, so it cuts the worst matches, not the last in the index.
    for (size_t i = 0; i < matches.size() && i < limit; ++i) found.push_back(matches[i].entry);
    return found;
}

int chooseResult(const ResultsIndex& index, std::string_view name, std::string_view by,
                 int& othersOfName)
{
    int named = 0, chosen = -1, oratory = -1, crinacle = -1, first = -1;
    // Runs through the whole index even after a match, because named must count each entry of that
    // name.
    for (size_t i = 0; i < index.entries.size(); ++i) {
        const ResultEntry& e = index.entries[i];
        if (!equalFolded(e.name, name)) continue;
        ++named;
        const int at = static_cast<int>(i);
        if (!by.empty() && chosen < 0 && containsFolded(e.by, by)) chosen = at;
        if (first < 0) first = at;
        if (oratory < 0 && startsWithFolded(e.by, "oratory1990")) oratory = at;
        if (crinacle < 0 && startsWithFolded(e.by, "crinacle")) crinacle = at;
    }
    othersOfName = named > 0 ? named - 1 : 0;
    // A given by that matches nothing returns -1, with no fallback to another source's result of
    // that name.
    if (!by.empty()) return chosen;
    return oratory >= 0 ? oratory : crinacle >= 0 ? crinacle : first;
}
