// Steps that several tests take alike.
#pragma once

#include <functional>

#include "block_check.h"
#include "stored_rules.h"

namespace validator {

// The usual start: the settings key as `store` writes it (after the old key is gone; no key
// at all when store is empty), `model` what the plug-in loads from it, and the library loaded
// and, unless initialise is false, initialised. No messages are pumped. False (reported) when
// the library did not load.
bool startFromStored(const TestRun& run, const std::function<void()>& store, Plugin& plugin,
                     Settings& model, bool initialise = true);

// The bands beyond the layout in use live only in memory: bring all 32 into play without
// reading them from the registry (their values deleted, layout 5 stored, quit and init) and
// compare three blocks of `spec` with the model, whose bands beyond the old layout keep what
// they held.
bool expectBandsBeyondLayoutKept(const TestRun& run, Plugin& plugin, Settings& model,
                                 const BlockSpec& spec, const char* context);

}  // namespace validator
