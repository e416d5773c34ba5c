/*
 * Gathers a test's outcome as text formatted at the time of the call, beside helpers for scaling,
 * timing and statistics. fail and a false expect both end in addFailure, while skip and note fill
 * their own lists. The current phase is one static buffer that setPhase overwrites, so reading it
 * allocates nothing.
 */
#include "report.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace validator {

int scaled(const Options& options, int atFive, int atTen)
{
    // With atFive 10 and atTen 50, level 3 gives 6 and level 7 gives 10 + 40 * 2 / 5 = 26.
    // Division drops the remainder: atFive 4 at level 1 gives 0, raised to 1.
    const int level = options.level;
    int value;
    if (level <= 5)
        value = atFive * level / 5;
    else
        value = atFive + (atTen - atFive) * (level - 5) / 5;
    return std::max(value, 1);
}

namespace {

std::string formatText(const char* format, va_list args)
{
    char text[1024];
    // Longer text is cut to 1023 characters.
    vsnprintf(text, sizeof text, format, args);
    return text;
}

char phaseText[256] = "starting";

}  // namespace

void Report::addFailure(const char* format, va_list args)
{
    // Only 12 texts are kept, but the count goes on.
    if (failuresShown.size() < 12) failuresShown.push_back(formatText(format, args));
    ++failureCount;
}

void Report::fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addFailure(format, args);
    va_end(args);
}

bool Report::expect(bool ok, const char* format, ...)
{
    if (ok) return true;
    va_list args;
    va_start(args, format);
    addFailure(format, args);
    va_end(args);
    return false;
}

void Report::skip(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    // A skip repeated in a loop is listed once.
    if (std::find(skips.begin(), skips.end(), text) == skips.end()) skips.push_back(text);
}

void Report::note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    figures.push_back(formatText(format, args));
    va_end(args);
}

void setPhase(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(phaseText, sizeof phaseText, format, args);
    va_end(args);
}

const char* currentPhase() { return phaseText; }

double nowSeconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // The minimum keeps p = 1 in range: of 4 values it picks index 3, not 4. A median of 4 values
    // is index 2, the upper middle one, not an average.
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace validator
