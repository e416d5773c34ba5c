// The host side of the validator: reporting, the owner window, loading the library through
// its records, counting windows and GDI objects, and driving the band-count dialog from a
// second thread. Main thread unless stated.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "validator.h"

namespace validator {

// ---- reporting -------------------------------------------------------------------------

int scaled(const Options& options, int atFive, int atTen)
{
    // Two straight lines meet at level 5. With atFive 10 and atTen 100, level 2 gives 10 * 2 / 5 =
    // 4 and level 7 gives 10 + 90 * 2 / 5 = 46.
    const int level = options.level;
    int value;
    if (level <= 5)
        value = atFive * level / 5;
    else
        value = atFive + (atTen - atFive) * (level - 5) / 5;
    // Integer division can reach 0, as with atFive 2 at level 1 (2 / 5), so the result is raised
    // to 1.
    return std::max(value, 1);
}

std::string formatText(const char* format, va_list args)
{
    char text[1024];
    // Longer text is cut to 1023 characters and still ends in a NUL.
    vsnprintf(text, sizeof text, format, args);
    return text;
}

// The first 12 texts are kept while the count goes on, so failureCount can exceed the number of
// texts held.
void Report::fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (failuresShown.size() < 12) failuresShown.push_back(formatText(format, args));
    va_end(args);
    ++failureCount;
}

// The caller evaluates the format arguments even when ok is true, so they must be valid for a
// passing check too. The text is built for a failure only.
bool Report::expect(bool ok, const char* format, ...)
{
    if (ok) return true;
    va_list args;
    va_start(args, format);
    if (failuresShown.size() < 12) failuresShown.push_back(formatText(format, args));
    va_end(args);
    ++failureCount;
    return false;
}

void Report::skip(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    // A reason already listed is dropped, so a skip met in a loop appears once.
    if (std::find(skips.begin(), skips.end(), text) == skips.end()) skips.push_back(text);
}

void Report::note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    figures.push_back(formatText(format, args));
    va_end(args);
}

namespace {
// Static storage keeps the pointer from currentPhase valid, and later phases show through the same
// pointer.
char phaseText[256] = "starting";
}

void setPhase(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(phaseText, sizeof phaseText, format, args);
    va_end(args);
}

const char* currentPhase() { return phaseText; }

// ---- owner window and messages --------------------------------------------------------

