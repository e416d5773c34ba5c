// Test 8: the entry points under a host's stack. Every call goes through a small shim that
// places the arguments on a stack aligned to 16 bytes and then skewed by 0, 4, 8 or 12 (the
// host promises only 4), and checks that the callee leaves the stack pointer where it was
// (cdecl: the caller removes the arguments). A misaligned SSE spill would fault here.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "harness/settings_key.h"
#include "host_window.h"
#include "shared_steps.h"
#include "tests.h"

// int callSkewed(void* function, const uint32_t* args, int count, int skew, int* espDelta)
asm(R"(
    .text
    .globl _callSkewed
_callSkewed:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %ecx, %edi
    shll $2, %edi
    andl $-16, %esp
    subl %edi, %esp
    subl $16, %esp
    andl $-16, %esp
    subl 20(%ebp), %esp
    xorl %ebx, %ebx
1:  cmpl %ecx, %ebx
    jge 2f
    movl (%esi,%ebx,4), %edi
    movl %edi, (%esp,%ebx,4)
    incl %ebx
    jmp 1b
2:  movl %esp, %ebx
    movl 8(%ebp), %eax
    call *%eax
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

extern "C" int callSkewed(const void* function, const uint32_t* args, int count, int skew,
                          int* espDelta);

namespace validator {

namespace {

struct SkewedCaller {
    int skew = 0;
    Report* report = nullptr;
    int calls = 0;

    uint32_t call(const char* name, const void* function, std::vector<uint32_t> args)
    {
        int delta = 0;
        setPhase("%s with the stack skewed by %d", name, skew);
        const int result =
            callSkewed(function, args.data(), static_cast<int>(args.size()), skew, &delta);
        ++calls;
        report->expect(delta == 0, "%s moved the stack pointer by %d bytes (not cdecl)", name,
                       delta);
        return static_cast<uint32_t>(result);
    }
};

uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Where its first argument lies: shows the skew the shim really gives.
__attribute__((noinline, cdecl)) uint32_t argumentAddress(uint32_t first)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&first));
}

template <class Function>
const void* code(Function function)
{
    return reinterpret_cast<const void*>(function);
}

// Blocks of every width, mono and stereo, at odd addresses too, through processSamples on
// the skewed stack: the length comes back and the audio is bit-identical.
void blocksThroughShim(const TestRun& run, SkewedCaller& caller, DspModule* module,
                       const Settings& expected)
{
    ReferencePath reference(expected);
    const int bitsList[] = {16, 8, 24, 32};
    for (int round = 0; round < scaled(run.options, 8, 32); ++round) {
        const int bits = bitsList[round % 4];
        const int channels = 1 + round % 2;
        const int frames = run.random.uniform(1, 2000);
        std::vector<uint8_t> block(static_cast<size_t>(frames) * channels * bits / 8 + 1);
        fillNoise(block.data(), block.size(), run.random);
        uint8_t* samples = block.data() + (round & 1);  // odd addresses too
        std::vector<uint8_t> expectedBlock(samples, samples + block.size() - 1);
        const uint32_t result =
            caller.call("processSamples", code(module->processSamples),
                        {word(module), word(samples), static_cast<uint32_t>(frames),
                         static_cast<uint32_t>(bits), static_cast<uint32_t>(channels), 44100u});
        reference.process(expectedBlock.data(), frames, bits, channels, 44100);
        run.report.expect(static_cast<int>(result) == frames, "processSamples returned %d for %d",
                          static_cast<int>(result), frames);
        if (!run.report.expect(memcmp(samples, expectedBlock.data(), expectedBlock.size()) == 0,
                               "stack skewed by %d: %d-bit block differs from the reference",
                               caller.skew, bits))
            break;
    }
}

// One load to unload with every entry point called through the shim at one skew. Returns
// the calls made; -1 when the library did not load.
int entryPointsAtSkew(const TestRun& run, int skew)
{
    Report& report = run.report;
    registry::deleteSettingsKey();
    storeRandomSettings(run.random);
    const Settings expected = loadedFromStart();

    SkewedCaller caller{skew, &report, 0};
    const uint32_t where = caller.call("the shim itself", code(argumentAddress), {7});
    // The shim lowers a 16-aligned stack pointer by the skew.
    report.expect(where % 16 == static_cast<uint32_t>((16 - skew) % 16),
                  "the shim placed arguments at %u mod 16, not %d", where % 16, (16 - skew) % 16);
    HMODULE library = LoadLibraryA(run.options.dllPath.c_str());
    if (!report.expect(library != nullptr, "LoadLibraryA failed")) return -1;
    const void* getHeader = code(GetProcAddress(library, kGetHeaderExport));
    auto* header = reinterpret_cast<DspHeader*>(caller.call("ridudaDSPGetHeader2", getHeader, {}));
    auto* module =
        reinterpret_cast<DspModule*>(caller.call("getModule", code(header->getModule), {0}));
    report.expect(caller.call("getModule", code(header->getModule), {1}) == 0,
                  "getModule(1) is not null");
    module->parentWindow = hostWindow();
    module->moduleInstance = library;
    report.expect(caller.call("init", code(module->init), {word(module)}) == 0,
                  "init did not return 0");
    pumpMessages(2);
    blocksThroughShim(run, caller, module, expected);

    // configure, with the dialog driven from a second thread as usual.
    DialogScript script;
    script.pick = run.random.uniform(0, 5);
    runDialog([&] { caller.call("configure", code(module->configure), {word(module)}); }, script);
    if (script.sawDialog)
        report.expect(script.problem.empty(), "configure: %s", script.problem.c_str());
    caller.call("quit", code(module->quit), {word(module)});
    caller.call("quit", code(module->quit), {word(module)});  // a second quit: nothing
    pumpMessages(2);
    FreeLibrary(library);
    return caller.calls;
}

}  // namespace

void testHostAbi(const TestRun& run)
{
    int calls = 0;
    for (int skew = 0; skew < 16; skew += 4) {
        const int made = entryPointsAtSkew(run, skew);
        if (made < 0) return;
        calls += made;
    }
    run.report.note("%d entry-point calls with the stack skewed by 0, 4, 8 and 12 bytes", calls);
}

}  // namespace validator
