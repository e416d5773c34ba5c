// The settings in a REGEDIT4 file (--reg FILE): a store creates a missing file and rewrites
// an existing one whole, keeping every line it does not change (and its UTF-16, if so).
#include <cmath>

#include "engine/equalizer_settings.h"
#include "settings/regedit_file.h"
#include "settings/settings_text.h"
#include "settings_place.h"
#include "text_files.h"

StoredSettings initialSettings()
{
    StoredSettings settings{kInitialMode, {}};
    return settings;
}

StoredSettings exactForSaving(const StoredSettings& settings)
{
    StoredSettings exact = settings;
    for (int band = 0; band < bandCountTable[exact.mode]; ++band)
        exact.gainDb[band] =
            gainWritingHundredths(static_cast<int>(std::lround(exact.gainDb[band] * 100.0)));
    return exact;
}

namespace {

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
        return writeTextFile(path, file.text(), error);
    }

    bool exportKey(std::string& text, std::string& error) override
    {
        RegeditFile file;
        if (!read(file, error)) return false;
        text = settingsExportText(file.values(settingsKeyName()));
        return true;
    }

    bool mustExist(std::string& error) override
    {
        if (fileExists(path)) return true;
        error = path + " does not exist (set, reset, fit and import create it)";
        return false;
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
        if (!readTextFile(path, text, error)) return false;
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
