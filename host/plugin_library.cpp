/*
 * Loads a plug-in DLL and accepts it only when the export, its header and module 0 with all four
 * entry points are there. A failure at any step throws HostError; library_ is a finished member by
 * then, so its own destructor frees the DLL even though the constructor never completes.
 */
#include "plugin_library.h"

#include "host/host_error.h"
#include "wintext/win_text.h"

namespace {

// A relative name means the file from here, not one that the DLL search finds elsewhere.
std::wstring fullPath(const std::string& path)
{
    const std::wstring wide = widen(path);
    wchar_t full[32768];
    const DWORD n = GetFullPathNameW(wide.c_str(), sizeof full / sizeof full[0], full, nullptr);
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small;
    // either way the name goes on as given.
    return n > 0 && n < sizeof full / sizeof full[0] ? std::wstring(full, n) : wide;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path)
{
    library_.value = LoadLibraryW(fullPath(path).c_str());
    if (!library_.value)
        throw HostError("cannot load plug-in " + quoted(path) + ": " +
                        systemMessage(GetLastError()));
    auto fail = [&](const std::string& why) {
        throw HostError("plug-in " + quoted(path) + " " + why);
    };
    auto getHeader = reinterpret_cast<GetHeaderProc>(
        reinterpret_cast<void*>(GetProcAddress(library_.value, kGetHeaderExport)));
    if (!getHeader) fail(std::string("does not export ") + kGetHeaderExport);
    DspHeader* header = getHeader();
    if (!header || !header->getModule)
        fail(std::string("returned no header from ") + kGetHeaderExport);
    module_ = header->getModule(0);
    if (!module_) fail("returned null from getModule(0)");
    if (!module_->init || !module_->processSamples || !module_->quit || !module_->configure)
        fail("offers a module without all four entry points");
}
