// Whole files for the results cache and the folder source, by UTF-8 name (UTF-16 for
// Windows). Portable; any thread.
#pragma once

#include <cstddef>
#include <string>

// False with "cannot read 'PATH': why"; a file larger than limit is refused.
bool readWholeFile(const std::string& path, size_t limit, std::string& text, std::string& error);
// Through PATH.<process id>.part and a rename over PATH, so a failed write never leaves half
// a file and the previous copy stays until the new one is complete.
bool replaceFileContents(const std::string& path, const std::string& text, std::string& error);
// The folder and those above it.
bool makeFolders(const std::string& path, std::string& error);
// Seconds since the file was last written; false when it does not exist.
bool fileAgeSeconds(const std::string& path, double& seconds);
// An environment variable as UTF-8; empty when not set.
std::string environmentText(const char* name);
