// openResultsSource for Windows: folders, and URLs downloaded through WinHTTP. Win32.
#include "http_get_win.h"
#include "results_source.h"
#include "source_url.h"

// Nothing is downloaded yet; that waits for the source's load calls. The URL is parsed here only
// to refuse a bad one early: the source gets the text as given, not the parsed parts.
std::unique_ptr<ResultsSource> openResultsSource(const std::string& urlOrFolder,
                                                 DownloadProgress progress, std::string& error)
{
    if (!looksLikeUrl(urlOrFolder)) return makeFolderSource(urlOrFolder);
    SourceUrl url;
    if (!parseSourceUrl(urlOrFolder, url, error)) return nullptr;
    const std::string cache = resultsCacheFolder(error);
    if (cache.empty()) return nullptr;
    return makeCachedUrlSource(urlOrFolder, cache, winHttpGet, std::move(progress));
}
