#include "filter_bank.h"

#include <cmath>
#include <cstring>

#include "two_pi.h"

FilterBank leftBank;
FilterBank rightBank;

void FilterBank::design(int mode, int sampleRate)
{
    if (!isValidLayout(mode) || sampleRate <= 0) return;

    usedBands = bandCountTable[mode];
    bandsBelowNyquist = usedBands;
    const double bw = bandwidthOctaves(mode);
    designedMode = mode;

    double f = lowestCentreHz(mode);  // then up by r band by band, as bandCentreHz does

    const double Q = bandQ(mode);
    const double fs = sampleRate;
    const double twoQ = Q + Q;
    const double r = pow(2.0, bw);
    for (int i = 0; i < usedBands; ++i) {
        // Centres rise with i, so every band from the first one at or above half the rate
        // on lies there too. Designed with the peaking formulas, such a band has sin(w) <= 0
        // (or aliases) and its poles reach or leave the unit circle: noise would drive the
        // output to a limit for good at 8 to 32 kHz. It passes its input through instead.
        // The margin catches a nominal centre of exactly half the rate (4000 Hz at 8 kHz)
        // that repeated multiplication left a rounding error below it.
        if (f + f >= fs * (1.0 - 1e-9) && bandsBelowNyquist == usedBands) bandsBelowNyquist = i;
        const double w = (f * kTwoPi) / fs;
        alpha[i] = sin(w) / twoQ;
        cosw[i] = cos(w);
        setBandGain(i, 0.0);
        f = r * f;
    }

    memset(xState, 0, sizeof xState);
    memset(yState, 0, sizeof yState);
}

void FilterBank::setBandGain(int band, double gainDb)
{
    if (band < 0 || band >= kMaxBands) return;
    if (band >= bandsBelowNyquist && band < usedBands) {
        feedforward[band] = {1.0, 0.0};
        feedback[band] = {0.0, 0.0};
        return;
    }

    const double A = sqrt(pow(10.0, gainDb * 0.05));
    const double q = alpha[band] / A;
    const double g = 1.0 / (q + 1.0);  // 1 / a0
    const double t = A * alpha[band];
    feedforward[band].b0 = (t + 1.0) * g;
    feedforward[band].b2 = (1.0 - t) * g;
    feedback[band].a1 = (g * cosw[band]) * -2.0;
    feedback[band].negA2 = -((1.0 - q) * g);
}

double FilterBank::processSample(double x)
{
    double v = x;
    for (int i = 0; i < usedBands; ++i) {
        double* xs = xState[i];
        double* ys = yState[i];
        xs[0] = v;
        const double x1 = xs[1], x2 = xs[2], y1 = ys[1], y2 = ys[2];
        double y = (x1 - y1) * feedback[i].a1;
        y = y + feedback[i].negA2 * y2;
        y = y + v * feedforward[i].b0;
        y = y + x2 * feedforward[i].b2;
        ys[2] = y1;
        ys[0] = y;
        ys[1] = y;
        xs[2] = x1;
        xs[1] = v;
        v = y;
    }
    return v;  // the last band's yState[0]; the input itself when no band is in use
}
