// The equalizer settings shared by the window, the dialog, the settings store and the
// audio path: the layout in use and the gain of every band.
//
// Writers (window, dialog, settings load; all on the window's thread) change the values
// and then call publishSettings(). The audio thread never takes a lock: at the start of
// each block it compares settingsGeneration with the generation its banks were built
// from and, when it moved, rebuilds the coefficients itself (see sample_blocks.cpp).
// Only the audio thread ever touches leftBank and rightBank, so no coefficient can be
// read half-written, and the last edit always wins.
#pragma once

#include <atomic>

#include "band_layouts.h"

inline constexpr int kInitialMode = 5;
inline constexpr double maxGainDb = 18.0;

extern std::atomic<int> currentMode;  // layout index, always 0 to 5
extern std::atomic<int> bandCount;    // always bandCountTable[currentMode]
extern std::atomic<double> bandGainDb[kMaxBands];
extern std::atomic<unsigned> settingsGeneration;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free,
              "the audio thread must never wait on a lock inside an atomic");

// Sets currentMode and bandCount together; mode must be 0 to 5.
void setCurrentMode(int mode);

// Makes every change written so far visible to the audio thread's next block.
void publishSettings();
