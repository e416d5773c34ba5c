// Text as the system writes its own text files, for the settings program's exports. Whole
// files in and out go through files/whole_files.h.
#pragma once

#include <string>

// Text with the line ends of the system's own text files: CRLF on Windows, LF elsewhere.
std::string nativeLineEnds(const std::string& text);
