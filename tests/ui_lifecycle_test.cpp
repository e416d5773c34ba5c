// Load, init, quit, unload, again: nothing accumulates (windows, classes, GDI objects), a
// second init leaves no orphan, and a window killed with its owner is forgotten.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness/settings_key.h"
#include "ui_fixture.h"

namespace {

// Live GDI objects of this process by kind, for the kinds the plug-in creates: bitmaps (its
// pictures and the dialog's logo), memory contexts (one per picture), fonts and pens (one
// each per paint). GetGuiResources is a stub under Wine, but every live object there still
// answers GetObjectType when asked by its table index alone. Window DCs, regions and
// brushes are left out: the system's DC cache and its lazily made system-colour pens and
// brushes grow on their own.
struct GdiCensus {
    int bitmaps = 0, memoryContexts = 0, fonts = 0, pens = 0;
    bool operator==(const GdiCensus& o) const
    {
        return bitmaps == o.bitmaps && memoryContexts == o.memoryContexts && fonts == o.fonts &&
               pens == o.pens;
    }
};

std::ostream& operator<<(std::ostream& out, const GdiCensus& c)
{
    return out << c.bitmaps << " bitmaps, " << c.memoryContexts << " memory DCs, " << c.fonts
               << " fonts, " << c.pens << " pens";
}

GdiCensus gdiCensus()
{
    GdiCensus c;
    for (UINT_PTR index = 1; index < 0x10000; ++index) {
        switch (GetObjectType(reinterpret_cast<HGDIOBJ>(index))) {
        case OBJ_BITMAP: ++c.bitmaps; break;
        case OBJ_MEMDC: ++c.memoryContexts; break;
        case OBJ_FONT: ++c.fonts; break;
        case OBJ_PEN: ++c.pens; break;
        default: break;
        }
    }
    return c;
}

bool classRegistered(HMODULE library)
{
    WNDCLASSA wc;
    return GetClassInfoA(library, "MV_EQ", &wc) != 0;
}

void pressOk(HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); }

class Lifecycle : public UiTest {};

}  // namespace

TEST_F(Lifecycle, GdiCensusSeesObjectsComeAndGo)
{
    const GdiCensus before = gdiCensus();
    HPEN pens[3];
    for (auto& pen : pens) pen = CreatePen(PS_SOLID, 1, 0);
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    GdiCensus expected = before;
    expected.pens += 3;
    expected.bitmaps += 1;
    expected.memoryContexts += 1;
    EXPECT_EQ(gdiCensus(), expected);
    for (auto pen : pens) DeleteObject(pen);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EXPECT_EQ(gdiCensus(), before);
}

TEST_F(Lifecycle, RepeatedLoadInitQuitUnloadLeaksNothing)
{
    // One cycle: init, paint, edit, repaint, the dialog with its logo, quit, unload, load.
    auto cycle = [&] {
        HWND window = init();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(classRegistered(plugin.library));
        UpdateWindow(window);
        press(window, 30, 10);
        UpdateWindow(window);
        EXPECT_EQ(storedGain(1), "1440");
        configureWith(pressOk);

        module->quit(module);
        EXPECT_TRUE(equalizerWindows().empty());
        EXPECT_FALSE(classRegistered(plugin.library));  // a reload never meets a stale class
        unload();
        load();
    };
    // The first cycles also create the system's own lazily made objects (the dialog
    // manager's, the controls'); those stay, and are not ours.
    for (int warmUp = 0; warmUp < 2; ++warmUp) cycle();
    // Drawn controls make the system's own system-colour pens appear at their own pace;
    // the plug-in's pens are counted by PaintingLeaksNothing.
    auto census = [] {
        GdiCensus c = gdiCensus();
        c.pens = 0;
        return c;
    };
    const GdiCensus objects = census();

    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        cycle();
        EXPECT_EQ(census(), objects);
    }
    // init/quit without unloading leaks nothing either.
    for (int n = 0; n < 3; ++n) {
        init();
        configureWith(pressOk);
        module->quit(module);
    }
    EXPECT_EQ(census(), objects);
}

// Every paint creates a pen and a font and must delete both.
TEST_F(Lifecycle, PaintingLeaksNothing)
{
    HWND window = init();
    UpdateWindow(window);
    const GdiCensus objects = gdiCensus();
    for (int paint = 0; paint < 20; ++paint) {
        press(window, 25 * paint, paint % 2 ? 0 : 100);
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        printClient(window);
    }
    EXPECT_EQ(gdiCensus(), objects);
}

TEST_F(Lifecycle, SecondInitReplacesTheWindow)
{
    HWND first = init();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(module->init(module), 0);
    const auto windows = equalizerWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindowVisible(windows[0]));
    press(windows[0], 0, 0);  // the new one works
    EXPECT_EQ(storedGain(0), "1800");
    module->quit(module);
    EXPECT_TRUE(equalizerWindows().empty());
}

// The owner goes first (the host closing its window): the plug-in forgets its window, so
// configure builds a new one and quit has nothing stale to destroy.
TEST_F(Lifecycle, WindowDestroyedWithItsOwnerIsForgotten)
{
    init();
    DestroyWindow(parent);
    EXPECT_TRUE(equalizerWindows().empty());
    parent = CreateWindowExA(0, "STATIC", "new host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 560,
                             320, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    module->parentWindow = parent;
    EXPECT_EQ(module->init(module), 0);
    HWND window = equalizerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), parent);
    press(window, 0, 50);
    EXPECT_EQ(storedGain(0), "0");
}

// The window went with its owner and the host unloads without quit: the library must not
// leave its class (and so its procedure's address) registered behind it.
TEST_F(Lifecycle, UnloadUnregistersAClassThatQuitDidNot)
{
    init();
    DestroyWindow(parent);
    EXPECT_TRUE(classRegistered(plugin.library));
    HMODULE old = plugin.library;
    plugin.free();
    EXPECT_FALSE(classRegistered(old));

    load();  // and a reloaded library works as new
    parent = nullptr;
    module->parentWindow = nullptr;
    HWND window = init();
    ASSERT_NE(window, nullptr);
    press(window, 0, 0);
    EXPECT_EQ(storedGain(0), "1800");
}
