// The library's one export and the entry points that the module record points to.
// init, configure and quit run on the host's UI thread; processSamples on its audio thread.
#include "dsp_module.h"

#include "engine/sample_blocks.h"
#include "settings/settings_store.h"
#include "ui/band_count_dialog.h"
#include "ui/equalizer_window.h"

namespace {

const char kDescription[] = "Mirovane Equalizer";

int __cdecl init(DspModule* module)
{
    loadSettings();
    createEqualizerWindow(module->moduleInstance, module->parentWindow);
    return 0;
}

// With no window yet, init runs first (through the record's init field): it loads the
// settings the dialog starts from and creates the window that a new layout resizes.
void __cdecl configure(DspModule* module)
{
    if (!windowHandle) module->init(module);
    runBandCountDialog(module->moduleInstance, module->parentWindow);
}

int __cdecl processSamples(DspModule* module, void* samples, int numSamples, int bitsPerSample,
                           int channels, int sampleRate)
{
    return processSampleBlock(module->pluginData, samples, numSamples, bitsPerSample, channels,
                              sampleRate);
}

void __cdecl quit(DspModule*) { destroyEqualizerWindow(); }

DspModule module = {kDescription, nullptr, nullptr, configure, init, processSamples, quit, 0};

DspModule* __cdecl getModule(int index) { return index == 0 ? &module : nullptr; }

DspHeader header = {kDspHeaderVersion, kDescription, getModule};

}  // namespace

// Exported by name as ordinal 1 through dsp_mveq.def.
extern "C" DspHeader* __cdecl ridudaDSPGetHeader2() { return &header; }
