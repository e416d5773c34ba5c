// The tuner window under Wine, as a listener uses it: started as its own process, driven with
// real keyboard input (SendInput to the focused window), fetching results from a local copy of
// AutoEq's layout, storing to the registry while the plug-in plays in this process, and to a
// --reg file; a file dropped on it; a download that fails.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/settings_key.h"
#include "harness/test_signals.h"
#include "http_test_server.h"
#include "reference_block.h"
#include "tools/settings/settings_place.h"
#include "tools/tuner/tuner_controller.h"
#include "tools/tuner/tuner_layout.h"
#include "tools/tuner/tuner_window.h"
#include "ui_fixture.h"
#include "wintext/win_text.h"

namespace {

const wchar_t* const kTunerClass = kTunerWindowClass;

const char kResults[] = "tuner_results";
const char kReg[] = "tuner_window_test.reg";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of AutoEq's results layout with three real results and one listed whose file is not
// there (its download fails).
void makeResultsFolder()
{
    const char* const names[][2] = {
        {"in-ear", "AKG K3003"}, {"over-ear", "AKG K361"}, {"over-ear", "AKG K240 Studio"}};
    std::string index = "# Index\n\n";
    for (const auto& n : names) {
        const std::string folder = std::string(kResults) + "/oratory1990/" + n[0] + "/" + n[1];
        for (size_t slash = 0; slash != std::string::npos;) {
            slash = folder.find('/', slash + 1);
            CreateDirectoryW(widen(folder.substr(0, slash)).c_str(), nullptr);
        }
        const std::string file = std::string(n[1]) + " GraphicEQ.txt";
        std::ofstream(folder + "/" + file, std::ios::binary)
            << readAll(MVEQ_SOURCE_DIR "/data/headphone-corrections/" + file);
        std::string encoded = n[1];
        for (size_t p; (p = encoded.find(' ')) != std::string::npos;) encoded.replace(p, 1, "%20");
        index += "- [" + std::string(n[1]) + "](./oratory1990/" + n[0] + "/" + encoded +
                 ") by oratory1990\n";
    }
    index += "- [AKG K702 Missing](./oratory1990/over-ear/AKG%20K702%20Missing) by oratory1990\n";
    std::ofstream(std::string(kResults) + "/INDEX.md", std::ios::binary) << index;
}

// The fit the tuner must store for one of the results: as the controller does it here.
CurveAnswer expectedFit(const char* name, int mode)
{
    CurveRequest request;
    request.title = name;
    request.options.mode = mode;
    return fitCurveText(request, readAll(MVEQ_SOURCE_DIR "/data/headphone-corrections/" +
                                         std::string(name) + " GraphicEQ.txt"));
}

class TunerWindow : public UiTest {
protected:
    PROCESS_INFORMATION child{};
    HWND tuner = nullptr;
    HttpTestServer server{kResults};

    // The results from a local server, the downloads kept in a cache of the test's own (the
    // tuner inherits LOCALAPPDATA), empty at the start of each test.
    void SetUp() override
    {
        UiTest::SetUp();
        std::remove(kReg);
        makeResultsFolder();
        wchar_t cache[MAX_PATH];
        GetFullPathNameW(L"tuner_cache", MAX_PATH, cache, nullptr);
        SHFILEOPSTRUCTW remove{};
        std::wstring from = std::wstring(cache) + L'\0';
        remove.wFunc = FO_DELETE;
        remove.pFrom = from.c_str();
        remove.fFlags = FOF_NO_UI;
        SHFileOperationW(&remove);
        SetEnvironmentVariableW(L"LOCALAPPDATA", cache);
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }
    void TearDown() override
    {
        stopTuner();
        server.stop();
        std::remove(kReg);
        UiTest::TearDown();
    }
    std::wstring serverSource() const { return L"--source " + widen(server.baseUrl()); }

