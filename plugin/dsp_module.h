// The two records through which the host player reaches the plug-in. Their layout is the
// host's ABI: one 32-bit word per field, at fixed offsets, every entry point cdecl.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct DspModule;

using ConfigureProc = void(__cdecl*)(DspModule*);
using InitProc = int(__cdecl*)(DspModule*);
using ProcessSamplesProc = int(__cdecl*)(DspModule*, void* samples, int numSamples,
                                         int bitsPerSample, int channels, int sampleRate);
using QuitProc = void(__cdecl*)(DspModule*);

struct DspModule {
    const char* description;
    HWND parentWindow;         // filled in by the host before init or configure
    HINSTANCE moduleInstance;  // the host's handle of this library
    ConfigureProc configure;
    InitProc init;
    ProcessSamplesProc processSamples;
    QuitProc quit;
    int32_t pluginData;  // ours: 0 until the filter banks are first designed, then 1
};

struct DspHeader {
    int32_t version;
    const char* description;
    DspModule*(__cdecl* getModule)(int index);
};

inline constexpr int32_t kDspHeaderVersion = 0x20;

#ifndef _WIN64
static_assert(sizeof(DspHeader) == 12 && offsetof(DspHeader, description) == 4 &&
                  offsetof(DspHeader, getModule) == 8,
              "DspHeader layout is fixed by the host");
static_assert(sizeof(DspModule) == 32 && offsetof(DspModule, parentWindow) == 4 &&
                  offsetof(DspModule, moduleInstance) == 8 &&
                  offsetof(DspModule, configure) == 12 && offsetof(DspModule, init) == 16 &&
                  offsetof(DspModule, processSamples) == 20 && offsetof(DspModule, quit) == 24 &&
                  offsetof(DspModule, pluginData) == 28,
              "DspModule layout is fixed by the host");
#endif

using GetHeaderProc = DspHeader*(__cdecl*)();
inline constexpr const char* kGetHeaderExport = "ridudaDSPGetHeader2";
