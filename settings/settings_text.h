// The text rules of the stored settings: decimal REG_SZ values. Pure, no registry.
#pragma once

#include <cstddef>

// Reads a decimal integer the way scanf's "%d" does: leading white space, an optional sign,
// digits up to the first other character. Returns false (value untouched) without a digit.
// Values beyond the int range saturate.
bool parseDecimal(const char* text, int& value);

// Reduces any integer into the layout range 0 to 5 (7 gives 1, -1 gives 5).
int reduceMode(int mode);

// A gain in decibels as stored: hundredths, truncated toward zero ("900", "-50", "0").
void formatGainValue(double gainDb, char* text, size_t size);

// A stored gain back in decibels: hundredths times 0.01, limited to the knobs' range of
// +-maxGainDb. A value written by hand or by another program ("10000", "99999999") would
// otherwise reach the audio as +100 dB or a full-scale constant, with no knob to show it.
double gainFromHundredths(int hundredths);

// The gain that formatGainValue writes as exactly `hundredths`: hundredths * 0.01 where that
// truncates back to it, else the next double away from zero (-17.81 alone would give "-1780").
double gainWritingHundredths(int hundredths);

// "EQ%d": the value name of a band.
void formatBandValueName(int band, char* text, size_t size);