    void startTuner(const std::wstring& arguments)
    {
        // The program beside this test's own.
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring path = program;
        path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"mveq_tuner.exe";
        std::wstring line = L"mveq_tuner.exe " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &child));
        ASSERT_TRUE(waitFor([&] {
            for (HWND w = FindWindowExW(nullptr, nullptr, kTunerClass, nullptr); w;
                 w = FindWindowExW(nullptr, w, kTunerClass, nullptr)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == child.dwProcessId && IsWindowVisible(w)) tuner = w;
            }
            return tuner != nullptr;
        }));
        SetForegroundWindow(tuner);
        ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == tuner; }));
    }

    void stopTuner()
    {
        if (!child.hProcess) return;
        if (tuner) PostMessageW(tuner, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(child.hProcess, 5000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the tuner did not close";
            TerminateProcess(child.hProcess, 1);
        }
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        child = {};
        tuner = nullptr;
    }

    std::string status() const
    {
        wchar_t text[1024] = L"";
        SendMessageW(GetDlgItem(tuner, kStatusId), WM_GETTEXT, 1024,
                     reinterpret_cast<LPARAM>(text));
        return narrow(text);
    }
    bool statusHas(const std::string& part) const
    {
        return waitFor([&] { return status().find(part) != std::string::npos; });
    }
    int listed() const
    {
        return static_cast<int>(SendMessageW(GetDlgItem(tuner, kListId), LVM_GETITEMCOUNT, 0, 0));
    }
    HWND focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(tuner, nullptr), &info);
        return info.hwndFocus;
    }

    // Keys as the keyboard gives them, to whichever window has the focus.
    static void send(std::vector<INPUT> inputs)
    {
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        Sleep(50);
    }
    static INPUT keyInput(WORD vk, bool up)
    {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return in;
    }
    static void key(WORD vk, WORD modifier = 0)
    {
        std::vector<INPUT> inputs;
        if (modifier) inputs.push_back(keyInput(modifier, false));
        inputs.push_back(keyInput(vk, false));
        inputs.push_back(keyInput(vk, true));
        if (modifier) inputs.push_back(keyInput(modifier, true));
        send(inputs);
    }
    static void type(const std::wstring& text)
    {
        for (wchar_t c : text) {
            INPUT down{};
            down.type = INPUT_KEYBOARD;
            down.ki.wScan = c;
            down.ki.dwFlags = KEYEVENTF_UNICODE;
            INPUT up = down;
            up.ki.dwFlags |= KEYEVENTF_KEYUP;
            send({down, up});
        }
    }

    // The registry's gains are the fit's, in the plug-in's hundredths.
    static void expectStoredFit(const CurveAnswer& fit)
    {
        ASSERT_TRUE(fit.ok) << fit.error;
        EXPECT_EQ(registry::readString("Mode"), std::to_string(fit.options.mode));
        for (int band = 0; band < bandCountTable[fit.options.mode]; ++band)
            EXPECT_EQ(storedGain(band), std::to_string(fit.result.fitted.hundredths[band])) << band;
    }

    // The plug-in's next block is the reference cascade's at these gains, its history carried
    // on from the blocks before as the plug-in's is.
    ReferenceEqualizer reference;
    void startPlaying(int mode, const double* gains)
    {
        reference = ReferenceEqualizer(mode, 44100, gains);
        expectNextBlock(mode, gains, 1);
    }
    void expectNextBlock(int mode, const double* gains, uint64_t seed)
    {
        dispatchPending();
        for (int band = 0; band < bandCountTable[mode]; ++band) {
            reference.left.setBandGain(band, gains[band]);
            reference.right.setBandGain(band, gains[band]);
        }
        auto block = randomBytes(576 * 4, seed), expected = block;
        reference.process(expected, 576, 16, 2);
        process(block, 576);
        EXPECT_EQ(block, expected) << "block " << seed;
    }
};

