// mveq_validate.exe run as a listener runs it, under Wine: whatever it does to the settings
// key, the key is as it was when it ends (each test alone, Ctrl+C, a kill followed by
// the next run), a backup it cannot put back stops it from starting, and its command line
// and a missing DLL give one clear line.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "harness/settings_key.h"
#include "host_fixture.h"
#include "wintext/win_text.h"

using namespace hostfixture;

namespace {

// Wide form of the path, for the W registry calls, which keep value names outside the ANSI code
// page intact.
const std::wstring kKey = widen(registry::kSettingsKey);

// The key and everything under it as text: each key's name, then each value's name, type and
// bytes in stored order; "" when there is no key.
std::string dump(HKEY parent, const std::wstring& name, const std::string& indent = "")
{
    HKEY key;
    // A key that can't be opened gives "", while an empty one still gives its "[name]" line, so
    // comparing two dumps tells no key from an empty key.
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    std::string text = indent + "[" + narrow(name) + "]\n";
    for (DWORD i = 0;; ++i) {
        wchar_t value[512];
        BYTE data[8192];
        // Both sizes go in as buffer capacities and come back as actual lengths, so they must be
        // set afresh for every value.
        DWORD nameSize = 512, size = sizeof data, type = 0;
        if (RegEnumValueW(key, i, value, &nameSize, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        char line[32];
        snprintf(line, sizeof line, " type %lu:", type);
        // nameSize comes back without the terminator. The key's default value has an empty name
        // and so shows only its type and bytes.
        text += indent + "  " + narrow(std::wstring(value, nameSize)) + line;
        // Bytes go out as hex, up to the stored size, so a missing terminator or an embedded NUL
        // shows up as a difference. Count, a REG_DWORD of {7, 0, 0, 1}, reads " type 4: 07 00 00
        // 01".
        for (DWORD b = 0; b < size; ++b) {
            snprintf(line, sizeof line, " %02x", data[b]);
            text += line;
        }
        text += "\n";
    }
    for (DWORD i = 0;; ++i) {
        wchar_t child[256];
        DWORD size = 256;
        if (RegEnumKeyExW(key, i, child, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // The child is opened relative to this still open key, so key must not be closed before
        // the loop ends.
        text += dump(key, child, indent + "  ");
    }
    RegCloseKey(key);
    return text;
}

std::string settingsKey() { return dump(HKEY_LOCAL_MACHINE, kKey); }

void setValue(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data)
{
    RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// As the plug-in and the settings program write their values.
void setText(HKEY key, const std::string& name, const std::string& text)
{
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

// What a listener may have: the settings, values of other types and names, the settings
// program's history and a deeper subkey.
void storeListenersKey()
{
    // Starts from no key, so that values left by an earlier test can't mix with these.
    registry::deleteSettingsKey();
    HKEY key, history, deeper;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    setText(key, "Mode", "4");
    // Gives each band its own value, so that swapped bands would show: EQ0 is -900, EQ1 is -863
    // and EQ30 is 210.
    for (int band = 0; band < 31; ++band)
        setText(key, "EQ" + std::to_string(band), std::to_string(band * 37 % 1800 - 900));
    setValue(key, L"Count", REG_DWORD, {7, 0, 0, 1});
    // NUL, 255, CR and LF are bytes that a backup handling values as text could change or cut
    // short.
    setValue(key, L"Blob", REG_BINARY, {0, 255, 13, 10});
    // A name outside ASCII, with a list holding "a": its terminator and the list's closing one
    // make six bytes.
    setValue(key, L"Caf\u00e9 \u266b", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0});
    // The empty name is the key's default value, which a backup has to carry like a named one.
    setValue(key, L"", REG_SZ, {'d', 0, 0, 0});
    setValue(key, L"Unended", REG_SZ, {'x', 0});  // no terminating NUL: kept so
    RegCreateKeyExW(key, L"History", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &history, nullptr);
    setText(history, "1", "\"Mode\"=\"2\"");
    RegCreateKeyExW(history, L"Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr);
    // Another string without its terminator, two levels down and of the type that holds unexpanded
    // variables; both type and bytes must survive.
    setValue(deeper, L"x", REG_EXPAND_SZ, {'%', 0});
    for (HKEY k : {deeper, history, key}) RegCloseKey(k);
}

// Must name the same file the validator uses: the tests plant, look for and delete the backup
// here, and with another path the checks that no backup is left would pass without proving
// anything.
std::string backupPath()
{
    wchar_t folder[MAX_PATH];
    GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    return narrow(folder) + "\\Mirovane Equalizer\\validator-backup.bin";
}

RunIo validator()
{
    RunIo io;
    io.program = "mveq_validate.exe";
    return io;
}

// Until the run has changed the key (it has begun its tests), at most 60 s.
bool waitForTestsToTouchTheKey(const HostRun& run, const std::string& before)
{
    // 1200 polls with 50 ms sleeps make up the 60 s. A run that ends by itself stops the wait
    // early, and false then makes the caller's assertion fail with the run's error output.
    for (int i = 0; i < 1200 && run.running(); ++i) {
        if (settingsKey() != before) return true;
        Sleep(50);
    }
    return false;
}

// Gives each test a freshly written key and its dump to compare with. The key under
// HKEY_LOCAL_MACHINE and the backup file are shared by the whole machine or user, so these tests
// must not run side by side.
class ValidatorSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A leftover backup has to go first: the next validator run would put it back over the key
        // written here.
        removeFile(backupPath());
        storeListenersKey();
        listeners = settingsKey();
        // A failed assertion in storeListenersKey returns only from that function. Looking for the
        // deepest subkey here stops the test if the key wasn't fully written.
        ASSERT_NE(listeners.find("Deeper"), std::string::npos);
    }
    void TearDown() override
    {
        removeFile(backupPath());
        registry::deleteSettingsKey();
    }
    std::string listeners;
};

}  // namespace

// Runs each of the eight tests in a process of its own. The expectations don't end the loop, so
// one failure still lets the later tests report, though a key left changed makes their comparisons
// fail too.
TEST_F(ValidatorSettings, EachTestLeavesTheKeyAsItWas)
{
    for (int test = 1; test <= 8; ++test) {
        const RunResult r = runHost({"--level", "1", "--test", std::to_string(test)}, validator());
        EXPECT_EQ(r.exitCode, 0u) << test << "\n" << r.out << r.err;
        EXPECT_EQ(settingsKey(), listeners) << "after test " << test;
        EXPECT_FALSE(fileExists(backupPath())) << test;
    }
    // No key at all stays no key.
    registry::deleteSettingsKey();
    // Putting back "no key" means deleting what the run created, not leaving an empty key behind.
    EXPECT_EQ(runHost({"--level", "1", "--test", "2"}, validator()).exitCode, 0u);
    EXPECT_FALSE(registry::settingsKeyExists());
}

TEST_F(ValidatorSettings, CtrlCMidTestPutsTheKeyBack)
{
    // A Ctrl+C event reaches only processes attached to the sender's console, so the console must
    // be there before the validator starts.
    const SharedConsole console;
    ASSERT_TRUE(console.allocated());
    for (const char* test : {"4", "5", "3"}) {
        HostRun run({"--level", "10", "--test", test}, validator());
        // Interrupting before the key has changed would prove nothing about putting it back.
        ASSERT_TRUE(waitForTestsToTouchTheKey(run, listeners)) << test << run.errorsSoFar();
        // Group 0 addresses every process on the console, the test program included.
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        const RunResult r = run.wait(30000);
        // The exit codes tell the endings apart: 130 for Ctrl+C, 3 for a crash in the plug-in, 2
        // for a refused start and 0 for success.
        EXPECT_EQ(r.exitCode, 130u) << test << r.out << r.err;
        EXPECT_NE(r.out.find("stopped: the settings key is put back as it was"), std::string::npos)
            << r.out;
        EXPECT_EQ(settingsKey(), listeners) << "stopped in test " << test;
        EXPECT_FALSE(fileExists(backupPath())) << test;
    }
}

TEST_F(ValidatorSettings, AKilledRunIsPutBackByTheNextRun)
{
    for (const char* test : {"4", "5", "1"}) {
        HostRun run({"--level", "10", "--test", test}, validator());
        ASSERT_TRUE(waitForTestsToTouchTheKey(run, listeners)) << test << run.errorsSoFar();
        run.kill();
        // Ending a process is not immediate, so the test waits until it is gone before it looks at
        // the key and the backup.
        run.wait();
        ASSERT_TRUE(fileExists(backupPath())) << test;
        EXPECT_NE(settingsKey(), listeners) << test;  // what the kill left

        // This run must put the old backup back before it saves the key for itself; otherwise it
        // would save the killed run's values as the listener's.
        const RunResult next = runHost({"--level", "1", "--test", "8"}, validator());
        EXPECT_EQ(next.exitCode, 0u) << test << next.out << next.err;
        EXPECT_NE(next.out.find("put back the settings key that an earlier run left in"),
                  std::string::npos)
            << next.out;
        EXPECT_EQ(settingsKey(), listeners) << "killed in test " << test;
        EXPECT_FALSE(fileExists(backupPath())) << test;
    }
}

TEST_F(ValidatorSettings, ACrashPutsTheKeyBack)
{
    // The fake plug-in's init succeeds and its first processSamples writes through a null pointer,
    // so the crash comes while test 1 is running.
    const RunResult r =
        runHost({"--level", "1", "--test", "1", "--dll", "validator_fake_crash.dll"}, validator());
    EXPECT_EQ(r.exitCode, 3u) << r.out << r.err;
    EXPECT_NE(r.out.find("CRASH in test 1"), std::string::npos) << r.out;
    EXPECT_EQ(settingsKey(), listeners);
    EXPECT_FALSE(fileExists(backupPath()));
}

TEST_F(ValidatorSettings, ABackupThatCannotBePutBackStopsTheStart)
{
    // An empty file, a ten-byte one that starts with MVEQKEY1, and plain text. The cases can't
    // contain a NUL, since building the string from a char pointer would end there.
    for (const char* damaged : {"", "MVEQKEY1\x01\x05", "not a backup at all"}) {
        const std::string text(damaged);
        writeFile(backupPath(), std::vector<uint8_t>(text.begin(), text.end()));
        const RunResult r = runHost({"--level", "1", "--test", "2"}, validator());
        EXPECT_EQ(r.exitCode, 2u) << damaged;
        EXPECT_NE(r.err.find("is damaged: put the settings back by hand, then delete it"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("PASS"), std::string::npos) << r.out;
        EXPECT_EQ(settingsKey(), listeners) << damaged;
        // The damaged file must stay byte for byte, because it may hold the only copy of the
        // listener's settings.
        EXPECT_EQ(readFile(backupPath()), std::vector<uint8_t>(text.begin(), text.end()));
    }
}

TEST_F(ValidatorSettings, CommandLineFaultsAndAMissingDllGiveOneLine)
{
    // err is a part of the expected message, not all of it. The twenty-digit seed is above the
    // largest 64-bit number, 18446744073709551615, so digits alone don't make a seed valid.
    const struct {
        std::vector<std::string> args;
        DWORD exitCode;
        const char* err;
    } cases[] = {
        {{"--test", "9"}, 2, "--test 9: expected a test number from 1 to 8"},
        {{"--test", "0"}, 2, "--test 0: expected a test number from 1 to 8"},
        {{"--seed", "abc"}, 2, "--seed abc: expected a seed of decimal digits"},
        {{"--seed", "12x"}, 2, "--seed 12x: expected a seed"},
        {{"--seed", "99999999999999999999"}, 2, "expected a seed"},
        {{"--level", "0"}, 2, "--level 0: expected a level of 1 to 10"},
        {{"--level", "5x"}, 2, "--level 5x: expected a level"},
        {{"--level"}, 2, "--level: expected a value after it"},
        {{"--bogus"}, 2, "--bogus: expected --level, --seed, --test, --dll or --help"},
        {{"--dll", "no-such.dll"}, 2, "cannot load the plug-in no-such.dll: "},
        {{"--dll", "host_fake_no_export.dll"}, 2, "exports no ridudaDSPGetHeader2"},
    };
    for (const auto& c : cases) {
        const RunResult r = runHost(c.args, validator());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Exactly one newline means the message is a single finished line, with no usage text
        // after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(settingsKey(), listeners) << c.args[0];
    }
    const RunResult help = runHost({"--help"}, validator());
    EXPECT_EQ(help.exitCode, 0u);
    // Position 0 means the help starts with the usage line, not merely that it contains one.
    EXPECT_EQ(help.out.find("usage: mveq_validate"), 0u) << help.out;
    EXPECT_NE(help.out.find("validator-backup.bin"), std::string::npos);
    EXPECT_EQ(help.err, "");
}
