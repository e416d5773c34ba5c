#include "equalizer_settings.h"

std::atomic<int> currentMode{kInitialMode};
// Constant-initialised from the table, so it holds 32 before any code of the library runs.
std::atomic<int> bandCount{bandCountTable[kInitialMode]};
std::atomic<double> bandGainDb[kMaxBands];
std::atomic<unsigned> settingsGeneration{0};

void setCurrentMode(int mode)
{
    currentMode.store(mode, std::memory_order_relaxed);
    bandCount.store(bandCountTable[mode], std::memory_order_relaxed);
}

void publishSettings() { settingsGeneration.fetch_add(1, std::memory_order_release); }