TEST_F(TunerWindow, KeyboardFindsAppliesComparesAndUndoesWhileThePlugInPlays)
{
    // What the listener had: every band at +1.5 dB.
    storeMode(5);
    double previous[kMaxBands];
    for (int band = 0; band < 32; ++band) {
        registry::writeString(registry::bandName(band).c_str(), "150");
        previous[band] = 1.5;
    }
    init();
    startPlaying(5, previous);

    startTuner(serverSource());
    ASSERT_TRUE(statusHas("4 headphones listed")) << status();
    EXPECT_EQ(focus(), GetDlgItem(tuner, kSearchId));
    EXPECT_EQ(listed(), 4);

    type(L"k30");  // filtered at every keystroke
    EXPECT_TRUE(waitFor([&] { return listed() == 1; })) << listed();
    key(VK_DOWN);  // into the list, the first entry chosen and fitted, nothing stored
    EXPECT_EQ(focus(), GetDlgItem(tuner, kListId));
    ASSERT_TRUE(statusHas("AKG K3003 (oratory1990): 32 bands")) << status();
    EXPECT_NE(status().find("not stored"), std::string::npos);
    EXPECT_EQ(storedGain(0), "150");

    key(VK_RETURN);
    ASSERT_TRUE(statusHas("Applied AKG K3003")) << status();
    const CurveAnswer fit = expectedFit("AKG K3003", 5);
    expectStoredFit(fit);
    expectNextBlock(5, fit.result.fitted.gainDb, 2);

    key('C', VK_MENU);  // Compare: the settings before Apply play
    ASSERT_TRUE(statusHas("before Apply")) << status();
    EXPECT_EQ(storedGain(0), "150");
    expectNextBlock(5, previous, 3);
    key('C', VK_MENU);  // and the fit again
    ASSERT_TRUE(statusHas("applied fit is playing")) << status();
    expectStoredFit(fit);
    expectNextBlock(5, fit.result.fitted.gainDb, 4);

    key('Z', VK_CONTROL);
    ASSERT_TRUE(statusHas("Undone")) << status();
    for (int band = 0; band < 32; ++band) EXPECT_EQ(storedGain(band), "150") << band;
    expectNextBlock(5, previous, 5);

    SetFocus(nullptr);
    key(VK_ESCAPE);  // the search cleared, the focus back in it
    EXPECT_TRUE(waitFor([&] { return listed() == 4; }));
    EXPECT_EQ(focus(), GetDlgItem(tuner, kSearchId));
}

}  // namespace

namespace {

// A real HDROP as the shell makes it: DROPFILES, then the wide names, each with its NUL, and
// one NUL more.
HGLOBAL dropOf(const std::wstring& path)
{
    const size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    path.copy(reinterpret_cast<wchar_t*>(drop + 1), path.size());
    GlobalUnlock(memory);
    return memory;
}

// Answers the file dialog that the tuner opens, as a listener types a name and presses OK.
void answerFileDialog(HWND owner, const std::wstring& path)
{
    HWND dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = FindWindowW(L"#32770", nullptr);
        return dialog && GetWindow(dialog, GW_OWNER) == owner && IsWindowVisible(dialog);
    }));
    HWND name = GetDlgItem(dialog, cmb13);
    if (!name) name = GetDlgItem(dialog, edt1);
    ASSERT_NE(name, nullptr);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

std::wstring fullPath(const std::string& relative)
{
    wchar_t full[MAX_PATH];
    GetFullPathNameW(widen(relative).c_str(), MAX_PATH, full, nullptr);
    return full;
}

// A listener's first Apply, on a key that holds nothing yet: Undo must bring the playing
// plug-in back to its flat defaults, not leave it on the gains it no longer finds stored.
TEST_F(TunerWindow, UndoOfAFirstApplyFlattensThePlayingPlugIn)
{
    init();
    const double flat[kMaxBands] = {};
    startPlaying(5, flat);
    startTuner(serverSource());
    ASSERT_TRUE(statusHas("4 headphones listed")) << status();
    type(L"k361");
    key(VK_RETURN);  // the best match, straight after typing
    ASSERT_TRUE(statusHas("Applied AKG K361")) << status();
    expectNextBlock(5, expectedFit("AKG K361", 5).result.fitted.gainDb, 2);
    key('Z', VK_CONTROL);
    ASSERT_TRUE(statusHas("Undone")) << status();
    expectNextBlock(5, flat, 3);
}

