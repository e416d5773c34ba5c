// Test 5: stored-state fuzzing. "Mode" and "EQ%d" hold random, empty, overlong, signed,
// spaced and non-numeric texts, and values of other registry types; the key goes missing
// and, where the system enforces it, becomes unreadable. Loading never crashes and never
// creates the key, the plug-in ends up with exactly what the text rules give, and a save
// followed by a load gives the same bytes back.
#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "validator.h"

namespace validator {

namespace {

const char* const kTexts[] = {
    "",    "7",   "-1",  "12",   " 3",    "4x",      "x4",       "+2",        "-0",        " \t5",
    "\n1", "0x3", "3.9", "--2",  "+-1",   "99999999", "999999999", "-99999999", "12345678", "-2147483648",
    "4294967295", "  ", "-",    "+",     "1e3",     "٣",        "1800",      "-1800",     "2500",
    "-1781", "1655", "20000", "00000005", " -000017", "5 6", "\t\t\t\t\t\t\t\t1",
};

std::string randomText(TestRandom& random)
{
    static const char charset[] = "0123456789+- \t\nxX.eE,;#aZ";
    const int length = random.uniform(0, 14);
    std::string text;
    for (int i = 0; i < length; ++i) text += charset[random.next() % (sizeof charset - 1)];
    return text;
}

// One stored value of any kind: text, another registry type, or nothing.
void storeFuzzed(const char* name, TestRandom& random, int& typesTried)
{
    const unsigned kind = random.next() % 16;
    if (kind < 6) {
        reg::writeText(name, kTexts[random.next() % (sizeof kTexts / sizeof kTexts[0])]);
    } else if (kind < 9) {
        reg::writeText(name, randomText(random));
    } else if (kind == 9) {
        DWORD value = random.next() % 3 ? '0' + random.next() % 10 : random.next();  // "3\0\0\0" and random
        reg::writeRaw(name, REG_DWORD, &value, sizeof value);
        ++typesTried;
    } else if (kind == 10) {
        uint8_t bytes[16];
        for (auto& b : bytes) b = static_cast<uint8_t>(random.next() % 3 ? '0' + random.next() % 12 : random.next());
        reg::writeRaw(name, REG_BINARY, bytes, static_cast<DWORD>(random.uniform(0, 16)));
        ++typesTried;
    } else if (kind == 11) {
        const char multi[] = "12\0 34\0";
        reg::writeRaw(name, REG_MULTI_SZ, multi, sizeof multi);
        ++typesTried;
    } else if (kind == 12) {
        uint64_t value = random.next();
        reg::writeRaw(name, REG_QWORD, &value, sizeof value);
        ++typesTried;
    } else if (kind == 13) {
        reg::writeRaw(name, REG_EXPAND_SZ, "-4", 3);
        ++typesTried;
    } else {
        reg::deleteValue(name);
    }
}

// The banks are redesigned on a new sample rate, so a block at a rate not used just before
// shows exactly the settings the plug-in holds.
const int kRates[] = {44100, 48000, 32000, 22050, 96000};

bool verifyHeld(Plugin& plugin, const Settings& model, int& rateIndex, TestRandom& random, Report& report,
                const char* context)
{
    rateIndex = (rateIndex + 1) % 5;
    ReferencePath reference(model);
    for (int block = 0; block < 2; ++block)
        if (!runAndCompare(plugin, reference, random, report, random.uniform(64, 700), 16, 2, kRates[rateIndex],
                           Material::noise, context))
            return false;
    return true;
}

// Makes the key unreadable with an empty DACL; false when the system does not enforce it.
bool denyAccess(PSECURITY_DESCRIPTOR& saved)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Mirovane\\Vantor Equalizer", 0, READ_CONTROL | WRITE_DAC, &key) !=
        ERROR_SUCCESS)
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
    const bool denied =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Mirovane\\Vantor Equalizer", 0, KEY_QUERY_VALUE, &probe) != ERROR_SUCCESS;
    if (!denied) RegCloseKey(probe);
    return denied;
}

void restoreAccess(PSECURITY_DESCRIPTOR saved)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Mirovane\\Vantor Equalizer", 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved);
        RegCloseKey(key);
    }
    LocalFree(saved);
}

std::vector<std::vector<BYTE>> storedBytes(int bands)
{
    std::vector<std::vector<BYTE>> all;
    for (int band = 0; band < bands; ++band) {
        std::vector<BYTE> data;
        reg::readRaw(reg::bandName(band).c_str(), data);
        all.push_back(data);
    }
    return all;
}

}  // namespace

