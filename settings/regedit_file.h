// A REGEDIT4 file (the text regedit exports and imports; also its UTF-16 "Version 5.00" form)
// held in memory, standing in for the registry where there is none: its keys and values, read
// as RegQueryValueExA reads them. Every line that is not rewritten is kept as it was, comments
// and other keys included. Keys compare as the 32-bit plug-in sees them: case aside, HKLM is
// HKEY_LOCAL_MACHINE, and Software\WOW6432Node\X and the user's VirtualStore copy are X.
// Pure; any one thread.
#pragma once

#include <string>
#include <vector>

#include "settings/stored_settings.h"

// "HKEY_LOCAL_MACHINE\Software\Mirovane\Vantor Equalizer": the settings key's section name.
std::string settingsKeyName();

// Whether two key names are one key as the plug-in sees it (see above).
bool sameRegistryKey(const std::string& a, const std::string& b);

// Registry value types as regedit writes them.
enum : unsigned { kRegString = 1, kRegBinary = 3, kRegDword = 4 };

struct RegValue {
    std::string name;
    unsigned type;
    std::vector<unsigned char> data;  // a string's text and its NUL
};

class RegeditFile {
public:
    // An empty file: the header line only.
    RegeditFile();

    // Parses a file's bytes (UTF-8 or UTF-16, LF or CRLF, an optional byte-order mark). On a
    // fault returns false with the line number (from 1) and what is wrong; the file then
    // stays as it was.
    bool parse(const std::string& bytes, int& errorLine, std::string& error);
    // The whole file, CRLF line ends, in the encoding it was read in.
    std::string text() const;

    bool hasKey(const std::string& key) const;
    // The values of a key in file order, the last of each name winning and removals applied.
    std::vector<RegValue> values(const std::string& key) const;
    // The value's data; false when the key or the value is missing.
    bool find(const std::string& key, const std::string& name, RegValue& value) const;
    // Sets a REG_SZ value, adding the key and the value at their ends when missing.
    void setString(const std::string& key, const std::string& name, const std::string& text);

private:
    struct Line {
        Line(std::string text = {}) : text(std::move(text)) {}
        std::string text;  // as written (continuation lines joined with their line ends)
        bool isValue = false;
        bool removed = false;  // "name"=-
        RegValue value{};
    };
    struct Section {
        std::string header;  // the "[...]" line; empty for the lines before the first key
        std::string key;
        bool removed = false;  // "[-...]"
        std::vector<Line> lines;
    };
    std::vector<Section> sections;
    bool utf16 = false;

    const Section* findSection(const std::string& key) const;
};

// The settings key of a REGEDIT4 file as a source and a sink for the store's rules.
class RegeditSettings : public SettingsSource, public SettingsSink {
public:
    explicit RegeditSettings(RegeditFile& file) : file(file) {}
    bool query(const char* name, char* data, unsigned size) override;
    void writeText(const char* name, const char* text) override;

private:
    RegeditFile& file;
};

// The settings key with these values as a REGEDIT4 file: Mode first, then EQ0, EQ1, ... by
// number, then any others in their order.
std::string settingsExportText(std::vector<RegValue> values);

// One value as a REGEDIT4 line: "name"="text", "name"=dword:0000000a or "name"=hex(7):...
std::string formatRegValue(const RegValue& value);

// The "[key]" line and a line for each value in their order, CRLF ends.
std::string regeditKeySection(const std::string& key, const std::vector<RegValue>& values);
// A whole REGEDIT4 file of that one key: the header line, a blank line, then its section.
std::string regeditFileText(const std::string& key, const std::vector<RegValue>& values);
