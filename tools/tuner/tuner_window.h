// The tuner's main window: creates it, runs its message loop until it closes. Win32; the
// program's main thread (the worker thread is its own).
#pragma once

#include <windows.h>

#include <memory>

#include "tools/settings/settings_place.h"
#include "tools/tuner/tuner_options.h"

// The window's class name and title, for the tests that find it.
inline constexpr wchar_t kTunerWindowClass[] = L"MveqTuner";
inline constexpr wchar_t kTunerTitle[] = L"Mirovane Equalizer Tuner";

// Control identifiers, for the tests that read and drive them.
enum TunerControl : int {
    kSearchId = 101,
    kListId,
    kPlotId,
    kLayoutId,
    kBoostId,
    kApplyId,
    kUndoId,
    kCompareId,
    kOpenId,
    kExportId,
    kImportId,
    kStatusId,
    kBassId,
    kTrebleId,
    kTiltId
};

int runTunerWindow(HINSTANCE instance, const TunerOptions& options,
                   std::unique_ptr<SettingsPlace> place, int show);
