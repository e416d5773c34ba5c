// A broken property ends the run as a crash, so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, ...)                                  \
    do {                                                            \
        if (!(condition)) {                                         \
            fprintf(stderr, "fuzz check failed: %s: ", #condition); \
            fprintf(stderr, __VA_ARGS__);                           \
            fputc('\n', stderr);                                    \
            abort();                                                \
        }                                                           \
    } while (0)

// The lines of a text, the last one unended or empty: the range of a line an error may name.
inline int lineCount(const std::string& text)
{
    int lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}
