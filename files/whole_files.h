// Whole files in and out by UTF-8 name (opened as UTF-16 on Windows, so any name works, not
// only those of the ANSI code page), for our own programs: the settings program's files, the
// results cache. Portable; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// False with "cannot open 'PATH': why" or "cannot read 'PATH': why"; a file larger than limit
// bytes is refused.
bool readWholeFile(const std::string& path, std::string& text, std::string& error,
                   size_t limit = SIZE_MAX);
bool fileExists(const std::string& path);
// Through PATH.<process id>.part beside it and a rename over PATH, so a failed write never
// leaves half a file, the previous copy stays until the new one is complete, and two
// processes writing one file never share a temporary.
bool writeWholeFile(const std::string& path, const std::string& text, std::string& error);
// The folder and those above it.
bool makeFolders(const std::string& path, std::string& error);
// Seconds since the file was last written; false when it does not exist.
bool fileAgeSeconds(const std::string& path, double& seconds);
// An environment variable as UTF-8; empty when not set.
std::string environmentText(const char* name);
