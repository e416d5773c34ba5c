#include "settings_history.h"

namespace {

// The key's values as one line: their REGEDIT4 forms, a space between them. Outside quotes
// those forms hold no space ("name"="text", "name"=dword:..., "name"=hex(N):...), and a quote
// inside quotes is escaped, so the spaces between the values can be found again.
std::string entryText(const std::vector<RegValue>& values)
{
    std::string text;
    for (const RegValue& value : values) text += (text.empty() ? "" : " ") + formatRegValue(value);
    return text;
}

// The entry with its values on lines of their own.
std::string entryLines(const std::string& text)
{
    std::string lines;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\' && i + 1 < text.size()) {
            lines += c;
            lines += text[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        lines += !quoted && c == ' ' ? '\n' : c;
    }
    return lines + "\n";
}

bool entryValues(const std::string& text, std::vector<RegValue>& values)
{
    RegeditFile file;
    int line = 0;
    std::string message;
    if (!file.parse(regeditFileText(settingsKeyName(), {}) + entryLines(text), line, message))
        return false;
    values = file.values(settingsKeyName());
    return true;
}

RegValue entryValue(int number, const std::string& text)
{
    RegValue value{std::to_string(number), kRegString, {text.begin(), text.end()}};
    value.data.push_back(0);
    return value;
}

// The entries, newest first: the values "1", "2"... up to the first one missing.
bool readHistory(SettingsPlace& place, std::vector<std::string>& entries, std::string& error)
{
    std::vector<RegValue> values;
    if (!place.readValues(kHistorySubkey, values, error)) return false;
    entries.clear();
    for (int number = 1;; ++number) {
        const RegValue* found = nullptr;
        for (const RegValue& value : values)
            if (value.name == std::to_string(number)) found = &value;
        if (!found || found->type != kRegString || found->data.empty()) return true;
        entries.emplace_back(found->data.begin(), found->data.end() - 1);
    }
}

bool writeHistory(SettingsPlace& place, const std::vector<std::string>& entries, std::string& error)
{
    std::vector<RegValue> values;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kHistoryDepth); ++i)
        values.push_back(entryValue(static_cast<int>(i) + 1, entries[i]));
    return place.replaceValues(kHistorySubkey, values, error);
}

// A running plug-in keeps a gain whose value it does not find, so a key that lacks some of
// those it reads (a first store on a fresh machine) is first written out as the plug-in loads
// it: the same settings, every value present. Undo then puts back settings that a running
// plug-in takes, not gaps that would leave it on the undone ones.
bool completeKey(SettingsPlace& place, std::string& error)
{
    std::vector<RegValue> values;
    StoredSettings current;
    if (!place.readValues("", values, error) || !place.load(current, error)) return false;
    const auto has = [&](const std::string& name) {
        for (const RegValue& value : values)
            if (value.name == name) return true;
        return false;
    };
    bool complete = has("Mode");
    for (int band = 0; complete && band < bandCountTable[current.mode]; ++band)
        complete = has("EQ" + std::to_string(band));
    return complete || place.store(current, false, error);
}

}  // namespace

bool storeKeepingHistory(SettingsPlace& place, const StoredSettings& settings, bool modeOnly,
                         std::string& error)
{
    std::vector<RegValue> before, after;
    std::vector<std::string> entries;
    if (!completeKey(place, error) || !place.readValues("", before, error) ||
        !readHistory(place, entries, error) || !place.store(settings, modeOnly, error) ||
        !place.readValues("", after, error))
        return false;
    const std::string entry = entryText(before);
    if (entry == entryText(after)) return true;
    entries.insert(entries.begin(), entry);
    if (writeHistory(place, entries, error)) return true;
    std::string ignored;
    place.replaceValues("", before, ignored);  // stored without a way back: not stored
    return false;
}

bool undoLastStore(SettingsPlace& place, StoredSettings& restored, std::string& error)
{
    std::vector<RegValue> now, earlier;
    std::vector<std::string> entries;
    if (!place.readValues("", now, error) || !readHistory(place, entries, error)) return false;
    if (entries.empty()) {
        error = "nothing to undo in " + place.name();
        return false;
    }
    if (!entryValues(entries.front(), earlier)) {
        error = place.name() + ": the newest history entry is damaged";
        return false;
    }
    entries.erase(entries.begin());
    if (!place.replaceValues("", earlier, error)) return false;
    if (!writeHistory(place, entries, error)) {
        std::string ignored;
        place.replaceValues("", now, ignored);
        return false;
    }
    return place.load(restored, error);
}

int historyLevels(SettingsPlace& place)
{
    std::vector<std::string> entries;
    std::string error;
    return readHistory(place, entries, error) ? static_cast<int>(entries.size()) : 0;
}
