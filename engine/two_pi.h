// 2π, for every angle per sample (w = 2π f / fs) in the designs and the responses of the
// equalizer's filters: one value, so that the plug-in, its tools and the tests agree to the
// bit. Any thread.
#pragma once

inline constexpr double kTwoPi = 6.283185307179586;
