// openResultsSource for builds without WinHTTP: folders only. Portable.
#include "results_source.h"
#include "source_url.h"

// The progress callback is unnamed because nothing is downloaded here. A URL is still parsed
// first, so a malformed one gets the parser's fault and a well-formed one the advice to use a
// folder.
std::unique_ptr<ResultsSource> openResultsSource(const std::string& urlOrFolder, DownloadProgress,
                                                 std::string& error)
{
    if (!looksLikeUrl(urlOrFolder)) return makeFolderSource(urlOrFolder);
    SourceUrl url;
    if (!parseSourceUrl(urlOrFolder, url, error)) return nullptr;
    error = "'" + urlOrFolder +
            "': downloads are made by the Windows programs; here give --source with a folder "
            "holding a copy of the results (a clone of the AutoEq repository's results/)";
    return nullptr;
}
