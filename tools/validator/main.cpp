// mveq_validate [--level N] [--seed S] [--test T]... [--dll PATH]
// Runs the numbered tests against dsp_mveq.dll, one line each, and ends with
// "N passed, N failed"; exits non-zero on any failure, crash or hang. The listener's settings
// key is saved before the tests and put back after them (settings_guard.h).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "harness/settings_key.h"
#include "host_window.h"
#include "plugin/dsp_module.h"
#include "settings_guard.h"
#include "tests.h"
#include "wintext/win_text.h"

using namespace validator;

namespace {

struct TestEntry {
    int number;
    const char* name;
    void (*run)(const TestRun&);
    int budgetSeconds;  // a test still running after this long is a hang
};

// Tests run in this order whatever the order of the --test options, since main walks this table
// and asks selected about each row. The numbers 1 to 8 are also spelled out in kUsage and in
// parse's error text, so a new row means changing those too.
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

// Shared between the thread that runs the tests, the watchdog and the crash handler. Zero means no
// test is running, which stops the watchdog from measuring time.
volatile LONG runningTest = 0;
volatile DWORD testStarted = 0;
volatile LONG testBudget = 0;

// Unhandled-exception filter: names the running test, its phase and the module that holds the
// faulting address, then ends the process with status 3. The offset printed is relative to the
// module's base, so it stays comparable when the DLL loads elsewhere.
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
    // The settings go back before TerminateProcess, which runs no destructors or exit handlers
    // that could do it later.
    restoreAfterSignal();
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Wakes once a second and ends the process with status 4 when the running test is over its budget.
// Whole seconds are compared with a strict greater-than, so a budget of 600 trips once 601 full
// seconds have passed.
void watchdog()
{
    for (;;) {
        Sleep(1000);
        const LONG test = runningTest;
        // Unsigned subtraction survives the wrap of GetTickCount after about 49.7 days: a start of
        // 0xFFFFFF00 and a present count of 0x100 give 512 ms.
        if (test && static_cast<LONG>((GetTickCount() - testStarted) / 1000) > testBudget) {
            printf("HANG in test %ld (%s): over %ld s\n", test, currentPhase(), testBudget);
            printf("0 passed, 1 failed\n");
            fflush(stdout);
            restoreAfterSignal();
            TerminateProcess(GetCurrentProcess(), 4);
        }
    }
}

// Cuts the program's own path after its last slash, so C:\tools\mveq_validate.exe gives
// C:\tools\dsp_mveq.dll. A path with no slash gives the bare file name, left to the loader's
// search order.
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

// The figures here are copies: the level range is checked in parse, the test numbers come from
// kTests, statuses 0 to 2 from main, 3 from reportCrash and 4 from the watchdog.
const char kUsage[] =
    "usage: mveq_validate [--level 1-10] [--seed S] [--test N]... [--dll PATH]\n"
    "  runs the numbered tests (1 to 8, all unless --test picks some) against\n"
    "  dsp_mveq.dll (the one beside the program unless --dll), at a level of 1 to 10\n"
    "  (default 5); --seed S replays a run. The tests rewrite the plug-in's settings key:\n"
    "  it is saved first, to %LOCALAPPDATA%\\Mirovane Equalizer\\validator-backup.bin,\n"
    "  and put back when the run ends or is stopped, or by the next run after a kill.\n"
    "exit status: 0 all passed, 1 a test failed, 2 the run could not start, 3 a crash,\n"
    "  4 a hang, 130 stopped by Ctrl+C or a closed console\n";

// Decimal digits only, at most `max`.
bool wholeNumber(const char* text, uint64_t max, uint64_t& value)
{
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Checks for overflow before multiplying. With max 10, "10" passes because 1 > (10 - 0) /
        // 10 is false, while "11" fails because 1 > (10 - 1) / 10 is true. The subtraction needs a
        // max of at least 9.
        if (digit > 9 || v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return *text != '\0';
}

bool knownTest(uint64_t number)
{
    for (const TestEntry& test : kTests)
        if (static_cast<uint64_t>(test.number) == number) return true;
    return false;
}

enum class Parsed { run, help, bad };

// One line on stderr for the first fault.
Parsed parse(int argc, char** argv, Options& options)
{
    // Tick count and process id make the default seed vary between runs; the remainder keeps it to
    // nine digits, short enough to retype. A seed given with --seed replaces it and is not
    // reduced.
    options.seed = (static_cast<uint64_t>(GetTickCount()) << 20) ^ GetCurrentProcessId();
    options.seed %= 1000000000ull;
    const auto bad = [](const std::string& arg, const char* expected) {
        fprintf(stderr, "mveq_validate: %s: expected %s (mveq_validate --help)\n", arg.c_str(),
                expected);
        return Parsed::bad;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Parsed::help;
        const bool takesValue =
            arg == "--level" || arg == "--seed" || arg == "--test" || arg == "--dll";
        if (!takesValue) return bad(arg, "--level, --seed, --test, --dll or --help");
        if (i + 1 >= argc) return bad(arg, "a value after it");
        const char* value = argv[++i];
        const std::string both = arg + " " + value;
        uint64_t number = 0;
        if (arg == "--level") {
            if (!wholeNumber(value, 10, number) || number < 1)
                return bad(both, "a level of 1 to 10");
            options.level = static_cast<int>(number);
        } else if (arg == "--seed") {
            if (!wholeNumber(value, UINT64_MAX, options.seed))
                return bad(both, "a seed of decimal digits");
        } else if (arg == "--test") {
            if (!wholeNumber(value, 1000, number) || !knownTest(number))
                return bad(both, "a test number from 1 to 8");
            options.only.push_back(static_cast<int>(number));
        } else {
            options.dllPath = value;
        }
    }
    if (options.dllPath.empty()) options.dllPath = defaultDllPath();
    return Parsed::run;
}

// One line and false when the DLL cannot be loaded or is not a DSP plug-in.
bool pluginLoads(const std::string& path)
{
    const HMODULE module = LoadLibraryA(path.c_str());
    // Read at once, before GetProcAddress or FreeLibrary can replace the load's error code.
    const DWORD code = GetLastError();
    const bool hasEntry = module && GetProcAddress(module, kGetHeaderExport);
    if (module) FreeLibrary(module);
    if (!module)
        fprintf(stderr, "mveq_validate: cannot load the plug-in %s: %s\n", path.c_str(),
                systemMessage(code).c_str());
    else if (!hasEntry)
        fprintf(stderr, "mveq_validate: %s exports no %s: not a DSP plug-in\n", path.c_str(),
                kGetHeaderExport);
    return hasEntry;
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
    // Each test gets its own stream from seed and number (seed 5, test 3 gives 5000018), so a test
    // picked alone with --test starts from the same random state as in a full run.
    TestRandom random(options.seed * 1000003ull + static_cast<uint64_t>(test.number));
    testStarted = GetTickCount();
    testBudget = test.budgetSeconds;
    // Set last: the watchdog ignores the other two while this is zero, so it can't measure a new
    // test against the previous start time.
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
    // Unbuffered, so lines already printed survive a TerminateProcess.
    setvbuf(stdout, nullptr, _IONBF, 0);
    Options options;
    const Parsed parsed = parse(argc, argv, options);
    if (parsed == Parsed::help) fputs(kUsage, stdout);
    if (parsed != Parsed::run) return parsed == Parsed::help ? 0 : 2;
    // Keeps system error and crash dialogs from holding up an unattended run; set before the first
    // load of the DLL.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (!pluginLoads(options.dllPath)) return 2;
    std::string notice, error;
    // Nothing may touch the settings key before this succeeds. The console, crash and hang
    // handlers that put the key back are set up after it.
    if (!guardSettings(notice, error)) {
        fprintf(stderr, "mveq_validate: %s; nothing was run\n", error.c_str());
        return 2;
    }
    restoreOnConsoleEvents();
    if (!notice.empty()) printf("%s\n", notice.c_str());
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
    // A failed restore gives status 2 even when every test passed.
    if (!restoreSettings(error)) {
        fprintf(stderr, "mveq_validate: %s\n", error.c_str());
        return 2;
    }
    return failed ? 1 : 0;
}
