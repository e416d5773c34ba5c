// Finding published results by name: the search behind `mveq_settings search` and the
// tuner's list, and the rules that pick one result for `fit --headphone`. Pure; a built
// ResultsSearch may be shared by threads that only call find().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "results_index.h"

// Built once per index; find() is fast enough for every keystroke (6000 entries well under a
// millisecond).
class ResultsSearch {
public:
    explicit ResultsSearch(const ResultsIndex& index);
    // The entries (indexes into index.entries) whose name holds every word of the query,
    // case-insensitively, with spaces, hyphens and dots not counted ("hd650" finds "HD 650",
    // "k-701" finds "K701"); best first: names that start with the query, then shorter
    // names, then index order. An empty query finds every entry in index order.
    std::vector<int> find(std::string_view query, size_t limit = SIZE_MAX) const;

private:
    std::vector<std::string> folded_;  // each name as find() compares it
};

// The text as the search compares it: ASCII letters in lower case, spaces, tabs, hyphens and
// dots left out; other bytes (UTF-8 included) as they are.
std::string foldForSearch(std::string_view text);

// The entry for `fit --headphone NAME [--by TEXT]`: among the entries named NAME (compared
// without regard to ASCII case), the first whose `by` holds TEXT (likewise); without TEXT the
// first by oratory1990, else the first by crinacle, else the first. -1 when none;
// othersOfName gets how many other entries carry that name.
int chooseResult(const ResultsIndex& index, std::string_view name, std::string_view by,
                 int& othersOfName);
