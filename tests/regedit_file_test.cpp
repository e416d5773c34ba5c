// A REGEDIT4 file standing in for the registry: parsing, the query rules of the registry,
// rewriting without losing what it does not touch, and the store's rules over it.
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/regedit_file.h"
#include "utf16_text.h"

namespace {

const char kKey[] = "[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]";

RegeditFile parsedFile(const std::string& text)
{
    RegeditFile file;
    int line = 0;
    std::string error;
    EXPECT_TRUE(file.parse(text, line, error)) << line << ": " << error;
    return file;
}

}  // namespace

TEST(RegeditFile, BadFilesNameTheLine)
{
    const struct {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"hello\r\n", 1, "not a REGEDIT4 file"},
        {"\xFF\xFE"
         "R\0",
         1, "not a REGEDIT4 file"},
        {"REGEDIT4\n\n\"Mode\"=\"4\"\n", 3, "before the first [key]"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X\n", 2, "must end with ]"},
        {"REGEDIT4\n[K]\n\"Mode=\"4\"\n", 3, "a value name must be followed by ="},
        {"REGEDIT4\n[K]\n\"Mode\"=\"4\n", 3, "closing quote"},
        {"REGEDIT4\n[K]\n\"Mode\"=dword:1234567890\n", 3, "dword"},
        {"REGEDIT4\n[K]\n\"Mode\"=hex:3z\n", 3, "hex data"},
        {"REGEDIT4\n[K]\n\"Mode\"=4\n", 3, "a value must be"},
        {"REGEDIT4\n[K]\nMode=4\n", 3, "neither a [key] line"},
    };
    for (const auto& c : cases) {
        RegeditFile file;
        int line = 0;
        std::string error;
        EXPECT_FALSE(file.parse(std::string(c.text, std::char_traits<char>::length(c.text) +
                                                        (c.text[0] == '\xFF' ? 2 : 0)),
                                line, error))
            << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
}

// A caller's string left over from an earlier message is no fault of the file: every form of
// value reads, and the line and message are touched only on a failure.
TEST(RegeditFile, AStaleMessageIsNoFailure)
{
    for (const char* value : {"\"4\"", "dword:00000004", "hex:34,00", "hex(1):34,00", "-"}) {
        RegeditFile file;
        int line = 7;
        std::string error = "an earlier message";
        EXPECT_TRUE(file.parse(
            std::string("REGEDIT4\r\n") + kKey + "\r\n\"Mode\"=" + value + "\r\n", line, error))
            << value;
        EXPECT_EQ(line, 7) << value;
        EXPECT_EQ(error, "an earlier message") << value;
    }
}

TEST(RegeditFile, QueriesLikeTheRegistry)
{
    RegeditFile file = parsedFile(
        std::string("\xEF\xBB\xBFREGEDIT4\r\n\r\n") + kKey +
        "\r\n\"Mode\"=\"4\"\r\n\"EQ0\"=\"12345678\"\r\n\"EQ1\"=\"123456789\"\r\n"
        "\"eq2\"=dword:00000035\r\n\"EQ3\"=hex:34,\\\r\n  32\r\n\"EQ4\"=\"1\"\r\n\"EQ4\"=-\r\n"
        "\"EQ5\"=\"a \\\"q\\\" \\\\ b\"\r\n");
    RegeditSettings settings(file);
    const struct {
        const char* name;
        bool found;
        const char* data;
    } cases[] = {
        {"Mode", true, "4"},
        {"EQ0", true, "12345678"},
        {"EQ1", false, ""},  // ten bytes do not fit
                             // in nine
        {"EQ2", true, "5"},
        {"EQ3", true, "42"},
        {"EQ4", false, ""},
        {"EQ6", false, ""},
    };
    for (const auto& c : cases) {
        char data[10] = {};
        EXPECT_EQ(settings.query(c.name, data, 9), c.found) << c.name;
        if (c.found) {
            EXPECT_STREQ(data, c.data) << c.name;
        }
    }
    RegValue value;
    ASSERT_TRUE(file.find(settingsKeyName(), "EQ5", value));
    EXPECT_EQ(std::string(value.data.begin(), value.data.end() - 1), "a \"q\" \\ b");
    EXPECT_EQ(formatRegValue(value), "\"EQ5\"=\"a \\\"q\\\" \\\\ b\"");
}

