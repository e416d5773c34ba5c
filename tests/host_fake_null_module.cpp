// A plug-in whose header offers no module 0, for the host's error path.
#include "plugin/dsp_module.h"

namespace {
DspModule* __cdecl getModule(int) { return nullptr; }
DspHeader header = {kDspHeaderVersion, "fake plug-in without modules", getModule};
}  // namespace

extern "C" __declspec(dllexport) DspHeader* __cdecl ridudaDSPGetHeader2() { return &header; }
