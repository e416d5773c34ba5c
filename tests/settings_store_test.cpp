/*
 * Checks loading and saving of the settings through the registry key and the globals both share:
 * mode, band count and gains. A loading test stores values, calls loadSettings and compares the
 * globals; a saving test sets the globals and reads the key back. The fixture clears both, so no
 * test depends on what another left.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/equalizer_settings.h"
#include "harness/settings_key.h"

namespace {

// Each test starts without a stored key and with the settings as at load.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry::deleteSettingsKey();
        setCurrentMode(5);
        for (auto& gain : bandGainDb) gain = 0.0;
    }
    void TearDown() override { registry::deleteSettingsKey(); }
};

}  // namespace

TEST_F(SettingsStore, LoadingWithoutAKeyChangesNothingAndCreatesNothing)
{
    // The fixture does not reset this value, so it is compared with what it was just before the
    // load.
    const unsigned generation = settingsGeneration;
    loadSettings();
    EXPECT_EQ(currentMode, 5);
    EXPECT_EQ(bandCount, 32);
    for (auto& gain : bandGainDb) EXPECT_EQ(gain, 0.0);
    EXPECT_FALSE(registry::settingsKeyExists());
    EXPECT_EQ(settingsGeneration, generation);
}

TEST_F(SettingsStore, ModeTextIsParsedAndReduced)
{
    // Parsed numbers wrap into 0 to 5, so "7" gives 1 and "-1" gives 5. Eight characters still
    // fit, and 12345679 leaves 1 when divided by 6; nine do not, and mode 2 stays where parsing
    // 123456789 would have given 3.
    const struct {
        const char* text;
        int mode;
    } cases[] = {
        {"7", 1},  {"-1", 5}, {"12", 0},       {" 3", 3},        {"4x", 4},
        {"x4", 2}, {"", 2},   {"12345679", 1}, {"123456789", 2},
    };
    for (const auto& c : cases) {
        setCurrentMode(2);  // what an unparsable value must leave in place
        registry::writeString("Mode", c.text);
        loadSettings();
        EXPECT_EQ(currentMode, c.mode) << '"' << c.text << '"';
        EXPECT_EQ(bandCount, bandCountTable[c.mode]) << '"' << c.text << '"';
    }
}

TEST_F(SettingsStore, OverlongOrForeignValuesAreReadOnlyAsFarAsTheyFit)
{
    registry::writeString("Mode", "000000001");           // nine characters and a NUL: does not fit
    registry::writeBytes("EQ0", REG_BINARY, {'4', '2'});  // no NUL, type not examined
    registry::writeBytes("EQ1", REG_DWORD, {0x35, 0, 0, 0});  // the bytes "5"
    loadSettings();
    EXPECT_EQ(currentMode, 5);
    EXPECT_EQ(bandGainDb[0], 42 * 0.01);
    EXPECT_EQ(bandGainDb[1], 5 * 0.01);
}

TEST_F(SettingsStore, GainsOfTheStoredLayoutLoad)
{
    registry::writeString("Mode", "0");
    registry::writeString("EQ0", "-1800");
    registry::writeString("EQ2", "250");
    registry::writeString("EQ5", "2500");  // beyond the knobs' range: limited to +18 dB
    registry::writeString("EQ6", "-99999");
    registry::writeString("EQ10", "700");  // beyond the 10 bands of layout 0: not read
    // EQ1 is not stored, so this gain must outlive the load; being nonzero, it tells a kept gain
    // from one reset to 0.
    bandGainDb[1] = 1.5;
    loadSettings();
    EXPECT_EQ(bandCount, 10);
    EXPECT_EQ(bandGainDb[0], -1800 * 0.01);
    EXPECT_EQ(bandGainDb[1], 1.5);
    EXPECT_EQ(bandGainDb[2], 250 * 0.01);
    EXPECT_EQ(bandGainDb[5], maxGainDb);
    EXPECT_EQ(bandGainDb[6], -maxGainDb);
    EXPECT_EQ(bandGainDb[10], 0.0);
}

TEST_F(SettingsStore, SavingCreatesTheKeyAndWritesTextWithItsNul)
{
    setCurrentMode(4);
    saveMode();
    std::vector<BYTE> data;
    DWORD type = 0;
    ASSERT_TRUE(registry::readValue("Mode", data, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data, (std::vector<BYTE>{'4', 0}));
}

TEST_F(SettingsStore, SaveGainsWritesTheLayoutsBandsOnly)
{
    // Mode 1 has bands 0 to 10, so this older value must survive although bandGainDb[11] is set
    // below.
    registry::writeString("EQ11", "333");
    setCurrentMode(1);
    bandGainDb[0] = 16.56;
    bandGainDb[1] = -0.004;
    bandGainDb[10] = -1781 * 0.01;
    bandGainDb[11] = 5.0;
    saveGains();
    EXPECT_EQ(registry::readString("EQ0"), "1655");
    EXPECT_EQ(registry::readString("EQ1"), "0");
    EXPECT_EQ(registry::readString("EQ2"), "0");
    EXPECT_EQ(registry::readString("EQ10"), "-1780");
    EXPECT_EQ(registry::readString("EQ11"), "333");
    EXPECT_EQ(registry::readString("EQ12"), "<missing>");
    EXPECT_EQ(registry::readString("Mode"), "<missing>");
}

TEST_F(SettingsStore, SaveThenLoadRoundTrips)
{
    setCurrentMode(3);
    // Steps of 1.25 from -9.0 are exact in binary and whole in hundredths (-900, -775, up to 975),
    // so truncation loses nothing.
    for (int band = 0; band < 16; ++band) bandGainDb[band] = band * 1.25 - 9.0;
    saveMode();
    saveGains();
    // Overwrites what was just saved, so that the values checked below must come from the key.
    setCurrentMode(5);
    for (auto& gain : bandGainDb) gain = 0.0;
    loadSettings();
    EXPECT_EQ(currentMode, 3);
    for (int band = 0; band < 16; ++band)
        EXPECT_EQ(bandGainDb[band], (band * 125 - 900) * 0.01) << band;
}
