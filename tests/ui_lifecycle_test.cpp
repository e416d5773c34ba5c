// Load, init, quit, unload, again: nothing accumulates (windows, classes, GDI objects), a
// second init leaves no orphan, and a window killed with its owner is forgotten.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_fixture.h"
#include "ui_fixture.h"

namespace {

// The GDI objects alive in this process. Wine stubs GetGuiResources; there every live
// object still answers GetObjectType when asked by its table index alone.
int gdiObjectCount()
{
    SetLastError(0);
    const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (reported || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<int>(reported);
    int count = 0;
    for (UINT_PTR index = 1; index < 0x10000; ++index)
        count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
    return count;
}

bool classRegistered(HMODULE library)
{
    WNDCLASSA wc;
    return GetClassInfoA(library, "MV_EQ", &wc) != 0;
}

class Lifecycle : public UiTest {};

}  // namespace

TEST_F(Lifecycle, GdiObjectCountTracksObjects)
{
    const int before = gdiObjectCount();
    HPEN pens[5];
    for (auto& pen : pens) pen = CreatePen(PS_SOLID, 1, 0);
    EXPECT_EQ(gdiObjectCount(), before + 5);
    for (auto pen : pens) DeleteObject(pen);
    EXPECT_EQ(gdiObjectCount(), before);
}

TEST_F(Lifecycle, RepeatedLoadInitQuitUnloadLeaksNothing)
{
    // One full cycle first: the system's own lazily created objects are not ours.
    init();
    printClient(equalizerWindow());
    unload();
    load();
    const int objects = gdiObjectCount();
    const size_t windows = equalizerWindows().size();
    EXPECT_EQ(windows, 0u);

    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        HWND window = init();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(classRegistered(plugin.library));
        UpdateWindow(window);
        press(window, 30, 10);  // paint, edit, repaint
        UpdateWindow(window);
        EXPECT_EQ(storedGain(1), "1440");

        module->quit(module);
        EXPECT_TRUE(equalizerWindows().empty());
        EXPECT_FALSE(classRegistered(plugin.library));  // a reload never meets a stale class
        EXPECT_EQ(gdiObjectCount(), objects);
        unload();
        load();
    }
    // init/quit without unloading leaks nothing either.
    for (int cycle = 0; cycle < 3; ++cycle) {
        init();
        module->quit(module);
    }
    EXPECT_EQ(gdiObjectCount(), objects);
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
    parent = CreateWindowExA(0, "STATIC", "new host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 560, 320, 200,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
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
    FreeLibrary(plugin.library);
    plugin.library = nullptr;
    EXPECT_FALSE(classRegistered(old));

    load();  // and a reloaded library works as new
    parent = nullptr;
    module->parentWindow = nullptr;
    HWND window = init();
    ASSERT_NE(window, nullptr);
    press(window, 0, 0);
    EXPECT_EQ(storedGain(0), "1800");
}
