// Downloads through WinHTTP, the system's HTTP stack with its certificate checks. Win32; any
// thread; blocks for at most the time limit.
#pragma once

#include <string>

#include "autoeq/results_source.h"

// A connect timeout of 10 s and 60 s for the whole transfer, checked between reads too. The
// environment variable MVEQ_HTTP_TIME_LIMIT (whole seconds) lowers both, never raises them:
// it is for tests of a server that never answers.
int downloadTimeLimitMs();
int connectTimeLimitMs();

// Matches HttpGet: status 200 or a fault; at most limit bytes, checked against the
// Content-Length and while reading. One line per fault: "cannot download URL: why", with the
// system's reason for WinHTTP errors.
bool winHttpGet(const std::string& url, size_t limit, const DownloadProgress& progress,
                std::string& body, std::string& error);
