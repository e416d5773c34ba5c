// The plug-in DLL, loaded by path and held until this object goes: module 0 of its header,
// checked for the four entry points. The library is freed once, when this object goes (or
// when its constructor throws), after the caller has run quit. Throws HostError with the
// system's reason. Win32; the UI thread.
#pragma once

#include <windows.h>

#include <string>

#include "plugin/dsp_module.h"

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    HMODULE handle() const { return library_.value; }
    DspModule* module() const { return module_; }

private:
    struct Loaded {
        HMODULE value = nullptr;
        ~Loaded()
        {
            if (value) FreeLibrary(value);
        }
    };
    Loaded library_;
    DspModule* module_ = nullptr;
};
