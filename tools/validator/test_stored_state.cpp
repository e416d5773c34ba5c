// Test 5: stored-state fuzzing. "Mode" and "EQ%d" hold random, empty, overlong, signed,
// spaced and non-numeric texts, and values of other registry types; the key goes missing
// and, where the system enforces it, becomes unreadable. Loading never crashes and never
// creates the key, the plug-in ends up with exactly what the text rules give, and a save
// followed by a load gives the same bytes back.
#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "block_check.h"
#include "dialog_driver.h"
#include "harness/settings_key.h"
#include "host_window.h"
#include "shared_steps.h"
#include "tests.h"

namespace validator {

namespace {

const char* const kTexts[] = {
    "",         "7",           "-1",         "12",       " 3",        "4x",
    "x4",       "+2",          "-0",         " \t5",     "\n1",       "0x3",
    "3.9",      "--2",         "+-1",        "99999999", "999999999", "-99999999",
    "12345678", "-2147483648", "4294967295", "  ",       "-",         "+",
    "1e3",      "٣",           "1800",       "-1800",    "2500",      "-1781",
    "1655",     "20000",       "00000005",   " -000017", "5 6",       "\t\t\t\t\t\t\t\t1",
};

std::string randomText(TestRandom& random)
{
    static const char charset[] = "0123456789+- \t\nxX.eE,;#aZ";
    const int length = random.uniform(0, 14);
    std::string text;
    for (int i = 0; i < length; ++i) text += charset[random.next() % (sizeof charset - 1)];
    return text;
}

void writeRaw(const char* name, DWORD type, const void* data, size_t size)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    registry::writeBytes(name, type, std::vector<BYTE>(bytes, bytes + size));
}

// A value of another registry type: a DWORD or QWORD, binary bytes, a multi-string, an
// expandable string.
void storeOtherType(const char* name, unsigned kind, TestRandom& random)
{
    if (kind == 9) {
        DWORD value =
            random.next() % 3 ? '0' + random.next() % 10 : random.next();  // "3\0\0\0" and random
        writeRaw(name, REG_DWORD, &value, sizeof value);
    } else if (kind == 10) {
        uint8_t bytes[16];
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random.next() % 3 ? '0' + random.next() % 12 : random.next());
        writeRaw(name, REG_BINARY, bytes, static_cast<size_t>(random.uniform(0, 16)));
    } else if (kind == 11) {
        const char multi[] = "12\0 34\0";
        writeRaw(name, REG_MULTI_SZ, multi, sizeof multi);
    } else if (kind == 12) {
        uint64_t value = random.next();
        writeRaw(name, REG_QWORD, &value, sizeof value);
    } else {
        writeRaw(name, REG_EXPAND_SZ, "-4", 3);
    }
}

// One stored value of any kind: text, another registry type, or nothing.
void storeFuzzed(const char* name, TestRandom& random, int& typesTried)
{
    const unsigned kind = random.next() % 16;
    if (kind < 6) {
        registry::writeString(name, kTexts[random.next() % std::size(kTexts)]);
    } else if (kind < 9) {
        registry::writeString(name, randomText(random));
    } else if (kind <= 13) {
        storeOtherType(name, kind, random);
        ++typesTried;
    } else {
        registry::deleteValue(name);
    }
}

// The plug-in under test with its model and the rate of the last check.
struct Fuzzing {
    Plugin plugin;
    Settings model;
    int rateIndex = 0;
    int valuesTried = 0, typesTried = 0, roundTrips = 0;
};

// The banks are redesigned on a new sample rate, so a block at a rate not used just before
// shows exactly the settings the plug-in holds.
const int kRates[] = {44100, 48000, 32000, 22050, 96000};

bool verifyHeld(const TestRun& run, Fuzzing& f, const char* context)
{
    f.rateIndex = (f.rateIndex + 1) % 5;
    ReferencePath reference(f.model);
    return compareNoiseBlocks(run, f.plugin, reference, 2, 64, 700, kRates[f.rateIndex], context);
}

