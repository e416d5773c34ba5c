// The built dsp_mveq.dll loaded the way the host player loads it: LoadLibraryA, the export,
// getModule(0), and the record's parentWindow and moduleInstance filled in. Shared by the
// tests, the validator and the showcase, which then drive the module record themselves.
#pragma once

#include <windows.h>

#include <string>

#include "plugin/dsp_module.h"

struct PluginLoader {
    HMODULE library = nullptr;
    DspHeader* header = nullptr;
    DspModule* module = nullptr;

    // Empty on success, otherwise what went wrong (and nothing stays loaded).
    std::string load(HWND parentWindow, const std::string& path = "dsp_mveq.dll");
    // FreeLibrary, with no quit first: the caller knows whether init ran.
    void free();
};
