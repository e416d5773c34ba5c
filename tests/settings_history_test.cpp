// The settings history on both places the settings program stores to: a REGEDIT4 file
// (natively and under Wine) and the registry key (under Wine). Each store of the program keeps
// what the key held, and undo brings back exactly those values, level by level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "files/whole_files.h"
#include "settings/regedit_file.h"
#include "tools/settings/commands.h"
#include "tools/settings/settings_history.h"
#include "settings_command_line.h"

#ifdef _WIN32
#include "harness/settings_key.h"
#endif

namespace {

const char kReg[] = "settings_history_test.reg";
const char kTarget[] = "sht_target.txt";
const char kImport[] = "sht_import.reg";
const char kExport[] = "sht_export.reg";

void writeAll(const char* path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// "" for the registry, else the REGEDIT4 file.
class SettingsHistory : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<SettingsPlace> place;

    void SetUp() override
    {
        std::remove(kReg);
#ifdef _WIN32
        registry::deleteSettingsKey();
#endif
        place = GetParam().empty() ? makeRegistryPlace() : makeFilePlace(GetParam());
        writeAll(kTarget, "GraphicEQ: 20 3; 1000 -2; 16000 4\n");
        writeAll(kImport,
                 "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\r\n"
                 "\"Mode\"=\"1\"\r\n\"EQ2\"=\"-350\"\r\n");
    }
    void TearDown() override
    {
        for (const char* f : {kReg, kTarget, kImport, kExport}) std::remove(f);
#ifdef _WIN32
        registry::deleteSettingsKey();
#endif
    }

    std::string run(std::vector<std::string> args)
    {
        ProgramOptions options;
        std::string error;
        if (!parseSettingsCommand(std::move(args), options, error)) return "usage: " + error;
        return runCommand(options, *place, error) ? "" : error;
    }

    std::string keyText()
    {
        std::vector<RegValue> values;
        std::string error, text;
        EXPECT_TRUE(place->readValues("", values, error)) << error;
        for (const RegValue& v : values) text += formatRegValue(v) + "\n";
        return text;
    }
};

}  // namespace

TEST_P(SettingsHistory, EachStoreIsUndoneToTheExactValuesBeforeIt)
{
    // What the listener had: layout 3 with every band, values of other types and a name with
    // quotes and spaces, which an undo must bring back with their types and bytes.
    std::vector<RegValue> had{{"Mode", kRegString, {'3', 0}}};
    for (int band = 0; band < 16; ++band)
        had.push_back({"EQ" + std::to_string(band), kRegString, {'0', 0}});
    had[5].data = {'-', '2', '5', 0};
    had.push_back({"Odd \"x\" y", kRegString, {'a', ' ', '"', 'b', 0}});
    had.push_back({"Count", kRegDword, {10, 0, 0, 0}});
    had.push_back({"Lines", 7, {'A', 0, '\n', 0, 0}});
    std::string error;
    ASSERT_TRUE(place->replaceValues("", had, error)) << error;
    std::vector<std::string> states{keyText()};
    const std::vector<std::vector<std::string>> stores{
        {"set", "--mode", "4", "3=2.5", "30=-1"}, {"set", "--mode", "0"}, {"reset"},
        {"fit", kTarget, "--mode", "2"},          {"import", kImport},
    };
    for (const auto& command : stores) {
        ASSERT_EQ(run(command), "") << command[0];
        EXPECT_NE(keyText(), states.back()) << command[0];
        states.push_back(keyText());
    }
    EXPECT_EQ(historyLevels(*place), static_cast<int>(stores.size()));
    for (size_t level = stores.size(); level-- > 0;) {
        StoredSettings restored;
        ASSERT_TRUE(undoLastStore(*place, restored, error)) << error;
        EXPECT_EQ(keyText(), states[level]) << "after undoing " << stores[level][0];
        EXPECT_EQ(historyLevels(*place), static_cast<int>(level));
    }
    EXPECT_EQ(run({"undo"}), "nothing to undo in " + place->name());
    EXPECT_EQ(keyText(), states.front());
    std::vector<RegValue> history;
    ASSERT_TRUE(place->readValues(kHistorySubkey, history, error));
    EXPECT_TRUE(history.empty());
}

// A running plug-in keeps a gain whose value it does not find: undoing the first store on a
// key with gaps must bring back every band of the layout as the plug-in had loaded it, or a
// playing plug-in told to reload would stay on the undone gains.
TEST_P(SettingsHistory, AKeyWithGapsIsUndoneToWhatThePlugInHadLoaded)
{
    std::string error;
    ASSERT_TRUE(place->replaceValues(
        "", {{"Mode", kRegString, {'3', 0}}, {"EQ4", kRegString, {'-', '2', '5', 0}}}, error))
        << error;
    StoredSettings loaded;
    ASSERT_TRUE(place->load(loaded, error)) << error;
    ASSERT_EQ(run({"set", "4=6", "9=-3"}), "");
    ASSERT_EQ(run({"undo"}), "");
    std::vector<RegValue> values;
    ASSERT_TRUE(place->readValues("", values, error)) << error;
    for (int band = 0; band < 16; ++band) {
        const std::string name = "EQ" + std::to_string(band);
        bool found = false;
        for (const RegValue& v : values) found = found || v.name == name;
        EXPECT_TRUE(found) << name << " missing after the undo";
    }
    StoredSettings restored;
    ASSERT_TRUE(place->load(restored, error)) << error;
    EXPECT_EQ(restored.mode, 3);
    for (int band = 0; band < 16; ++band) EXPECT_EQ(restored.gainDb[band], loaded.gainDb[band]);
}

