// What the settings program prints. Its text is UTF-8 inside (names of files and headphones in
// any script); on a Windows console it goes out as UTF-16, so every name shows as it is, and
// into a file or a pipe as UTF-8 with the system's line ends. Portable; main thread.
#pragma once

#include <cstdio>
#include <string>

// The C runtime's printf dialect for format checks (mingw-w64's own printf under C++).
#ifdef __MINGW_PRINTF_FORMAT
#define MVEQ_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define MVEQ_PRINTF_FORMAT printf
#endif

// A result on stdout, printf-style.
void print(const char* format, ...) __attribute__((format(MVEQ_PRINTF_FORMAT, 1, 2)));
// "mveq_settings: KIND: LINE" on stderr (kind "error" or "warning").
void printMessage(const char* kind, const std::string& line);
