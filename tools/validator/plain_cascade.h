// One channel's plain peaking cascade, written from the filter rules without the engine:
// the audio EQ cookbook's peaking band, one band after another, sample by sample.
#pragma once

namespace validator {

struct PlainBank {
    int usedBands = 0;
    int bandsBelowNyquist = 0;  // bands from here on lie at or above half the rate: pass-through
    double alpha[32] = {}, cosw[32] = {};
    double a1[32] = {}, negA2[32] = {}, b0[32] = {}, b2[32] = {};
    double x[32][3] = {}, y[32][3] = {};

    void design(int mode, int sampleRate);
    void setBandGain(int band, double gainDb);
    double processSample(double v);
    // The plug-in's documented recovery: a history holding a NaN or an infinity when new
    // gains arrive starts over from silence.
    void restartIfNotFinite();
};

}  // namespace validator
