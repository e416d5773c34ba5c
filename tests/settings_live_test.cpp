// The settings program against the running plug-in, under Wine: what it predicts is what the
// DLL does, and a fit stored while the plug-in plays reaches its next block and its window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "curves/cascade_response.h"
#include "harness/test_signals.h"
#include "host/band_response.h"
#include "reference_block.h"
#include "resources/resource.h"
#include "settings_command_line.h"
#include "settings/registry_values.h"
#include "tools/settings/commands.h"
#include "ui/window_geometry.h"
#include "ui_fixture.h"

namespace {

const char kTarget[] = "settings_live_target.txt";

class SettingsLive : public UiTest {
protected:
    void TearDown() override
    {
        std::remove(kTarget);
        UiTest::TearDown();
    }

    // One command of the settings program on the registry, run in this process: its message
    // goes to the equalizer window of this thread, handled at the next dispatch.
    static std::string run(std::vector<std::string> args)
    {
        ProgramOptions options;
        std::string error;
        if (!parseSettingsCommand(std::move(args), options, error))
            return error;
        return runCommand(options, *makeRegistryPlace(), error) ? "" : error;
    }

    static void writeTarget(const char* text) { std::ofstream(kTarget, std::ios::binary) << text; }

    static StoredSettings stored()
    {
        StoredSettings s = initialSettings();
        RegistryReader key;
        loadStoredSettings(key, s);
        return s;
    }
};

}  // namespace

TEST_F(SettingsLive, PredictedResponseIsWhatTheDllMeasures)
{
    writeTarget(
        "GraphicEQ: 20 6; 60 -4; 250 3; 1000 -6; 3000 5; 8000 -3; 12000 4; 16000 -8; 20000 2");
    ASSERT_EQ(run({"fit", kTarget, "--mode", "4", "--max-boost", "3"}), "");
    init();
    const StoredSettings s = stored();
    ASSERT_EQ(s.mode, 4);
    const CascadeResponse cascade(s.mode, 44100);
    const BlockProcessor process = [&](int32_t* samples, int frames, int rate) {
        module->processSamples(module, samples, frames, 32, 2, rate);
    };
    for (const ReportRow& row : buildReport(s.mode, s.gainDb, 44100, 576, process)) {
        const double predicted = cascade.responseDb(s.gainDb, row.centreHz);
        EXPECT_NEAR(row.measured.leftDb, predicted, 0.01) << "band " << row.band;
        EXPECT_NEAR(row.measured.rightDb, predicted, 0.01) << "band " << row.band;
        EXPECT_FALSE(row.measured.clipped);
    }
}

TEST_F(SettingsLive, FitWhilePlayingReachesTheNextBlockAndTheWindow)
{
    ASSERT_EQ(run({"set", "--mode", "4"}), "");
    HWND window = init();
    std::vector<uint8_t> silence(576 * 4, 0);
    process(silence, 576);  // the banks are designed, their history stays silent

    writeTarget("GraphicEQ: 20 -6; 100 4; 1000 -2; 4000 6; 16000 -10");
    ASSERT_EQ(run({"fit", kTarget}), "");
    dispatchPending();  // the window takes the message

    const StoredSettings s = stored();
    ReferenceEqualizer reference(4, 44100, s.gainDb);
    auto block = randomBytes(576 * 4, 5), expected = block;
    reference.process(expected, 576, 16, 2);
    process(block, 576);
    EXPECT_EQ(block, expected);  // the very next block, bit for bit

    const Picture shown = printClient(window), knob = resourcePicture(IDB_KNOB);
    for (int band = 0; band < 31; ++band)
        EXPECT_TRUE(shown.contains(knob, knobLeft(band), knobTopForGain(s.gainDb[band], 18.0)))
            << band;

    // A new layout: the window resizes, the audio is designed for it at the next block.
    ASSERT_EQ(run({"fit", kTarget, "--mode", "0"}), "");
    dispatchPending();
    EXPECT_EQ(clientSize(window).cx, 250);
    const StoredSettings tenBands = stored();
    ReferenceEqualizer octaves(0, 44100, tenBands.gainDb);
    block = randomBytes(576 * 4, 6);
    expected = block;
    octaves.process(expected, 576, 16, 2);
    process(block, 576);
    EXPECT_EQ(block, expected);
}

TEST_F(SettingsLive, WithoutAPlugInNobodyIsTold)
{
    EXPECT_EQ(makeRegistryPlace()->notifyPlugins(), 0);
    init();
    EXPECT_EQ(makeRegistryPlace()->notifyPlugins(), 1);
    dispatchPending();
}
