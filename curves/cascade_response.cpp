/*
 * Computes the cascade's dB response either at one frequency or over a fixed grid with gain
 * derivatives. The constructor copies coefficients out of a temporary FilterBank, and GridResponse
 * reads them as a friend to precompute the terms that do not depend on gain. Repeated evaluate
 * calls then need only new gains. Both routes multiply the filtering bands' power ratios and take
 * one logarithm at the end.
 */
#include "cascade_response.h"

#include <cmath>

#include "engine/filter_bank.h"
#include "engine/two_pi.h"

namespace {

// 10^(gain/20): the value setBandGain takes the square root of.
double powerRatio(double gainDb) { return pow(10.0, gainDb * 0.05); }

}  // namespace

CascadeResponse::CascadeResponse(int mode, int sampleRate) : mode_(mode), sampleRate_(sampleRate)
{
    FilterBank bank{};
    bank.design(mode, sampleRate);
    bands_ = bank.usedBands;
    filtering_ = bank.bandsBelowNyquist;
    for (int i = 0; i < bands_; ++i) {
        alpha_[i] = bank.alpha[i];
        cosw_[i] = bank.cosw[i];
        centreHz_[i] = bandCentreHz(mode, i);
    }
}

double CascadeResponse::responseDb(const double* gainsDb, double hz) const
{
    const double w = kTwoPi * hz / sampleRate_;
    const double cw = std::cos(w), sw = std::sin(w);
    double ratio = 1.0;
    // Stopping at filtering_ relies on the bands that pass through having the highest indices.
    for (int i = 0; i < filtering_; ++i) {
        const double p = cw - cosw_[i], s = alpha_[i] * sw;
        const double a2 = powerRatio(gainsDb[i]);
        // At a band's centre p is 0, so its ratio is a2 squared: +6 dB gives a2 = 1.995 and a
        // ratio of 3.98, which is 6 dB again. At 0 dB the ratio is 1 everywhere.
        ratio *= (p * p + a2 * s * s) / (p * p + s * s / a2);
    }
    return 10.0 * std::log10(ratio);
}

GridResponse::GridResponse(const CascadeResponse& cascade, const std::vector<double>& hz)
    : points_(static_cast<int>(hz.size())), bands_(cascade.bands_), filtering_(cascade.filtering_)
{
    p2_.resize(hz.size() * static_cast<size_t>(bands_));
    s2_.resize(p2_.size());
    for (int k = 0; k < points_; ++k) {
        const double w = kTwoPi * hz[k] / cascade.sampleRate_;
        const double cw = std::cos(w), sw = std::sin(w);
        // Bands that pass through are stored too, keeping the stride at bands_ as in the jacobian;
        // evaluate skips their entries.
        for (int i = 0; i < bands_; ++i) {
            const double p = cw - cascade.cosw_[i], s = cascade.alpha_[i] * sw;
            p2_[k * bands_ + i] = p * p;
            s2_[k * bands_ + i] = s * s;
        }
    }
}

void GridResponse::evaluate(const double* gainsDb, double* db, double* jacobian) const
{
    double a2[kMaxBands], inverseA2[kMaxBands];
    for (int i = 0; i < filtering_; ++i) {
        a2[i] = powerRatio(gainsDb[i]);
        inverseA2[i] = 1.0 / a2[i];
    }
    for (int k = 0; k < points_; ++k) {
        const double* p2 = &p2_[k * bands_];
        const double* s2 = &s2_[k * bands_];
        double* row = jacobian ? jacobian + k * bands_ : nullptr;
        // One log per point: the bands' power ratios multiply (each within 10^+-1.8 for gains
        // within +-18 dB, so the product of 32 stays far inside the double range).
        double ratio = 1.0;
        for (int i = 0; i < filtering_; ++i) {
            const double up = a2[i] * s2[i], down = s2[i] * inverseA2[i];
            const double num = p2[i] + up, den = p2[i] + down;
            ratio *= num / den;
            // d/dgain of 10 log10(num/den), with dA^2/dgain = A^2 ln10/20.
            if (row) row[i] = 0.5 * (up / num + down / den);
        }
        // Written on each call, so the caller need not clear the jacobian first.
        if (row)
            for (int i = filtering_; i < bands_; ++i) row[i] = 0.0;
        db[k] = 10.0 * std::log10(ratio);
    }
}