// Makes the key unreadable with an empty DACL; false when the system does not enforce it.
bool denyAccess(PSECURITY_DESCRIPTOR& saved)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, registry::kSettingsKey, 0, READ_CONTROL | WRITE_DAC,
                      &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    saved = LocalAlloc(LPTR, size ? size : 64);
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, saved, &size);
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE);
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    RegCloseKey(key);
    HKEY probe;
    const bool denied = RegOpenKeyExA(HKEY_LOCAL_MACHINE, registry::kSettingsKey, 0,
                                      KEY_QUERY_VALUE, &probe) != ERROR_SUCCESS;
    if (!denied) RegCloseKey(probe);
    return denied;
}

void restoreAccess(PSECURITY_DESCRIPTOR saved)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, registry::kSettingsKey, 0, WRITE_DAC, &key) ==
        ERROR_SUCCESS) {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved);
        RegCloseKey(key);
    }
    LocalFree(saved);
}

// The stored bytes of Mode and of every band of the layout.
std::vector<std::vector<BYTE>> storedBytes(int bands)
{
    std::vector<std::vector<BYTE>> all;
    for (int band = -1; band < bands; ++band) {
        std::vector<BYTE> data;
        registry::readValue(band < 0 ? "Mode" : registry::bandName(band).c_str(), data);
        all.push_back(data);
    }
    return all;
}

// Fuzzed values for Mode and a third of the bands (every tenth case no key at all), loaded
// through quit and init: the key is never created, and the plug-in holds the text rules'
// result.
bool fuzzCase(const TestRun& run, Fuzzing& f, int n)
{
    char context[48];
    snprintf(context, sizeof context, "fuzz case %d", n);
    setPhase("%s: storing", context);
    if (n % 10 == 9) {
        registry::deleteSettingsKey();
    } else {
        storeFuzzed("Mode", run.random, f.typesTried);
        ++f.valuesTried;
        for (int band = 0; band < 32; ++band)
            if (run.random.next() % 3 == 0) {
                storeFuzzed(registry::bandName(band).c_str(), run.random, f.typesTried);
                ++f.valuesTried;
            }
    }
    const bool keyBefore = registry::settingsKeyExists();
    f.plugin.reload(1);
    if (!run.report.expect(registry::settingsKeyExists() == keyBefore,
                           "%s: loading created the settings key", context))
        return false;
    loadLikePlugin(f.model);
    expectGainsWithinTravel(f.model, run.report, context);
    return verifyHeld(run, f, context);
}

