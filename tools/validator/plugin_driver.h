// One load of the library, driven through its records as a host does. Main thread.
#pragma once

#include "harness/plugin_loader.h"
#include "report.h"

namespace validator {

struct Plugin {
    HMODULE library = nullptr;
    DspHeader* header = nullptr;
    DspModule* module = nullptr;
    bool initialised = false;

    // LoadLibraryA, the export, getModule(0), parentWindow (the host window) and
    // moduleInstance filled in; the records checked as the host reads them.
    bool load(const TestRun& run);
    int init();
    void configure();
    void quit();
    // quit and init again, which reloads the stored settings; then the new window's messages.
    void reload(int pumpMs = 2);
    // quit (if init ran) and FreeLibrary.
    void unload();
    int process(void* samples, int frames, int bits, int channels, int rate)
    {
        return module->processSamples(module, samples, frames, bits, channels, rate);
    }

private:
    PluginLoader loader;
};

}  // namespace validator
