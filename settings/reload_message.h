// The registered window message that tells a running plug-in's equalizer window to read the
// stored settings again (the settings program posts it after storing). Pure.
#pragma once

inline constexpr char kReloadMessageName[] = "Mirovane Equalizer: reload settings";
