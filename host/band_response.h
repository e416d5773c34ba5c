// The host's report: for every band of a layout, the stored gain, the response that the
// cascade's transfer function predicts at the band's centre, and the response measured by
// running sine tones through a block processor (the plug-in's processSamples). Portable:
// the processor is passed in, so this runs natively against the engine as well. Pure
// apart from the processor it calls; any one thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/filter_bank.h"

// Filters `frames` stereo frames of 32-bit samples in place, as processSamples does.
using BlockProcessor = std::function<void(int32_t* samples, int frames, int sampleRate)>;

// A bank designed for mode and sampleRate with every band of the layout at its gain.
FilterBank designBank(int mode, int sampleRate, const double* gainsDb);

// |H| of the whole cascade (every used band's biquad) at hz, in dB.
double cascadeResponseDb(const FilterBank& bank, double hz, int sampleRate);

// Frames for the slowest band's transient to fall below about -100 dB (12 time constants),
// at least a tenth of a second.
int settleFrames(const FilterBank& bank, int sampleRate);

struct MeasuredLevel {
    double leftDb, rightDb;  // NaN when not measured
    bool clipped;  // an output sample in the measured part reached full scale: not to be trusted
};

// Sends one tone at hz (a short fade-in, settleFrames of steady tone, then a whole number of
// periods spanning at least a quarter second) through the processor in blocks of blockFrames
// and returns 20 log10 of output RMS over input RMS in the last part, per channel.
MeasuredLevel measureToneDb(double hz, double amplitude, int sampleRate, int settle,
                            int blockFrames, const BlockProcessor& process);

struct ReportRow {
    int band;
    std::string label;  // formatBandLabel of the band's nominal frequency
    double centreHz, storedDb, predictedDb;
    MeasuredLevel measured;
};

// Every band of mode in turn: designs the local bank from gainsDb (bands 0 to count - 1),
// predicts and measures at each centre. The tone level keeps the cascade's predicted peak
// well below full scale. A band whose centre lies at or above Nyquist is neither
// predicted nor measured (NaN, "n/a").
std::vector<ReportRow> buildReport(int mode, const double* gainsDb, int sampleRate, int blockFrames,
                                   const BlockProcessor& process);

// The report drawn as an SVG: the predicted response of the whole cascade as a curve, and
// the levels measured at the centres, per channel, as points.
std::string reportPlotSvg(int mode, int sampleRate, const double* gainsDb,
                          const std::vector<ReportRow>& rows);

// The table as printed: a heading line, a column header and one line per band.
std::string formatReport(int mode, int sampleRate, const std::vector<ReportRow>& rows);
