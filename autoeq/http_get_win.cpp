/*
 * Fetches one URL over WinHTTP into a string, within a size limit and a time budget. winHttpGet
 * parses the URL and hands it to a Transfer that lives for that call; its run() goes through open,
 * request, status and read in that order, since each needs what the one before left in the request
 * handle. The steps also share the start time and the announced length. A step that fails writes a
 * bare reason and returns false, which ends the chain, and winHttpGet puts the URL in front of
 * that reason.
 */
#include "http_get_win.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>

#include "files/whole_files.h"
#include "wintext/win_text.h"
#include "source_url.h"

#ifndef MVEQ_USER_AGENT
// A build may define its own, as a narrow string literal: open() passes it through widen().
#define MVEQ_USER_AGENT "Mirovane Equalizer"
#endif

namespace {

// WinHTTP's codes (12001-12192) are in winhttp.dll's message table, not the system's; a
// few common ones are named here for a system whose table lacks them.
std::string winHttpMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
    // With ALLOCATE_BUFFER the call allocates the text and stores its address in text, hence the
    // cast and the LocalFree below; a failed lookup leaves text null, which LocalFree accepts. The
    // two FROM flags together search winhttp.dll's table first and then the system's, so ordinary
    // Windows codes get a message too.
    FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string line = text ? narrow(text) : "";
    LocalFree(text);
    while (!line.empty() &&
           (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    if (line.empty()) {
        line = code == ERROR_WINHTTP_TIMEOUT             ? "the operation timed out"
               : code == ERROR_WINHTTP_NAME_NOT_RESOLVED ? "the server name could not be resolved"
               : code == ERROR_WINHTTP_CANNOT_CONNECT    ? "no connection could be made"
               : code == ERROR_WINHTTP_CONNECTION_ERROR  ? "the connection was reset"
               : code == ERROR_WINHTTP_SECURE_FAILURE    ? "the server's certificate was refused"
               : code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE ? "the server's answer was not HTTP"
                                                               : "WinHTTP failed";
    }
    return line + " (error " + std::to_string(code) + ")";
}

struct Handle {
    HINTERNET h = nullptr;
    ~Handle()
    {
        if (h) WinHttpCloseHandle(h);
    }
};

// Unset, zero, negative or text without a leading number leaves the default. A value of 30 gives
// 30000 ms for the whole transfer but keeps the connect limit at 10000; 3 gives 3000 for both.
int environmentLimitMs(int defaultMs)
{
    const int seconds = std::atoi(environmentText("MVEQ_HTTP_TIME_LIMIT").c_str());
    return seconds > 0 ? std::min(defaultMs, seconds * 1000) : defaultMs;
}

// One download; its faults as the reason alone, the caller adds the URL.
class Transfer {
public:
    // The clock starts here, not in run(). The callback is held by reference, so it must outlive
    // the Transfer.
    Transfer(size_t limit, const DownloadProgress& progress) : limit_(limit), progress_(progress)
    {
        start_ = GetTickCount64();
    }

    // For one call per Transfer: open() stores new handles without closing earlier ones, and the
    // clock is not restarted.
    bool run(const SourceUrl& url, std::string& body, std::string& reason)
    {
        return open(url, reason) && request(reason) && status(reason) && read(body, reason);
    }

private:
    int remainingMs() const
    {
        // The subtraction below is signed so that an overrun goes under zero and is clamped: 61000
        // ms spent of 60000 gives -1000, returned as 0. Unsigned, it would wrap to a huge
        // remainder.
        const ULONGLONG spent = GetTickCount64() - start_;
        return static_cast<int>(
            std::max<LONGLONG>(0, downloadTimeLimitMs() - static_cast<LONGLONG>(spent)));
    }

    bool fault(std::string& reason)
    {
        // Taken first, before another call can replace the thread's last error. Once the budget is
        // used up, whatever code WinHTTP gave is reported as the time limit.
        const DWORD code = GetLastError();
        reason = code == ERROR_WINHTTP_TIMEOUT || remainingMs() == 0 ? timeoutText()
                                                                     : winHttpMessage(code);
        return false;
    }

    std::string timeoutText() const
    {
        return "no complete answer within " + std::to_string(downloadTimeLimitMs() / 1000) +
               " s (the time limit)";
    }

    // Each wait is bounded by what is left of the whole transfer's time.
    bool limitWaits(std::string& reason)
    {
        const int left = remainingMs();
        // A zero must not go on to WinHttpSetTimeouts below, which takes it as no timeout at all.
        if (left == 0) {
            reason = timeoutText();
            return false;
        }
        const int connect = std::min(left, connectTimeLimitMs());
        DWORD responseWait = static_cast<DWORD>(left);
        // The four values are for resolving, connecting, sending and receiving. With 20 s of 60
        // used, left is 40000 and connect 10000; with 55 s used, both are 5000. The wait for the
        // response headers has an option of its own, which WinHttpSetTimeouts does not cover.
        return (WinHttpSetTimeouts(request_.h, connect, connect, left, left) &&
                WinHttpSetOption(request_.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseWait,
                                 sizeof responseWait)) ||
               fault(reason);
    }

    // Makes session, connection and request, each from the one before. Nothing is sent yet:
    // WinHttpConnect only records host and port, and the connection is made when the request goes
    // out.
    bool open(const SourceUrl& url, std::string& reason)
    {
        // Loopback (tests) never goes through a proxy.
        const DWORD access =
            url.https ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
        session_.h = WinHttpOpen(widen(MVEQ_USER_AGENT).c_str(), access, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session_.h) return fault(reason);
        const int connect = std::min(remainingMs(), connectTimeLimitMs());
        WinHttpSetTimeouts(session_.h, connect, connect, remainingMs(), remainingMs());
        connection_.h = WinHttpConnect(session_.h, widen(url.host).c_str(),
                                       static_cast<INTERNET_PORT>(url.port), 0);
        if (!connection_.h) return fault(reason);
        request_.h = WinHttpOpenRequest(connection_.h, L"GET", widen(url.path).c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        url.https ? WINHTTP_FLAG_SECURE : 0);
        if (!request_.h) return fault(reason);
        // Plain http:// is for loopback only, so it follows no redirect that could leave it;
        // https:// follows redirects to https:// only (WinHTTP's default).
        DWORD redirects = url.https ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                    : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        return WinHttpSetOption(request_.h, WINHTTP_OPTION_REDIRECT_POLICY, &redirects,
                                sizeof redirects) ||
               fault(reason);
    }

    bool request(std::string& reason)
    {
        if (!limitWaits(reason)) return false;
        if (!WinHttpSendRequest(request_.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return fault(reason);
        // Sending has used part of the time, so the waits are cut again before the answer is
        // awaited.
        if (!limitWaits(reason)) return false;
        return WinHttpReceiveResponse(request_.h, nullptr) || fault(reason);
    }

    bool status(std::string& reason)
    {
        DWORD code = 0, size = sizeof code;
        if (!WinHttpQueryHeaders(request_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &code, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return fault(reason);
        if (code != 200) {
            reason = "the server answered " + std::to_string(code) + statusText();
            return false;
        }
        DWORD length = 0;
        // The first query overwrote size with the number of bytes it wrote, so it is set anew.
        size = sizeof length;
        // A missing length, as in a chunked answer, is no fault: total_ stays 0, meaning unknown,
        // and read() alone enforces the limit.
        if (WinHttpQueryHeaders(
                request_.h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX)) {
            total_ = length;
            if (total_ > limit_) {
                reason = "the server announced " + std::to_string(total_) + " bytes, more than " +
                         limitText();
                return false;
            }
        }
        return true;
    }

    std::string statusText()
    {
        wchar_t text[128];
        DWORD size = sizeof text;
        if (!WinHttpQueryHeaders(request_.h, WINHTTP_QUERY_STATUS_TEXT,
                                 WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return "";
        return " " + narrow(text) + " (only 200 OK is taken)";
    }

    std::string limitText() const
    {
        return std::to_string(limit_ >> 20) + " MB, the limit for this file";
    }

    bool read(std::string& body, std::string& reason)
    {
        // Gathered apart from body, so that a transfer that breaks off leaves the caller's string
        // as it was.
        std::string received;
        char buffer[16384];
        for (;;) {
            // Only what has arrived is read: a read asked for more waits until its buffer is
            // full, which a server sending a byte at a time stretches past the time limit.
            if (!limitWaits(reason)) return false;
            DWORD available = 0, got = 0;
            if (!WinHttpQueryDataAvailable(request_.h, &available)) return fault(reason);
            if (available == 0) break;
            if (!WinHttpReadData(request_.h, buffer, std::min<DWORD>(available, sizeof buffer),
                                 &got))
                return fault(reason);
            if (got == 0) break;
            // Tested before appending, so received never outgrows limit_; an answer of exactly
            // limit_ bytes passes.
            if (received.size() + got > limit_) {
                reason = "more than " + limitText();
                return false;
            }
            received.append(buffer, got);
            if (progress_) progress_(received.size(), total_);
        }
        // The loop also ends when an answer stops early; the announced length shows it. With 1000
        // bytes announced and 600 received this fails, while a total_ of 0 leaves nothing to
        // compare.
        if (total_ != 0 && received.size() != total_) {
            reason = "the answer ended after " + std::to_string(received.size()) + " of " +
                     std::to_string(total_) + " bytes";
            return false;
        }
        body = std::move(received);
        return true;
    }

    size_t limit_;
    const DownloadProgress& progress_;
    ULONGLONG start_;
    uint64_t total_ = 0;
    // Members are destroyed in reverse order of declaration, so the request closes before its
    // connection and that before the session; keep this order.
    Handle session_, connection_, request_;
};

}  // namespace

int downloadTimeLimitMs() { return environmentLimitMs(60000); }
int connectTimeLimitMs() { return environmentLimitMs(10000); }

// When parseDownloadUrl refuses the URL, nothing is sent and its error goes back without the
// prefix.
bool winHttpGet(const std::string& url, size_t limit, const DownloadProgress& progress,
                std::string& body, std::string& error)
{
    SourceUrl parsed;
    if (!parseDownloadUrl(url, parsed, error)) return false;
    std::string reason;
    Transfer transfer(limit, progress);
    if (transfer.run(parsed, body, reason)) return true;
    error = "cannot download " + url + ": " + reason;
    return false;
}
