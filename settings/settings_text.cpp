/*
 * Converts between decimal text, integers and gains in decibels for the stored settings, keeping
 * out-of-range input from overflowing an int.
 */
#include "settings_text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/equalizer_settings.h"

bool parseDecimal(const char* text, int& value)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;

    long long magnitude = 0;
    // Digits past the int range are consumed but no longer added, so magnitude stays below about
    // 2.2e10 and cannot overflow: "99999999999" stops at 9999999999 and then saturates to INT_MAX.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*p - '0');
    const long long signedValue = negative ? -magnitude : magnitude;
    value = signedValue > INT_MAX   ? INT_MAX
            : signedValue < INT_MIN ? INT_MIN
                                    : static_cast<int>(signedValue);
    return true;
}

int reduceMode(int mode)
{
    const int r = mode % 6;
    // C++ remainders take the sign of the dividend: -8 % 6 is -2, which becomes 4.
    return r < 0 ? r + 6 : r;
}

void formatGainValue(double gainDb, char* text, size_t size)
{
    double hundredths = gainDb * 100.0;
    // Stored gains come from the window (within +-18 dB) or from earlier loads, so this only
    // keeps a wild value from overflowing the conversion; NaN is stored as 0.
    if (!(hundredths == hundredths)) hundredths = 0.0;
    if (hundredths > INT_MAX) hundredths = INT_MAX;
    if (hundredths < INT_MIN) hundredths = INT_MIN;
    snprintf(text, size, "%d", static_cast<int>(hundredths));
}

double gainFromHundredths(int hundredths)
{
    return std::clamp(hundredths * 0.01, -maxGainDb, maxGainDb);
}

double gainWritingHundredths(int hundredths)
{
    const double gain = hundredths * 0.01;
    // Runs the same multiply and truncation as formatGainValue, so the two must change together.
    if (static_cast<int>(gain * 100.0) == hundredths) return gain;
    return std::nextafter(gain, hundredths < 0 ? -HUGE_VAL : HUGE_VAL);
}

void formatBandValueName(int band, char* text, size_t size) { snprintf(text, size, "EQ%d", band); }
