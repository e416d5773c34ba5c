/*
 * Moves settings between the shared atomics and the registry: loading lays the stored values over
 * a snapshot and publishes the result, while saving writes from a fresh snapshot.
 */
#include "settings_store.h"

#include "engine/equalizer_settings.h"
#include "registry_values.h"

namespace {

StoredSettings sharedSettings()
{
    StoredSettings settings;
    settings.mode = currentMode.load(std::memory_order_relaxed);
    for (int band = 0; band < kMaxBands; ++band)
        settings.gainDb[band] = bandGainDb[band].load(std::memory_order_relaxed);
    return settings;
}

}  // namespace

void loadSettings()
{
    RegistryReader key;
    if (!key.isOpen()) return;

    // Starts from the settings in effect, so a value missing from the key changes nothing.
    StoredSettings settings = sharedSettings();
    loadStoredSettings(key, settings);
    setCurrentMode(settings.mode);
    for (int band = 0; band < bandCountTable[settings.mode]; ++band)
        bandGainDb[band].store(settings.gainDb[band], std::memory_order_relaxed);
    publishSettings();
}

void saveMode()
{
    RegistryWriter key;
    saveStoredMode(key, sharedSettings());
}

void saveGains()
{
    RegistryWriter key;
    saveStoredGains(key, sharedSettings());
}