TEST_F(TunerWindow, AFileGivenOnTheCommandLineIsFittedAndAppliedToTheRegFile)
{
    const std::string given =
        std::string(kResults) + "/oratory1990/over-ear/AKG K361/AKG K361 GraphicEQ.txt";
    startTuner(L"--reg " + widen(kReg) + L" --source " + widen(kResults) + L" \"" + widen(given) +
               L"\"");
    ASSERT_TRUE(statusHas("AKG K361 GraphicEQ.txt: 32 bands")) << status();
    key('A', VK_MENU);
    ASSERT_TRUE(statusHas("Applied AKG K361 GraphicEQ.txt")) << status();
    StoredSettings s;
    std::string error;
    ASSERT_TRUE(makeFilePlace(kReg)->load(s, error)) << error;
    const CurveAnswer k361 = expectedFit("AKG K361", 5);
    for (int band = 0; band < 32; ++band)
        EXPECT_EQ(s.gainDb[band], k361.result.fitted.gainDb[band]);
    EXPECT_EQ(registry::readString("EQ0"), "<missing>");  // the registry untouched

    // Tab goes round every control that takes the focus, in order.
    key(VK_ESCAPE);
    const int order[] = {kListId, kLayoutId,  kBoostId, kBassId,   kTrebleId, kTiltId,  kApplyId,
                         kUndoId, kCompareId, kOpenId,  kExportId, kImportId, kSearchId};
    for (int id : order) {
        key(VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(focus()), id);
    }

    // The target's adjustments by their mnemonics: the same file fitted again with them.
    key('B', VK_MENU);
    type(L"6");
    ASSERT_TRUE(statusHas("AKG K361 GraphicEQ.txt with bass +6.0 dB: 32 bands")) << status();
    key('V', VK_MENU);
    type(L"-0.5");
    ASSERT_TRUE(statusHas("with bass +6.0 dB, tilt -0.50 dB/octave: 32 bands")) << status();
}

TEST_F(TunerWindow, ADownloadThatFailsStoresNothingAndLeavesTheWindowUsable)
{
    startTuner(L"--reg " + widen(kReg) + L" " + serverSource());
    ASSERT_TRUE(statusHas("4 headphones listed")) << status();
    type(L"k702");  // listed, but the server has no file for it: 404
    EXPECT_TRUE(waitFor([&] { return listed() == 1; }));
    key(VK_DOWN);
    key(VK_RETURN);  // Enter at once: applied only if the fit comes
    ASSERT_TRUE(statusHas("AKG K702 Missing (oratory1990): cannot download")) << status();
    EXPECT_NE(status().find("404"), std::string::npos) << status();
    key(VK_RETURN);
    ASSERT_TRUE(statusHas("Not stored: AKG K702 Missing")) << status();
    EXPECT_FALSE(std::ifstream(kReg).good());

    // A body too large: refused with its reason; the window answers all along.
    server.setMode(HttpTestServer::Mode::OversizedDeclared);
    key(VK_ESCAPE);
    type(L"k240");
    EXPECT_TRUE(waitFor([&] { return listed() == 1; }));
    key(VK_DOWN);
    ASSERT_TRUE(waitFor([&] { return status().find("Downloading") == std::string::npos; }));
    EXPECT_NE(status().find("AKG K240 Studio"), std::string::npos) << status();
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(tuner, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result));
    key('A', VK_MENU);
    ASSERT_TRUE(statusHas("Not stored")) << status();
    EXPECT_FALSE(std::ifstream(kReg).good());

    // Served again: the same entry is fetched and applied.
    server.setMode(HttpTestServer::Mode::ServeFolder);
    std::string error;
    key('L', VK_MENU);
    key(VK_UP);  // another layout fits the chosen entry again
    ASSERT_TRUE(statusHas("AKG K240 Studio (oratory1990): 31 bands")) << status();
    key(VK_RETURN);
    ASSERT_TRUE(statusHas("Applied AKG K240 Studio")) << status();
    StoredSettings s;
    ASSERT_TRUE(makeFilePlace(kReg)->load(s, error)) << error;
    EXPECT_EQ(s.mode, 4);

    // A server that never answers: the download waits, the window answers, and closing it
    // ends the program at once (stopTuner allows 5 s, the download's limit is 60 s).
    server.setMode(HttpTestServer::Mode::NeverAnswer);
    key(VK_ESCAPE);
    type(L"k3003");
    key(VK_DOWN);
    ASSERT_TRUE(statusHas("Downloading AKG K3003")) << status();
    EXPECT_TRUE(SendMessageTimeoutW(tuner, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result));
    const DWORD closing = GetTickCount();
    stopTuner();
    EXPECT_LT(GetTickCount() - closing, 5000u);
}

