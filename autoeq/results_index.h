// The AutoEq project's list of published results (results/INDEX.md): one line per result,
// "- [NAME](./SOURCE/RIG FORM/FOLDER) by SOURCE" or "... by SOURCE on RIG", the path
// URL-encoded. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ResultEntry {
    std::string name;    // as listed: "Sennheiser HD 650"
    std::string by;      // "oratory1990", "crinacle on 711"
    std::string folder;  // decoded, relative to results/: "oratory1990/over-ear/Sennheiser HD 650"
};

struct ResultsIndex {
    std::vector<ResultEntry> entries;  // index order
    int skippedEntries = 0;            // lines that looked like entries but did not parse
};

// Lines that are not "- [" entries (the heading, the note, blank lines) are passed over; an
// entry whose link does not close, whose path does not decode, or whose folder would step out
// of the results folder ("..", an absolute path, a backslash) is counted in skippedEntries.
ResultsIndex parseResultsIndex(std::string_view text);

// "FOLDER/LAST GraphicEQ.txt", LAST the folder's last part (the file is named after the
// folder, which can differ from the listed name).
std::string graphicEqPath(const ResultEntry& entry);

// "%20" and the like decoded; false for a '%' not followed by two hex digits.
bool percentDecode(std::string_view text, std::string& decoded);
// A relative path of plain parts: no "." or ".." part, no empty part, no backslash, colon or
// control character. Only such a folder is ever joined to a local folder or a base URL.
bool isPlainRelativePath(std::string_view path);
