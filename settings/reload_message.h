// How the settings program reaches a running plug-in's equalizer windows: the window class
// they are found by, and the registered window message that tells each one to read the
// stored settings again (the settings program posts it after storing). Pure.
#pragma once

inline constexpr char kEqualizerWindowClass[] = "MV_EQ";
inline constexpr char kReloadMessageName[] = "Mirovane Equalizer: reload settings";
