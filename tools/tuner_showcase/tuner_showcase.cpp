// Starts mveq_tuner.exe (beside this program) and drives it with keyboard input as a listener
// would, so that tools/tuner-screenshots can photograph it. Not a test.
//
//   tuner_showcase.exe <ready file> <applied first> <chosen then> [tuner arguments...]
//
// Types the first search, applies its first match, clears the search, types the second and
// chooses its first match; once that fit is shown writes "left top right bottom" (the window's
// screen rectangle) to the ready file, and keeps the window up until "<ready file>.done"
// appears (or 60 s).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/tuner/tuner_window.h"
#include "wintext/win_text.h"

namespace {

std::wstring status(HWND tuner)
{
    wchar_t text[1024] = L"";
    SendMessageW(GetDlgItem(tuner, kStatusId), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

bool waitForStatus(HWND tuner, const wchar_t* part)
{
    for (int i = 0; i < 1500; ++i, Sleep(20))
        if (status(tuner).find(part) != std::wstring::npos) return true;
    fwprintf(stderr, L"tuner_showcase: no \"%ls\" in \"%ls\"\n", part, status(tuner).c_str());
    return false;
}

void send(std::vector<INPUT> inputs)
{
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(60);
}

void key(WORD vk)
{
    INPUT down{}, up{};
    down.type = up.type = INPUT_KEYBOARD;
    down.ki.wVk = up.ki.wVk = vk;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    send({down, up});
}

void type(const std::wstring& text)
{
    for (wchar_t c : text) {
        INPUT down{}, up{};
        down.type = up.type = INPUT_KEYBOARD;
        down.ki.wScan = up.ki.wScan = c;
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        up.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        send({down, up});
    }
}

HWND findTuner(DWORD process)
{
    for (int i = 0; i < 500; ++i, Sleep(20))
        for (HWND w = FindWindowW(kTunerWindowClass, nullptr); w;
             w = FindWindowExW(nullptr, w, kTunerWindowClass, nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == process && IsWindowVisible(w)) return w;
        }
    return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        fputs("usage: tuner_showcase <ready file> <applied first> <chosen then> [tuner args]\n",
              stderr);
        return 2;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program = self;
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"mveq_tuner.exe";
    std::wstring line = L"mveq_tuner.exe";
    for (int i = 4; i < argc; ++i) line += std::wstring(L" \"") + argv[i] + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child))
        return 1;
    HWND tuner = findTuner(child.dwProcessId);
    if (!tuner) return 1;
    SetForegroundWindow(tuner);
    if (!waitForStatus(tuner, L"headphones listed")) return 1;
    type(argv[2]);
    key(VK_DOWN);
    key(VK_RETURN);
    if (!waitForStatus(tuner, L"Applied")) return 1;
    key(VK_ESCAPE);
    type(argv[3]);
    key(VK_DOWN);
    if (!waitForStatus(tuner, L"not stored")) return 1;
    Sleep(300);
    RECT r;
    GetWindowRect(tuner, &r);
    const std::string ready = narrow(argv[1]);
    if (FILE* f = _wfopen(argv[1], L"w")) {
        fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        fclose(f);
    }
    const std::wstring done = std::wstring(argv[1]) + L".done";
    for (int i = 0; i < 600 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    PostMessageW(tuner, WM_CLOSE, 0, 0);
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return 0;
}
