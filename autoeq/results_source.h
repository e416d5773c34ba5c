// Where published results come from: a local copy of AutoEq's results folder (a clone or an
// unpacked download), or a base URL whose downloads are kept in a cache so that everything
// used once works offline. Calls block (the tuner makes them on a worker thread); one source
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "results_index.h"

// Bytes so far and the total (0 while unknown), called on the calling thread during a download.
using DownloadProgress = std::function<void(uint64_t, uint64_t)>;

class ResultsSource {
public:
    virtual ~ResultsSource() = default;
    // The index; a cached one is fetched again when older than a day or when refresh is
    // asked. False with one line (what, where, why) when there is none to give.
    virtual bool loadIndex(ResultsIndex& index, bool refresh, std::string& error) = 0;
    // The text of the entry's GraphicEQ.txt.
    virtual bool loadGraphicEq(const ResultEntry& entry, std::string& text, std::string& error) = 0;
    // After a load that succeeded: a line worth showing (an index that could not be refreshed
    // and was taken from the cache), else empty.
    const std::string& notice() const { return notice_; }

protected:
    std::string notice_;
};

// A base URL (http:// or https://, see source_url.h) with the cache under
// %LOCALAPPDATA%\Mirovane Equalizer\results\, or a folder. Null with the reason when the URL
// is refused, when this build cannot download (natively), or when there is no LOCALAPPDATA.
std::unique_ptr<ResultsSource> openResultsSource(const std::string& urlOrFolder,
                                                 DownloadProgress progress, std::string& error);

// The parts openResultsSource puts together, for tests and other builds.
std::unique_ptr<ResultsSource> makeFolderSource(const std::string& folder);
// Fetches url into body, at most limit bytes of text; false with one line (what, where, why).
using HttpGet =
    std::function<bool(const std::string& url, size_t limit, const DownloadProgress& progress,
                       std::string& body, std::string& error)>;
// Downloads below baseUrl, kept in cacheFolder/<hash of baseUrl>/ under names the program
// makes (INDEX.md, and a hash of the entry's folder for each result), each written through a
// temporary name and a rename; a failed download leaves the cached copy as it was.
std::unique_ptr<ResultsSource> makeCachedUrlSource(const std::string& baseUrl,
                                                   const std::string& cacheFolder, HttpGet get,
                                                   DownloadProgress progress);
// "%LOCALAPPDATA%/Mirovane Equalizer/results" (from the environment, so a test can point it
// elsewhere); empty with the reason when LOCALAPPDATA is not set.
std::string resultsCacheFolder(std::string& error);
