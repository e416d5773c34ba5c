// A plug-in that hands every block back untouched and opens no window: the host's own
// streaming can then be checked on gigabytes without the time of equalizing them.
#include "plugin/dsp_module.h"

namespace {
void __cdecl configure(DspModule*) {}
int __cdecl init(DspModule*) { return 0; }
int __cdecl processSamples(DspModule*, void*, int frames, int, int, int) { return frames; }
void __cdecl quit(DspModule*) {}
DspModule module = {"pass-through", nullptr, nullptr, configure, init, processSamples, quit, 0};
DspModule* __cdecl getModule(int index) { return index == 0 ? &module : nullptr; }
DspHeader header = {kDspHeaderVersion, "fake pass-through plug-in", getModule};
}  // namespace

extern "C" __declspec(dllexport) DspHeader* __cdecl ridudaDSPGetHeader2() { return &header; }
