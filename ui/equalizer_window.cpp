// The equalizer window. Runs on the thread that created it (init's thread).
//
// Hand-off to the audio thread: the window never calls setBandGain on leftBank or
// rightBank. An edit stores the new gain into bandGainDb and calls publishSettings(); the
// next block rebuilds the banks' coefficients on the audio thread, so no coefficient is
// ever read half-written. saveGains() then writes every band of the layout to the registry.
//
// Lifetime: the pictures and the two memory contexts belong to one window and are released
// when it is destroyed; the class is unregistered after the window is gone and when the
// library unloads, so a reloaded library never creates a window with a stale procedure.
#include "equalizer_window.h"

#include "engine/equalizer_settings.h"
#include "resources/resource.h"
#include "settings/reload_message.h"
#include "settings/settings_store.h"
#include "window_geometry.h"

HWND windowHandle = nullptr;

namespace {

const char kTitle[] = "Mirovane Equalizer";
const COLORREF kLineColour = 0xFFFF;   // yellow
const COLORREF kLabelColour = 0xFF00;  // green

// A picture selected into its own memory context, with the bitmap the context held before.
struct PictureContext {
    HBITMAP picture;
    HDC memContext;
    HGDIOBJ previousBitmap;
};

PictureContext background = {};
PictureContext knob = {};
HINSTANCE classInstance = nullptr;  // the module the class was registered for

void releaseMemContext(PictureContext& p)
{
    if (!p.memContext) return;
    SelectObject(p.memContext, p.previousBitmap);
    DeleteDC(p.memContext);
    p.memContext = nullptr;
    p.previousBitmap = nullptr;
}

void releasePicture(PictureContext& p)
{
    releaseMemContext(p);
    if (p.picture) DeleteObject(p.picture);
    p.picture = nullptr;
}

void unregisterWindowClass()
{
    if (classInstance && UnregisterClassA(kEqualizerWindowClass, classInstance))
        classInstance = nullptr;
}

// A class registered by a DLL outlives the DLL unless it unregisters it itself.
struct UnregisterClassOnUnload {
    ~UnregisterClassOnUnload() { unregisterWindowClass(); }
} unregisterClassOnUnload;

void registerWindowClass(HINSTANCE instance)
{
    // A class left registered for this module (its window died with its owner) may hold
    // the procedure of an earlier load of the library: replace it.
    UnregisterClassA(kEqualizerWindowClass, instance);
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = equalizerWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kEqualizerWindowClass;
    if (RegisterClassA(&wc)) classInstance = instance;
}

void selectPicture(PictureContext& p, HDC windowContext)
{
    p.memContext = CreateCompatibleDC(windowContext);
    p.previousBitmap = SelectObject(p.memContext, p.picture);
}

// ---------------------------------------------------------------- drawing

void eraseBackground(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    StretchBlt(dc, 0, 0, client.right, client.bottom, background.memContext, 0, 0, kBackgroundWidth,
               kBackgroundHeight, SRCCOPY);
}

void drawLabels(HDC dc, int mode, int bands)
{
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kLabelColour);
    for (int band = 0; band < bands; ++band) {
        const PixelRect r = labelRect(band);
        RECT rect = {r.left, r.top, r.right, r.bottom};
        char text[16];
        DrawTextA(dc, bandLabelText(mode, band, text, sizeof text), -1, &rect, DT_CENTER);
    }
}

void drawKnobs(HDC dc, int bands)
{
    for (int band = 0; band < bands; ++band) {
        const int top = knobTopForGain(bandGainDb[band].load(std::memory_order_relaxed), maxGainDb);
        BitBlt(dc, knobLeft(band), top, kKnobWidth, kKnobHeight, knob.memContext, 0, 0, SRCCOPY);
    }
}

// Everything but the background: the line and the labels, then the knobs over them.
void paintContent(HDC dc)
{
    const int mode = currentMode.load(std::memory_order_relaxed);
    const int bands = bandCount.load(std::memory_order_relaxed);

    HPEN pen = CreatePen(PS_SOLID, 1, kLineColour);
    HGDIOBJ previousPen = SelectObject(dc, pen);
    HFONT font = CreateFontA(-MulDiv(7, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                             FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "Small Font");
    HGDIOBJ previousFont = SelectObject(dc, font);

    MoveToEx(dc, 0, kZeroDbLineY, nullptr);
    LineTo(dc, kZeroDbLineEnd, kZeroDbLineY);
    drawLabels(dc, mode, bands);

    SelectObject(dc, previousFont);
    SelectObject(dc, previousPen);
    DeleteObject(pen);
    DeleteObject(font);

    drawKnobs(dc, bands);
}

// ---------------------------------------------------------------- messages

void onCreate(HWND window)
{
    releaseMemContext(background);  // left over only if a window died without WM_DESTROY
    releaseMemContext(knob);
    HDC windowContext = GetDC(window);
    selectPicture(background, windowContext);
    selectPicture(knob, windowContext);
    ReleaseDC(window, windowContext);
    resizeToBands(window);
}

void onDestroy(HWND window)
{
    releasePicture(knob);
    releasePicture(background);
    if (windowHandle == window) windowHandle = nullptr;  // destroyed with its owner, say
}

void onPaint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    paintContent(dc);
    EndPaint(window, &ps);
}

