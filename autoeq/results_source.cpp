/*
 * Loads the results index and single GraphicEQ files, either from a local folder or from a base
 * URL with a cache on disk. Both sources pass what they read through the same checks, and an
 * entry's folder is tested before it becomes part of a path. The cached source tries its copy,
 * then the download, and stores a download only after it has passed the checks. Its loaders clear
 * notice_ first and use it for trouble that did not stop the load.
 */
#include "results_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files/whole_files.h"
#include "source_url.h"

namespace {

constexpr double kIndexMaxAgeSeconds = 24 * 60 * 60;

// 64-bit FNV-1a as 16 hex digits: a cache file's name, made from the text it stands for so
// that nothing of the text itself reaches the file system.
std::string hashName(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    // The multiplication wraps modulo 2^64, as the hash requires. These names are how earlier
    // copies are found again, so a changed hash leaves existing caches unread.
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    char name[17];
    snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// The "GraphicEQ: F G; F G; ..." line's text after the colon; npos when there is none.
size_t graphicEqLine(const std::string& text)
{
    for (size_t start = 0; start < text.size();) {
        // The last three bytes of the set are the UTF-8 byte order mark, which would otherwise
        // hide a first line. A newline is not in the set, so the search cannot run on from a blank
        // line into the next. The 10 is the length of "GraphicEQ:".
        const size_t p = text.find_first_not_of(" \t\xef\xbb\xbf", start);
        if (p != std::string::npos && text.compare(p, 10, "GraphicEQ:") == 0) return p + 10;
        const size_t newline = text.find('\n', start);
        if (newline == std::string::npos) break;
        start = newline + 1;
    }
    return std::string::npos;
}

// Each point "FREQUENCY GAIN", a positive and a finite number, so that a file kept in the
// cache is one the fit can read (the fit applies its own, fuller rules).
bool checkPoints(const std::string& text, size_t at, std::string& reason)
{
    // find_first_of gives npos on a last line without a newline, and min turns that into the
    // text's size. The same is done for a last point without a semicolon.
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    int points = 0;
    while (at < end) {
        size_t next = std::min(text.find(';', at), end);
        const std::string point = text.substr(at, next - at);
        at = next + 1;
        // Lets a trailing or doubled semicolon pass; such blanks are not counted as points.
        if (point.find_first_not_of(" \t") == std::string::npos) continue;
        // strtod leaves its end where it began when it finds no number: "1000" has no gain.
        char *hzEnd = nullptr, *dbEnd = nullptr;
        const double hz = std::strtod(point.c_str(), &hzEnd);
        const double db = std::strtod(hzEnd, &dbEnd);
        // "20 -1.5" passes. For "1000" the second strtod finds nothing, so dbEnd equals hzEnd;
        // text without any number ends the same way. The negated test also refuses "nan" and
        // "inf", which strtod accepts, and the last one refuses leftovers, as in "20 -1.5 x".
        if (dbEnd == hzEnd || !(hz > 0 && std::isfinite(hz) && std::isfinite(db)) ||
            std::string(dbEnd).find_first_not_of(" \t") != std::string::npos) {
            reason = "the GraphicEQ point '" + point + "' is not 'FREQUENCY GAIN'";
            return false;
        }
        ++points;
    }
    if (points == 0) reason = "the GraphicEQ line holds no points";
    return points > 0;
}

// What a result file or an index must be before it is used or kept; where names it in the
// reason.
bool checkIndex(const std::string& text, const std::string& where, ResultsIndex& index,
                std::string& error)
{
    std::string reason;
    if (!isTextBody(text, reason)) {
        error = "results index " + where + ": " + reason;
        return false;
    }
    // Replaces the caller's index before the test below, so a text without entries leaves it
    // empty. One entry that parses is enough; skipped ones do not fail the load.
    index = parseResultsIndex(text);
    if (index.entries.empty()) {
        error = "results index " + where +
                ": not an index (no line of the form '- [NAME](PATH) by SOURCE')";
        return false;
    }
    return true;
}

bool checkGraphicEq(const std::string& text, const std::string& where, std::string& error)
{
    std::string reason;
    if (!isTextBody(text, reason)) {
        error = where + ": " + reason;
        return false;
    }
    const size_t line = graphicEqLine(text);
    if (line == std::string::npos) {
        error = where + ": not a GraphicEQ file (no 'GraphicEQ:' line)";
        return false;
    }
    if (!checkPoints(text, line, reason)) {
        error = where + ": " + reason;
        return false;
    }
    return true;
}

// Entries from parseResultsIndex have passed this test already, but a caller can fill a
// ResultEntry itself, so it is made again before the folder is joined to a path.
bool checkEntryFolder(const ResultEntry& entry, std::string& error)
{
    if (isPlainRelativePath(entry.folder)) return true;
    error = "result '" + entry.name + "': its folder '" + entry.folder +
            "' is not a plain path inside the results folder";
    return false;
}

class FolderSource : public ResultsSource {
public:
    explicit FolderSource(std::string folder) : folder_(std::move(folder)) {}

    // The refresh flag is unnamed because the file is read anew on each call.
    bool loadIndex(ResultsIndex& index, bool, std::string& error) override
    {
        const std::string path = folder_ + "/INDEX.md";
        std::string text;
        return readWholeFile(path, text, error, kIndexSizeLimit) &&
               checkIndex(text, "'" + path + "'", index, error);
    }

    bool loadGraphicEq(const ResultEntry& entry, std::string& text, std::string& error) override
    {
        if (!checkEntryFolder(entry, error)) return false;
        const std::string path = folder_ + "/" + graphicEqPath(entry);
        return readWholeFile(path, text, error, kResultSizeLimit) &&
               checkGraphicEq(text, "'" + path + "'", error);
    }

private:
    std::string folder_;
};

class CachedUrlSource : public ResultsSource {
public:
    CachedUrlSource(std::string baseUrl, const std::string& cacheFolder, HttpGet get,
                    DownloadProgress progress)
        : base_(std::move(baseUrl)),
          cache_(cacheFolder + "/" + hashName(base_)),
          get_(std::move(get)),
          progress_(std::move(progress))
    {
        if (base_.empty() || base_.back() != '/') base_ += '/';
    }

    // Tries three things in turn: a copy younger than a day, a download, then the copy whatever
    // its age. With refresh set, only the download counts, so its failure is reported and not
    // covered by old data.
    bool loadIndex(ResultsIndex& index, bool refresh, std::string& error) override
    {
        notice_.clear();
        const std::string cached = cache_ + "/INDEX.md";
        double age = 0;
        const bool haveCopy = fileAgeSeconds(cached, age);
        std::string text;
        // A negative age means a write time in the future, as after the clock was set back; such a
        // copy counts as stale, or it could stay fresh far too long. At exactly 86400 s the copy
        // is stale too.
        if (haveCopy && !refresh && age >= 0 && age < kIndexMaxAgeSeconds &&
            readWholeFile(cached, text, error, kIndexSizeLimit) &&
            checkIndex(text, "'" + cached + "'", index, error))
            return true;
        const std::string url = joinUrl(base_, "INDEX.md");
        // Kept apart from error, which the second attempt at the cached copy may overwrite; the
        // download's reason is still needed for the notice or the final message.
        std::string fault;
        if (download(url, kIndexSizeLimit, text, fault) && checkIndex(text, url, index, fault)) {
            keep(cached, text);
            return true;
        }
        if (haveCopy && !refresh && readWholeFile(cached, text, error, kIndexSizeLimit) &&
            checkIndex(text, "'" + cached + "'", index, error)) {
            notice_ = fault + "; using the copy kept from an earlier download";
            return true;
        }
        error = fault + (haveCopy ? " (the copy kept from an earlier download stays)" : "");
        return false;
    }

    bool loadGraphicEq(const ResultEntry& entry, std::string& text, std::string& error) override
    {
        notice_.clear();
        if (!checkEntryFolder(entry, error)) return false;
        // A result does not change once published: a kept copy serves however old it is.
        const std::string cached = cache_ + "/" + hashName(entry.folder) + ".txt";
        // A missing or damaged copy only leads on to the download, but leaves its reason in error,
        // so error means something only when false is returned. The file name comes from the
        // folder, not the listed name, which several sources can share.
        if (readWholeFile(cached, text, error, kResultSizeLimit) &&
            checkGraphicEq(text, "'" + cached + "'", error))
            return true;
        const std::string url = joinUrl(base_, graphicEqPath(entry));
        if (!download(url, kResultSizeLimit, text, error) || !checkGraphicEq(text, url, error))
            return false;
        // Reached only after the check, so an error page sent with status 200 does not end up in
        // the cache.
        keep(cached, text);
        return true;
    }

private:
    bool download(const std::string& url, size_t limit, std::string& body, std::string& error)
    {
        return get_(url, limit, progress_, body, error);
    }

    // A copy that cannot be kept costs only the offline use: the download is used anyway.
    void keep(const std::string& path, const std::string& text)
    {
        // Local, so that a failed write shows up as a notice while the load still succeeds.
        std::string error;
        if (!makeFolders(cache_, error) || !writeWholeFile(path, text, error))
            notice_ = error + " (the download is used but not kept)";
    }

    // base_ must stay declared before cache_: members are initialized in this order, and cache_
    // hashes base_ after the constructor's argument has been moved from.
    std::string base_, cache_;
    HttpGet get_;
    DownloadProgress progress_;
};

}  // namespace

// Does not look at the folder; a wrong one shows up as a read fault at the first load.
std::unique_ptr<ResultsSource> makeFolderSource(const std::string& folder)
{
    return std::make_unique<FolderSource>(folder);
}

std::unique_ptr<ResultsSource> makeCachedUrlSource(const std::string& baseUrl,
                                                   const std::string& cacheFolder, HttpGet get,
                                                   DownloadProgress progress)
{
    return std::make_unique<CachedUrlSource>(baseUrl, cacheFolder, std::move(get),
                                             std::move(progress));
}

// Only names the folder, which keep() creates with the first stored file. An empty return means
// failure, with the reason in error.
std::string resultsCacheFolder(std::string& error)
{
    const std::string appData = environmentText("LOCALAPPDATA");
    if (appData.empty()) {
        error = "LOCALAPPDATA is not set: no place to keep downloaded results";
        return "";
    }
    return appData + "/Mirovane Equalizer/results";
}
