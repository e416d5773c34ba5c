// The response of the cascade that the plug-in designs, as a function of the band gains.
// Each band's |H| comes from the very alpha = sin(w0)/2Q and cos(w0) that FilterBank::design
// computes for the layout and rate, with A^2 = 10^(gain/20) as setBandGain takes it:
//   |H(e^jw)|^2 = (p^2 + A^2 s^2) / (p^2 + s^2 / A^2),  p = cos w - cos w0,  s = alpha sin w,
// the peaking biquad's numerator and denominator on the unit circle, its a0 cancelled. Bands
// at or above half the rate pass their input through, as in the plug-in. Pure.
#pragma once

#include <vector>

#include "engine/band_layouts.h"

class CascadeResponse {
public:
    CascadeResponse(int mode, int sampleRate);

    int mode() const { return mode_; }
    int sampleRate() const { return sampleRate_; }
    int bands() const { return bands_; }
    double centreHz(int band) const { return centreHz_[band]; }
    // False for a band that passes its input through at this rate.
    bool filters(int band) const { return band < filtering_; }
    int filteringBands() const { return filtering_; }  // those below half the rate

    // The cascade's response at hz in dB, bands 0 to bands() - 1 at gainsDb.
    double responseDb(const double* gainsDb, double hz) const;

private:
    friend class GridResponse;
    int mode_, sampleRate_, bands_, filtering_;
    double alpha_[kMaxBands], cosw_[kMaxBands], centreHz_[kMaxBands];
};

// The response on fixed frequencies, with its derivative by every band's gain, for the fitter.
class GridResponse {
public:
    GridResponse(const CascadeResponse& cascade, const std::vector<double>& hz);

    int points() const { return points_; }
    // db[k] at the k-th frequency; with jacobian, also d db[k] / d gain[i] at
    // jacobian[k * bands + i] (0 for a band that passes through).
    void evaluate(const double* gainsDb, double* db, double* jacobian) const;

private:
    int points_, bands_, filtering_;
    std::vector<double> p2_, s2_;  // [k * bands + i]
};
