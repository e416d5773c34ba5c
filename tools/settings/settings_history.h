// The settings as they were before each store, kept in the place itself so that a store can
// be undone (the settings program's `undo`, the tuner's Undo): a subkey "History" of the
// settings key, values "1" (newest) to "N", each a REG_SZ holding every value the key held,
// as REGEDIT4 value lines. The plug-in reads only values of its own key, so the subkey changes
// nothing for it. Portable; any one thread.
#pragma once

#include <string>

#include "settings_place.h"

inline constexpr int kHistoryDepth = 20;
inline constexpr const char* kHistorySubkey = "History";

// Stores settings as place.store does, first keeping what the key held (every value, so undo
// brings back exactly that) as the newest entry; the oldest beyond kHistoryDepth is dropped.
// A store that leaves the key as it was keeps no entry. On a fault nothing has changed.
bool storeKeepingHistory(SettingsPlace& place, const StoredSettings& settings, bool modeOnly,
                         std::string& error);
// Puts back what the key held before the last store and drops that entry; false with
// "nothing to undo" when the history is empty. `restored` gets the settings now in effect.
bool undoLastStore(SettingsPlace& place, StoredSettings& restored, std::string& error);
// How many stores can be undone; 0 when the history cannot be read.
int historyLevels(SettingsPlace& place);
