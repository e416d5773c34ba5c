// The tuner's window: builds its controls from the system's message font at the window's DPI,
// hands slow work (index, downloads, fits) to the worker thread and takes its answers back as
// posted messages; everything it decides goes through TunerController. No exception leaves
// the window procedure. Win32; the main thread.
#include "tuner_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "autoeq/results_source.h"
#include "plot_painter.h"
#include "task_thread.h"
#include "tools/settings/commands.h"
#include "engine/equalizer_settings.h"
#include "tools/settings/program_options.h"
#include "files/whole_files.h"
#include "tuner_controller.h"
#include "tuner_layout.h"
#include "wintext/win_text.h"

namespace {

// Messages the worker posts to the window. The two answers carry in lParam a heap object that the
// receiver must delete; kProgress carries two plain numbers, the bytes so far in wParam and the
// total in lParam.
enum : UINT { kCurveAnswer = WM_APP + 1, kIndexAnswer, kProgress };
// Passed to the worker with each curve job; the index job is posted without it.
enum : int { kFitTask = 1 };
constexpr wchar_t kPlotClass[] = L"MveqTunerPlot";

// The worker fills this and the window consumes it: error is read only when ok is false, notice
// and index only when it is true.
struct IndexAnswer {
    bool ok = false;
    std::string error, notice;
    ResultsIndex index;
};

// One row for each Part. Controls are created from this table and stored by part, and onSize moves
// every part, so a new Part needs a row here. The text is also what layoutInput measures; labels
// have no id of their own and use -1.
struct ControlSpec {
    Part part;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    int id;
};

// In tab order; every control that takes the focus has a label or text with a mnemonic.
const ControlSpec kControls[] = {
    {Part::searchLabel, L"STATIC", L"&Search:", SS_LEFT, -1},
    {Part::search, L"EDIT", L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kSearchId},
    {Part::listLabel, L"STATIC", L"&Results (name, by):", SS_LEFT, -1},
    {Part::list, WC_LISTVIEWW, L"",
     WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
     kListId},
    {Part::plot, kPlotClass, L"", 0, kPlotId},
    {Part::layoutLabel, L"STATIC", L"&Layout:", SS_LEFT, -1},
    {Part::layout, L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kLayoutId},
    {Part::boostLabel, L"STATIC", L"&Max boost (dB):", SS_LEFT, -1},
    {Part::boost, L"EDIT", L"0", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kBoostId},
    {Part::bassLabel, L"STATIC", L"&Bass (dB):", SS_LEFT, -1},
    {Part::bass, L"EDIT", L"0", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kBassId},
    {Part::trebleLabel, L"STATIC", L"&Treble (dB):", SS_LEFT, -1},
    {Part::treble, L"EDIT", L"0", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kTrebleId},
    {Part::tiltLabel, L"STATIC", L"Tilt (dB/octa&ve):", SS_LEFT, -1},
    {Part::tilt, L"EDIT", L"0", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kTiltId},
    {Part::apply, L"BUTTON", L"&Apply", WS_TABSTOP | BS_PUSHBUTTON, kApplyId},
    {Part::undo, L"BUTTON", L"&Undo", WS_TABSTOP | BS_PUSHBUTTON, kUndoId},
    {Part::compare, L"BUTTON", L"&Compare", WS_TABSTOP | BS_PUSHBUTTON, kCompareId},
    {Part::open, L"BUTTON", L"&Open file...", WS_TABSTOP | BS_PUSHBUTTON, kOpenId},
    {Part::exportButton, L"BUTTON", L"&Export...", WS_TABSTOP | BS_PUSHBUTTON, kExportId},
    {Part::importButton, L"BUTTON", L"&Import...", WS_TABSTOP | BS_PUSHBUTTON, kImportId},
    {Part::status, L"STATIC", L"", SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX | SS_SUNKEN, kStatusId},
};

// The position in this table is the layout's mode: the box's index goes to the controller as it
// is, and the controller's mode selects the row. The box must stay unsorted for that.
const wchar_t* const kLayoutNames[] = {L"10 bands, 1 octave",   L"11 bands, 1 octave",
                                       L"15 bands, 2/3 octave", L"16 bands, 2/3 octave",
                                       L"31 bands, 1/3 octave", L"32 bands, 1/3 octave"};

// --- DPI and font: the newer calls where the system has them ------------------------------

template <typename F>
F userFunction(const char* name)
{
    // Null where the system's user32 lacks the function, so callers test the pointer first. Looked
    // up at run time because a missing import would keep the program from starting at all.
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int systemDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A missing function, a null window and a failed call all end in 0 here, and 0 falls back to the
// DPI of the screen.
int windowDpi(HWND window)
{
    static const auto getDpiForWindow = userFunction<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return dpi ? static_cast<int>(dpi) : systemDpi();
}

// The caller owns the font returned and has to delete it.
HFONT messageFont(int dpi)
{
    static const auto forDpi =
        userFunction<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return CreateFontIndirectW(&metrics.lfMessageFont);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The older call answers for the system's DPI, so the height is scaled to the one wanted: -12
    // at a system DPI of 96 becomes -18 for 144.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, systemDpi());
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The outer size of a window whose client area has the size given. The frame is computed for the
// DPI where the system can do that; FALSE says the window has no menu.
SIZE windowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi)
{
    static const auto adjustForDpi =
        userFunction<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    RECT r{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}

// Measuring needs the text as it is drawn: "Tilt (dB/octa&ve):" becomes "Tilt (dB/octave):". Every
// ampersand goes, so a doubled one would not leave a literal one behind.
std::wstring withoutMnemonic(const wchar_t* text)
{
    std::wstring plain;
    for (const wchar_t* p = text; *p; ++p)
        if (*p != L'&') plain += *p;
    return plain;
}

std::wstring windowText(HWND window)
{
    // One more than the length, for the terminator GetWindowTextW writes. The length may be
    // reported too large, so the string is cut to the number of characters really copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
    return text;
}

// The format must take exactly one double; a result longer than 63 characters is cut off.
std::wstring formatted(const char* format, double value)
{
    char text[64];
    snprintf(text, sizeof text, format, value);
    return widen(text);
}

// The worker's job for a curve: its text read or downloaded and fitted; a failure, or an
// exception on the way, is the answer's reason (the window waits for an answer).
CurveAnswer fetchAndFit(ResultsSource* source, const CurveRequest& request)
{
    try {
        std::string text, error;
        const bool read = request.entry
                              ? source && source->loadGraphicEq(*request.entry, text, error)
                              : readWholeFile(request.path, text, error);
        // Without a source, a request for an entry fails before anything has set an error; the
        // empty text then becomes the reason shown.
        return read ? fitCurveText(request, text)
                    : failedCurve(request, error.empty() ? "no source of results" : error);
    } catch (const std::exception& e) {
        return failedCurve(request, e.what());
    }
}

// Owns the settings place, the controller, the worker and the font behind one main window. The
// window keeps a plain pointer to this object, so the object must stay at its address and outlive
// the window. User actions go to the controller, which may give back a request; request() posts it
// to the worker, and the answer returns through handle().
class TunerWindow {
public:
    TunerWindow(const TunerOptions& options, std::unique_ptr<SettingsPlace> place)
        : options_(options), place_(std::move(place)), controller_(*place_)
    {
    }
    // The font goes after the controls that use it, which are gone with the window by now.
    ~TunerWindow()
    {
        if (font_) DeleteObject(font_);
    }

    bool create(HINSTANCE instance, int show);
    // Keys the window takes before the dialog manager: Down in the search box.
    bool preTranslate(const MSG& message);
    HWND handle() const { return window_; }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK plotProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onCreate();
    void onDestroy();
    void onSize();
    void onMinMaxInfo(MINMAXINFO* info);
    void onDpiChanged(int dpi, const RECT* suggested);
    void onCommand(int id, int code);
    void onLayoutChosen();
    void onBoostEdited();
    void onAdjustmentsEdited();
    LRESULT onNotify(const NMHDR* header);
    void onDropFiles(HDROP drop);
    void onNextControl(WPARAM which, bool isHandle);
    void onCurveAnswer(std::unique_ptr<CurveAnswer> answer);
    void onIndexAnswer(std::unique_ptr<IndexAnswer> answer);
    void onProgress(WPARAM bytes, LPARAM total);
    void onPaintPlot(HWND plot, HDC dc);

    void createControls();
    void sizeToContent();
    void startWork();
    void applyFont();
    LayoutInput layoutInput();
    void startIndexLoad();
    void request(const CurveRequest& request);
    void filterList();
    void moveIntoList();
    void applySelected();
    void showFit();
    void setStatus(const std::string& text);
    void report(bool ok, const std::string& message);
    void openFileDialog();
    void exportDialog();
    void importDialog();
    void afterImport();
    HWND control(Part part) const { return controls_[static_cast<int>(part)]; }

    TunerOptions options_;
    // Declared before controller_, which is built from a reference to what this points to; members
    // are initialised in the order of declaration.
    std::unique_ptr<SettingsPlace> place_;
    TunerController controller_;
    std::unique_ptr<ResultsSource> source_;  // used on the worker thread only
    // Declared after source_ and so destroyed before it, since jobs on the worker hold a plain
    // pointer to the source.
    std::unique_ptr<TaskThread> worker_;
    HWND window_ = nullptr;
    HWND controls_[kPartCount] = {};
    // Null until applyFont has run; sizing does nothing before that, as there is nothing to
    // measure with.
    HFONT font_ = nullptr;
    int dpi_ = 96;
    // Has to be a member: the list reads the text through a pointer after onNotify has returned.
    // Each new cell overwrites the one before.
    std::wstring cellText_;        // the list's text handed out by LVN_GETDISPINFO
    std::string progressSubject_;  // what a download in progress is for
};

// --- Creation -----------------------------------------------------------------------------

bool TunerWindow::create(HINSTANCE instance, int show)
{
    // Both classes must exist before the main window does: WM_CREATE arrives inside
    // CreateWindowExW, and onCreate makes the plot from its class at once. The object travels as
    // the creation parameter for windowProc to pick up. The size given here is replaced by
    // sizeToContent before the window is shown.
    WNDCLASSEXW plotClass{};
    plotClass.cbSize = sizeof plotClass;
    plotClass.lpfnWndProc = plotProc;
    plotClass.hInstance = instance;
    plotClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    plotClass.lpszClassName = kPlotClass;
    WNDCLASSEXW mainClass{};
    mainClass.cbSize = sizeof mainClass;
    mainClass.lpfnWndProc = windowProc;
    mainClass.hInstance = instance;
    mainClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour's index plus one stands for its brush in a window class; Windows owns it, so
    // nothing has to be deleted.
    mainClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    mainClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    mainClass.lpszClassName = kTunerWindowClass;
    if (!RegisterClassExW(&plotClass) || !RegisterClassExW(&mainClass)) return false;
    window_ = CreateWindowExW(WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT, kTunerWindowClass,
                              kTunerTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, 800, 560, nullptr, nullptr, instance, this);
    if (!window_) return false;
    ShowWindow(window_, show);
    SetFocus(control(Part::search));
    return true;
}

// The order matters. The controls come first because the status line and the layout box are
// written to; the font must be set before sizeToContent measures with it; the work starts last,
// when there is a complete window to answer to.
void TunerWindow::onCreate()
{
    dpi_ = windowDpi(window_);
    createControls();
    std::string error;
    if (!controller_.loadStored(error)) setStatus(error);
    SendMessageW(control(Part::layout), CB_SETCURSEL, controller_.layout(), 0);
    applyFont();
    sizeToContent();
    startWork();
}

void TunerWindow::createControls()
{
    const HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    // Made without a size; onSize places them later. The menu argument carries a child's id, which
    // comes back in WM_COMMAND and WM_NOTIFY. Only the plot gets the object as its creation
    // parameter, for plotProc to store.
    for (const ControlSpec& c : kControls)
        controls_[static_cast<int>(c.part)] =
            CreateWindowExW(0, c.className, c.text, WS_CHILD | WS_VISIBLE | c.style, 0, 0, 0, 0,
                            window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance,
                            c.part == Part::plot ? this : nullptr);
    HWND list = control(Part::list);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // Needed only until onSize divides the list's width between the two columns.
    column.cx = 100;
    column.pszText = const_cast<wchar_t*>(L"Name");
    ListView_InsertColumn(list, 0, &column);
    column.pszText = const_cast<wchar_t*>(L"By");
    ListView_InsertColumn(list, 1, &column);
    for (const wchar_t* name : kLayoutNames)
        SendMessageW(control(Part::layout), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    for (Part box : {Part::boost, Part::bass, Part::treble, Part::tilt})
        SendMessageW(control(box), EM_SETLIMITTEXT, 8, 0);
}

// The first size: what the font asks for, no larger than the screen it opens on (the minimum
// size wins on a tiny screen).
void TunerWindow::sizeToContent()
{
    const LayoutInput in = layoutInput();
    int width = 0, height = 0, minWidth = 0, minHeight = 0;
    initialClientSize(in, width, height);
    minimumClientSize(in, minWidth, minHeight);
    SIZE size = windowSizeFor(width, height, WS_OVERLAPPEDWINDOW, WS_EX_ACCEPTFILES, dpi_);
    const SIZE least =
        windowSizeFor(minWidth, minHeight, WS_OVERLAPPEDWINDOW, WS_EX_ACCEPTFILES, dpi_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // The cap is 19/20 of the work area, so a work area 1000 pixels high allows a window of 950.
    // The outer max comes last, which is what lets the minimum win. Without monitor data the size
    // asked for stands.
    if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& work = monitor.rcWork;
        size.cx = std::max(least.cx, std::min<LONG>(size.cx, (work.right - work.left) * 19 / 20));
        size.cy = std::max(least.cy, std::min<LONG>(size.cy, (work.bottom - work.top) * 19 / 20));
    }
    // The resize sends WM_SIZE, and with the font already set, onSize then puts the controls in
    // place.
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
}

// The worker, the results source and what to fetch first: the index, and the file given on
// the command line.
void TunerWindow::startWork()
{
    worker_ = std::make_unique<TaskThread>();
    // The callback gets a copy of the handle and only posts, which is allowed from any thread; it
    // touches neither this object nor its controls.
    HWND target = window_;
    std::string error;
    source_ = openResultsSource(
        options_.source,
        [target](uint64_t bytes, uint64_t total) {
            PostMessageW(target, kProgress, static_cast<WPARAM>(bytes), static_cast<LPARAM>(total));
        },
        error);
    if (source_)
        startIndexLoad();
    else
        setStatus("No headphone list: " + error + ". Open file still works.");
    // Posted after the index job, and also when there is no source, since reading a file needs
    // none.
    if (!options_.curveFile.empty()) request(controller_.chooseFile(options_.curveFile));
}

void TunerWindow::startIndexLoad()
{
    setStatus("Loading the list of headphones from " + options_.source + "...");
    progressSubject_ = "the list of headphones";
    HWND target = window_;
    ResultsSource* source = source_.get();
    // The job captures the handle and the source, not this object, so all it finds out has to
    // travel in the answer.
    worker_->post([target, source] {
        auto answer = std::make_unique<IndexAnswer>();
        try {
            answer->ok = source->loadIndex(answer->index, false, answer->error);
            answer->notice = source->notice();
        } catch (const std::exception& e) {
            // Set back explicitly, because notice() may throw after loadIndex has already set ok
            // to true.
            answer->ok = false;
            answer->error = e.what();
        }
        // A successful post hands the answer to the window, which deletes it; only then is it
        // released. When the post fails, for example because the window is gone, the unique_ptr
        // still owns it and frees it.
        if (PostMessageW(target, kIndexAnswer, 0, reinterpret_cast<LPARAM>(answer.get())))
            answer.release();
    });
}

// The old font is deleted only after every control has been given the new one, because a control
// goes on drawing with the handle it was last told.
void TunerWindow::applyFont()
{
    HFONT old = font_;
    font_ = messageFont(dpi_);
    for (HWND c : controls_) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (old) DeleteObject(old);
}

// Gathers all the layout needs: the client size, the font's base units and the text widths. It is
// measured anew on each call, so a changed font or DPI needs no cache cleared.
LayoutInput TunerWindow::layoutInput()
{
    LayoutInput in{};
    RECT client{};
    GetClientRect(window_, &client);
    in.clientWidth = client.right;
    in.clientHeight = client.bottom;
    HDC dc = GetDC(window_);
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &letters);
    // The average width of the 52 letters, rounded to the nearest pixel: the total over 26 is
    // twice the average, and adding 1 before halving rounds it. 364 pixels give 14, then 15 / 2 =
    // 7; 390 give 15, then 16 / 2 = 8.
    in.baseX = (letters.cx / 26 + 1) / 2;
    in.baseY = metrics.tmHeight;
    for (const ControlSpec& c : kControls) {
        // The text comes from the table rather than the control, so what is typed into a box or
        // shown in the status line never moves the layout.
        const std::wstring text = withoutMnemonic(c.text);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        in.textWidth[static_cast<int>(c.part)] = size.cx;
    }
    // The font must be out of the DC before the DC is returned, as applyFont may delete that font
    // later.
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    return in;
}

// --- Sizes --------------------------------------------------------------------------------

void TunerWindow::onSize()
{
    if (!font_) return;
    const TunerLayout layout = layoutTuner(layoutInput());
    // All moves are collected and carried out together, which avoids drawing the steps in between.
    // Each call may return a different handle, so the result has to replace the old one.
    HDWP moves = BeginDeferWindowPos(kPartCount);
    for (int i = 0; i < kPartCount; ++i) {
        const PixelRect& r = layout.rects[i];
        // A drop-down list's height includes its list.
        const int extra = static_cast<Part>(i) == Part::layout ? 8 * (r.bottom - r.top) : 0;
        moves = DeferWindowPos(moves, controls_[i], nullptr, r.left, r.top, r.right - r.left,
                               r.bottom - r.top + extra, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EndDeferWindowPos(moves);
    HWND list = control(Part::list);
    RECT client{};
    GetClientRect(list, &client);
    // Room for the vertical scroll bar is kept free whether it shows or not, so that no horizontal
    // one appears. 300 pixels are divided into 180 and 120; the second column takes the remainder,
    // so rounding loses no pixel.
    const int width = client.right - GetSystemMetrics(SM_CXVSCROLL);
    ListView_SetColumnWidth(list, 0, width * 3 / 5);
    ListView_SetColumnWidth(list, 1, width - width * 3 / 5);
    // The plot's class doesn't ask for a full redraw on resizing, so without this only the newly
    // uncovered strip would be painted.
    InvalidateRect(control(Part::plot), nullptr, FALSE);
}

void TunerWindow::onMinMaxInfo(MINMAXINFO* info)
{
    if (!font_) return;
    int width = 0, height = 0;
    minimumClientSize(layoutInput(), width, height);
    // The track size is that of the whole window, so the frame is added to the client size.
    const SIZE size = windowSizeFor(width, height, WS_OVERLAPPEDWINDOW, WS_EX_ACCEPTFILES, dpi_);
    info->ptMinTrackSize = {size.cx, size.cy};
}

void TunerWindow::onDpiChanged(int dpi, const RECT* suggested)
{
    // The DPI and font change before the window does: SetWindowPos sends messages that lead to
    // onMinMaxInfo and onSize, and both must measure with the new values.
    dpi_ = dpi;
    applyFont();
    SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // When the suggested size equals the present one, no WM_SIZE comes, yet the new font still
    // needs a new layout.
    onSize();
}

void TunerWindow::onDestroy()
{
    // A download may hold the worker for up to its time limit: the window does not wait for
    // it. The worker and the source it uses are left to the end of the process (nothing of
    // theirs is written on the way out; an answer posted to this window is dropped).
    worker_.release();
    // release() gives up the pointers without deleting anything, so the destructor finds both
    // empty and doesn't wait for the worker either.
    source_.release();
    // Ends the message loop in runTunerWindow, with 0 as the exit code.
    PostQuitMessage(0);
}

// --- The list and the choice --------------------------------------------------------------

void TunerWindow::filterList()
{
    // Runs for each change of the search text and once more when the index arrives. The list holds
    // no text of its own, only a row count; the rows are asked for through onNotify.
    controller_.setQuery(narrow(windowText(control(Part::search))));
    HWND list = control(Part::list);
    // Only the selected row, and the length only when it changes: the list view goes over
    // every row for a state of all of them, and redraws its scroll bar at once for a length.
    const int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    // The same row number now stands for another entry, so the old selection must not stay. Taking
    // it away asks for no curve, because onNotify acts only on a row that becomes selected. The
    // curve already chosen remains.
    if (selected >= 0) ListView_SetItemState(list, selected, 0, LVIS_SELECTED | LVIS_FOCUSED);
    const int count = static_cast<int>(controller_.matches().size());
    if (count != ListView_GetItemCount(list)) ListView_SetItemCountEx(list, count, 0);
    // With an unchanged count the list can't know that its rows now mean something else, so it is
    // told to draw them again.
    InvalidateRect(list, nullptr, TRUE);
}

// Selecting the first row is more than a highlight: the list reports the change at once, and
// onNotify asks for that row's curve before this returns. A first row that is already selected
// gives no change and so no second request.
void TunerWindow::moveIntoList()
{
    HWND list = control(Part::list);
    if (controller_.matches().empty()) return;
    SetFocus(list);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, 0, FALSE);
}

bool TunerWindow::preTranslate(const MSG& message)
{
    if (message.message == WM_KEYDOWN && message.wParam == VK_DOWN &&
        message.hwnd == control(Part::search)) {
        moveIntoList();
        return true;
    }
    return false;
}

// The one way to the worker for a curve, whether chosen from the list, read from a file or fitted
// again. The request has to come fresh from the controller, whose generation decides later whether
// the answer is taken.
void TunerWindow::request(const CurveRequest& request)
{
    HWND target = window_;
    ResultsSource* source = source_.get();
    progressSubject_ = request.title;
    setStatus((request.entry ? "Downloading " : "Reading ") + request.title + "...");
    // The request is captured by value: the caller's object may be gone long before the worker
    // gets to it.
    worker_->post(
        [target, source, request] {
            auto answer = std::make_unique<CurveAnswer>(fetchAndFit(source, request));
            // As with the index, the answer belongs to the window only once it has been posted.
            if (PostMessageW(target, kCurveAnswer, 0, reinterpret_cast<LPARAM>(answer.get())))
                answer.release();
        },
        kFitTask);
    // Repaints the plot; while the fit is awaited, the status line set above stays.
    showFit();
}

void TunerWindow::applySelected()
{
    // Enter right after typing, nothing chosen in the list yet: the best match.
    HWND search = control(Part::search);
    // moveIntoList chooses the first match, so its curve has been requested by the time apply() is
    // called below. Apply then waits for the answer, and the settings are stored when it arrives.
    // With no match at all, apply() works on whatever was chosen before.
    if (GetFocus() == search && GetWindowTextLengthW(search) > 0 &&
        ListView_GetNextItem(control(Part::list), -1, LVNI_SELECTED) < 0)
        moveIntoList();
    std::string message;
    // report takes the message by reference, so it reads what apply() has written, whatever order
    // the arguments are evaluated in.
    report(controller_.apply(message), message);
}

// --- Answers from the worker --------------------------------------------------------------

void TunerWindow::onCurveAnswer(std::unique_ptr<CurveAnswer> answer)
{
    bool applied = false;
    std::string message;
    if (!controller_.accept(std::move(*answer), applied, message)) return;  // stale
    // The fit's summary goes first, so that the line from a waiting Apply, when there is one,
    // replaces it. A message without applied means that Apply failed on arrival, and report says
    // so.
    showFit();
    if (applied || !message.empty()) report(applied, message);
}

void TunerWindow::onIndexAnswer(std::unique_ptr<IndexAnswer> answer)
{
    if (!answer->ok) {
        setStatus("No headphone list: " + answer->error + ". Open file still works.");
        return;
    }
    // Counted before the index is moved into the controller, which may leave this one empty.
    const size_t count = answer->index.entries.size();
    controller_.setIndex(std::move(answer->index));
    // Uses what was typed while the list was still loading.
    filterList();
    std::string line = std::to_string(count) + " headphones listed";
    if (!answer->notice.empty()) line += " (" + answer->notice + ")";
    setStatus(line + ". Type to search, Down to choose, Enter to apply.");
}

// A total of 0 stands for an unknown size, and then only the amount so far is shown. 51200 of
// 204800 bytes reads "50 of 200 kB".
void TunerWindow::onProgress(WPARAM bytes, LPARAM total)
{
    char text[128];
    if (total > 0)
        snprintf(text, sizeof text, "%u of %u kB", static_cast<unsigned>(bytes / 1024),
                 static_cast<unsigned>(static_cast<unsigned long>(total) / 1024));
    else
        snprintf(text, sizeof text, "%u kB", static_cast<unsigned>(bytes / 1024));
    setStatus("Downloading " + progressSubject_ + "... " + text);
}

// --- Showing ------------------------------------------------------------------------------

void TunerWindow::showFit()
{
    InvalidateRect(control(Part::plot), nullptr, FALSE);
    // While a curve is on its way, the fit still held is the previous one; its summary would
    // overwrite the line about the download.
    if (controller_.waitingForFit()) return;
    if (controller_.fit()) setStatus(controller_.fitSummary());
}

void TunerWindow::setStatus(const std::string& text)
{
    SetWindowTextW(control(Part::status), widen(text).c_str());
}

// Repaints the plot as well, since the stored settings drawn there may have just changed.
void TunerWindow::report(bool ok, const std::string& message)
{
    setStatus(ok ? message : "Not stored: " + message);
    InvalidateRect(control(Part::plot), nullptr, FALSE);
}

// Draws the whole plot into the DC given, for WM_PAINT and WM_PRINTCLIENT alike. The stored
// settings have a legend from the start; the target, fit and peak get theirs only from a fit that
// succeeded.
void TunerWindow::onPaintPlot(HWND plot, HDC dc)
{
    RECT client{};
    GetClientRect(plot, &client);
    // Drawn off screen, then copied in one step: no flicker while resizing.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    PlotLegend legend;
    const CurveAnswer* fit = controller_.fit();
    legend.stored = L"Stored now";
    if (fit && fit->ok) {
        legend.target = L"Target: " + widen(fit->title);
        legend.fit = formatted("Fit: %.2f dB RMS", fit->result.fitError.rmsDb) +
                     formatted(", %.2f dB max", fit->result.fitError.maxDb);
        // Rounding first and adding 0.0 avoids a negative zero: -0.004 rounds to -0.0, which would
        // print as "-0.00", while -0.0 + 0.0 is 0.0 and prints "+0.00".
        legend.peak =
            formatted("peak %+.2f dB", std::round(fit->result.fitPeak.db * 100) / 100 + 0.0);
    }
    paintPlot(memory, client, controller_.plotCurves(), legend, font_, dpi_);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// --- Commands -----------------------------------------------------------------------------

void TunerWindow::afterImport()
{
    std::string error;
    const std::optional<CurveRequest> again = controller_.reloadStored(error);
    if (!error.empty()) setStatus(error);
    // Setting the selection from code sends no CBN_SELCHANGE, so this doesn't come back as a
    // choice by the user and fit twice.
    SendMessageW(control(Part::layout), CB_SETCURSEL, controller_.layout(), 0);
    if (again) request(*again);
    InvalidateRect(control(Part::plot), nullptr, FALSE);
}

void TunerWindow::onLayoutChosen()
{
    // The box's index is the mode itself. When no curve has been chosen yet, setLayout returns no
    // request and nothing is fetched.
    const int mode = static_cast<int>(SendMessageW(control(Part::layout), CB_GETCURSEL, 0, 0));
    if (isValidLayout(mode))
        if (auto r = controller_.setLayout(mode)) request(*r);
}

void TunerWindow::onBoostEdited()
{
    // Runs on each keystroke. Text that doesn't parse only shows the range and leaves the last
    // good value in use; a different spelling of the same number, such as "3.0" after "3", asks
    // for no new fit. The range in the message is written out, so it has to follow maxGainDb.
    double db = 0;
    if (!parseNumberWithin(narrow(windowText(control(Part::boost))), maxGainDb, db))
        setStatus("Max boost: a number of dB from -18 to 18");
    else if (db != controller_.maxBoost())
        if (auto r = controller_.setMaxBoost(db)) request(*r);
}

void TunerWindow::onAdjustmentsEdited()
{
    // The three boxes are read together whichever was edited, so one with an unusable number holds
    // back changes in the others. The limits in the message are written out and have to follow the
    // constants used here.
    TargetAdjustments a;
    auto read = [&](Part part, double limit, double& value) {
        return parseNumberWithin(narrow(windowText(control(part))), limit, value);
    };
    if (!read(Part::bass, kShelfLimitDb, a.bassDb) ||
        !read(Part::treble, kShelfLimitDb, a.trebleDb) ||
        !read(Part::tilt, kTiltLimitDbPerOctave, a.tiltDbPerOctave)) {
        setStatus(
            "Bass and Treble: a number of dB from -20 to 20; Tilt: dB per octave from -3 "
            "to 3");
        return;
    }
    const TargetAdjustments& now = controller_.adjustments();
    // Unchanged numbers start no new fit, which would otherwise follow from merely retyping a
    // value.
    if (a.bassDb != now.bassDb || a.trebleDb != now.trebleDb ||
        a.tiltDbPerOctave != now.tiltDbPerOctave)
        if (auto r = controller_.setAdjustments(a)) request(*r);
}

void TunerWindow::onCommand(int id, int code)
{
    std::string message;
    switch (id) {
    case kSearchId:
        if (code == EN_CHANGE) filterList();
        break;
    case kLayoutId:
        if (code == CBN_SELCHANGE) onLayoutChosen();
        break;
    case kBoostId:
        if (code == EN_CHANGE) onBoostEdited();
        break;
    case kBassId:
    case kTrebleId:
    case kTiltId:
        if (code == EN_CHANGE) onAdjustmentsEdited();
        break;
    // Enter and Esc arrive here from IsDialogMessageW as IDOK and IDCANCEL, although no control
    // has those ids.
    case IDOK: applySelected(); break;
    case kApplyId: report(controller_.apply(message), message); break;
    // Comes from the button and from Ctrl+Z alike; the code differs between the two and is not
    // looked at.
    case kUndoId: report(controller_.undo(message), message); break;
    case kCompareId: report(controller_.compare(message), message); break;
    case IDCANCEL:
        // Emptying the box sends EN_CHANGE, so the list is filtered again without a call here.
        SetWindowTextW(control(Part::search), L"");
        SetFocus(control(Part::search));
        break;
    case kOpenId: openFileDialog(); break;
    case kExportId: exportDialog(); break;
    case kImportId: importDialog(); break;
    }
}

LRESULT TunerWindow::onNotify(const NMHDR* header)
{
    if (header->idFrom != kListId) return 0;
    if (header->code == LVN_GETDISPINFOW) {
        // The list passes the structure to be filled in: the reply is written into it, hence the
        // cast that takes the const away.
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header));
        const int row = info->item.iItem;
        // The row is checked against the present matches, since match() indexes without a check of
        // its own.
        if ((info->item.mask & LVIF_TEXT) && row >= 0 &&
            row < static_cast<int>(controller_.matches().size())) {
            const ResultEntry& entry = controller_.match(row);
            cellText_ = widen(info->item.iSubItem == 0 ? entry.name : entry.by);
            info->item.pszText = &cellText_[0];
        }
    } else if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // Only the step from not selected to selected counts, so a change of focus alone requests
        // nothing. A row of -1 means that all rows changed, and there is no single entry to fetch.
        if (change->iItem >= 0 && (change->uNewState & LVIS_SELECTED) &&
            !(change->uOldState & LVIS_SELECTED))
            request(controller_.chooseMatch(change->iItem));
    }
    return 0;
}

void TunerWindow::onDropFiles(HDROP drop)
{
    // Only the first of several dropped files is used. The length returned leaves out the
    // terminator, so the buffer has one more character and is cut back after the copy.
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, 0, &path[0], length + 1);
    path.resize(length);
    // Frees the memory of the drop, so it has to come after the path has been copied.
    DragFinish(drop);
    if (!path.empty()) request(controller_.chooseFile(narrow(path)));
}

// The dialog manager (IsDialogMessage) moves the focus for Tab, Shift+Tab and a label's
// mnemonic with this message, which only a dialog's own procedure would otherwise handle.
void TunerWindow::onNextControl(WPARAM which, bool isHandle)
{
    // Either wParam is the control to go to, or it gives the direction from the present focus:
    // nonzero for the previous tab stop, 0 for the next.
    HWND next = isHandle ? reinterpret_cast<HWND>(which)
                         : GetNextDlgTabItem(window_, GetFocus(), which != 0);
    if (!next) return;
    SetFocus(next);
    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(next, EM_SETSEL, 0, -1);  // as a dialog does: typing replaces the text
}

// A file dialog's answer; empty when cancelled.
std::wstring fileDialog(HWND owner, bool save, const wchar_t* filter, const wchar_t* extension,
                        DWORD* filterIndex)
{
    // Must start as an empty string, because the dialog reads it as the file name to propose. A
    // choice that doesn't fit makes the call fail, which the caller sees as cancelled.
    wchar_t path[MAX_PATH * 4] = L"";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH * 4;
    dialog.lpstrDefExt = extension;
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR |
                   (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (filterIndex) *filterIndex = dialog.nFilterIndex;
    return chosen ? path : L"";
}

void TunerWindow::openFileDialog()
{
    const std::wstring path = fileDialog(
        window_, false, L"Curves (*.txt; *.csv)\0*.txt;*.csv\0All files\0*.*\0", nullptr, nullptr);
    if (!path.empty()) request(controller_.chooseFile(narrow(path)));
}

void TunerWindow::exportDialog()
{
    // The filter's number counts from 1 in the order of the filter text below: 1 is the registry
    // file, 2 the GraphicEQ text. Reordering the filters means changing the test for 2.
    DWORD kind = 1;
    const std::wstring path =
        fileDialog(window_, true, L"Registry file (*.reg)\0*.reg\0GraphicEQ text (*.txt)\0*.txt\0",
                   L"reg", &kind);
    if (path.empty()) return;
    ProgramOptions o;
    // Goes through the same command code as the settings tool, with the options filled in by hand
    // instead of parsed, and exports what is stored, not the fit on show.
    o.command = "export";
    o.arguments = {narrow(path)};
    o.format = kind == 2 ? "graphic" : "reg";
    std::string error;
    if (runCommand(o, *place_, error))
        setStatus("Exported the stored settings to " + o.arguments[0]);
    else
        setStatus("Not exported: " + error);
}

void TunerWindow::importDialog()
{
    const std::wstring path =
        fileDialog(window_, false, L"Registry file (*.reg)\0*.reg\0", nullptr, nullptr);
    if (path.empty()) return;
    ProgramOptions o;
    o.command = "import";
    o.arguments = {narrow(path)};
    std::string error;
    const bool ok = runCommand(o, *place_, error);
    // Done after a failure too, so the window shows what is stored now in either case. It may
    // start a new fit and set the status line; the import's own result is reported afterwards so
    // that it is the line that remains.
    afterImport();
    report(ok, ok ? "Imported " + o.arguments[0] + " (Ctrl+Z undoes it)" : error);
}

// --- Procedures ---------------------------------------------------------------------------

LRESULT TunerWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handlers may throw: windowProc, the only caller, catches it and shows the text.
    switch (message) {
    case WM_CREATE: onCreate(); return 0;
    case WM_SIZE: onSize(); return 0;
    case WM_GETMINMAXINFO: onMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;
    case WM_DPICHANGED:
        onDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_NOTIFY: return onNotify(reinterpret_cast<const NMHDR*>(lParam));
    case WM_DROPFILES: onDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_NEXTDLGCTL: onNextControl(wParam, LOWORD(lParam) != 0); return 0;
    case kCurveAnswer:
        // Takes over the object the worker released after posting; from here it is freed on every
        // path, also when the answer is stale or a handler throws.
        onCurveAnswer(std::unique_ptr<CurveAnswer>(reinterpret_cast<CurveAnswer*>(lParam)));
        return 0;
    case kIndexAnswer:
        onIndexAnswer(std::unique_ptr<IndexAnswer>(reinterpret_cast<IndexAnswer*>(lParam)));
        return 0;
    case kProgress: onProgress(wParam, lParam); return 0;
    case WM_DESTROY: onDestroy(); return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK TunerWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The first chance to tie the window to its object. window_ is set here because
    // CreateWindowExW returns only after WM_CREATE has been handled, and onCreate already uses it.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TunerWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TunerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE, when there is no
    // object yet.
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    try {
        // Two levels, because setStatus allocates and can itself throw inside the inner handlers;
        // an exception must not pass through the system's code that called this.
        try {
            return self->handle(message, wParam, lParam);
        } catch (const std::exception& e) {
            self->setStatus(std::string("error: ") + e.what());
        } catch (...) {
            self->setStatus("error");
        }
    } catch (...) {  // saying so failed too (out of memory): nothing more to be done here
    }
    return 0;
}

LRESULT CALLBACK TunerWindow::plotProc(HWND plot, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The parameter is the TunerWindow that createControls handed over, so the plot shares the
    // main window's object.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(
            plot, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TunerWindow*>(GetWindowLongPtrW(plot, GWLP_USERDATA));
    try {
        if (self && message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(plot, &paint);
            // Caught here rather than by the outer handler so that EndPaint is reached; without it
            // the area stays invalid and WM_PAINT would come again and again.
            try {
                self->onPaintPlot(plot, dc);
            } catch (...) {  // the paint's DC goes back all the same
            }
            EndPaint(plot, &paint);
            return 0;
        }
        // Someone else supplies the DC here, so there is no BeginPaint or EndPaint.
        if (self && message == WM_PRINTCLIENT) {
            self->onPaintPlot(plot, reinterpret_cast<HDC>(wParam));
            return 0;
        }
        if (message == WM_ERASEBKGND) return 1;  // the paint covers everything
    } catch (...) {
        return 0;
    }
    return DefWindowProcW(plot, message, wParam, lParam);
}

}  // namespace

int runTunerWindow(HINSTANCE instance, const TunerOptions& options,
                   std::unique_ptr<SettingsPlace> place, int show)
{
    // Lives on the stack until the loop has ended, and so outlasts the window that points to it.
    TunerWindow window(options, std::move(place));
    if (!window.create(instance, show)) return 1;
    ACCEL undoKey{FVIRTKEY | FCONTROL, 'Z', kUndoId};
    HACCEL accelerators = CreateAcceleratorTableW(&undoKey, 1);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The order decides who gets a key. Ctrl+Z goes to the window's Undo even while an edit
        // box has the focus, then Down in the search box is taken, and the dialog keys come last;
        // only what none of them wants is dispatched here.
        if (TranslateAcceleratorW(window.handle(), accelerators, &message)) continue;
        if (window.preTranslate(message)) continue;
        if (IsDialogMessageW(window.handle(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyAcceleratorTable(accelerators);
    return static_cast<int>(message.wParam);
}