namespace {

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// A window belongs to the thread that creates it, so the first call must come from the thread that
// pumps messages. driveDialog calls this from the second thread and relies on the window existing
// by then.
HWND hostWindow()
{
    static HWND window = nullptr;
    if (window) return window;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = hostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MveqValidatorHost";
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, "MveqValidatorHost", "mveq validator host", WS_OVERLAPPEDWINDOW, 600, 400,
                             320, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Showing it without activation leaves the keyboard focus where it was.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    pumpMessages(0);
    return window;
}

void pumpMessages(int ms)
{
    // The sum may wrap past the 32-bit tick limit. The signed difference below still holds: end
    // 0x10 and now 0xFFFFFFF0 leave 32 ms.
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    for (;;) {
        MSG message;
        // The queue is emptied before the clock is read, so ms = 0 still makes one full pass.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const LONG left = static_cast<LONG>(end - GetTickCount());
        if (left <= 0) return;
        // Sleeps until input arrives or the time runs out, then the loop drains the queue again
        // instead of spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

// ---- the library ---------------------------------------------------------------------

bool Plugin::load(const Options& options, Report& report)
{
    setPhase("LoadLibraryA %s", options.dllPath.c_str());
    library = LoadLibraryA(options.dllPath.c_str());
    // The early returns from here on protect the pointers used further down. They leave library
    // set, so unload can still free it.
    if (!report.expect(library != nullptr, "LoadLibraryA(%s) failed: error %lu", options.dllPath.c_str(),
                       GetLastError()))
        return false;
    auto getHeader = reinterpret_cast<GetHeaderProc>(reinterpret_cast<void*>(GetProcAddress(library, kGetHeaderExport)));
    if (!report.expect(getHeader != nullptr, "no export %s", kGetHeaderExport)) return false;
    header = getHeader();
    if (!report.expect(header != nullptr && header->getModule != nullptr, "null header or getModule"))
        return false;
    module = header->getModule(0);
    if (!report.expect(module != nullptr, "getModule(0) returned null")) return false;
    // From this check on, a failure is reported but does not end the load, which still returns
    // true.
    report.expect(header->version == 0x20, "header version %d, not 0x20", static_cast<int>(header->version));
    // Each pointer is tested before strcmp reads through it, so a null description counts as a
    // failure and does not crash.
    report.expect(header->description && strcmp(header->description, "Mirovane Equalizer") == 0 &&
                      module->description && strcmp(module->description, header->description) == 0,
                  "descriptions differ from \"Mirovane Equalizer\"");
    // The records are compared by address, so a fresh copy with equal contents fails.
    report.expect(getHeader() == header && header->getModule(0) == module, "records differ between calls");
    report.expect(header->getModule(1) == nullptr && header->getModule(-1) == nullptr,
                  "getModule(1) or getModule(-1) is not null");
    report.expect(module->pluginData == 0, "pluginData is %d right after load", static_cast<int>(module->pluginData));
    report.expect(module->configure && module->init && module->processSamples && module->quit,
                  "an entry point is null");
    // Both fields must be filled before init or configure receives the record. driveDialog later
    // checks that the dialog's owner is this same window.
    module->parentWindow = hostWindow();
    module->moduleInstance = library;
    initialised = false;
    return true;
}

int Plugin::init()
{
    setPhase("init");
    // Set before the call and whatever init returns, so unload also calls quit after a failed
    // init.
    initialised = true;
    return module->init(module);
}

void Plugin::configure()
{
    setPhase("configure");
    initialised = true;  // configure runs init when no window exists
    module->configure(module);
}

void Plugin::quit()
{
    setPhase("quit");
    module->quit(module);
    // Cleared so that unload does not call quit a second time.
    initialised = false;
}

void Plugin::unload()
{
    // A second unload finds library null and does nothing.
    if (!library) return;
    // quit runs code inside the library, so it has to come before FreeLibrary.
    if (initialised) quit();
    setPhase("FreeLibrary");
    FreeLibrary(library);
    library = nullptr;
    header = nullptr;
    module = nullptr;
}

// ---- counting windows and objects -------------------------------------------------------

namespace {

// Carries the filter in and the matches out of EnumWindows. A null className accepts every
// top-level window of this process. It can live on the caller's stack because the callbacks finish
// before EnumWindows returns.
struct WindowSearch {
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // TRUE means carry on, so windows of other processes are passed over without ending the
    // enumeration.
    if (process != GetCurrentProcessId()) return TRUE;
    if (search->className) {
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        if (strcmp(name, search->className) != 0) return TRUE;
    }
    search->found.push_back(window);
    return TRUE;
}

long guiResources(DWORD which)
{
    return static_cast<long>(GetGuiResources(GetCurrentProcess(), which));
}

// Live GDI objects by probing the handle table: this system's handles carry the table index
// in their low word and accept a handle without its generation.
long scanGdiHandles()
{
    long count = 0;
    // GetObjectType returns 0 for a value that names no live object, so each nonzero low word is
    // tried and the hits are counted.
    for (uintptr_t index = 1; index < 0x10000; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
    return count;
}

// unknown means no method has been tried yet; none means that both were tried and neither count
// moved.
enum class GdiMethod { unknown, guiResources, handleScan, none };
GdiMethod gdiMethod = GdiMethod::unknown;

long countWith(GdiMethod method)
{
    switch (method) {
    case GdiMethod::guiResources: return guiResources(GR_GDIOBJECTS);
    case GdiMethod::handleScan: return scanGdiHandles();
    // -1 tells a caller that there is no count, which 0 would not.
    default: return -1;
    }
}

// A count is real only if it moves by the objects we create and back when we delete them.
bool countMoves(GdiMethod method)
{
    const long before = countWith(method);
    HPEN pens[8];
    for (auto& pen : pens) pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    const long during = countWith(method);
    for (auto& pen : pens) DeleteObject(pen);
    const long after = countWith(method);
    // Other objects may appear meanwhile, so the rise may exceed 8, but the fall must be exact.
    // Counts of 40, 48, 40 pass; a counter stuck at 0 fails because 0 - 0 is below 8.
    return during - before >= 8 && after == before;
}

}  // namespace

std::vector<HWND> equalizerWindows()
{
    WindowSearch search{"MV_EQ", {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int topLevelWindowCount()
{
    // Hidden windows and the host window are counted too, so the number says most when compared
    // with an earlier one.
    WindowSearch search{nullptr, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return static_cast<int>(search.found.size());
}

long gdiObjectCount()
{
    // The first call picks the method and later calls keep it, so their counts can be compared.
    // The system counter is tried first because a scan probes 65535 handles at each call.
    if (gdiMethod == GdiMethod::unknown) {
        if (countMoves(GdiMethod::guiResources))
            gdiMethod = GdiMethod::guiResources;
        else if (countMoves(GdiMethod::handleScan))
            gdiMethod = GdiMethod::handleScan;
        else
            gdiMethod = GdiMethod::none;
    }
    return countWith(gdiMethod);
}

std::string gdiObjectKinds()
{
    // Kinds are known only from the scan, so the text stays empty until gdiObjectCount has settled
    // on that method.
    if (gdiMethod != GdiMethod::handleScan) return "";
    // The position in the list is the value GetObjectType returns: 1 is a pen, 6 a font. Slot 0
    // collects types of 15 and above.
    static const char* names[] = {"?", "pen", "brush", "dc", "metadc", "palette", "font", "bitmap", "region",
                                  "metafile", "memdc", "extpen", "enhmetadc", "enhmetafile", "colorspace"};
    int counts[15] = {};
    for (uintptr_t index = 1; index < 0x10000; ++index) {
        const DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(index));
        if (type) ++counts[type < 15 ? type : 0];
    }
    std::string text;
    // Three pens and two fonts give "3 pen 2 font"; kinds with no objects are left out.
    for (int type = 0; type < 15; ++type)
        if (counts[type]) text += (text.empty() ? "" : " ") + std::to_string(counts[type]) + " " + names[type];
    return text;
}

// Reports the choice without making it, so it says "not calibrated" before the first
// gdiObjectCount.
const char* gdiCountMethod()
{
    switch (gdiMethod) {
    case GdiMethod::guiResources: return "GetGuiResources(GR_GDIOBJECTS)";
    case GdiMethod::handleScan: return "GDI handle-table scan (GetGuiResources does not move here)";
    case GdiMethod::none: return "none";
    default: return "not calibrated";
    }
}

long userObjectCount()
{
    // -1 means not tried yet, 1 that the counter follows real windows, 0 that it does not.
    static int real = -1;
    if (real < 0) {
        const long before = guiResources(GR_USEROBJECTS);
        HWND windows[4];
        // Without WS_VISIBLE these four popups stay off the screen. They exist just long enough to
        // see whether the counter rises by at least 4.
        for (auto& window : windows)
            window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        const long during = guiResources(GR_USEROBJECTS);
        for (auto& window : windows) DestroyWindow(window);
        real = during - before >= 4 ? 1 : 0;
    }
    return real ? guiResources(GR_USEROBJECTS) : -1;
}

// ---- the dialog driver ---------------------------------------------------------------

namespace {

HWND findDialog()
{
    HWND dialog = nullptr;
    // The search resumes after the last handle found, so a dialog with the same title in another
    // process is stepped over. "#32770" is the system's class for dialogs.
    while ((dialog = FindWindowExA(nullptr, dialog, "#32770", "Mirovane Equalizer Config")) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(dialog, &process);
        if (process == GetCurrentProcessId()) return dialog;
    }
    return nullptr;
}

bool isChecked(HWND dialog, int layout)
{
    // The six radio buttons have consecutive ids, so layout 2 is 1036. A missing button makes
    // SendMessageA return 0, which reads as unmarked.
    return SendMessageA(GetDlgItem(dialog, 1034 + layout), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button)
        SendMessageA(button, BM_CLICK, 0, 0);
    else
        SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// Second thread: waits for the dialog, reads it, plays the script and presses OK. Always
// closes a dialog it found, so configure returns.
void driveDialog(DialogScript* script, std::atomic<bool>* configureReturned)
{
    HWND dialog = nullptr;
    const DWORD start = GetTickCount();
    // The search ends when the dialog is found, when configure has returned or after 5 seconds.
    // The unsigned tick difference stays right across a wrap.
    while (!dialog && !configureReturned->load() && GetTickCount() - start < 5000) {
        dialog = findDialog();
        if (!dialog) Sleep(2);
    }
    if (!dialog) return;
    script->sawDialog = true;
    script->ownedByHost = GetWindow(dialog, GW_OWNER) == hostWindow();
    // The dialog procedure marks the radio buttons in WM_INITDIALOG; the dialog manager shows
    // the dialog only after that, so wait until it is visible.
    for (int wait = 0; wait < 2500 && !IsWindowVisible(dialog) && IsWindow(dialog); ++wait) Sleep(2);
    script->checkedCount = 0;
    script->initiallyChecked = -1;
    // If several are marked, the last one wins: marks at 1 and 4 give checkedCount 2 and
    // initiallyChecked 4.
    for (int layout = 0; layout < 6; ++layout)
        if (isChecked(dialog, layout)) {
            ++script->checkedCount;
            script->initiallyChecked = layout;
        }
    if (script->pressEscape) {
        // The dialog manager turns Escape into IDCANCEL, so that command is sent as well as the
        // raw key. The pause gives the modal loop time to take the dialog down if it obeyed.
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        SendMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        Sleep(10);
        script->survivedEscape = IsWindow(dialog) && findDialog() == dialog;
    }
    // Clicking another button first makes the later click a real change: pickFirst 0 and pick 3
    // press 1034, then 1037.
    if (script->pickFirst >= 0) click(dialog, 1034 + script->pickFirst);
    if (script->pick >= 0) {
        click(dialog, 1034 + script->pick);
        if (!isChecked(dialog, script->pick)) script->problem = "the clicked radio button is not marked";
        for (int layout = 0; layout < 6; ++layout)
            if (layout != script->pick && isChecked(dialog, layout))
                script->problem = "clicking a radio button left another one marked";
    }
    click(dialog, IDOK);
    // The dialog may outlive the click for a moment, so it gets up to 200 waits of 5 ms, about a
    // second.
    for (int wait = 0; wait < 200 && IsWindow(dialog); ++wait) Sleep(5);
    script->closedByOk = !IsWindow(dialog);
    if (!script->closedByOk) {
        script->problem = "OK did not close the dialog";
        // Close it anyway so the battery can go on.
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        for (int wait = 0; wait < 200 && IsWindow(dialog); ++wait) Sleep(5);
        if (IsWindow(dialog)) EndDialog(dialog, 0);
    }
}

}  // namespace

bool runDialog(const std::function<void()>& openDialog, DialogScript& script)
{
    std::atomic<bool> returned{false};
    // The driver must start first, because openDialog blocks this thread in the dialog's modal
    // loop.
    std::thread driver(driveDialog, &script, &returned);
    openDialog();
    // Set before the join, so a call that showed no dialog ends the driver's search at once
    // instead of after 5 seconds.
    returned = true;
    // The driver writes to script without a lock, so the results may be read only after this join.
    driver.join();
    return script.sawDialog;
}

bool runConfigure(Plugin& plugin, DialogScript& script)
{
    return runDialog([&plugin] { plugin.configure(); }, script);
}

// ---- timing ------------------------------------------------------------------------------

double nowSeconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The counter starts at an arbitrary point, so only the difference between two calls has a
    // meaning.
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The values come in by copy, so sorting leaves the caller's order alone. An empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // For ten values p = 0.5 picks index 5, the sixth smallest; p = 1.0 would give 10 and is held
    // at 9.
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

// An even count gives the upper middle value, not a mean: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace validator
