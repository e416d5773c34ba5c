// configure and the band-count dialog, driven from a second thread while configure runs
// modally on the window's thread, as a user would drive it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/settings_key.h"
#include "harness/test_signals.h"
#include "reference_block.h"
#include "resources/resource.h"
#include "ui_fixture.h"

namespace {

int checkedLayout(HWND dialog)
{
    int checked = -1, count = 0;
    for (int id = IDC_BANDS_10; id <= IDC_BANDS_32; ++id)
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) checked = id - IDC_BANDS_10, ++count;
    return count == 1 ? checked : -1;
}

class BandCountDialog : public UiTest {
protected:
    static void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
    // Clicks a layout, then OK.
    void choose(int layout)
    {
        configureWith([&](HWND dialog) {
            click(dialog, IDC_BANDS_10 + layout);
            click(dialog, IDOK);
        });
    }
    static std::vector<HWND> processWindowsInZOrder()
    {
        std::vector<HWND> windows;
        EnumWindows(collectVisibleOfThisProcess, reinterpret_cast<LPARAM>(&windows));
        return windows;
    }
    static BOOL CALLBACK collectVisibleOfThisProcess(HWND w, LPARAM list)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(w))
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
    }
};

}  // namespace

TEST_F(BandCountDialog, OpensOnTheCurrentLayoutAndAppliesANewOne)
{
    registry::writeString("EQ5", "600");
    HWND window = init();
    std::vector<uint8_t> block = randomBytes(576 * 4, 1);
    process(block, 576);  // the banks now hold the 32-band design
    int marked = -1;
    bool captionOnly = false;
    configureWith([&](HWND dialog) {
        marked = checkedLayout(dialog);  // no stored settings: 32 bands
        const LONG style = GetWindowLongA(dialog, GWL_STYLE);
        captionOnly = !(style & WS_SYSMENU) && (style & WS_CAPTION) == WS_CAPTION;
        click(dialog, IDC_BANDS_16);
        click(dialog, IDC_BANDS_31);
        click(dialog, IDOK);
    });
    EXPECT_EQ(marked, 5);
    EXPECT_TRUE(captionOnly);
    EXPECT_EQ(registry::readString("Mode"), "4");
    EXPECT_EQ(clientSize(window).cx, 775);
    EXPECT_EQ(clientSize(window).cy, 150);
    EXPECT_EQ(equalizerWindow(), window);  // resized, not recreated

    // The next block runs through a fresh 31-band design with the gains held in memory.
    double gains[kMaxBands] = {};
    gains[5] = 6.0;
    ReferenceEqualizer reference(4, 44100, gains);
    block = randomBytes(576 * 4, 2);
    auto expected = block;
    reference.process(expected, 576, 16, 2);
    process(block, 576);
    EXPECT_EQ(block, expected);

    // Shrinking invalidates nothing by itself: the whole client area must be repainted.
    UpdateWindow(window);
    choose(3);
    RECT dirty = {};
    EXPECT_TRUE(GetUpdateRect(window, &dirty, FALSE));
    EXPECT_EQ(dirty.right - dirty.left, 400);
    EXPECT_EQ(dirty.bottom - dirty.top, 150);
    EXPECT_EQ(registry::readString("Mode"), "3");

    // The next dialog opens on the new layout.
    configureWith([&](HWND dialog) {
        marked = checkedLayout(dialog);
        click(dialog, IDOK);
    });
    EXPECT_EQ(marked, 3);
}

TEST_F(BandCountDialog, TheSameChoiceStoresResizesAndRepaintsNothing)
{
    HWND window = init();
    UpdateWindow(window);
    choose(5);
    EXPECT_FALSE(registry::settingsKeyExists());
    EXPECT_EQ(clientSize(window).cx, 800);
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
}

// Escape becomes IDCANCEL in the dialog manager, which must leave the dialog open; Enter
// is the default button, OK.
TEST_F(BandCountDialog, EscapeKeepsItOpenAndEnterIsOk)
{
    HWND window = init();
    bool openAfterEscape = false, openAfterCancel = false, closedByEnter = false;
    configureWith([&](HWND dialog) {
        click(dialog, IDC_BANDS_11);
        PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        // Posted messages are handled in order: once this click shows, Escape has been handled.
        PostMessageA(GetDlgItem(dialog, IDC_BANDS_15), BM_CLICK, 0, 0);
        openAfterEscape =
            waitFor([&] { return checkedLayout(dialog) == 2; }) && IsWindowVisible(dialog);
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        SendMessageA(dialog, WM_CLOSE, 0, 0);
        openAfterCancel = IsWindow(dialog) && IsWindowVisible(dialog);
        PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
        closedByEnter = waitFor([&] { return !IsWindow(dialog); });
        if (!closedByEnter) click(dialog, IDOK);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterCancel);
    EXPECT_TRUE(closedByEnter);
    EXPECT_EQ(registry::readString("Mode"), "2");  // the last radio clicked before OK
    EXPECT_EQ(clientSize(window).cx, 375);
}

TEST_F(BandCountDialog, ConfigureBeforeInitRunsInitFirst)
{
    storeMode(2);
    registry::writeString("EQ0", "1800");
    EXPECT_TRUE(equalizerWindows().empty());
    int marked = -1;
    bool windowShown = false;
    configureWith([&](HWND dialog) {
        marked = checkedLayout(dialog);
        HWND w = FindWindowA("MV_EQ", "Mirovane Equalizer");
        windowShown = w && IsWindowVisible(w);
        click(dialog, IDC_BANDS_10);
        click(dialog, IDOK);
    });
    EXPECT_EQ(marked, 2);
    EXPECT_TRUE(windowShown);
    HWND window = equalizerWindow();
    EXPECT_EQ(clientSize(window).cx, 250);
    EXPECT_EQ(registry::readString("Mode"), "0");
    EXPECT_EQ(registry::readString("EQ0"), "1800");  // configure writes no gains

    // After quit, configure again starts a window first.
    module->quit(module);
    EXPECT_TRUE(equalizerWindows().empty());
    choose(0);
    EXPECT_EQ(equalizerWindows().size(), 1u);
}

// resizeToBands keeps position and z-order. The dialog's closing re-activates the owner,
// which moves windows by itself; so the order after a changing configure is compared with
// the order after an unchanging one.
TEST_F(BandCountDialog, LayoutChangeKeepsPositionAndZOrder)
{
    HWND window = init();
    SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 20, 300, 100, 50,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    choose(5);  // unchanged
    const auto before = processWindowsInZOrder();
    RECT r0 = {};
    GetWindowRect(window, &r0);

    choose(5);
    EXPECT_EQ(processWindowsInZOrder(), before);  // the comparison is sound
    choose(0);
    const auto after = processWindowsInZOrder();
    RECT r1 = {};
    GetWindowRect(window, &r1);
    EXPECT_EQ(r1.left, r0.left);
    EXPECT_EQ(r1.top, r0.top);
    EXPECT_EQ(r1.left, 40);
    EXPECT_EQ(r1.top, 30);
    EXPECT_EQ(clientSize(window).cx, 250);
    EXPECT_EQ(after, before);
    DestroyWindow(other);
}
