// The validator's bookkeeping: its options, the outcome of one numbered test, what the battery
// is doing right now (for the crash and hang reports) and timing. Main thread unless a
// function says otherwise.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/test_signals.h"

namespace validator {

struct Options {
    int level = 5;          // 1 to 10: more cycles, more cases, fuzzing from 6 up
    uint64_t seed = 0;      // printed at the start; --seed replays a run
    std::string dllPath;    // dsp_mveq.dll beside the validator unless --dll
    std::vector<int> only;  // --test N (repeatable): run just these
};

// Scales a count with the level: `atFive` at level 5, `atTen` at level 10, linear between
// and below (never under 1).
int scaled(const Options& options, int atFive, int atTen);

// The outcome of one numbered test: failures, skipped sub-checks and figures to report.
class Report {
public:
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void skip(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Records a failure when ok is false; returns ok so callers can stop early.
    bool expect(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int failures() const { return failureCount; }
    const std::vector<std::string>& failureTexts() const { return failuresShown; }
    const std::vector<std::string>& skipped() const { return skips; }
    const std::vector<std::string>& notes() const { return figures; }

private:
    void addFailure(const char* format, va_list args);

    int failureCount = 0;
    std::vector<std::string> failuresShown;  // the first few, enough to replay and look
    std::vector<std::string> skips;
    std::vector<std::string> figures;
};

// What every step of a numbered test works with: the options, the test's report and its
// random stream (seeded from the run's seed and the test's number, so a run replays).
struct TestRun {
    const Options& options;
    Report& report;
    TestRandom& random;
};

// What the battery is doing right now, for the crash and hang reports.
void setPhase(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* currentPhase();

double nowSeconds();
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

}  // namespace validator
