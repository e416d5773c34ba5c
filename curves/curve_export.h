// Stored settings as text for other equalizers: a GraphicEQ line of the cascade's response,
// or a parametric filter list that is exact, since each band is that peaking filter. Pure.
#pragma once

#include <string>

#include "cascade_response.h"

// "GraphicEQ: 20 -1.23; 21 -1.20; ..." at 1/12 octave from 20 Hz to 20 kHz (below half the
// rate), each point the cascade's response at its rounded frequency.
std::string graphicEqText(const CascadeResponse& cascade, const double* gainsDb);

// "Preamp: 0.0 dB" (the plug-in has none), then "Filter N: ON PK Fc ... Hz Gain ... dB Q ..."
// per band; a band that passes through at the rate is written OFF.
std::string parametricText(const CascadeResponse& cascade, const double* gainsDb);
