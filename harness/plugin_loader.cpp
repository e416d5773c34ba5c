/*
 * Follows the DLL's export to its header and from there to module 0; a failure at any of these
 * steps comes back as text, and free() undoes a partial load.
 */
#include "plugin_loader.h"

std::string PluginLoader::load(HWND parentWindow, const std::string& path)
{
    library = LoadLibraryA(path.c_str());
    if (!library)
        return "LoadLibraryA(" + path + ") failed: error " + std::to_string(GetLastError());
    auto getHeader = reinterpret_cast<GetHeaderProc>(
        reinterpret_cast<void*>(GetProcAddress(library, kGetHeaderExport)));
    std::string problem;
    if (!getHeader)
        problem = std::string("no export ") + kGetHeaderExport;
    else if (!(header = getHeader()) || !header->getModule)
        problem = "null header or getModule";
    else if (!(module = header->getModule(0)))
        problem = "getModule(0) returned null";
    if (!problem.empty()) {
        free();
        return problem;
    }
    module->parentWindow = parentWindow;
    module->moduleInstance = library;
    return "";
}

void PluginLoader::free()
{
    // Header and module were obtained from the library, so they are cleared with its handle; a
    // repeated call does nothing.
    if (library) FreeLibrary(library);
    library = nullptr;
    header = nullptr;
    module = nullptr;
}
