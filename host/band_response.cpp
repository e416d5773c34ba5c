#include "band_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

#include "curves/response_plots.h"
#include "engine/two_pi.h"

namespace {

struct Accumulator {
    double inSquares = 0, leftSquares = 0, rightSquares = 0;
    bool clipped = false;
};

double ratioDb(double outSquares, double inSquares)
{
    if (inSquares <= 0) return std::numeric_limits<double>::quiet_NaN();
    if (outSquares <= 0) return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(outSquares / inSquares);
}

// A dB figure in a column of `width`: rounded to `decimals` (so that a tiny negative value
// does not show as "-0.000"), "n/a" when not measured and "-inf" for silence, whatever
// the C runtime would print for those.
std::string column(double db, int width, int decimals)
{
    char text[32];
    if (std::isnan(db))
        snprintf(text, sizeof text, "%*s", width, "n/a");
    else if (std::isinf(db))
        snprintf(text, sizeof text, "%*s", width, db < 0 ? "-inf" : "inf");
    else {
        const double unit = std::pow(10.0, -decimals);
        snprintf(text, sizeof text, "%*.*f", width, decimals, std::round(db / unit) * unit + 0.0);
    }
    return text;
}

}  // namespace

FilterBank designBank(int mode, int sampleRate, const double* gainsDb)
{
    FilterBank bank{};
    bank.design(mode, sampleRate);
    for (int band = 0; band < bank.usedBands; ++band) bank.setBandGain(band, gainsDb[band]);
    return bank;
}

double cascadeResponseDb(const FilterBank& bank, double hz, int sampleRate)
{
    // Each band: H(z) = (b0 + a1 z^-1 + b2 z^-2) / (1 + a1 z^-1 - negA2 z^-2).
    const double w = kTwoPi * hz / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    double db = 0.0;
    for (int i = 0; i < bank.usedBands; ++i) {
        const double a1 = bank.feedback[i].a1, a2 = -bank.feedback[i].negA2;
        const std::complex<double> num =
            bank.feedforward[i].b0 + a1 * z1 + bank.feedforward[i].b2 * z2;
        const std::complex<double> den = 1.0 + a1 * z1 + a2 * z2;
        db += 20.0 * std::log10(std::abs(num) / std::abs(den));
    }
    return db;
}

int settleFrames(const FilterBank& bank, int sampleRate)
{
    double slowest = 0.0;  // largest pole radius below 1
    for (int i = 0; i < bank.usedBands; ++i) {
        const double a1 = bank.feedback[i].a1, a2 = -bank.feedback[i].negA2;
        const double disc = a1 * a1 - 4.0 * a2;
        const double radius =
            disc < 0
                ? std::sqrt(a2)
                : std::max(std::abs(-a1 + std::sqrt(disc)), std::abs(-a1 - std::sqrt(disc))) / 2;
        if (radius < 1.0) slowest = std::max(slowest, radius);
    }
    double frames = slowest > 0 ? 12.0 / -std::log(slowest) : 0.0;
    frames = std::min(std::max(frames, sampleRate * 0.1), sampleRate * 30.0);
    return static_cast<int>(std::ceil(frames));
}

MeasuredLevel measureToneDb(double hz, double amplitude, int sampleRate, int settle,
                            int blockFrames, const BlockProcessor& process)
{
    const double w = kTwoPi * hz / sampleRate;
    // Fade in over ten periods (at least 20 ms) so the onset excites little but the tone.
    const int fade = std::max(static_cast<int>(10.0 * sampleRate / hz), sampleRate / 50);
    const double periods = std::max(4.0, std::ceil(0.25 * hz));
    const int measure = std::max(1, static_cast<int>(std::lround(periods * sampleRate / hz)));
    const int start = fade + settle, total = start + measure;
    const double scale = 2147483647.0 * amplitude;

    Accumulator acc;
    std::vector<int32_t> block(static_cast<size_t>(blockFrames) * 2);
    std::vector<int32_t> input(block.size());
    for (int first = 0; first < total; first += blockFrames) {
        const int frames = std::min(blockFrames, total - first);
        for (int n = 0; n < frames; ++n) {
            const int t = first + n;
            const double envelope =
                t < fade ? 0.5 - 0.5 * std::cos(3.141592653589793 * t / fade) : 1.0;
            const int32_t s = static_cast<int32_t>(std::lround(scale * envelope * std::sin(w * t)));
            input[2 * n] = input[2 * n + 1] = s;
        }
        std::copy(input.begin(), input.begin() + 2 * frames, block.begin());
        process(block.data(), frames, sampleRate);
        for (int n = 0; n < frames; ++n) {
            const int32_t l = block[2 * n], r = block[2 * n + 1];
            // Before the measurement the history of earlier audio may still ring out loud.
            if (first + n < start) continue;
            if (l >= 2147483647 || l <= -2147483647 || r >= 2147483647 || r <= -2147483647)
                acc.clipped = true;
            const double x = input[2 * n];
            acc.inSquares += x * x;
            acc.leftSquares += static_cast<double>(l) * l;
            acc.rightSquares += static_cast<double>(r) * r;
        }
    }
    return {ratioDb(acc.leftSquares, acc.inSquares), ratioDb(acc.rightSquares, acc.inSquares),
            acc.clipped};
}