// The window in this process, on a thread of its own, so that a dropped file's HDROP (valid
// only in the process that made it) reaches it as the shell's would.
TEST_F(TunerWindow, AFileDroppedOnTheWindowIsFitted)
{
    TunerOptions options;
    options.regFile = kReg;
    options.source = kResults;
    std::atomic<DWORD> windowThread{0};
    std::thread thread([&] {
        windowThread = GetCurrentThreadId();
        runTunerWindow(GetModuleHandleW(nullptr), options, makeFilePlace(kReg), SW_SHOWNORMAL);
    });
    ASSERT_TRUE(waitFor([&] {
        for (HWND w = FindWindowExW(nullptr, nullptr, kTunerClass, nullptr); w;
             w = FindWindowExW(nullptr, w, kTunerClass, nullptr))
            if (GetWindowThreadProcessId(w, nullptr) == windowThread && IsWindowVisible(w))
                tuner = w;
        return tuner != nullptr;
    }));
    ASSERT_TRUE(statusHas("4 headphones listed")) << status();

    // A parametric list, at the 10-band layout chosen first.
    const char kDropped[] = "tuner_dropped ParametricEQ.txt";
    const char kFilters[] =
        "Preamp: -6.2 dB\nFilter 1: ON PK Fc 105 Hz Gain 5.5 dB Q 0.70\n"
        "Filter 2: ON PK Fc 3000 Hz Gain -4.0 dB Q 2.00\n";
    std::ofstream(kDropped, std::ios::binary) << kFilters;
    HWND layout = GetDlgItem(tuner, kLayoutId);
    SendMessageW(layout, CB_SETCURSEL, 0, 0);
    SendMessageW(tuner, WM_COMMAND, MAKEWPARAM(kLayoutId, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(layout));
    PostMessageW(tuner, WM_DROPFILES, reinterpret_cast<WPARAM>(dropOf(fullPath(kDropped))), 0);
    ASSERT_TRUE(statusHas("tuner_dropped ParametricEQ.txt: 10 bands")) << status();
    // The plot draws the target, the fit and what is stored now (flat) in their colours, each
    // across much of its width.
    const Picture plot = printClient(GetDlgItem(tuner, kPlotId));
    for (uint32_t colour : {0x808080u, 0x1F5FBFu, 0xE07B00u})
        EXPECT_GT(std::count(plot.pixels.begin(), plot.pixels.end(), colour), plot.width / 2)
            << std::hex << colour;

    SendMessageW(tuner, WM_COMMAND, kApplyId, 0);
    ASSERT_TRUE(statusHas("Applied tuner_dropped")) << status();
    const StoredSettings applied = [&] {
        StoredSettings a;
        std::string e;
        EXPECT_TRUE(makeFilePlace(kReg)->load(a, e)) << e;
        return a;
    }();

    // Export... to a .reg file and Import... it again after an Undo, through their dialogs.
    const char kExported[] = "tuner_exported.reg";
    std::remove(kExported);
    PostMessageW(tuner, WM_COMMAND, kExportId, 0);
    answerFileDialog(tuner, fullPath(kExported));
    ASSERT_TRUE(statusHas("Exported the stored settings")) << status();
    EXPECT_NE(readAll(kExported).find("\"Mode\"=\"0\""), std::string::npos) << readAll(kExported);
    SendMessageW(tuner, WM_COMMAND, kUndoId, 0);
    ASSERT_TRUE(statusHas("Undone")) << status();
    PostMessageW(tuner, WM_COMMAND, kImportId, 0);
    answerFileDialog(tuner, fullPath(kExported));
    ASSERT_TRUE(statusHas("Imported")) << status();
    {
        StoredSettings imported;
        std::string e;
        ASSERT_TRUE(makeFilePlace(kReg)->load(imported, e)) << e;
        EXPECT_EQ(imported.mode, applied.mode);
        for (int band = 0; band < 10; ++band)
            EXPECT_EQ(imported.gainDb[band], applied.gainDb[band]);
    }
    std::remove(kExported);
    StoredSettings s;
    std::string error;
    ASSERT_TRUE(makeFilePlace(kReg)->load(s, error)) << error;
    EXPECT_EQ(s.mode, 0);
    CurveRequest request;
    request.options.mode = 0;
    const CurveAnswer expected = fitCurveText(request, kFilters);
    for (int band = 0; band < 10; ++band)
        EXPECT_EQ(s.gainDb[band], expected.result.fitted.gainDb[band]) << band;

    // An import of another layout: the layout shown follows it and the dropped file is fitted
    // again at it, so that Apply stores what is shown.
    const char kOtherLayout[] = "tuner_other_layout.reg";
    StoredSettings other = initialSettings();
    other.mode = 4;
    ASSERT_TRUE(makeFilePlace(kOtherLayout)->store(other, false, error)) << error;
    PostMessageW(tuner, WM_COMMAND, kImportId, 0);
    answerFileDialog(tuner, fullPath(kOtherLayout));
    ASSERT_TRUE(statusHas("tuner_dropped ParametricEQ.txt: 31 bands")) << status();
    EXPECT_EQ(SendMessageW(layout, CB_GETCURSEL, 0, 0), 4);
    std::remove(kOtherLayout);

    // Moved to a 144 DPI screen: the message font at that DPI, every control laid out again
    // without overlaps.
    auto fontHeight = [&] {
        LOGFONTW font{};
        GetObjectW(
            reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(tuner, kSearchId), WM_GETFONT, 0, 0)),
            sizeof font, &font);
        return std::abs(font.lfHeight);
    };
    const long before = fontHeight();
    RECT r;
    GetWindowRect(tuner, &r);
    r.right = r.left + (r.right - r.left) * 3 / 2;
    r.bottom = r.top + (r.bottom - r.top) * 3 / 2;
    SendMessageW(tuner, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r));
    EXPECT_NEAR(fontHeight(), before * 3 / 2, 1);
    std::vector<RECT> controls;
    for (HWND c = GetWindow(tuner, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT cr;
        GetWindowRect(c, &cr);
        MapWindowPoints(nullptr, tuner, reinterpret_cast<POINT*>(&cr), 2);
        for (const RECT& other : controls) {
            RECT both;
            EXPECT_FALSE(IntersectRect(&both, &cr, &other)) << GetDlgCtrlID(c);
        }
        controls.push_back(cr);
    }
    EXPECT_EQ(controls.size(), static_cast<size_t>(kPartCount));

    PostMessageW(tuner, WM_CLOSE, 0, 0);
    thread.join();
    tuner = nullptr;
    std::remove(kDropped);
}

}  // namespace
