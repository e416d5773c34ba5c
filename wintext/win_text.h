// Text at the Windows edges of our programs: every name is UTF-8 inside and UTF-16 for
// Windows (paths, the console, the window); system error codes become a line of text. Win32; pure
// apart from the system's message table; any thread.
#pragma once

#include <windows.h>

#include <string>

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// "<the system's text> (error N)" for a GetLastError code, on one line. Texts with a place
// for their subject ("%1 is not a valid Win32 application") say "the file" there: the
// host's message names the file before the reason.
std::string systemMessage(DWORD code);

// The UTF-8 text, quoted, as the host names a file in its messages.
inline std::string quoted(const std::string& name) { return "'" + name + "'"; }
