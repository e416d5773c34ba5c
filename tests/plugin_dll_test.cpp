// Loads the built dsp_mveq.dll the way the host player does and checks what the host sees:
// the export, the records, the call order and the audio path.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness/plugin_loader.h"
#include "harness/settings_key.h"
#include "harness/test_signals.h"
#include "reference_block.h"

namespace {

// Gives each test a freshly loaded DLL and an erased settings key. The header and module pointers
// come from the loaded plugin, so they must be fetched again after every reload; a null library
// means nothing is loaded.
class PluginDll : public ::testing::Test {
protected:
    PluginLoader plugin;
    HMODULE library = nullptr;
    DspHeader* header = nullptr;
    DspModule* module = nullptr;

    void SetUp() override
    {
        registry::deleteSettingsKey();
        load();
    }
    void TearDown() override
    {
        unload();
        registry::deleteSettingsKey();
    }

    void load()
    {
        // load() reports failure as a non-empty text. The assertion then returns before library is
        // set, so unload() has nothing to undo.
        ASSERT_EQ(plugin.load(nullptr), "");
        library = plugin.library;
        header = plugin.header;
        module = plugin.module;
    }
    void unload()
    {
        if (!library) return;
        // quit has to run while the DLL is still mapped, because its code lives there. Clearing
        // library afterwards makes a second unload() harmless.
        module->quit(module);
        plugin.free();
        library = nullptr;
    }
};

}  // namespace

TEST_F(PluginDll, ExportsOneFunctionByNameAsOrdinalOne)
{
    // Looking the function up by name and by ordinal must give the same address, and ordinal 2
    // must not exist.
    EXPECT_EQ(GetProcAddress(library, kGetHeaderExport),
              GetProcAddress(library, MAKEINTRESOURCEA(1)));
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(2)), nullptr);

    // The export directory itself: one function, one name.
    auto* base = reinterpret_cast<const BYTE*>(library);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // A module handle is the address of the mapped image, so the offsets in its headers are added
    // to base. The 32-bit header layout matches only a 32-bit DLL.
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_EQ(exports->NumberOfFunctions, 1u);
    EXPECT_EQ(exports->NumberOfNames, 1u);
    // With a base of 1, the single entry at index 0 of the function table is ordinal 1.
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "dsp_mveq.dll");
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), kGetHeaderExport);
}

TEST_F(PluginDll, RecordsAsTheHostReadsThem)
{
    EXPECT_EQ(header->version, 0x20);
    EXPECT_STREQ(header->description, "Mirovane Equalizer");
    EXPECT_STREQ(module->description, "Mirovane Equalizer");
    // Calling the export again must return the same header record, not a new one.
    EXPECT_EQ(header, reinterpret_cast<GetHeaderProc>(
                          reinterpret_cast<void*>(GetProcAddress(library, kGetHeaderExport)))());
    EXPECT_EQ(header->getModule(0), module);
    // Index 0 is the only module; indexes on either side of it give null.
    EXPECT_EQ(header->getModule(1), nullptr);
    EXPECT_EQ(header->getModule(-1), nullptr);
    EXPECT_EQ(module->pluginData, 0);
    for (auto entry :
         {reinterpret_cast<void*>(module->configure), reinterpret_cast<void*>(module->init),
          reinterpret_cast<void*>(module->processSamples), reinterpret_cast<void*>(module->quit)})
        EXPECT_NE(entry, nullptr);
}

TEST_F(PluginDll, QuitBeforeInitAndInitResult)
{
    // quit must tolerate having no init before it and being called twice in a row, and init must
    // succeed again afterwards.
    module->quit(module);
    EXPECT_EQ(module->init(module), 0);
    module->quit(module);
    module->quit(module);
    EXPECT_EQ(module->init(module), 0);
}

TEST_F(PluginDll, DefaultSettingsGiveTheNearIdentity)
{
    module->init(module);
    // Three stereo frames, interleaved left and right: the two extremes, the smallest steps around
    // zero, then silence.
    std::vector<int16_t> block = {32767, -32768, 1, -1, 0, 0};
    EXPECT_EQ(module->processSamples(module, block.data(), 3, 16, 2, 44100), 3);
    // pluginData starts at 0 when the module is loaded and reads 1 once a block has been
    // processed.
    EXPECT_EQ(module->pluginData, 1);
    // Freshly designed 0 dB bands are exact only up to rounding; every sample still moves
    // at most one step toward zero beyond the scaling.
    EXPECT_NEAR(block[0], 32766, 1);
    EXPECT_NEAR(block[1], -32767, 1);
    EXPECT_EQ(block[4], 0);
}

TEST_F(PluginDll, StoredSettingsReachTheAudioBitExactly)
{
    // Each of the six layouts appears once, and together the cases cover all four sample widths in
    // both mono and stereo.
    const struct {
        int mode, rate, bits, channels;
    } cases[] = {
        {0, 44100, 16, 2}, {5, 48000, 16, 1}, {2, 22050, 8, 2},
        {3, 32000, 8, 1},  {4, 96000, 24, 2}, {1, 8000, 32, 1},
    };
    TestRandom random(11);
    for (const auto& c : cases) {
        // The settings are written while the DLL is unloaded, so the new instance starts with them
        // already in place. The last case is unloaded by TearDown.
        unload();
        registry::deleteSettingsKey();
        double gains[kMaxBands] = {};
        registry::writeString("Mode", std::to_string(c.mode));
        for (int band = 0; band < bandCountTable[c.mode]; ++band) {
            // The key holds whole hundredths of a decibel: 1234 is stored as "1234" and gives the
            // reference 1234 * 0.01 = 12.34 dB. Bands beyond the layout's count stay at 0.
            const int hundredths = random.uniform(-1800, 1800);
            gains[band] = hundredths * 0.01;
            registry::writeString(("EQ" + std::to_string(band)).c_str(),
                                  std::to_string(hundredths));
        }
        load();
        EXPECT_EQ(module->init(module), 0);

        ReferenceEqualizer reference(c.mode, c.rate, gains);
        // All three lengths run through the same module and the same reference, so filter history
        // left by one block must also match for the next to agree, even across a single frame.
        for (int frames : {576, 1, 4000}) {
            // The 16 extra bytes lie past the frames passed on: 576 frames of 16-bit stereo take
            // 2304 bytes in a buffer of 2320. A write beyond the block would show up in the
            // comparison.
            auto block = randomBytes(static_cast<size_t>(frames) * c.channels * c.bits / 8 + 16,
                                     random.next());
            auto expected = block;
            reference.process(expected, frames, c.bits, c.channels);
            EXPECT_EQ(
                module->processSamples(module, block.data(), frames, c.bits, c.channels, c.rate),
                frames);
            ASSERT_EQ(block, expected)
                << c.mode << " " << c.bits << " " << c.channels;  // guard bytes too
        }
    }
}
