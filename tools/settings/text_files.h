// Whole text files in and out, for the settings program. A file is written under a temporary
// name beside it and then put in place, so a failed write never leaves half a file.
#pragma once

#include <string>

// False with a reason ("cannot open 'x': No such file or directory").
bool readTextFile(const std::string& path, std::string& text, std::string& error);
bool fileExists(const std::string& path);
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);

// Text with the line ends of the system's own text files: CRLF on Windows, LF elsewhere.
std::string nativeLineEnds(const std::string& text);
