/*
 * Each conversion calls the API twice, first to measure and then to fill; systemMessage tidies its
 * text after narrow.
 */
#include "win_text.h"

std::wstring widen(const std::string& utf8)
{
    // The API rejects a zero length, so empty text returns before it.
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string narrow(const std::wstring& utf16)
{
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &utf8[0], n,
                        nullptr, nullptr);
    return utf8;
}

std::string systemMessage(DWORD code)
{
    wchar_t text[512] = {};
    // With no arguments passed, inserts must stay as a literal %1; an unknown code leaves text
    // empty, giving just "(error N)".
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text / sizeof text[0], nullptr);
    std::string line = narrow(text);
    const size_t insert = line.find("%1");
    if (insert != std::string::npos) line.replace(insert, 2, "the file");
    // Breaks become spaces first so the trim can reach the full stop before them: code 5 ends as
    // "Access is denied (error 5)".
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    return (line.empty() ? "" : line + " ") + "(error " + std::to_string(code) + ")";
}
