// The built-in input when no file is given: pink noise under a slow logarithmic sine sweep
// from 20 Hz to 20480 Hz, 16-bit stereo. Portable and computed with basic IEEE operations
// only (no libm), so every platform produces the same bytes. Pure; any thread.
#pragma once

#include "wav_file.h"

inline constexpr int kDefaultSignalRate = 44100;
inline constexpr int kDefaultSignalSeconds = 10;

// frames frames at sampleRate; the sweep spans the whole length.
WavData makeTestSignal(int sampleRate, int frames);

// 10 s at 44.1 kHz.
inline WavData makeDefaultSignal()
{
    return makeTestSignal(kDefaultSignalRate, kDefaultSignalRate * kDefaultSignalSeconds);
}
