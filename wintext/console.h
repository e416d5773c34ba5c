// The host's messages on stdout and stderr. On a console the text goes as UTF-16 through
// WriteConsoleW, so every name shows as it is whatever the code page; into a file or a
// pipe it goes as UTF-8, which keeps every name too (the way cross-platform audio tools
// write). Win32; any thread, one line per call.
#pragma once

#include <windows.h>

#include <string>

// STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
void writeText(DWORD stdHandle, const std::string& utf8);
bool isConsole(DWORD stdHandle);
