// A plug-in that crashes on its first block, for the validator's crash path: the listener's
// settings key must come back all the same.
#include "plugin/dsp_module.h"

namespace {
void __cdecl configure(DspModule*) {}
int __cdecl init(DspModule*) { return 0; }
int __cdecl processSamples(DspModule*, void*, int, int, int, int)
{
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}
void __cdecl quit(DspModule*) {}
DspModule module = {"crash", nullptr, nullptr, configure, init, processSamples, quit, 0};
DspModule* __cdecl getModule(int index) { return index == 0 ? &module : nullptr; }
DspHeader header = {kDspHeaderVersion, "fake plug-in that crashes", getModule};
}  // namespace

extern "C" __declspec(dllexport) DspHeader* __cdecl ridudaDSPGetHeader2() { return &header; }
