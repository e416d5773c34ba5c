#include "settings_guard.h"

#include <windows.h>
#include <tlhelp32.h>

#include "key_image.h"
#include "wintext/win_text.h"

namespace validator {

namespace {

const wchar_t kKeyPath[] = L"Software\\Mirovane\\Vantor Equalizer";  // under HKLM

KeyImage saved;
std::wstring savedBackupPath;
volatile LONG guarding = 0;  // 1 from guardSettings until the key is back

std::string reason(LONG code) { return systemMessage(static_cast<DWORD>(code)); }

LONG putBack(const KeyImage& image) { return putKeyImage(HKEY_LOCAL_MACHINE, kKeyPath, image); }

bool readFile(const std::wstring& path, std::string& bytes, DWORD& code)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        return false;
    }
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got)
        bytes.append(buffer, got);
    code = GetLastError();
    CloseHandle(file);
    return ok;
}

// Written beside and moved over, flushed first: a run killed while writing leaves either
// the old backup or the new one.
bool writeFile(const std::wstring& path, const std::string& bytes, std::string& error)
{
    const std::wstring part = path + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (ok && !MoveFileExW(part.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) {
        DeleteFileW(part.c_str());
        error = "cannot write " + narrow(path) + ": " + systemMessage(code);
    }
    return ok;
}

std::wstring environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH];
    const DWORD size = GetEnvironmentVariableW(name, value, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::wstring(value, size) : std::wstring();
}

// The earlier run's backup put back; true when there was none.
bool restoreEarlierBackup(const std::wstring& path, std::string& notice, std::string& error)
{
    std::string bytes;
    DWORD code = 0;
    if (!readFile(path, bytes, code)) {
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        error = "cannot read the backup of an earlier run, " + narrow(path) + ": " +
                systemMessage(code);
        return false;
    }
    KeyImage image;
    if (!parseKeyImage(bytes, image)) {
        error = "the backup of an earlier run, " + narrow(path) +
                ", is damaged: put the settings back by hand, then delete it";
        return false;
    }
    const LONG result = putBack(image);
    if (result != ERROR_SUCCESS) {
        error = "cannot put back the settings key from " + narrow(path) + ": " + reason(result);
        return false;
    }
    notice = "put back the settings key that an earlier run left in " + narrow(path);
    return true;
}

// The thread that puts the key back for restoreAfterSignal, started with the guard so that
// nothing needs making when the run is stopped.
HANDLE restoreRequested = nullptr, restoreDone = nullptr, restorer = nullptr;
volatile LONG requester = 0;
volatile bool restoredBySignal = false;

// Suspends every thread but this one and the one that asked. Holding the process heap's
// lock meanwhile means no thread is stopped inside it, so the registry calls can still use it.
void suspendOtherThreads()
{
    HeapLock(GetProcessHeap());
    const HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() ||
            entry.th32ThreadID == GetCurrentThreadId() ||
            entry.th32ThreadID == static_cast<DWORD>(requester))
            continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            SuspendThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(threads);
    HeapUnlock(GetProcessHeap());
}

DWORD WINAPI restoreOnRequest(void*)
{
    if (WaitForSingleObject(restoreRequested, INFINITE) != WAIT_OBJECT_0) return 0;
    suspendOtherThreads();
    restoredBySignal = putBack(saved) == ERROR_SUCCESS;
    if (restoredBySignal) DeleteFileW(savedBackupPath.c_str());
    // Said by an event, not by the thread's end: ending a thread takes the loader's lock,
    // which a suspended thread may hold.
    SetEvent(restoreDone);
    return 0;
}

}  // namespace

std::wstring settingsBackupPath()
{
    std::wstring folder = environment(L"LOCALAPPDATA");
    if (!folder.empty()) {
        folder += L"\\Mirovane Equalizer";
        CreateDirectoryW(folder.c_str(), nullptr);
    } else {
        folder = environment(L"TEMP");
    }
    return folder + L"\\validator-backup.bin";
}

bool guardSettings(std::string& notice, std::string& error)
{
    savedBackupPath = settingsBackupPath();
    if (!restoreEarlierBackup(savedBackupPath, notice, error)) return false;
    const LONG result = readKeyImage(HKEY_LOCAL_MACHINE, kKeyPath, saved);
    if (result != ERROR_SUCCESS) {
        error = "cannot save the settings key before the tests: " + reason(result);
        return false;
    }
    if (!writeFile(savedBackupPath, keyImageBytes(saved), error)) return false;
    restoreRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    restoreDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    restorer = CreateThread(nullptr, 0, restoreOnRequest, nullptr, 0, nullptr);
    InterlockedExchange(&guarding, 1);
    return true;
}

bool restoreSettings(std::string& error)
{
    if (InterlockedExchange(&guarding, 0) == 0) return true;
    const LONG result = putBack(saved);
    if (result != ERROR_SUCCESS) {
        error = "cannot put back the settings key: " + reason(result) + "; the next run puts it " +
                "back from " + narrow(savedBackupPath);
        return false;
    }
    DeleteFileW(savedBackupPath.c_str());
    return true;
}

bool restoreAfterSignal()
{
    if (InterlockedExchange(&guarding, 0) == 0 || !restorer) return true;
    InterlockedExchange(&requester, static_cast<LONG>(GetCurrentThreadId()));
    SetEvent(restoreRequested);
    // A test hung inside the heap would hold the restorer up for good: the backup file is
    // then left for the next run.
    return WaitForSingleObject(restoreDone, 5000) == WAIT_OBJECT_0 && restoredBySignal;
}

namespace {

BOOL WINAPI onConsoleEvent(DWORD)
{
    const char* line = restoreAfterSignal()
                           ? "stopped: the settings key is put back as it was\r\n"
                           : "stopped: the settings key could not be put back; the next run "
                             "puts it back from its backup\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(strlen(line)), &written,
              nullptr);
    TerminateProcess(GetCurrentProcess(), 130);
    return TRUE;
}

}  // namespace

void restoreOnConsoleEvents() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace validator