namespace {

// The loudest the cascade gets anywhere below Nyquist, on a grid of 1/48 octave from 10 Hz
// and at every centre: the level of every tone is set from it.
double peakResponseDb(const FilterBank& bank, int mode, int sampleRate)
{
    double peak = 0.0;
    for (double hz = 10.0; hz < sampleRate / 2.0; hz *= 1.0145453349375237)
        peak = std::max(peak, cascadeResponseDb(bank, hz, sampleRate));
    for (int band = 0; band < bank.bandsBelowNyquist; ++band)
        peak = std::max(peak, cascadeResponseDb(bank, bandCentreHz(mode, band), sampleRate));
    return peak;
}

}  // namespace

std::vector<ReportRow> buildReport(int mode, const double* gainsDb, int sampleRate, int blockFrames,
                                   const BlockProcessor& process)
{
    const FilterBank bank = designBank(mode, sampleRate, gainsDb);
    const int settle = settleFrames(bank, sampleRate);
    // A quarter of full scale below the loudest response, leaving room for onset overshoot.
    const double amplitude = 0.25 * std::pow(10.0, -peakResponseDb(bank, mode, sampleRate) / 20.0);
    const double none = std::numeric_limits<double>::quiet_NaN();

    std::vector<ReportRow> rows;
    for (int band = 0; band < bank.usedBands; ++band) {
        ReportRow row{};
        row.band = band;
        char label[16];
        row.label =
            formatBandLabel(static_cast<uint32_t>(labelHz[mode][band]), label, sizeof label);
        row.centreHz = bandCentreHz(mode, band);
        row.storedDb = gainsDb[band];
        // A centre at or above Nyquist (by the bank's own rule) has no tone of its own: a sine
        // there would sound as its alias, and the band passes its input through.
        if (band >= bank.bandsBelowNyquist) {
            row.predictedDb = none;
            row.measured = {none, none, false};
        } else {
            row.predictedDb = cascadeResponseDb(bank, row.centreHz, sampleRate);
            row.measured =
                measureToneDb(row.centreHz, amplitude, sampleRate, settle, blockFrames, process);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string formatReport(int mode, int sampleRate, const std::vector<ReportRow>& rows)
{
    char line[160];
    snprintf(line, sizeof line,
             "Layout %d (%d bands), %d Hz: response at each band's centre in dB\n", mode,
             static_cast<int>(rows.size()), sampleRate);
    std::string text = line;
    text += "band  label  centre Hz   stored  predicted  measured L  measured R\n";
    for (const ReportRow& r : rows) {
        snprintf(line, sizeof line, "%4d  %5s  %9.2f  %s  %s  %s  %s%s\n", r.band, r.label.c_str(),
                 r.centreHz, column(r.storedDb, 7, 2).c_str(), column(r.predictedDb, 9, 3).c_str(),
                 column(r.measured.leftDb, 10, 3).c_str(),
                 column(r.measured.rightDb, 10, 3).c_str(), r.measured.clipped ? "  clipped" : "");
        text += line;
    }
    return text;
}

std::string reportPlotSvg(int mode, int sampleRate, const double* gainsDb,
                          const std::vector<ReportRow>& rows)
{
    std::vector<MeasuredSeries> measured = {{"measured, left", {}, {}},
                                            {"measured, right", {}, {}}};
    for (const ReportRow& r : rows) {
        if (std::isnan(r.measured.leftDb)) continue;  // not measured (at or above half the rate)
        for (MeasuredSeries* s : {&measured[0], &measured[1]}) s->hz.push_back(r.centreHz);
        measured[0].db.push_back(r.measured.leftDb);
        measured[1].db.push_back(r.measured.rightDb);
    }
    char title[96];
    snprintf(title, sizeof title, "Layout %d (%d bands) through the plug-in at %d Hz", mode,
             static_cast<int>(rows.size()), sampleRate);
    return renderSvg(measuredPlot(CascadeResponse(mode, sampleRate), gainsDb, measured, title));
}
