// A REGEDIT4 file on any text, as `import` and `--reg FILE` read it. Refused with a reason at
// one of its lines, the file left as it was; or read so that its own text reads back the same,
// values and all (and, plain ASCII, as UTF-16 too), every value written out as a line reads
// back as that value, and the settings loaded from it lie within the layouts and the knobs'
// range and survive a save.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/equalizer_settings.h"
#include "fuzz_check.h"
#include "settings/regedit_file.h"
#include "text/text_encoding.h"

namespace {

bool sameValue(const RegValue& a, const RegValue& b)
{
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

bool sameValues(const std::vector<RegValue>& a, const std::vector<RegValue>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i])) return false;
    return true;
}

RegeditFile reread(const std::string& text)
{
    RegeditFile file;
    int line = 0;
    std::string error;
    FUZZ_CHECK(file.parse(text, line, error), "own text refused at line %d: %s", line,
               error.c_str());
    return file;
}

// What export writes for each value must import as that value.
void checkValueLines(const std::vector<RegValue>& values)
{
    const std::string key = settingsKeyName();
    for (const RegValue& v : values) {
        const RegeditFile one = reread(regeditFileText(key, {v}));
        RegValue back;
        FUZZ_CHECK(one.find(key, v.name, back) && sameValue(back, v),
                   "value '%s' of type %u written as %s", v.name.c_str(), v.type,
                   formatRegValue(v).c_str());
    }
}

void checkSettings(RegeditFile& file)
{
    StoredSettings settings = initialSettings();
    RegeditSettings store(file);
    loadStoredSettings(store, settings);
    FUZZ_CHECK(settings.mode >= 0 && settings.mode < kLayoutCount, "mode %d", settings.mode);
    for (int band = 0; band < kMaxBands; ++band)
        FUZZ_CHECK(settings.gainDb[band] >= -maxGainDb && settings.gainDb[band] <= maxGainDb,
                   "band %d at %g dB", band, settings.gainDb[band]);
    saveStoredMode(store, settings);
    saveStoredGains(store, settings);
    RegeditFile saved = reread(file.text());
    StoredSettings back = initialSettings();
    RegeditSettings savedStore(saved);
    loadStoredSettings(savedStore, back);
    FUZZ_CHECK(back.mode == settings.mode, "mode %d saved, %d loaded", settings.mode, back.mode);
    for (int band = 0; band < bandCountTable[settings.mode]; ++band)
        FUZZ_CHECK(std::abs(back.gainDb[band] - settings.gainDb[band]) <= 0.0100001,
                   "band %d: %g dB saved, %g loaded", band, settings.gainDb[band],
                   back.gainDb[band]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RegeditFile file;
    const std::string empty = file.text();
    int line = 0;
    std::string error;
    if (!file.parse(text, line, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos, "reason '%s'",
                   error.c_str());
        FUZZ_CHECK(line >= 1 && line <= lineCount(text), "line %d of %d", line, lineCount(text));
        FUZZ_CHECK(file.text() == empty, "a refused file changed");
        return 0;
    }
    const std::string written = file.text();
    const RegeditFile again = reread(written);
    FUZZ_CHECK(again.text() == written, "its own text reads back otherwise");
    const std::string key = settingsKeyName();
    FUZZ_CHECK(sameValues(again.values(key), file.values(key)), "its own text holds other values");
    const bool ascii = std::all_of(written.begin(), written.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        const RegeditFile wide = reread(utf16leWithMark(written));
        FUZZ_CHECK(sameValues(wide.values(key), file.values(key)),
                   "as UTF-16 it holds other values");
    }
    checkValueLines(file.values(key));
    checkSettings(file);
    return 0;
}