TEST(RegeditFile, WritingKeepsEverythingElse)
{
    const std::string before =
        std::string(
            "REGEDIT4\r\n\r\n; my notes\r\n[HKEY_CURRENT_USER\\Other]\r\n\"Mode\"=\"9\"\r\n\r\n") +
        kKey + "\r\n\"EQ0\"=\"100\"\r\n\"Mode\"=\"2\"\r\n\"EQ31\"=hex:31,00\r\n\r\n";
    RegeditFile file = parsedFile(before);
    RegeditSettings settings(file);
    settings.writeText("Mode", "4");
    settings.writeText("EQ1", "-250");
    const std::string after = file.text();
    EXPECT_EQ(
        after,
        std::string(
            "REGEDIT4\r\n\r\n; my notes\r\n[HKEY_CURRENT_USER\\Other]\r\n\"Mode\"=\"9\"\r\n\r\n") +
            kKey +
            "\r\n\"EQ0\"=\"100\"\r\n\"Mode\"=\"4\"\r\n\"EQ31\"=hex:31,00\r\n\"EQ1\"=\"-"
            "250\"\r\n\r\n");

    RegeditFile empty;
    RegeditSettings fresh(empty);
    fresh.writeText("Mode", "0");
    EXPECT_EQ(empty.text(), std::string("REGEDIT4\r\n\r\n") + kKey + "\r\n\"Mode\"=\"0\"\r\n");
    EXPECT_TRUE(empty.hasKey(settingsKeyName()));
    EXPECT_FALSE(parsedFile("REGEDIT4\r\n").hasKey(settingsKeyName()));
}

TEST(RegeditFile, TheStoresRulesRunOverIt)
{
    RegeditFile file = parsedFile(
        std::string("REGEDIT4\n") + kKey +
        "\n\"Mode\"=\"7\"\n\"EQ0\"=\"-1781\"\n\"EQ1\"=\"x\"\n\"EQ2\"=\"2500\"\n\"EQ11\"=\"500\"\n");
    RegeditSettings settings(file);
    StoredSettings stored{5, {}};
    stored.gainDb[1] = 1.5;
    loadStoredSettings(settings, stored);
    EXPECT_EQ(stored.mode, 1);  // 7 reduces to layout 1, 11 bands
    EXPECT_EQ(stored.gainDb[0], -17.81);
    EXPECT_EQ(stored.gainDb[1], 1.5);   // unreadable: kept
    EXPECT_EQ(stored.gainDb[2], 18.0);  // limited to the knobs' range
    EXPECT_EQ(stored.gainDb[11], 0.0);  // beyond the layout: not read

    saveStoredMode(settings, stored);
    saveStoredGains(settings, stored);
    RegValue value;
    ASSERT_TRUE(file.find(settingsKeyName(), "EQ0", value));
    EXPECT_STREQ(reinterpret_cast<const char*>(value.data.data()),
                 "-1780");  // the store's truncation
    ASSERT_TRUE(file.find(settingsKeyName(), "EQ11", value));
    EXPECT_STREQ(reinterpret_cast<const char*>(value.data.data()), "500");
    ASSERT_TRUE(file.find(settingsKeyName(), "Mode", value));
    EXPECT_STREQ(reinterpret_cast<const char*>(value.data.data()), "1");
}

