/*
 * Decides which addresses results may be downloaded from, builds the address of one file and
 * checks that a downloaded body is text. parseDownloadUrl splits and refuses; parseSourceUrl runs
 * it and then closes the path with '/', the form of base that joinUrl extends. Plain http passes
 * only when isLoopbackHost accepts the host, by name or through isLoopbackIpv4. The functions
 * share no state and touch no network, and the ones that can refuse explain why in a string.
 */
#include "source_url.h"

#include <cstdlib>

namespace {

// The five-character cap keeps atoi well inside int, while 99999 still converts and is left for
// the caller's range check. Empty text is false, which rejects an empty address part or port.
bool isDigits(std::string_view s)
{
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "127.a.b.c" with each part a number up to 255.
bool isLoopbackIpv4(std::string_view host)
{
    int parts = 0;
    size_t start = 0;
    // The <= gives an empty last part its turn: "127.0.0." has size 8, so start reaches 8, the
    // part is empty and isDigits refuses it.
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) dot = host.size();
        const std::string_view part = host.substr(start, dot - start);
        if (!isDigits(part) || part.size() > 3 || std::atoi(std::string(part).c_str()) > 255)
            return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

// '/' counts as unreserved so that joinUrl keeps the separators between path parts.
bool unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Length of the UTF-8 sequence starting with lead, 0 when it cannot start one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    // 0xc0 and 0xc1 could only begin overlong forms of ASCII, and 0x80 to 0xbf are continuation
    // bytes, so both fall through to 0.
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

}  // namespace

bool looksLikeUrl(std::string_view text) { return text.find("://") != std::string_view::npos; }

// Compares the whole host, without IPv6 brackets, so "localhost.example" does not pass. Case is
// folded for ASCII only, independent of the locale.
bool isLoopbackHost(std::string_view host)
{
    std::string lower;
    for (char c : host) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lower == "localhost" || lower == "::1" || isLoopbackIpv4(lower);
}

// Works on a local SourceUrl and assigns parsed only at the end, so a refusal leaves the caller's
// value as it was.
bool parseDownloadUrl(std::string_view url, SourceUrl& parsed, std::string& error)
{
    const std::string shown = "'" + std::string(url) + "'";
    SourceUrl u;
    std::string_view rest;
    if (url.substr(0, 8) == "https://") {
        u.https = true;
        rest = url.substr(8);
    } else if (url.substr(0, 7) == "http://") {
        rest = url.substr(7);
    } else {
        error = shown + ": only https:// (or http:// to this machine) is downloaded from";
        return false;
    }
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // Without a slash the path becomes "/", so it is never empty; parseSourceUrl relies on that
    // when it calls back().
    u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (u.path.find_first_of("?#") != std::string::npos ||
        authority.find('@') != std::string_view::npos) {
        error = shown + ": a base URL takes no user, query or fragment";
        return false;
    }
    std::string_view port;
    bool hasPort = false;
    // Brackets are handled first because an IPv6 address contains colons itself: "[::1]:8080"
    // gives host "::1" and port "8080".
    if (!authority.empty() && authority.front() == '[') {
        const size_t end = authority.find(']');
        if (end == std::string_view::npos) {
            error = shown + ": the host's ']' is missing";
            return false;
        }
        u.host = std::string(authority.substr(1, end - 1));
        hasPort = end + 1 < authority.size();
        if (hasPort && authority[end + 1] != ':') {
            error = shown + ": expected ':PORT' after the host";
            return false;
        }
        if (hasPort) port = authority.substr(end + 2);
    } else {
        const size_t colon = authority.find(':');
        u.host = std::string(authority.substr(0, colon));
        hasPort = colon != std::string_view::npos;
        if (hasPort) port = authority.substr(colon + 1);
    }
    // Anything but one to five digits becomes 0, so an empty or malformed port fails the same
    // range check as 70000.
    const int portNumber = isDigits(port) ? std::atoi(std::string(port).c_str()) : 0;
    if (hasPort && (portNumber < 1 || portNumber > 65535)) {
        error = shown + ": the port must be a number from 1 to 65535";
        return false;
    }
    u.port = hasPort ? portNumber : u.https ? 443 : 80;
    if (u.host.empty()) {
        error = shown + ": no host";
        return false;
    }
    if (!u.https && !isLoopbackHost(u.host)) {
        error = shown +
                ": plain http:// is only for this machine (127.0.0.1, ::1, localhost); "
                "use https://";
        return false;
    }
    parsed = std::move(u);
    return true;
}

bool parseSourceUrl(std::string_view url, SourceUrl& parsed, std::string& error)
{
    if (!parseDownloadUrl(url, parsed, error)) return false;
    if (parsed.path.back() != '/') parsed.path += '/';
    return true;
}

std::string joinUrl(const std::string& base, std::string_view relativePath)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = base;
    if (url.empty() || url.back() != '/') url += '/';
    // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15. '%' is encoded too, so
    // relativePath must be unencoded: "AKG K361" becomes "AKG%20K361".
    for (unsigned char c : relativePath) {
        if (unreserved(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

bool isTextBody(std::string_view body, std::string& reason)
{
    for (size_t i = 0; i < body.size();) {
        const unsigned char lead = static_cast<unsigned char>(body[i]);
        if (lead == 0) {
            reason = "not text: a NUL byte at offset " + std::to_string(i);
            return false;
        }
        const int length = sequenceLength(lead);
        // The length test comes before any following byte is read, so a sequence cut off by the
        // end of the body is invalid.
        bool valid = length > 0 && i + length <= body.size();
        for (int k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(body[i + k]) & 0xc0) == 0x80;
        // Overlong forms, surrogates and code points past U+10FFFF.
        if (valid && length == 3) {
            // The second byte settles it: e0 80 would be overlong, and ed a0 begins the surrogates
            // at U+D800.
            const unsigned char second = static_cast<unsigned char>(body[i + 1]);
            valid = !(lead == 0xe0 && second < 0xa0) && !(lead == 0xed && second >= 0xa0);
        }
        if (valid && length == 4) {
            const unsigned char second = static_cast<unsigned char>(body[i + 1]);
            valid = !(lead == 0xf0 && second < 0x90) && !(lead == 0xf4 && second >= 0x90);
        }
        if (!valid) {
            reason = "not text: invalid UTF-8 at offset " + std::to_string(i);
            return false;
        }
        i += length;
    }
    return true;
}
