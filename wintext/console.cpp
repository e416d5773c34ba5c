/*
 * Each call looks up its handle afresh and lets isConsole choose between UTF-16 and raw UTF-8
 * bytes.
 */
#include "console.h"

#include "win_text.h"

bool isConsole(DWORD stdHandle)
{
    DWORD mode;
    // GetConsoleMode fails on files, pipes and null handles, so failure means no console.
    return GetConsoleMode(GetStdHandle(stdHandle), &mode) != 0;
}

void writeText(DWORD stdHandle, const std::string& utf8)
{
    HANDLE handle = GetStdHandle(stdHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD written;
    if (isConsole(stdHandle)) {
        const std::wstring wide = widen(utf8);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}