// Only hex data goes on over a line end, as regedit wraps it: a string ending in a backslash
// stays open (and is refused), a hex line continued past the end of the file takes in no
// value written after it, and a string holding a line break is written as hex(1), so that an
// export reads back as it was.
TEST(RegeditFile, LinesJoinOnlyWhereRegeditJoinsThem)
{
    RegeditFile open;
    int line = 0;
    std::string error;
    EXPECT_FALSE(
        open.parse(std::string("REGEDIT4\n") + kKey + "\n\"EQ0\"=\"1\\\n2\"\n", line, error));
    EXPECT_EQ(line, 3);
    EXPECT_NE(error.find("closing quote"), std::string::npos) << error;

    RegeditFile file = parsedFile(std::string("REGEDIT4\n") + kKey + "\n\"EQ3\"=hex:34,32,00\\");
    RegeditSettings settings(file);
    settings.writeText("EQ1", "-250");
    const RegeditFile saved = parsedFile(file.text());
    RegValue value;
    ASSERT_TRUE(saved.find(settingsKeyName(), "EQ3", value));
    EXPECT_EQ(value.data, (std::vector<unsigned char>{'4', '2', 0}));
    ASSERT_TRUE(saved.find(settingsKeyName(), "EQ1", value));
    EXPECT_STREQ(reinterpret_cast<const char*>(value.data.data()), "-250");

    const RegeditFile note =
        parsedFile(std::string("REGEDIT4\n") + kKey + "\n\"Note\"=hex(1):61,0d,0a,62,00\n");
    ASSERT_TRUE(note.find(settingsKeyName(), "Note", value));
    const std::string written = formatRegValue(value);
    EXPECT_EQ(written.find_first_of("\r\n"), std::string::npos) << written;
    RegValue back;
    ASSERT_TRUE(parsedFile(std::string("REGEDIT4\n") + kKey + "\n" + written + "\n")
                    .find(settingsKeyName(), "Note", back));
    EXPECT_EQ(back.type, value.type);
    EXPECT_EQ(back.data, value.data);
}

// What listeners bring: regedit's own UTF-16 export (with or without its mark), and the key
// as the 64-bit view, the per-user VirtualStore or a short name spells it, in any case.
TEST(RegeditFile, EveryFormAndSpellingOfTheKeyIsRead)
{
    const std::string version5 = "Windows Registry Editor Version 5.00\r\n\r\n";
    const struct {
        std::string text;
    } cases[] = {
        {asciiAsUtf16(version5 + kKey + "\r\n\"EQ0\"=\"123\"\r\n\r\n", true, true)},
        {asciiAsUtf16(version5 + kKey + "\r\n\"EQ0\"=\"123\"\r\n", true, false)},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirovane\\Vantor Equalizer]\r\n"
         "\"EQ0\"=\"123\"\r\n"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\"
         "Mirovane\\Vantor Equalizer]\r\n\"EQ0\"=\"123\"\r\n"},
        {"REGEDIT4\r\n[HKLM\\Software\\Mirovane\\Vantor Equalizer]\r\n\"EQ0\"=\"123\"\r\n"},
        {"REGEDIT4\r\n[hklm\\SOFTWARE\\wow6432node\\MIROVANE\\vantor equalizer]\r\n"
         "\"EQ0\"=\"123\"\r\n"},
    };
    for (const auto& c : cases) {
        const RegeditFile file = parsedFile(c.text);
        RegValue value;
        EXPECT_TRUE(file.hasKey(settingsKeyName())) << c.text;
        ASSERT_TRUE(file.find(settingsKeyName(), "EQ0", value)) << c.text;
        EXPECT_STREQ(reinterpret_cast<const char*>(value.data.data()), "123");
    }
    EXPECT_FALSE(parsedFile("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Other]\r\n")
                     .hasKey(settingsKeyName()));

    // A UTF-16 file stays UTF-16 when a store rewrites it, its other lines as they were.
    RegeditFile file = parsedFile(cases[0].text);
    RegeditSettings(file).writeText("EQ1", "-250");
    EXPECT_EQ(file.text(),
              asciiAsUtf16(version5 + kKey + "\r\n\"EQ0\"=\"123\"\r\n\"EQ1\"=\"-250\"\r\n\r\n",
                           true, true));
}

// An export lists Mode, then the bands by number (EQ2 before EQ10), then anything else.
TEST(RegeditFile, ExportsListTheValuesInTheirOrder)
{
    std::vector<RegValue> values;
    for (const char* name : {"EQ10", "Note", "EQ2", "Mode", "EQ0", "EQ1x", "eq31"})
        values.push_back({name, kRegString, {'1', 0}});
    const std::string text = settingsExportText(values);
    std::vector<std::string> names;
    for (size_t at = text.find("\r\n\""); at != std::string::npos; at = text.find("\r\n\"", at + 1))
        names.push_back(text.substr(at + 3, text.find('"', at + 3) - at - 3));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Mode", "EQ0", "EQ2", "EQ10", "eq31", "Note", "EQ1x"}));
    EXPECT_EQ(text.compare(0, 10, "REGEDIT4\r\n"), 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(text.begin(), text.end(), '\r'));
}
