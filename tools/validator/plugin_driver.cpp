/*
 * Loads the plug-in and calls its entry points the way a host would, naming the phase before the
 * load, init, configure, quit and free so that a crash or hang report can say where it happened.
 * load must succeed before init, configure, quit or reload, because they go through the module
 * pointer it fills in. unload ends the cycle, with a quit first if one is still owed.
 */
#include "plugin_driver.h"

#include <cstring>

#include "host_window.h"

namespace validator {

namespace {

// What a host reads of the records right after the load.
void checkRecords(const PluginLoader& loaded, Report& report)
{
    const DspHeader* header = loaded.header;
    const DspModule* module = loaded.module;
    auto getHeader = reinterpret_cast<GetHeaderProc>(
        reinterpret_cast<void*>(GetProcAddress(loaded.library, kGetHeaderExport)));
    report.expect(header->version == 0x20, "header version %d, not 0x20",
                  static_cast<int>(header->version));
    report.expect(header->description && strcmp(header->description, "Mirovane Equalizer") == 0 &&
                      module->description && strcmp(module->description, header->description) == 0,
                  "descriptions differ from \"Mirovane Equalizer\"");
    // Asks the export a second time: the records must be the same objects, not equal copies.
    report.expect(getHeader() == header && header->getModule(0) == module,
                  "records differ between calls");
    report.expect(header->getModule(1) == nullptr && header->getModule(-1) == nullptr,
                  "getModule(1) or getModule(-1) is not null");
    report.expect(module->pluginData == 0, "pluginData is %d right after load",
                  static_cast<int>(module->pluginData));
    report.expect(module->configure && module->init && module->processSamples && module->quit,
                  "an entry point is null");
}

}  // namespace

bool Plugin::load(const TestRun& run)
{
    setPhase("LoadLibraryA %s", run.options.dllPath.c_str());
    const std::string problem = loader.load(hostWindow(), run.options.dllPath);
    if (!run.report.expect(problem.empty(), "%s", problem.c_str())) return false;
    library = loader.library;
    header = loader.header;
    module = loader.module;
    checkRecords(loader, run.report);
    initialised = false;
    return true;
}

int Plugin::init()
{
    setPhase("init");
    // Set before the call, so unload still sends a quit after an init that reports failure.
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
    initialised = false;
}

void Plugin::reload(int pumpMs)
{
    quit();
    init();
    pumpMessages(pumpMs);
}

void Plugin::unload()
{
    // Does nothing without a load. The pointer is cleared below, so a second call returns here
    // instead of freeing twice.
    if (!library) return;
    if (initialised) quit();
    setPhase("FreeLibrary");
    loader.free();
    library = nullptr;
    header = nullptr;
    module = nullptr;
}

}  // namespace validator
