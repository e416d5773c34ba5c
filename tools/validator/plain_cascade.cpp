/*
 * Runs one channel through a chain of peaking filters, each band's output feeding the next. design
 * picks centres and bandwidth for a mode and rate, sets the bands to 0 dB and clears the history,
 * so it must come before setBandGain and processSample. Gains can change between samples without
 * touching the history, and restartIfNotFinite clears it when it holds a NaN or an infinity.
 */
#include "plain_cascade.h"

#include <cmath>
#include <cstring>

#include "engine/band_layouts.h"
#include "engine/two_pi.h"

namespace validator {

void PlainBank::design(int mode, int sampleRate)
{
    if (mode < 0 || mode > 5) return;
    usedBands = bandCountTable[mode];
    bandsBelowNyquist = usedBands;
    const double bw = mode < 2 ? 1.0 : mode < 4 ? 2.0 / 3.0 : 1.0 / 3.0;
    double f = 1000.0;
    const double lowest = labelHz[mode][0];
    if (1000.0 >= lowest) {
        const double r = pow(2.0, bw);
        f = f / r;
        while (f >= lowest) f = f / r;
    }
    const double Q = 1.0 / (pow(2.0, bw * 0.5) - pow(2.0, bw * -0.5));
    const double fs = sampleRate, twoQ = Q + Q, r = pow(2.0, bw);
    for (int i = 0; i < usedBands; ++i) {
        // The tolerance makes a centre that rounding left a hair under half the rate count as at
        // it. The second condition keeps the first such band.
        if (f + f >= fs * (1.0 - 1e-9) && bandsBelowNyquist == usedBands) bandsBelowNyquist = i;
        const double w = (f * kTwoPi) / fs;
        alpha[i] = sin(w) / twoQ;
        cosw[i] = cos(w);
        setBandGain(i, 0.0);
        f = r * f;
    }
    memset(x, 0, sizeof x);
    memset(y, 0, sizeof y);
}

void PlainBank::setBandGain(int band, double gainDb)
{
    if (band >= bandsBelowNyquist && band < usedBands) {
        b0[band] = 1.0, b2[band] = 0.0, a1[band] = 0.0, negA2[band] = 0.0;
        return;
    }
    const double A = sqrt(pow(10.0, gainDb * 0.05));
    const double q = alpha[band] / A;
    const double g = 1.0 / (q + 1.0);
    const double t = A * alpha[band];
    b0[band] = (t + 1.0) * g;
    b2[band] = (1.0 - t) * g;
    a1[band] = (g * cosw[band]) * -2.0;
    negA2[band] = -((1.0 - q) * g);
}

double PlainBank::processSample(double v)
{
    for (int i = 0; i < usedBands; ++i) {
        x[i][0] = v;
        const double x1 = x[i][1], x2 = x[i][2], y1 = y[i][1], y2 = y[i][2];
        // In a peaking band b1 equals a1, so one coefficient serves both x1 and y1.
        double out = (x1 - y1) * a1[i];
        out = out + negA2[i] * y2;
        out = out + v * b0[i];
        out = out + x2 * b2[i];
        y[i][2] = y1;
        y[i][0] = out;
        y[i][1] = out;
        x[i][2] = x1;
        x[i][1] = v;
        v = out;
    }
    return v;
}

// A NaN in y1 goes into the next output and so back into y1, which means the history can't clear
// by itself.
void PlainBank::restartIfNotFinite()
{
    for (int band = 0; band < 32; ++band)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(x[band][k]) || !std::isfinite(y[band][k])) {
                memset(x, 0, sizeof x);
                memset(y, 0, sizeof y);
                return;
            }
}

}  // namespace validator