void testStoredState(const Options& options, Report& report, TestRandom& random)
{
    const int cases = scaled(options, 60, 600);
    int valuesTried = 0, typesTried = 0, rateIndex = 0, roundTrips = 0;
    Settings model;

    reg::deleteKey();
    Plugin plugin;
    if (!plugin.load(options, report)) return;

    // No key: loading leaves the defaults and creates nothing.
    plugin.init();
    pumpMessages(2);
    report.expect(!reg::keyExists(), "init created the settings key");
    verifyHeld(plugin, model, rateIndex, random, report, "no key");

    for (int n = 0; n < cases; ++n) {
        char context[48];
        snprintf(context, sizeof context, "fuzz case %d", n);
        setPhase("%s: storing", context);
        if (n % 10 == 9) {
            reg::deleteKey();
        } else {
            storeFuzzed("Mode", random, typesTried);
            ++valuesTried;
            for (int band = 0; band < 32; ++band)
                if (random.next() % 3 == 0) {
                    storeFuzzed(reg::bandName(band).c_str(), random, typesTried);
                    ++valuesTried;
                }
        }
        const bool keyBefore = reg::keyExists();
        plugin.quit();
        plugin.init();
        pumpMessages(1);
        if (!report.expect(reg::keyExists() == keyBefore, "%s: loading created the settings key", context)) break;
        loadLikePlugin(model);
        expectGainsWithinTravel(model, report, context);
        if (!verifyHeld(plugin, model, rateIndex, random, report, context)) break;
    }

    // Save, load, save: the same bytes.
    HWND window = equalizerWindows().empty() ? nullptr : equalizerWindows().front();
    if (window) {
        for (int trip = 0; trip < scaled(options, 10, 60); ++trip) {
            setPhase("save/load round trip %d", trip);
            // Start from fuzzed gains, so the first save rewrites values like "-1781".
            for (int band = 0; band < 32; ++band)
                reg::writeText(reg::bandName(band).c_str(), std::to_string(random.uniform(-99999, 99999)));
            plugin.quit();
            plugin.init();
            pumpMessages(1);
            loadLikePlugin(model);
            window = equalizerWindows().front();
            const int x = random.uniform(0, 25 * model.bands() - 1);
            const unsigned y = static_cast<unsigned>(random.uniform(0, 120));
            SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            model.gains[x / 25] = gainForHeight(y);
            for (int band = 0; band < model.bands(); ++band)
                if (!report.expect(reg::readText(reg::bandName(band).c_str()) == gainText(model.gains[band]),
                                   "saved EQ%d is \"%s\" for a gain of %.17g, not \"%s\"", band,
                                   reg::readText(reg::bandName(band).c_str()).c_str(), model.gains[band],
                                   gainText(model.gains[band]).c_str()))
                    break;
            const std::vector<std::vector<BYTE>> first = storedBytes(model.bands());
            std::vector<BYTE> modeFirst;
            reg::readRaw("Mode", modeFirst);
            plugin.quit();
            plugin.init();
            pumpMessages(1);
            window = equalizerWindows().front();
            loadLikePlugin(model);  // what the first save wrote
            SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));  // same place: saves again
            model.gains[x / 25] = gainForHeight(y);
            const std::vector<std::vector<BYTE>> second = storedBytes(model.bands());
            std::vector<BYTE> modeSecond;
            reg::readRaw("Mode", modeSecond);
            for (int band = 0; band < model.bands(); ++band)
                if (!report.expect(first[band] == second[band], "EQ%d changed between a save and a save after loading it",
                                   band))
                    break;
            report.expect(modeFirst == modeSecond, "Mode changed across a load");
            ++roundTrips;
        }
        // saveMode writes "%u" and its NUL, two bytes.
        DialogScript script;
        script.pick = (model.mode + 1 + random.uniform(0, 4)) % 6;
        if (runConfigure(plugin, script)) {
            std::vector<BYTE> data;
            DWORD type = 0;
            reg::readRaw("Mode", data, &type);
            const std::vector<BYTE> wanted = {static_cast<BYTE>('0' + script.pick), 0};
            report.expect(type == REG_SZ && data == wanted, "saveMode wrote %u bytes of type %lu", static_cast<unsigned>(data.size()),
                          type);
            model.mode = script.pick;
        }
    } else {
        report.skip("save/load round trips: init shows no equalizer window to edit with");
    }

    // A key that cannot be read: loading changes nothing, saving fails quietly.
    {
        reg::writeText("Mode", "0");
        for (int band = 0; band < 32; ++band) reg::writeText(reg::bandName(band).c_str(), "-1200");
        PSECURITY_DESCRIPTOR saved = nullptr;
        if (denyAccess(saved)) {
            setPhase("denied key");
            plugin.quit();
            plugin.init();
            pumpMessages(1);
            verifyHeld(plugin, model, rateIndex, random, report, "denied key, loaded");
            if (HWND denied = equalizerWindows().empty() ? nullptr : equalizerWindows().front()) {
                SendMessageA(denied, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 0));
                SendMessageA(denied, WM_RBUTTONUP, 0, MAKELPARAM(3, 0));
                for (int band = 0; band < model.bands(); ++band) model.gains[band] = 0.0;
                verifyHeld(plugin, model, rateIndex, random, report, "denied key, saved");
            }
            restoreAccess(saved);
            report.expect(reg::readText("EQ0") == "-1200", "a save went through a key without access");
            report.note("an unreadable key (empty DACL) loaded and saved nothing");
        } else {
            if (saved) restoreAccess(saved);
            report.skip("unreadable key: this system does not enforce an empty DACL on registry keys (Wine "
                        "grants the owner all access), so only a missing key was tested");
        }
    }

    plugin.unload();
    report.note("%d cases, %d fuzzed values (%d of other registry types), %d save/load round trips", cases,
                valuesTried, typesTried, roundTrips);
}

}  // namespace validator
