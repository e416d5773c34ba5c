// One channel's cascade of up to 32 peaking biquads in direct form I.
//
// Coefficients follow the audio EQ cookbook's peaking filter (A = 10^(gain/40),
// alpha = sin(w) / 2Q, 1/Q = 2^(bw/2) - 2^(-bw/2), no prewarping), normalised by a0:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), with b1 = a1 for a peaking band,
// so each band computes y = a1 (x1 - y1) + negA2 y2 + b0 x + b2 x2 in exactly that order.
// The order of every operation is fixed: outputs are bit-identical across builds.
//
// Not thread-safe: design, setBandGain and processSample on one bank must not overlap.
#pragma once

#include <cstdint>

#include "band_layouts.h"

class FilterBank {
public:
    // Lays the bank out for a layout and a sample rate: every band at 0 dB, history cleared.
    // An unknown layout or a rate of 0 or below leaves the bank exactly as it was.
    void design(int mode, int sampleRate);

    // Recomputes one band's coefficients; the history runs on. Bands outside 0-31 are ignored.
    // A band in use whose centre lies at or above half the sample rate passes its input
    // through unchanged: the peaking design has no stable filter there.
    void setBandGain(int band, double gainDb);

    // Runs one sample through bands 0 to usedBands - 1. An undesigned bank passes x through.
    double processSample(double x);

    struct Feedback {
        double a1, negA2;
    };
    struct Feedforward {
        double b0, b2;
    };

    int32_t usedBands;     // band count of the last design; 0 before the first
    int32_t designedMode;  // layout index of the last design
    Feedback feedback[kMaxBands];
    Feedforward feedforward[kMaxBands];
    double alpha[kMaxBands];  // sin(w) / 2Q per band, kept so a gain change needs no sin/cos
    double cosw[kMaxBands];
    double xState[kMaxBands][3];  // [0] latest input, [1] and [2] one and two samples back
    double yState[kMaxBands][3];
    int32_t bandsBelowNyquist;  // bands of the last design centred below half the rate
};

extern FilterBank leftBank;
extern FilterBank rightBank;
