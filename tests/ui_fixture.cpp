/*
 * Loads the real plug-in into the test process, gives it an owner window and turns what it draws
 * into comparable pictures. SetUp clears the stored settings, creates the owner and calls load; a
 * test then calls init for the equalizer window, drives it with sent messages and reads pixels or
 * registry text. TearDown goes the other way, with the plug-in quitting while its owner still
 * exists. Window helpers look at the calling thread, so init and they must run on the same one;
 * configureWith alone adds a second thread.
 */
#include "ui_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "harness/settings_key.h"

namespace {

const char kOwnerClass[] = "MV_TestOwner";

// The class outlives each fixture, so later calls must skip registering a name that already
// exists. The flag is set only on success, so a failed attempt is tried again.
void registerOwnerClass()
{
    static bool registered = false;
    if (registered) return;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = kOwnerClass;
    registered = RegisterClassA(&wc) != 0;
}

BOOL CALLBACK collectEqualizerWindow(HWND window, LPARAM list)
{
    // Longer class names arrive cut to 15 characters, which still cannot equal the five-character
    // name sought.
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "MV_EQ") == 0) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

Picture pictureFromBitmap(HDC dc, HBITMAP bitmap, int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<size_t>(width) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows, so row 0 of pixels is the top row, as Picture::at
    // expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(dc, bitmap, 0, height, p.pixels.data(), &info, DIB_RGB_COLORS);
    // The fourth byte of a 32-bit BI_RGB pixel has no defined value; clearing it lets pixels be
    // compared as whole numbers.
    for (auto& px : p.pixels) px &= 0xFFFFFF;
    return p;
}

// Runs draw into a memory context holding a bitmap compatible with the screen, then reads it.
template <class Draw>
Picture drawIntoPicture(int width, int height, Draw draw)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen context: a new memory context holds a monochrome bitmap, and one
    // compatible with that would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    draw(memory);
    GdiFlush();
    // GetDIBits requires that the bitmap is not selected into a context, so it is taken out before
    // being read and deleted.
    SelectObject(memory, previous);
    Picture p = pictureFromBitmap(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return p;
}

}  // namespace

bool Picture::contains(const Picture& other, int x, int y) const
{
    // A block that would stick out counts as not contained, which keeps at inside both pictures. A
    // 21-pixel knob at x = 777 ends at 798 and fits a width of 800.
    if (x < 0 || y < 0 || x + other.width > width || y + other.height > height) return false;
    for (int j = 0; j < other.height; ++j)
        for (int i = 0; i < other.width; ++i)
            if (at(x + i, y + j) != other.at(i, j)) return false;
    return true;
}

void UiTest::SetUp()
{
    registry::deleteSettingsKey();
    registerOwnerClass();
    // Far from where the plug-in's window appears, so the dialog (placed at the owner's
    // client origin) never covers it.
    parent = CreateWindowExA(0, kOwnerClass, "Test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700,
                             560, 320, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    load();
}

void UiTest::TearDown()
{
    // Destroying an owner also destroys the windows it owns, so the plug-in quits first, while its
    // window is still there.
    unload();
    DestroyWindow(parent);
    dispatchPending();
    registry::deleteSettingsKey();
}

void UiTest::load()
{
    ASSERT_EQ(plugin.load(parent), "");
    module = plugin.module;
}

void UiTest::unload()
{
    // TearDown also runs after a failed SetUp, when there may be no module to quit.
    if (!plugin.library) return;
    module->quit(module);
    plugin.free();
    module = nullptr;
}

void UiTest::storeMode(int mode) { registry::writeString("Mode", std::to_string(mode)); }

HWND UiTest::init()
{
    EXPECT_EQ(module->init(module), 0);
    dispatchPending();
    return equalizerWindow();
}

std::vector<HWND> UiTest::equalizerWindows()
{
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), collectEqualizerWindow,
                      reinterpret_cast<LPARAM>(&windows));
    return windows;
}

HWND UiTest::equalizerWindow()
{
    const auto windows = equalizerWindows();
    EXPECT_EQ(windows.size(), 1u);
    // The count check is not fatal: with no window the caller gets null and must test for it.
    return windows.empty() ? nullptr : windows[0];
}

SIZE UiTest::clientSize(HWND window)
{
    RECT r = {};
    GetClientRect(window, &r);
    return {r.right, r.bottom};
}

LRESULT UiTest::mouse(HWND window, UINT message, WPARAM keys, unsigned x, unsigned y)
{
    // SendMessageA returns the window procedure's own result. MAKELPARAM keeps 16 bits per
    // coordinate, so 65535 is the largest column a test can send.
    return SendMessageA(window, message, keys, MAKELPARAM(x, y));
}

void UiTest::dispatchPending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

Picture UiTest::printClient(HWND window)
{
    const SIZE size = clientSize(window);
    return drawIntoPicture(size.cx, size.cy, [&](HDC dc) {
        SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                     PRF_CLIENT | PRF_ERASEBKGND);
    });
}

Picture UiTest::screenClient(HWND window)
{
    UpdateWindow(window);
    const SIZE size = clientSize(window);
    return drawIntoPicture(size.cx, size.cy, [&](HDC dc) {
        HDC source = GetDC(window);
        BitBlt(dc, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
        ReleaseDC(window, source);
    });
}

Picture UiTest::resourcePicture(int id) const
{
    HBITMAP bitmap = LoadBitmapA(plugin.library, MAKEINTRESOURCEA(id));
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    HDC screen = GetDC(nullptr);
    Picture p = pictureFromBitmap(screen, bitmap, info.bmWidth, info.bmHeight);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    return p;
}

void UiTest::process(std::vector<uint8_t>& block, int frames, int rate)
{
    // A 16-bit stereo frame takes 4 bytes, so 576 frames need a block of 2304. The samples are
    // changed in place.
    EXPECT_EQ(module->processSamples(module, block.data(), frames, 16, 2, rate), frames);
}

void UiTest::configureWith(const std::function<void(HWND)>& user)
{
    // configure blocks this thread until the dialog closes, so the driver must start beforehand.
    // It uses this function's locals by reference and is joined before they go.
    std::atomic<bool> found{false};
    std::thread driver([&] {
        // The modal loop shows the dialog only after WM_INITDIALOG: from then on its
        // controls exist and its radio buttons are set.
        HWND dialog = nullptr;
        if (!waitFor([&] {
                return (dialog = FindWindowA(nullptr, "Mirovane Equalizer Config")) &&
                       IsWindowVisible(dialog);
            }))
            return;
        found = true;
        user(dialog);
        if (!waitFor([&] { return !IsWindow(dialog); })) {
            ADD_FAILURE() << "the dialog did not close";
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);  // rather than hang the test
        }
    });
    module->configure(module);
    driver.join();
    EXPECT_TRUE(found.load()) << "the dialog never appeared";
}

bool waitFor(const std::function<bool()>& condition)
{
    // 500 waits of 10 ms give the five seconds; the check after the loop covers a condition met
    // during the last wait.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

std::string storedGain(int band)
{
    // Returns the text unparsed, so a test can tell a missing value from a stored "0".
    return registry::readString(("EQ" + std::to_string(band)).c_str());
}
