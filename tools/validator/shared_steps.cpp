/*
 * Brings the registry, the plug-in and the model to the same starting point by changing the stored
 * settings first and loading the model from them before the plug-in is initialised.
 */
#include "shared_steps.h"

#include "harness/settings_key.h"
#include "host_window.h"

namespace validator {

bool startFromStored(const TestRun& run, const std::function<void()>& store, Plugin& plugin,
                     Settings& model, bool initialise)
{
    registry::deleteSettingsKey();
    if (store) store();
    model = loadedFromStart();
    if (!plugin.load(run)) return false;
    if (initialise) plugin.init();
    return true;
}

bool expectBandsBeyondLayoutKept(const TestRun& run, Plugin& plugin, Settings& model,
                                 const BlockSpec& spec, const char* context)
{
    // Must precede loadLikePlugin, while model.bands() still counts the old layout's bands.
    for (int band = model.bands(); band < 32; ++band)
        registry::deleteValue(registry::bandName(band).c_str());
    registry::writeString("Mode", "5");
    plugin.quit();
    loadLikePlugin(model);
    plugin.init();
    pumpMessages(2);
    ReferencePath reference(model);
    return compareBlocks(
        run, plugin, reference, 3, [&](int) { return spec; }, context);
}

}  // namespace validator
