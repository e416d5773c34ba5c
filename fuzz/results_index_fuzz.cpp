// Any text as AutoEq's results/INDEX.md, and its last line as a search. Every entry it
// yields has a name, a source and a plain folder inside the results folder; entries and
// skipped ones together are the "- [" lines at most; every entry is found by its own name
// and chosen by it; what a search finds holds every word of the query, in the promised order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "autoeq/results_search.h"
#include "autoeq/source_url.h"
#include "fuzz_check.h"

namespace {

// Folds A to Z alone: bytes of UTF-8 sequences pass unchanged, so names that differ in the case of
// a non-ASCII letter still count as different.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An independent count of the lines that checkEntries holds the parser to: those whose first
// characters after spaces and tabs are "- [". The text "  - [a\n- b" counts as 1.
int entryLines(const std::string& text)
{
    int lines = 0;
    for (size_t start = 0; start < text.size();) {
        // The search cannot run into the next line, since a newline is neither space nor tab; on a
        // blank line p stops at the newline and the comparison fails.
        size_t p = text.find_first_not_of(" \t", start);
        if (p != std::string::npos && text.compare(p, 3, "- [") == 0) ++lines;
        const size_t newline = text.find('\n', start);
        if (newline == std::string::npos) break;
        start = newline + 1;
    }
    return lines;
}

// Splits the query at spaces and tabs, then folds each piece the same way checkSearch folds the
// names, so that the two can be compared byte by byte.
std::vector<std::string> words(const std::string& query)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find_first_of(" \t", start);
        if (end == std::string::npos) end = query.size();
        const std::string w = foldForSearch(query.substr(start, end - start));
        // A piece that folds to nothing is dropped: it would be found in every name, and would
        // keep a query without real words from counting as empty.
        if (!w.empty()) found.push_back(w);
        start = end + 1;
    }
    return found;
}

void checkEntries(const std::string& text, const ResultsIndex& index)
{
    // An exact sum, so an entry line that is neither yielded nor counted as skipped fails, as does
    // one counted twice.
    FUZZ_CHECK(static_cast<int>(index.entries.size()) + index.skippedEntries == entryLines(text),
               "%zu entries and %d skipped of %d lines", index.entries.size(), index.skippedEntries,
               entryLines(text));
    for (const ResultEntry& e : index.entries) {
        FUZZ_CHECK(!e.name.empty() && !e.by.empty(), "an empty name or source");
        FUZZ_CHECK(isPlainRelativePath(e.folder), "folder '%s'", e.folder.c_str());
        const std::string file = graphicEqPath(e);
        // The slash belongs to the comparison: for folder "a/b", a file "a/bc/x" fails although it
        // starts with the folder's text.
        FUZZ_CHECK(
            file.compare(0, e.folder.size() + 1, e.folder + "/") == 0 && isPlainRelativePath(file),
            "file '%s'", file.c_str());
    }
}

void checkSearch(const ResultsIndex& index, const ResultsSearch& search, const std::string& query)
{
    const std::vector<int> found = search.find(query);
    const std::vector<std::string> queryWords = words(query);
    // The words joined with nothing between, as "hd" and "600" give "hd600"; a name that starts
    // with this belongs to the leading group.
    std::string whole;
    for (const std::string& w : queryWords) whole += w;
    std::vector<bool> seen(index.entries.size());
    bool previousPrefix = true;
    size_t previousLength = 0;
    for (size_t k = 0; k < found.size(); ++k) {
        const int i = found[k];
        // The range is tested before seen[i] is read; seen then refuses an entry returned twice.
        FUZZ_CHECK(i >= 0 && i < static_cast<int>(index.entries.size()) && !seen[i], "entry %d", i);
        seen[i] = true;
        const std::string name = foldForSearch(index.entries[i].name);
        for (const std::string& w : queryWords)
            FUZZ_CHECK(name.find(w) != std::string::npos, "word '%s' not in '%s'", w.c_str(),
                       name.c_str());
        // Without words there is no prefix or length to rank by, so the k-th result must be entry
        // k.
        if (queryWords.empty()) {
            FUZZ_CHECK(i == static_cast<int>(k), "an empty query out of index order");
            continue;
        }
        const bool prefix = name.compare(0, whole.size(), whole) == 0;
        if (k > 0) {
            FUZZ_CHECK(previousPrefix || !prefix,
                       "a name starting with the query after one that does not");
            // Lengths, in bytes of the folded name, are compared only within a group: the first
            // name without the prefix may be shorter than the last one with it. Equal lengths may
            // come in either order.
            if (prefix == previousPrefix)
                FUZZ_CHECK(name.size() >= previousLength, "a longer name before a shorter one");
        }
        previousPrefix = prefix;
        previousLength = name.size();
    }
    FUZZ_CHECK(search.find(query, 1).size() == std::min<size_t>(found.size(), 1), "the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ResultsIndex index = parseResultsIndex(text);
    checkEntries(text, index);
    const ResultsSearch search(index);
    const size_t lastLine = text.rfind('\n');
    // A text that ends in a newline gives an empty query, which reaches the index-order check.
    checkSearch(index, search, lastLine == std::string::npos ? text : text.substr(lastLine + 1));
    // Eight entries at most, since each costs a search and two choices over the index.
    for (size_t i = 0; i < index.entries.size() && i < 8; ++i) {
        const ResultEntry& e = index.entries[i];
        const std::vector<int> found = search.find(e.name);
        FUZZ_CHECK(std::find(found.begin(), found.end(), static_cast<int>(i)) != found.end(),
                   "'%s' not found by its name", e.name.c_str());
        int others = 0;
        const int chosen = chooseResult(index, e.name, "", others);
        // Several entries may share a name, so the chosen one need not be entry i; its name must
        // match apart from ASCII case.
        FUZZ_CHECK(chosen >= 0 && lowerAscii(index.entries[chosen].name) == lowerAscii(e.name),
                   "chosen %d for '%s'", chosen, e.name.c_str());
        FUZZ_CHECK(chooseResult(index, e.name, e.by, others) >= 0, "not chosen by its source");
    }
    std::string reason;
    // The answer is ignored: the call only has to get through any bytes without crashing.
    isTextBody(text, reason);
    return 0;
}
