// Native builds have no registry: the settings program needs --reg FILE there.
#include "settings_place.h"

std::unique_ptr<SettingsPlace> makeRegistryPlace() { return nullptr; }
