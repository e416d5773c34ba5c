// The settings in a REGEDIT4 file (--reg FILE): a store creates a missing file and rewrites
// an existing one whole, keeping every line it does not change (and its UTF-16, if so).
#include "settings/regedit_file.h"
#include "settings_place.h"
#include "files/whole_files.h"

namespace {

std::string keyName(const std::string& subkey)
{
    return subkey.empty() ? settingsKeyName() : settingsKeyName() + "\\" + subkey;
}

// The key a "[...]" or "[-...]" line names; "" for any other line.
std::string sectionKey(const std::string& line)
{
    const size_t open = line.find_first_not_of(" \t");
    if (open == std::string::npos || line[open] != '[') return "";
    const size_t close = line.find_last_of(']');
    std::string key = line.substr(open + 1, close == std::string::npos ? 0 : close - open - 1);
    if (!key.empty() && key[0] == '-') key.erase(0, 1);
    return key;
}

// The file's text (CRLF lines, as RegeditFile writes it) with every section of `key` (in any
// of the spellings RegeditFile reads as it) taken
// out and, unless `values` is empty and `keepEmpty` false, one section holding exactly
// `values` where the first one stood (at the end when there was none). A key line can only
// start a line: values start with a quote and hex continuation lines with digits.
std::string withKeyReplaced(const std::string& text, const std::string& key,
                            const std::vector<RegValue>& values, bool keepEmpty)
{
    std::string section;
    if (!values.empty() || keepEmpty) section = regeditKeySection(key, values) + "\r\n";
    std::string out;
    bool inKey = false, placed = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find("\r\n", pos);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string line = text.substr(pos, end - pos);
        pos = end;
        const std::string lineKey = sectionKey(line);
        if (!lineKey.empty()) inKey = sameRegistryKey(lineKey, key);
        if (inKey && !lineKey.empty() && !placed) {
            out += section;
            placed = true;
        }
        if (!inKey) out += line;
    }
    const auto endsInBlankLine = [&] {
        return out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0;
    };
    if (section.empty()) {  // no blank line left where a section was taken from the end
        while (endsInBlankLine()) out.resize(out.size() - 2);
    } else if (!placed) {
        if (!endsInBlankLine()) out += "\r\n";
        out += section;
    }
    return out;
}

class FilePlace : public SettingsPlace {
public:
    explicit FilePlace(std::string path) : path(std::move(path)) {}

    std::string name() const override { return path; }

    bool load(StoredSettings& settings, std::string& error) override
    {
        RegeditFile file;
        if (!read(file, error)) return false;
        settings = initialSettings();
        RegeditSettings values(file);
        loadStoredSettings(values, settings);
        return true;
    }

    bool store(const StoredSettings& settings, bool modeOnly, std::string& error) override
    {
        RegeditFile file;
        if (!read(file, error)) return false;
        RegeditSettings values(file);
        const StoredSettings exact = exactForSaving(settings);
        saveStoredMode(values, exact);
        if (!modeOnly) saveStoredGains(values, exact);
        return writeWholeFile(path, file.text(), error);
    }

    bool mustExist(std::string& error) override
    {
        if (fileExists(path)) return true;
        error = path + " does not exist (set, reset, fit and import create it)";
        return false;
    }

    bool readValues(const std::string& subkey, std::vector<RegValue>& values,
                    std::string& error) override
    {
        RegeditFile file;
        if (!read(file, error)) return false;
        values = file.values(keyName(subkey));
        return true;
    }

    bool replaceValues(const std::string& subkey, const std::vector<RegValue>& values,
                       std::string& error) override
    {
        RegeditFile file;
        if (!read(file, error)) return false;
        const std::string text =
            withKeyReplaced(file.text(), keyName(subkey), values, subkey.empty());
        int line = 0;
        std::string message;
        if (!file.parse(text, line, message)) {  // a value our own lines cannot hold
            error = path + ": cannot rewrite " + keyName(subkey) + ": " + message;
            return false;
        }
        return writeWholeFile(path, text, error);
    }

    int notifyPlugins() override { return 0; }  // a file is nobody's live settings

private:
    std::string path;

    // The file as it stands; a file that does not exist yet holds nothing.
    bool read(RegeditFile& file, std::string& error) const
    {
        if (!fileExists(path)) return true;
        std::string text;
        int line = 0;
        std::string message;
        if (!readWholeFile(path, text, error)) return false;
        if (file.parse(text, line, message)) return true;
        error = path + ":" + std::to_string(line) + ": " + message;
        return false;
    }
};

}  // namespace

std::unique_ptr<SettingsPlace> makeFilePlace(const std::string& path)
{
    return std::make_unique<FilePlace>(path);
}
