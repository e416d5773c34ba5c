// Where results are downloaded from, and what a download must look like before anything is
// kept. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char kDefaultResultsUrl[] =
    "https://raw.githubusercontent.com/jaakkopasanen/AutoEq/master/results/";
inline constexpr size_t kIndexSizeLimit = 8u << 20;   // INDEX.md, about 1 MB today
inline constexpr size_t kResultSizeLimit = 1u << 20;  // one GraphicEQ.txt, a few kB

struct SourceUrl {
    bool https = false;
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;
    std::string path;  // from the first '/' (a base URL's ending in '/')
};

bool looksLikeUrl(std::string_view text);
// https:// anywhere; http:// only to this machine (127.0.0.0/8, ::1, localhost), for tests
// against a local server. False with the reason.
bool parseSourceUrl(std::string_view url, SourceUrl& parsed, std::string& error);
// The same for one file's URL: its path as it is.
bool parseDownloadUrl(std::string_view url, SourceUrl& parsed, std::string& error);
bool isLoopbackHost(std::string_view host);
// The base URL (ending in '/') followed by the relative path, each part percent-encoded.
std::string joinUrl(const std::string& base, std::string_view relativePath);
// Text as the results are: no NUL byte and valid UTF-8. False with the reason.
bool isTextBody(std::string_view body, std::string& reason);