TEST_P(SettingsHistory, KeepsTheNewestLevelsAndNoLevelForAStoreThatChangedNothing)
{
    const int stores = kHistoryDepth + 5;
    std::vector<std::string> states{keyText()};
    for (int i = 1; i <= stores; ++i) {
        ASSERT_EQ(run({"set", "0=" + std::to_string(i % 18)}), "");
        states.push_back(keyText());
    }
    ASSERT_EQ(run({"set", "0=" + std::to_string(stores % 18)}), "");  // the same again
    ASSERT_EQ(run({"set", "--mode", "5"}), "");                       // the layout it had
    EXPECT_EQ(historyLevels(*place), kHistoryDepth);
    for (int level = stores; level > stores - kHistoryDepth; --level) {
        EXPECT_EQ(run({"undo"}), "");
        EXPECT_EQ(keyText(), states[level - 1]) << level;
    }
    EXPECT_EQ(run({"undo"}), "nothing to undo in " + place->name());
    EXPECT_EQ(keyText(), states[stores - kHistoryDepth]);
}

TEST_P(SettingsHistory, ADryRunAndABadStoreKeepNoLevel)
{
    ASSERT_EQ(run({"set", "1=1"}), "");
    EXPECT_EQ(run({"fit", kTarget, "--dry-run"}), "");
    EXPECT_NE(run({"set", "1=19"}), "");
    EXPECT_NE(run({"fit", "sht_missing.txt"}), "");
    EXPECT_EQ(historyLevels(*place), 1);
}

// export writes the key as the history reads it: every value, however long its name or data.
TEST_P(SettingsHistory, ExportWritesEveryValueOfTheKey)
{
    std::vector<RegValue> had{{"Mode", kRegString, {'3', 0}},
                              {std::string(300, 'n'), kRegString, {'x', 0}},
                              {"Blob", kRegBinary, std::vector<unsigned char>(5000, 0xa5)}};
    std::string error;
    ASSERT_TRUE(place->replaceValues("", had, error)) << error;
    ASSERT_EQ(run({"export", kExport}), "");
    std::string text, message;
    int line = 0;
    ASSERT_TRUE(readWholeFile(kExport, text, error)) << error;
    RegeditFile exported;
    ASSERT_TRUE(exported.parse(text, line, message)) << line << ": " << message;
    // The registry enumerates in an order of its own.
    const auto byName = [](std::vector<RegValue> v) {
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.name < b.name; });
        return v;
    };
    const std::vector<RegValue> values = byName(exported.values(settingsKeyName()));
    had = byName(had);
    ASSERT_EQ(values.size(), had.size());
    for (size_t i = 0; i < had.size(); ++i) {
        EXPECT_EQ(values[i].name, had[i].name);
        EXPECT_EQ(values[i].type, had[i].type);
        EXPECT_EQ(values[i].data, had[i].data) << had[i].name;
    }
}

// A file as 64-bit regedit exports the key (under WOW6432Node), which the store writes into:
// undo must replace that section too, not add one beside it and leave the store's values.
TEST(SettingsHistoryFile, UndoReplacesTheKeyAsTheFileSpellsIt)
{
    std::string text =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Mirovane\\Vantor "
        "Equalizer]\r\n\"Mode\"=\"0\"\r\n";
    for (int band = 0; band < 10; ++band) text += "\"EQ" + std::to_string(band) + "\"=\"0\"\r\n";
    writeAll(kReg, text);
    const std::unique_ptr<SettingsPlace> place = makeFilePlace(kReg);
    std::vector<RegValue> before, after;
    std::string error;
    ASSERT_TRUE(place->readValues("", before, error)) << error;
    ProgramOptions options;
    ASSERT_TRUE(parseSettingsCommand({"set", "--mode", "4", "20=3"}, options, error)) << error;
    ASSERT_TRUE(runCommand(options, *place, error)) << error;
    StoredSettings restored;
    ASSERT_TRUE(undoLastStore(*place, restored, error)) << error;
    ASSERT_TRUE(place->readValues("", after, error)) << error;
    EXPECT_EQ(settingsExportText(after), settingsExportText(before));
    EXPECT_EQ(restored.mode, 0);
    std::remove(kReg);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Places, SettingsHistory, ::testing::Values("", kReg),
                         [](const auto& info) { return info.param.empty() ? "Registry" : "File"; });
#else
INSTANTIATE_TEST_SUITE_P(Places, SettingsHistory, ::testing::Values(kReg),
                         [](const auto&) { return "File"; });
#endif
