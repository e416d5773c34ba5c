// The text rules of the stored settings against independent models, on any bytes a
// registry value can hold: what `Mode` and `EQ%d` texts read as, and what a gain is stored as.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "engine/equalizer_settings.h"
#include "settings/settings_text.h"

namespace {

// The C library's reading: strtoll takes exactly the prefix that scanf's "%d" takes (C-locale
// white space, a sign, decimal digits); beyond the int range the value saturates.
bool modelDecimal(const char* text, int& value)
{
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (end == text) return false;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

// What a stored value loads as: a gain within the knobs' range, which is stored again as the
// value it came from (limited to that range) or, through the rounding of hundredths times
// 0.01 times 100 and the truncation toward zero, one nearer to zero.
void checkStoredGain(int hundredths)
{
    const double gainDb = gainFromHundredths(hundredths);
    FUZZ_CHECK(gainDb >= -maxGainDb && gainDb <= maxGainDb, "%d loads as %g dB", hundredths,
               gainDb);
    char text[16];
    formatGainValue(gainDb, text, sizeof text);
    int back = 0;
    FUZZ_CHECK(parseDecimal(text, back) && strlen(text) < sizeof text - 1, "'%s'", text);
    const long long limit = static_cast<long long>(maxGainDb * 100);
    const long long in = std::clamp<long long>(hundredths, -limit, limit), out = back;
    FUZZ_CHECK(llabs(out) <= llabs(in) && llabs(in) - llabs(out) <= 1 &&
                   (out == 0 || (out < 0) == (in < 0)),
               "%d stored as '%s'", hundredths, text);
}

// One text as the store reads it: the value, the layout it selects, the gain it stores back.
void checkText(const char* text)
{
    const int untouched = 0x5A5A5A5A;
    int value = untouched, expected = untouched;
    const bool ok = parseDecimal(text, value);
    FUZZ_CHECK(ok == modelDecimal(text, expected), "'%s': parsed %d", text, ok);
    FUZZ_CHECK(value == expected, "'%s': %d, model %d", text, value, expected);
    if (!ok) return;

    const int mode = reduceMode(value);
    FUZZ_CHECK(mode >= 0 && mode <= 5 && (static_cast<long long>(value) - mode) % 6 == 0,
               "mode %d from %d", mode, value);
    checkStoredGain(value);
}

// Any double, as the window or an earlier load may hold: always a decimal that reads back
// as its hundredths truncated toward zero, saturated, NaN as 0.
void checkFormattedGain(double gainDb)
{
    char text[16];
    formatGainValue(gainDb, text, sizeof text);
    int back = 0;
    FUZZ_CHECK(parseDecimal(text, back), "%g stored as '%s'", gainDb, text);
    const double h = gainDb * 100.0;
    const double expected = std::isnan(h)  ? 0.0
                            : h >= INT_MAX ? INT_MAX
                            : h <= INT_MIN ? INT_MIN
                                           : std::trunc(h);
    FUZZ_CHECK(back == expected, "%.17g stored as '%s'", gainDb, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The store reads a value into a 10-byte buffer offered as 9, so at most 9 bytes and a NUL;
    // the rule itself takes any C string, so the whole input is tried as well.
    char stored[10] = {};
    memcpy(stored, data, size < 9 ? size : 9);
    checkText(stored);
    const std::string whole(reinterpret_cast<const char*>(data), size);
    checkText(whole.c_str());

    FuzzedDataProvider provider(data, size);
    double gain;
    const std::string raw = provider.ConsumeBytesAsString(sizeof gain);
    if (raw.size() == sizeof gain) {
        memcpy(&gain, raw.data(), sizeof gain);
        checkFormattedGain(gain);
    }
    const int band = provider.ConsumeIntegralInRange(0, 31);
    char name[8];
    formatBandValueName(band, name, sizeof name);
    int back = -1;
    FUZZ_CHECK(strncmp(name, "EQ", 2) == 0 && modelDecimal(name + 2, back) && back == band, "'%s'",
               name);
    return 0;
}