void onPrintClient(HWND window, HDC dc, LPARAM flags)
{
    if (flags & PRF_ERASEBKGND) eraseBackground(window, dc);
    if (flags & PRF_CLIENT) paintContent(dc);
}

// WM_LBUTTONDOWN, and WM_MOUSEMOVE with the left button held.
void onGainEdit(HWND window, LPARAM lParam)
{
    const unsigned x = LOWORD(lParam), y = HIWORD(lParam);
    const int band = bandAtX(x);
    // Only a foreign program can send a column beyond the client area: ignore it.
    if (band >= bandCount.load(std::memory_order_relaxed)) return;

    const double gain = gainAtY(y, maxGainDb);
    if (gain != bandGainDb[band].load(std::memory_order_relaxed)) {
        bandGainDb[band].store(gain, std::memory_order_relaxed);
        publishSettings();
        const PixelRect r = bandStripRect(band);
        const RECT strip = {r.left, r.top, r.right, r.bottom};
        InvalidateRect(window, &strip, TRUE);
    }
    saveGains();  // every handled press and drag step, changed or not
}

void onReset(HWND window)
{
    const int bands = bandCount.load(std::memory_order_relaxed);
    for (int band = 0; band < bands; ++band) bandGainDb[band].store(0.0, std::memory_order_relaxed);
    publishSettings();
    saveGains();
    InvalidateRect(window, nullptr, TRUE);
}

// The settings program stored new settings: read them as init does (loadSettings publishes
// them to the audio thread) and show them, resized for the layout. The message number is
// registered once, on this window's thread, the only one that calls it.
bool onReloadMessage(HWND window, UINT message)
{
    static UINT reload = 0;
    if (!reload) reload = RegisterWindowMessageA(kReloadMessageName);
    if (!reload || message != reload) return false;
    loadSettings();
    resizeToBands(window);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace

LRESULT CALLBACK equalizerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: onCreate(window); break;
    case WM_DESTROY: onDestroy(window); break;
    case WM_ERASEBKGND: eraseBackground(window, reinterpret_cast<HDC>(wParam)); return 1;
    case WM_PAINT: onPaint(window); break;
    case WM_PRINTCLIENT: onPrintClient(window, reinterpret_cast<HDC>(wParam), lParam); return 0;
    case WM_LBUTTONDOWN: onGainEdit(window, lParam); return 1;
    case WM_MOUSEMOVE:
        if (!(wParam & MK_LBUTTON)) break;
        onGainEdit(window, lParam);
        return 1;
    case WM_RBUTTONUP: onReset(window); break;
    default:
        if (onReloadMessage(window, message)) return 0;
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void resizeToBands(HWND window)
{
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const int width = (outer.right - outer.left) - client.right +
                      clientWidthForBands(bandCount.load(std::memory_order_relaxed));
    const int height = (outer.bottom - outer.top) - client.bottom + kClientHeight;
    // Without SWP_NOACTIVATE the call would activate the window, which raises it to the top.
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void createEqualizerWindow(HINSTANCE instance, HWND owner)
{
    // A second init without quit replaces the first window rather than orphaning it.
    if (windowHandle) destroyEqualizerWindow();

    releasePicture(background);  // only if an earlier window never got its WM_DESTROY
    releasePicture(knob);
    background.picture = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_BACKGROUND));
    knob.picture = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_KNOB));
    registerWindowClass(instance);

    windowHandle = CreateWindowExA(WS_EX_TOOLWINDOW, kEqualizerWindowClass, kTitle, WS_CAPTION,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                   owner, nullptr, instance, nullptr);
    if (!windowHandle) {
        releasePicture(knob);
        releasePicture(background);
        unregisterWindowClass();
        return;
    }
    ShowWindow(windowHandle, SW_SHOW);
}

void destroyEqualizerWindow()
{
    if (windowHandle) DestroyWindow(windowHandle);
    windowHandle = nullptr;
    unregisterWindowClass();
}
