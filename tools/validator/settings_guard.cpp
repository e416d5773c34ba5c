#include "settings_guard.h"

#include <windows.h>
#include <tlhelp32.h>

#include "files/whole_files.h"
#include "harness/settings_key.h"
#include "key_image.h"
#include "wintext/win_text.h"

namespace validator {

namespace {

// Made wide before main: putKeyImage runs it with the other threads suspended.
const std::wstring kKeyPath = widen(registry::kSettingsKey);  // under HKLM

KeyImage saved;
std::string savedBackupPath;
std::wstring savedBackupFile;  // the same, made wide before a signal: removed without allocating
// 1 from guardSettings until the key is back, 2 while restoreSettings puts it back.
volatile LONG guarding = 0;
volatile bool restoredByRun = false;  // what restoreSettings achieved, once guarding is 0

std::string reason(LONG code) { return systemMessage(static_cast<DWORD>(code)); }

LONG putBack(const KeyImage& image)
{
    return putKeyImage(HKEY_LOCAL_MACHINE, kKeyPath.c_str(), image);
}

// The earlier run's backup put back; true when there was none.
bool restoreEarlierBackup(const std::string& path, std::string& notice, std::string& error)
{
    if (GetFileAttributesW(widen(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        return true;
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) {
        error = "cannot read the backup of an earlier run: " + error;
        return false;
    }
    KeyImage image;
    if (!parseKeyImage(bytes, image)) {
        error = "the backup of an earlier run, " + path +
                ", is damaged: put the settings back by hand, then delete it";
        return false;
    }
    const LONG result = putBack(image);
    if (result != ERROR_SUCCESS) {
        error = "cannot put back the settings key from " + path + ": " + reason(result);
        return false;
    }
    notice = "put back the settings key that an earlier run left in " + path;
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
    if (restoredBySignal) DeleteFileW(savedBackupFile.c_str());
    // Said by an event, not by the thread's end: ending a thread takes the loader's lock,
    // which a suspended thread may hold.
    SetEvent(restoreDone);
    return 0;
}

}  // namespace

std::string settingsBackupPath()
{
    std::string folder = environmentText("LOCALAPPDATA");
    if (folder.empty()) return environmentText("TEMP") + "\\validator-backup.bin";
    folder += "\\Mirovane Equalizer";
    CreateDirectoryW(widen(folder).c_str(), nullptr);
    return folder + "\\validator-backup.bin";
}

bool guardSettings(std::string& notice, std::string& error)
{
    savedBackupPath = settingsBackupPath();
    savedBackupFile = widen(savedBackupPath);
    if (!restoreEarlierBackup(savedBackupPath, notice, error)) return false;
    const LONG result = readKeyImage(HKEY_LOCAL_MACHINE, kKeyPath.c_str(), saved);
    if (result != ERROR_SUCCESS) {
        error = "cannot save the settings key before the tests: " + reason(result);
        return false;
    }
    if (!writeWholeFile(savedBackupPath, keyImageBytes(saved), error)) return false;
    restoreRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    restoreDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    restorer = CreateThread(nullptr, 0, restoreOnRequest, nullptr, 0, nullptr);
    InterlockedExchange(&guarding, 1);
    return true;
}

bool restoreSettings(std::string& error)
{
    if (InterlockedCompareExchange(&guarding, 2, 1) != 1) return true;
    const LONG result = putBack(saved);
    if (result == ERROR_SUCCESS) DeleteFileW(savedBackupFile.c_str());
    restoredByRun = result == ERROR_SUCCESS;
    InterlockedExchange(&guarding, 0);
    if (result != ERROR_SUCCESS) {
        error = "cannot put back the settings key: " + reason(result) + "; the next run puts it " +
                "back from " + savedBackupPath;
        return false;
    }
    return true;
}

bool restoreAfterSignal()
{
    const LONG state = InterlockedCompareExchange(&guarding, 0, 1);
    if (state == 2) {  // the run is putting the key back itself: its outcome is the answer
        for (int waited = 0; guarding == 2 && waited < 5000; waited += 10) Sleep(10);
        return guarding == 0 && restoredByRun;
    }
    if (state == 0 || !restorer) return true;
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