// A knob press at (x, y): the model follows and every band of the layout is saved.
void pressKnob(const TestRun& run, Fuzzing& f, int x, unsigned y)
{
    SendMessageA(equalizerWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    f.model.gains[x / 25] = gainForHeight(y);
    for (int band = 0; band < f.model.bands(); ++band) {
        const std::string stored = registry::readString(registry::bandName(band).c_str());
        const std::string wanted = gainText(f.model.gains[band]);
        if (!run.report.expect(stored == wanted,
                               "saved EQ%d is \"%s\" for a gain of %.17g, not \"%s\"", band,
                               stored.c_str(), f.model.gains[band], wanted.c_str()))
            return;
    }
}

// Save, load, save: the same bytes. It starts from fuzzed gains, so the first save
// rewrites values like "-1781".
void saveLoadSave(const TestRun& run, Fuzzing& f, int trip)
{
    setPhase("save/load round trip %d", trip);
    for (int band = 0; band < 32; ++band)
        registry::writeString(registry::bandName(band).c_str(),
                              std::to_string(run.random.uniform(-99999, 99999)));
    f.plugin.reload(1);
    loadLikePlugin(f.model);
    const int x = run.random.uniform(0, 25 * f.model.bands() - 1);
    const unsigned y = static_cast<unsigned>(run.random.uniform(0, 120));
    pressKnob(run, f, x, y);
    const std::vector<std::vector<BYTE>> first = storedBytes(f.model.bands());
    f.plugin.reload(1);
    loadLikePlugin(f.model);  // what the first save wrote
    pressKnob(run, f, x, y);  // same place: saves again
    const std::vector<std::vector<BYTE>> second = storedBytes(f.model.bands());
    for (size_t i = 0; i < first.size(); ++i)
        if (!run.report.expect(first[i] == second[i],
                               "%s changed between a save and a save after "
                               "loading it",
                               i ? registry::bandName(static_cast<int>(i) - 1).c_str() : "Mode"))
            break;
    ++f.roundTrips;
}

// saveMode writes "%u" and its NUL, two bytes.
void saveModeWritesTwoBytes(const TestRun& run, Fuzzing& f)
{
    DialogScript script;
    script.pick = (f.model.mode + 1 + run.random.uniform(0, 4)) % 6;
    if (!run.report.expect(runConfigure(f.plugin, script), "configure opens no dialog")) return;
    std::vector<BYTE> data;
    DWORD type = 0;
    registry::readValue("Mode", data, &type);
    const std::vector<BYTE> wanted = {static_cast<BYTE>('0' + script.pick), 0};
    run.report.expect(type == REG_SZ && data == wanted, "saveMode wrote %u bytes of type %lu",
                      static_cast<unsigned>(data.size()), type);
    f.model.mode = script.pick;
}

// A key that cannot be read: loading changes nothing, saving fails quietly.
void unreadableKey(const TestRun& run, Fuzzing& f)
{
    registry::writeString("Mode", "0");
    for (int band = 0; band < 32; ++band)
        registry::writeString(registry::bandName(band).c_str(), "-1200");
    PSECURITY_DESCRIPTOR saved = nullptr;
    if (!denyAccess(saved)) {
        if (saved) restoreAccess(saved);
        run.report.skip(
            "unreadable key: this system lets the key's owner in despite an empty "
            "DACL, so only a missing key was tested");
        return;
    }
    setPhase("denied key");
    f.plugin.reload(1);
    verifyHeld(run, f, "denied key, loaded");
    if (HWND denied = equalizerWindow()) {
        SendMessageA(denied, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 0));
        SendMessageA(denied, WM_RBUTTONUP, 0, MAKELPARAM(3, 0));
        for (int band = 0; band < f.model.bands(); ++band) f.model.gains[band] = 0.0;
        verifyHeld(run, f, "denied key, saved");
    }
    restoreAccess(saved);
    run.report.expect(registry::readString("EQ0") == "-1200",
                      "a save went through a key without access");
    run.report.note("an unreadable key (empty DACL) loaded and saved nothing");
}

}  // namespace

void testStoredState(const TestRun& run)
{
    const int cases = scaled(run.options, 60, 600);
    Fuzzing f;
    // No key: loading leaves the defaults and creates nothing.
    if (!startFromStored(run, nullptr, f.plugin, f.model)) return;
    pumpMessages(2);
    run.report.expect(!registry::settingsKeyExists(), "init created the settings key");
    verifyHeld(run, f, "no key");

    for (int n = 0; n < cases; ++n)
        if (!fuzzCase(run, f, n)) break;
    if (run.report.expect(equalizerWindow() != nullptr,
                          "init shows no equalizer window to edit with")) {
        for (int trip = 0; trip < scaled(run.options, 10, 60); ++trip) saveLoadSave(run, f, trip);
        saveModeWritesTwoBytes(run, f);
    }
    unreadableKey(run, f);
    f.plugin.unload();
    run.report.note(
        "%d cases, %d fuzzed values (%d of other registry types), %d save/load round "
        "trips",
        cases, f.valuesTried, f.typesTried, f.roundTrips);
}

}  // namespace validator
