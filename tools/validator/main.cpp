// mveq_validate [--level N] [--seed S] [--test T]... [--dll PATH]
// Runs the numbered tests against dsp_mveq.dll, one line each, and ends with
// "N passed, N failed"; exits non-zero on any failure, crash or hang.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host_window.h"
#include "tests.h"
#include "tests/registry_fixture.h"

using namespace validator;

namespace {

struct TestEntry {
    int number;
    const char* name;
    void (*run)(const TestRun&);
    int budgetSeconds;  // a test still running after this long is a hang
};

const TestEntry kTests[] = {
    {1, "life cycles", testLifecycle, 600},
    {2, "format matrix", testFormats, 600},
    {3, "automation under audio", testAutomation, 600},
    {4, "denormals and extremes", testExtremes, 600},
    {5, "stored-state fuzzing", testStoredState, 600},
    {6, "hostile window messages", testHostileMessages, 600},
    {7, "audio path: no allocation, lock or system call", testAudioPathImports, 600},
    {8, "entry points on a host's stack", testHostAbi, 600},
};

volatile LONG runningTest = 0;
volatile DWORD testStarted = 0;
volatile LONG testBudget = 0;

LONG WINAPI reportCrash(EXCEPTION_POINTERS* info)
{
    const void* address = info->ExceptionRecord->ExceptionAddress;
    HMODULE owner = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCSTR>(address), &owner);
    char name[MAX_PATH] = "?";
    if (owner) GetModuleFileNameA(owner, name, sizeof name);
    printf("CRASH in test %ld (%s): exception 0x%08lx at %p (%s+0x%lx)\n", runningTest,
           currentPhase(), info->ExceptionRecord->ExceptionCode, address, name,
           static_cast<unsigned long>(static_cast<const char*>(address) -
                                      reinterpret_cast<const char*>(owner)));
    printf("0 passed, 1 failed\n");
    fflush(stdout);
    ExitProcess(3);
}

void watchdog()
{
    for (;;) {
        Sleep(1000);
        const LONG test = runningTest;
        if (test && static_cast<LONG>((GetTickCount() - testStarted) / 1000) > testBudget) {
            printf("HANG in test %ld (%s): over %ld s\n", test, currentPhase(), testBudget);
            printf("0 passed, 1 failed\n");
            fflush(stdout);
            ExitProcess(4);
        }
    }
}

std::string defaultDllPath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = strrchr(path, '\\');
    if (!slash) slash = strrchr(path, '/');
    if (slash)
        slash[1] = '\0';
    else
        path[0] = '\0';
    return std::string(path) + "dsp_mveq.dll";
}

bool parse(int argc, char** argv, Options& options)
{
    options.seed = (static_cast<uint64_t>(GetTickCount()) << 20) ^ GetCurrentProcessId();
    options.seed %= 1000000000ull;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--level" && hasValue)
            options.level = atoi(argv[++i]);
        else if (arg == "--seed" && hasValue)
            options.seed = strtoull(argv[++i], nullptr, 10);
        else if (arg == "--test" && hasValue)
            options.only.push_back(atoi(argv[++i]));
        else if (arg == "--dll" && hasValue)
            options.dllPath = argv[++i];
        else {
            fprintf(stderr,
                    "usage: mveq_validate [--level 1-10] [--seed S] [--test N]... [--dll PATH]\n");
            return false;
        }
    }
    if (options.level < 1 || options.level > 10) {
        fprintf(stderr, "--level must be 1 to 10\n");
        return false;
    }
    if (options.dllPath.empty()) options.dllPath = defaultDllPath();
    return true;
}

bool selected(const Options& options, int number)
{
    if (options.only.empty()) return true;
    for (int n : options.only)
        if (n == number) return true;
    return false;
}

// One numbered test under the watchdog, from a fresh key to a fresh key.
double runTimed(const TestEntry& test, const Options& options, Report& report)
{
    TestRandom random(options.seed * 1000003ull + static_cast<uint64_t>(test.number));
    testStarted = GetTickCount();
    testBudget = test.budgetSeconds;
    runningTest = test.number;
    const double start = nowSeconds();
    test.run(TestRun{options, report, random});
    const double seconds = nowSeconds() - start;
    runningTest = 0;
    registry::deleteSettingsKey();
    return seconds;
}

void printOutcome(const TestEntry& test, const Report& report, double seconds)
{
    printf("%s %d. %s (%.1f s)", report.failures() == 0 ? "PASS" : "FAIL", test.number, test.name,
           seconds);
    for (size_t i = 0; i < report.notes().size(); ++i)
        printf("%s%s", i ? "; " : ": ", report.notes()[i].c_str());
    printf("\n");
    for (const std::string& skip : report.skipped()) printf("    skipped: %s\n", skip.c_str());
    for (const std::string& failure : report.failureTexts())
        printf("    failed: %s\n", failure.c_str());
    if (report.failures() > static_cast<int>(report.failureTexts().size()))
        printf("    ... %d failures in all\n", report.failures());
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    Options options;
    if (!parse(argc, argv, options)) return 2;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
    std::thread(watchdog).detach();

    const auto seed = static_cast<unsigned long long>(options.seed);
    printf("mveq_validate: level %d, seed %llu, %s\n", options.level, seed,
           options.dllPath.c_str());
    printf("replay: mveq_validate --level %d --seed %llu\n", options.level, seed);
    hostWindow();
    registry::deleteSettingsKey();

    int passed = 0, failed = 0, skippedChecks = 0;
    for (const TestEntry& test : kTests) {
        if (!selected(options, test.number)) continue;
        Report report;
        const double seconds = runTimed(test, options, report);
        (report.failures() == 0 ? passed : failed)++;
        skippedChecks += static_cast<int>(report.skipped().size());
        printOutcome(test, report, seconds);
    }
    if (skippedChecks) printf("%d sub-checks skipped (listed above)\n", skippedChecks);
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
