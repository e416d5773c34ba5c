// Test 7: the audio path of the real library allocates nothing, locks nothing and asks the
// system for nothing. Every code entry of the library's import table is pointed at a
// counting thunk, so any call into the C runtime (malloc, locks, ...) or the system
// (kernel32, user32, ...) made while processSamples runs is seen, by name. Steady blocks may
// call only the runtime's pure memory functions (memset, memcpy, ...); a block that applies
// new settings may also call the maths of the filter design.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_check.h"
#include "harness/settings_key.h"
#include "host_window.h"
#include "shared_steps.h"
#include "tests.h"

namespace validator {

namespace {

struct ImportHooks {
    std::vector<std::string> names;
    LONG* counts = nullptr;  // one per hooked import, in executable memory's data half
    void** originals = nullptr;
    uint8_t* code = nullptr;
    size_t capacity = 0;
    int dataImports = 0;
    std::vector<std::string> libraries;  // the DLLs imported from

    ~ImportHooks()
    {
        if (code) VirtualFree(code, 0, MEM_RELEASE);
    }

    void reset()
    {
        for (size_t i = 0; i < names.size(); ++i) InterlockedExchange(&counts[i], 0);
    }

    // "name x3, other x1" of everything called since reset(); empty when nothing was.
    std::string called(bool (*allowed)(const std::string&), bool wantAllowed) const
    {
        std::string text;
        for (size_t i = 0; i < names.size(); ++i)
            if (counts[i] && allowed(names[i]) == wantAllowed)
                text += (text.empty() ? "" : ", ") + names[i] + " x" + std::to_string(counts[i]);
        return text;
    }
};

bool executable(const void* address)
{
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(address, &info, sizeof info)) return false;
    return (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                            PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Points every imported function of the library at a thunk: lock inc [count]; jmp [original].
bool hookImports(HMODULE library, ImportHooks& hooks)
{
    auto* base = reinterpret_cast<uint8_t*>(library);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress) return false;
    hooks.capacity = 4096;
    const size_t thunkBytes = 16;
    hooks.code =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, hooks.capacity * (thunkBytes + 8),
                                           MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    hooks.counts = reinterpret_cast<LONG*>(hooks.code + hooks.capacity * thunkBytes);
    hooks.originals = reinterpret_cast<void**>(hooks.counts + hooks.capacity);
    for (auto* descriptor =
             reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name; ++descriptor) {
        const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
        hooks.libraries.push_back(dll);
        auto* lookup = reinterpret_cast<IMAGE_THUNK_DATA32*>(
            base + (descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk
                                                   : descriptor->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        for (; lookup->u1.AddressOfData; ++lookup, ++slots) {
            void* target = reinterpret_cast<void*>(slots->u1.Function);
            if (!executable(target)) {  // an imported variable, not a function
                ++hooks.dataImports;
                continue;
            }
            if (hooks.names.size() == hooks.capacity) return false;
            std::string name = dll;
            name += "!";
            if (lookup->u1.Ordinal & IMAGE_ORDINAL_FLAG32)
                name += "#" + std::to_string(lookup->u1.Ordinal & 0xFFFF);
            else
                name += reinterpret_cast<const char*>(
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData)->Name);
            const size_t index = hooks.names.size();
            hooks.names.push_back(name);
            hooks.counts[index] = 0;
            hooks.originals[index] = target;
            uint8_t* thunk = hooks.code + index * thunkBytes;
            const uint32_t countAddress = reinterpret_cast<uint32_t>(&hooks.counts[index]);
            const uint32_t originalAddress = reinterpret_cast<uint32_t>(&hooks.originals[index]);
            thunk[0] = 0xF0, thunk[1] = 0xFF, thunk[2] = 0x05;  // lock inc dword [count]
            memcpy(thunk + 3, &countAddress, 4);
            thunk[7] = 0xFF, thunk[8] = 0x25;  // jmp dword [original]
            memcpy(thunk + 9, &originalAddress, 4);
            DWORD old;
            VirtualProtect(&slots->u1.Function, 4, PAGE_READWRITE, &old);
            slots->u1.Function = reinterpret_cast<uint32_t>(thunk);
            VirtualProtect(&slots->u1.Function, 4, old, &old);
        }
    }
    FlushInstructionCache(GetCurrentProcess(), hooks.code, hooks.capacity * thunkBytes);
    return true;
}

// The maths of the filter design: allowed in a block that applies new settings.
bool designMaths(const std::string& name)
{
    const std::string function = name.substr(name.find('!') + 1);
    static const char* const maths[] = {"pow",    "sqrt",   "sin",    "cos",    "sincos",
                                        "exp",    "log",    "floor",  "_CIpow", "_CIsqrt",
                                        "_CIsin", "_CIcos", "_CIexp", "_CIlog"};
    for (const char* allowed : maths)
        if (function == allowed) return true;
    return false;
}

// The C runtime's pure memory functions: no allocation, no lock, no system call.
bool pureMemory(const std::string& name)
{
    const std::string function = name.substr(name.find('!') + 1);
    return function == "memset" || function == "memcpy" || function == "memmove" ||
           function == "memcmp";
}

bool designOrMemory(const std::string& name) { return designMaths(name) || pureMemory(name); }

bool anything(const std::string&) { return true; }

// Everything imported comes from the system: no runtime DLL of the toolchain beside it.
// Returns the names of the DLLs imported from.
std::string expectSystemImports(Report& report, const ImportHooks& hooks)
{
    char system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryA(system, sizeof system);
    std::string libraries;
    for (const std::string& name : hooks.libraries) {
        char path[MAX_PATH] = "";
        GetModuleFileNameA(GetModuleHandleA(name.c_str()), path, sizeof path);
        report.expect(_strnicmp(path, system, systemLength) == 0,
                      "imports from %s (%s), not a system library", name.c_str(), path);
        libraries += (libraries.empty() ? "" : " ") + name;
    }
    return libraries;
}

struct Player {
    Plugin& plugin;
    TestRandom& random;
    std::vector<uint8_t> block = std::vector<uint8_t>(8192 * 2 * 4);
    int measured = 0;

    void play(int frames, int bits, int channels, int rate)
    {
        fillNoise(block.data(), block.size(), random);
        plugin.process(block.data(), frames, bits, channels, rate);
        ++measured;
    }
};

// New settings (registry and quit/init, or a knob edit) or a new rate, then a block of each
// of two formats: the design's maths at most. False on the first failure.
bool blocksApplyingNewSettings(const TestRun& run, Player& player, ImportHooks& hooks, int round)
{
    TestRandom& random = run.random;
    if (round % 3 == 0) {
        registry::writeString(registry::bandName(random.uniform(0, 9)).c_str(),
                              std::to_string(random.uniform(-1800, 1800)));
        player.plugin.reload(1);
    } else if (round % 3 == 1) {
        if (HWND window = equalizerWindow())
            SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON,
                         MAKELPARAM(random.uniform(0, 249), random.uniform(0, 149)));
    }
    const int rate = round % 3 == 2 ? (round % 2 ? 48000 : 44100) : 44100;
    hooks.reset();
    player.play(441, 16, 2, rate);
    player.play(441, 8, 1, rate);
    return run.report.expect(hooks.called(designOrMemory, false).empty(),
                             "a block applying new settings called %s",
                             hooks.called(designOrMemory, false).c_str());
}

// The first block designs the banks (the design's maths allowed); steady blocks of every
// format call nothing but the runtime's memory functions. Returns those they called.
std::string firstAndSteadyBlocks(const TestRun& run, Player& player, ImportHooks& hooks)
{
    Report& report = run.report;
    hooks.reset();
    player.play(576, 16, 2, 44100);
    report.expect(hooks.called(designOrMemory, false).empty(), "the first block called %s",
                  hooks.called(designOrMemory, false).c_str());

    const int bitsList[] = {8, 16, 24, 32, 12};
    hooks.reset();
    for (int n = 0; n < scaled(run.options, 400, 4000); ++n)
        player.play(run.random.uniform(0, 8192), bitsList[n % 5], 1 + n % 2, 44100);
    report.expect(hooks.called(pureMemory, false).empty(), "steady blocks called %s",
                  hooks.called(pureMemory, false).c_str());
    return hooks.called(pureMemory, true);
}

}  // namespace

void testAudioPathImports(const TestRun& run)
{
    Report& report = run.report;
    Plugin plugin;
    Settings model;
    const auto store = [&] { storeRandomSettings(run.random); };
    if (!startFromStored(run, store, plugin, model, false)) return;
    ImportHooks hooks;
    if (!report.expect(hookImports(plugin.library, hooks),
                       "could not read or patch the library's import table")) {
        plugin.unload();
        return;
    }
    // The thunks count: init makes system calls of its own (registry, window).
    hooks.reset();
    plugin.init();
    pumpMessages(5);
    report.expect(!hooks.called(anything, true).empty(),
                  "the import counter saw no call even during init");
    const std::string libraries = expectSystemImports(report, hooks);

    Player player{plugin, run.random};
    const std::string memoryCalls = firstAndSteadyBlocks(run, player, hooks);
    for (int round = 0; round < scaled(run.options, 10, 50); ++round)
        if (!blocksApplyingNewSettings(run, player, hooks, round)) break;
    plugin.unload();
    report.note("%u imports watched (%d imported variables left alone), %d blocks measured",
                static_cast<unsigned>(hooks.names.size()), hooks.dataImports, player.measured);
    report.note("steady blocks called only: %s",
                memoryCalls.empty() ? "nothing" : memoryCalls.c_str());
    report.note("imports only from %s", libraries.c_str());
}

}  // namespace validator
