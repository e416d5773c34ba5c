#include "band_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/equalizer_settings.h"
#include "settings/settings_text.h"

namespace {

// A NaN step comes out as -maxGainDb, never as NaN.
double clampGain(double db) { return std::min(maxGainDb, std::max(-maxGainDb, db)); }

// The rows the fit works on: the range grid first, then the centres of filtering bands that
// lie outside it, so that such a band follows the curve there instead of drifting unseen.
// Those rows weigh a tenth of a row of the range: the range is what the fit answers for, and
// beyond it a band only has to stay near the curve.
constexpr double kUnseenRowWeight = 0.1;  // against 1 for a row of the range

// Beyond this a target is no curve a fit can mean; within it every square stays finite.
constexpr double kLargestTargetDb = 1000;

struct FitRows {
    std::vector<double> hz, targetDb;
    int rangeRows;
    // Each row's weight in the fit, and whether the bands shape the response there (a row
    // of the range that counts in the peak and the reported error).
    std::vector<double> weight;
    std::vector<char> shaped;
};

// A row where the bands reach less than kShapedReachDb weighs (reach / kShapedReachDb)^2:
// toward a point where they reach nothing, it weighs nothing, and the bands that can still
// move it are not pulled to a limit for a few tenths of a decibel there.
void weighRows(const GridResponse& grid, FitRows& rows)
{
    std::vector<double> allUp(kMaxBands, maxGainDb), reach(rows.hz.size());
    grid.evaluate(allUp.data(), reach.data(), nullptr);
    for (size_t k = 0; k < rows.hz.size(); ++k) {
        const double part = std::min(1.0, std::max(0.0, reach[k]) / kShapedReachDb);
        const bool inRange = static_cast<int>(k) < rows.rangeRows;
        rows.weight.push_back(part * part * (inRange ? 1.0 : kUnseenRowWeight));
        rows.shaped.push_back(inRange && reach[k] >= kShapedReachDb);
    }
}

FitRows fitRows(const TargetCurve& target, const FitOptions& options,
                const CascadeResponse& cascade, double low, double high)
{
    FitRows rows;
    rows.hz = logGrid(low, high);
    rows.rangeRows = static_cast<int>(rows.hz.size());
    for (int i = 0; i < cascade.bands(); ++i)
        if (cascade.filters(i) && (cascade.centreHz(i) < low || cascade.centreHz(i) > high))
            rows.hz.push_back(cascade.centreHz(i));
    for (double hz : rows.hz)
        rows.targetDb.push_back(
            adjustedCurveAt(target, options.adjustments, hz, options.sampleRate));
    return rows;
}

// Solves the dense symmetric positive definite system a x = b (n x n, row-major) in place by
// Cholesky; false when it is not positive definite.
bool choleskySolve(std::vector<double>& a, std::vector<double>& b, int n)
{
    for (int j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (int k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
        if (!(d > 0)) return false;
        a[j * n + j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (int k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = s / a[j * n + j];
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k) b[i] -= a[i * n + k] * b[k];
        b[i] /= a[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k) b[i] -= a[k * n + i] * b[k];
        b[i] /= a[i * n + i];
    }
    return true;
}

// The bounded Levenberg-Marquardt loop for one goal curve.
class GainSolver {
public:
    GainSolver(const GridResponse& grid, const std::vector<double>& weights, int bands,
               int filtering)
        : grid(grid),
          weights(weights),
          bands(bands),
          filtering(filtering),
          rows(grid.points()),
          db(rows),
          trialDb(rows),
          jac(rows * bands),
          trialJac(rows * bands)
    {
    }

    // Improves gains (the filtering bands) towards goal; returns the model evaluations made.
    int solve(const std::vector<double>& goal, double* gains);

private:
    const GridResponse& grid;
    const std::vector<double>& weights;
    int bands, filtering, rows;
    std::vector<double> db, trialDb, jac, trialJac;

    double cost(const std::vector<double>& values, const std::vector<double>& goal) const
    {
        double sum = 0;
        for (int k = 0; k < rows; ++k)
            sum += weights[k] * (values[k] - goal[k]) * (values[k] - goal[k]);
        return sum;
    }
    // Gradient and Gauss-Newton matrix of the free bands; free[i] false for a band held at a
    // bound that the gradient pushes outward.
    void normalEquations(const std::vector<double>& goal, const double* gains,
                         std::vector<int>& free, std::vector<double>& gradient,
                         std::vector<double>& hessian) const;
};

void GainSolver::normalEquations(const std::vector<double>& goal, const double* gains,
                                 std::vector<int>& free, std::vector<double>& gradient,
                                 std::vector<double>& hessian) const
{
    std::vector<double> full(filtering, 0.0);
    for (int k = 0; k < rows; ++k) {
        const double r = weights[k] * (db[k] - goal[k]);
        for (int i = 0; i < filtering; ++i) full[i] += jac[k * bands + i] * r;
    }
    free.clear();
    for (int i = 0; i < filtering; ++i) {
        const bool heldLow = gains[i] <= -maxGainDb && full[i] > 0;
        const bool heldHigh = gains[i] >= maxGainDb && full[i] < 0;
        if (!heldLow && !heldHigh) free.push_back(i);
    }
    const int n = static_cast<int>(free.size());
    gradient.assign(n, 0.0);
    hessian.assign(static_cast<size_t>(n) * n, 0.0);
    for (int a = 0; a < n; ++a) gradient[a] = full[free[a]];
    // The free columns of each row side by side first, so the inner loop runs over neighbours.
    std::vector<double> row(n);
    for (int k = 0; k < rows; ++k) {
        for (int a = 0; a < n; ++a) row[a] = jac[k * bands + free[a]];
        const double w = weights[k];
        for (int a = 0; a < n; ++a) {
            const double ja = w * row[a];
            double* h = &hessian[a * n];
            for (int b = 0; b <= a; ++b) h[b] += ja * row[b];
        }
    }
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < a; ++b) hessian[b * n + a] = hessian[a * n + b];
}

int GainSolver::solve(const std::vector<double>& goal, double* gains)
{
    int evaluations = 1;
    grid.evaluate(gains, db.data(), jac.data());
    double current = cost(db, goal);
    double lambda = 1e-3;
    std::vector<int> free;
    std::vector<double> gradient, hessian, system, step;
    double trial[kMaxBands];
    for (int iteration = 0; iteration < 100; ++iteration) {
        normalEquations(goal, gains, free, gradient, hessian);
        const int n = static_cast<int>(free.size());
        if (n == 0) break;
        bool accepted = false;
        double trialCost = current;
        while (!accepted && lambda < 1e10) {
            system = hessian;
            for (int a = 0; a < n; ++a) system[a * n + a] += lambda * hessian[a * n + a] + 1e-12;
            step = gradient;
            for (double& s : step) s = -s;
            if (choleskySolve(system, step, n)) {
                std::copy(gains, gains + bands, trial);
                for (int a = 0; a < n; ++a) trial[free[a]] = clampGain(gains[free[a]] + step[a]);
                grid.evaluate(trial, trialDb.data(), trialJac.data());
                ++evaluations;
                trialCost = cost(trialDb, goal);
                accepted = trialCost < current;
            }
            lambda = accepted ? std::max(lambda * 0.3, 1e-9) : lambda * 10;
        }
        if (!accepted) break;
        double moved = 0;
        for (int i = 0; i < filtering; ++i) moved = std::max(moved, std::abs(trial[i] - gains[i]));
        std::copy(trial, trial + bands, gains);
        db.swap(trialDb);
        jac.swap(trialJac);
        const double gained = current - trialCost;
        current = trialCost;
        if (moved < 1e-5 || gained <= 1e-10 * (1.0 + current)) break;
    }
    return evaluations;
}

// The error over the rows marked after removing their mean difference.
FitError errorAgainst(const std::vector<double>& db, const std::vector<double>& target,
                      const std::vector<char>& counted, double& offset)
{
    offset = 0;
    int rows = 0;
    for (size_t k = 0; k < counted.size(); ++k)
        if (counted[k]) offset += db[k] - target[k], ++rows;
    offset /= std::max(rows, 1);
    double squares = 0, worst = 0;
    for (size_t k = 0; k < counted.size(); ++k)
        if (counted[k]) {
            const double e = db[k] - target[k] - offset;
            squares += e * e;
            worst = std::max(worst, std::abs(e));
        }
    return {std::sqrt(squares / std::max(rows, 1)), worst};
}

// The peak over the rows marked, refined by a parabola where both neighbours are marked too.
Peak peakAmong(const std::vector<double>& hz, const std::vector<double>& db,
               const std::vector<char>& counted)
{
    size_t k = counted.size();
    for (size_t i = 0; i < counted.size(); ++i)
        if (counted[i] && (k == counted.size() || db[i] > db[k])) k = i;
    if (k == counted.size()) return {0, 0};
    if (k == 0 || k + 1 >= counted.size() || !counted[k - 1] || !counted[k + 1])
        return {db[k], hz[k]};
    const double y0 = db[k - 1], y1 = db[k], y2 = db[k + 1];
    const double curvature = y0 - 2 * y1 + y2;
    if (!(curvature < 0)) return {y1, hz[k]};
    const double offset = 0.5 * (y0 - y2) / curvature;  // within half a step of k
    const double ratio = offset < 0 ? hz[k] / hz[k - 1] : hz[k + 1] / hz[k];
    return {y1 - 0.25 * (y0 - y2) * offset, hz[k] * std::pow(ratio, offset)};
}

// The response's peak over the rows marked.
Peak peakOver(const GridResponse& grid, const FitRows& rows, const std::vector<char>& counted,
              const double* gains)
{
    std::vector<double> db(rows.hz.size());
    grid.evaluate(gains, db.data(), nullptr);
    return peakAmong(rows.hz, db, counted);
}

// The response's peak over the shaped rows, the ones the level answers for.
Peak shapedPeak(const GridResponse& grid, const FitRows& rows, const double* gains)
{
    return peakOver(grid, rows, rows.shaped, gains);
}

}  // namespace

std::vector<double> logGrid(double lowHz, double highHz)
{
    const int steps =
        std::max(0, static_cast<int>(std::ceil(std::log2(highHz / lowHz) * 48 - 1e-9)));
    std::vector<double> hz;
    for (int k = 0; k <= steps; ++k)
        hz.push_back(steps ? lowHz * std::pow(highHz / lowHz, double(k) / steps) : lowHz);
    return hz;
}

Peak responsePeak(const std::vector<double>& hz, const std::vector<double>& db)
{
    return peakAmong(hz, db, std::vector<char>(db.size(), 1));
}

double highestMeasuredHz(int sampleRate) { return 0.499 * sampleRate; }

BandGains storedGains(const double* gainsDb, int bands)
{
    BandGains stored{};
    for (int i = 0; i < bands; ++i) {
        stored.hundredths[i] = static_cast<int>(std::lround(clampGain(gainsDb[i]) * 100.0));
        stored.gainDb[i] = gainFromHundredths(stored.hundredths[i]);
    }
    return stored;
}

namespace {

// The target at a band's centre, held at its last point beyond it (a filter list is only
// evaluated below half its rate).
double targetAtCentre(const TargetCurve& target, const FitOptions& options,
                      const CascadeResponse& cascade, int band)
{
    return adjustedCurveAt(target, options.adjustments,
                           std::min(cascade.centreHz(band), target.hz.back()), options.sampleRate);
}

// When the level cannot bring the peak down (bands held at +18 dB by a target beyond their
// reach), every filtering band steps down by the one amount that puts the peak at maxBoostDb:
// the response falls at every frequency as any gain falls, so a bisection finds it.
void holdPeak(const GridResponse& grid, const FitRows& rows, double maxBoostDb, int filtering,
              double* gains)
{
    if (shapedPeak(grid, rows, gains).db <= maxBoostDb + 1e-5) return;
    double start[kMaxBands], low = 0, high = 2 * maxGainDb;
    std::copy(gains, gains + kMaxBands, start);
    for (int step = 0; step < 40; ++step) {
        const double down = 0.5 * (low + high);
        for (int i = 0; i < filtering; ++i) gains[i] = clampGain(start[i] - down);
        (shapedPeak(grid, rows, gains).db > maxBoostDb ? low : high) = down;
    }
    for (int i = 0; i < filtering; ++i) gains[i] = clampGain(start[i] - high);
}

// Gains that copy the target at the centres, moved so that the response peaks at maxBoostDb.
void copyAtCentres(const TargetCurve& target, const FitOptions& options,
                   const CascadeResponse& cascade, const GridResponse& grid, const FitRows& rows,
                   double shift, double* gains)
{
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < cascade.bands(); ++i)
            gains[i] = clampGain(targetAtCentre(target, options, cascade, i) + shift);
        const double peak = shapedPeak(grid, rows, gains).db;
        if (std::abs(peak - options.maxBoostDb) < 1e-5) break;
        shift += options.maxBoostDb - peak;
    }
    holdPeak(grid, rows, options.maxBoostDb, cascade.filteringBands(), gains);
}

// The shaped rows, those marked left out.
std::vector<char> shapedBut(const FitRows& rows, const std::vector<char>& out)
{
    std::vector<char> marked(rows.hz.size());
    for (size_t k = 0; k < marked.size(); ++k) marked[k] = rows.shaped[k] && !out[k];
    return marked;
}

// The rows above the highest band centre of the range (of the range and the centres beyond
// it). There the response is one band's skirt, narrowed toward half the rate: a target that
// rises there would set the level of the whole fit and take every band down with it, and the
// cascade ripples between its centres in proportion to the gains. None when no centre lies in
// the range.
std::vector<char> edgeRows(const CascadeResponse& cascade, const FitRows& rows,
                           const FrequencySpan& range)
{
    double top = 0;
    for (int i = 0; i < cascade.filteringBands(); ++i)
        if (cascade.centreHz(i) >= range.lowHz && cascade.centreHz(i) <= range.highHz)
            top = std::max(top, cascade.centreHz(i));
    // (the grid's last point may land a rounding above a centre at the range's end)
    std::vector<char> edge(rows.hz.size(), 0);
    for (int k = 0; k < rows.rangeRows; ++k) edge[k] = top > 0 && rows.hz[k] > top * (1 + 1e-9);
    return edge;
}

bool anyMarked(const std::vector<char>& marked)
{
    return std::find(marked.begin(), marked.end(), 1) != marked.end();
}

// The weighted squared error over the rows marked after their best constant.
double costOver(const GridResponse& grid, const FitRows& rows, const std::vector<char>& counted,
                const double* gains)
{
    std::vector<double> db(rows.hz.size());
    grid.evaluate(gains, db.data(), nullptr);
    double weights = 0, offset = 0, squares = 0;
    for (size_t k = 0; k < db.size(); ++k)
        if (counted[k])
            weights += rows.weight[k], offset += rows.weight[k] * (db[k] - rows.targetDb[k]);
    offset /= std::max(weights, 1e-300);
    for (size_t k = 0; k < db.size(); ++k)
        if (counted[k]) {
            const double e = db[k] - rows.targetDb[k] - offset;
            squares += rows.weight[k] * e * e;
        }
    return squares;
}

// Least squares at a level, then the level moved until the response peaks at maxBoostDb
// (away from the bounds the response follows the level one to one). The held rows leave the
// level to the peak of the other shaped rows: their goal is capped at a ceiling that comes
// down by as much as the response still rises above maxBoostDb there.
int fitAtPeak(const TargetCurve& target, const FitOptions& options, const CascadeResponse& cascade,
              const GridResponse& grid, const FitRows& rows, const std::vector<char>& held,
              double level, double* gains)
{
    const double maxBoostDb = options.maxBoostDb;
    const int filtering = cascade.filteringBands();
    GainSolver solver(grid, rows.weight, cascade.bands(), filtering);
    const std::vector<char> levelRows = shapedBut(rows, held);
    std::vector<char> heldShaped = shapedBut(rows, levelRows);
    const bool anyHeld = anyMarked(heldShaped);
    double ceiling = maxBoostDb;
    std::vector<double> goal(rows.hz.size());
    int evaluations = 0;
    for (int round = 0; round < 12; ++round) {
        // Bands that pass through at this rate keep the curve's value at their centres.
        for (int i = filtering; i < cascade.bands(); ++i)
            gains[i] = clampGain(targetAtCentre(target, options, cascade, i) + level);
        for (size_t k = 0; k < goal.size(); ++k)
            goal[k] =
                held[k] ? std::min(rows.targetDb[k] + level, ceiling) : rows.targetDb[k] + level;
        evaluations += solver.solve(goal, gains);
        const double peak = peakOver(grid, rows, levelRows, gains).db;
        const double above = anyHeld ? peakOver(grid, rows, heldShaped, gains).db - maxBoostDb : 0;
        if (std::abs(peak - maxBoostDb) < 1e-5 && above <= 1e-5) break;
        level += maxBoostDb - peak;
        if (above > 0) ceiling -= above;
    }
    holdPeak(grid, rows, maxBoostDb, filtering, gains);
    return evaluations;
}

// Above the highest centre of the range the response may instead be held at the peak, the
// level set below it (from the fit that follows, which is near): fit becomes that unless
// following the target up fits both the range and the part below better. Nothing to hold
// without rows above that centre and shaped rows below it. Returns the model evaluations made.
int holdAboveTopCentre(const TargetCurve& target, const FitOptions& options,
                       const CascadeResponse& cascade, const GridResponse& grid,
                       const FitRows& rows, const FrequencySpan& range, double* fit)
{
    const std::vector<char> edge = edgeRows(cascade, rows, range);
    const std::vector<char> below = shapedBut(rows, edge);
    if (!anyMarked(edge) || !anyMarked(below)) return 0;
    std::vector<char> inRange(rows.hz.size(), 0);
    std::fill(inRange.begin(), inRange.begin() + rows.rangeRows, 1);
    double held[kMaxBands];
    std::copy(fit, fit + kMaxBands, held);
    const double level = options.maxBoostDb - peakAmong(rows.hz, rows.targetDb, below).db;
    const int evaluations = fitAtPeak(target, options, cascade, grid, rows, edge, level, held);
    const bool follows = costOver(grid, rows, inRange, fit) < costOver(grid, rows, inRange, held) &&
                         costOver(grid, rows, below, fit) <= costOver(grid, rows, below, held);
    if (!follows) std::copy(held, held + kMaxBands, fit);
    return evaluations;
}

// The range asked, within the target's points and below half the rate; false with the reason
// when nothing of it is left.
bool measuredRange(const TargetCurve& target, const FitOptions& options, FrequencySpan& range,
                   std::string& error)
{
    const double top = highestMeasuredHz(options.sampleRate);
    char text[128];
    if (options.lowHz >= top) {
        snprintf(text, sizeof text, "the range %g-%g Hz lies above half the rate (%g Hz at %d Hz)",
                 options.lowHz, options.highHz, options.sampleRate * 0.5, options.sampleRate);
        error = text;
        return false;
    }
    const double high = std::min(options.highHz, top);
    const bool inside = std::any_of(target.hz.begin(), target.hz.end(),
                                    [&](double hz) { return hz >= options.lowHz && hz <= high; });
    if (!inside) {
        snprintf(text, sizeof text, "no point inside the range %g-%g Hz", options.lowHz, high);
        error = text;
        return false;
    }
    range = {std::max(options.lowHz, target.hz.front()), std::min(high, target.hz.back())};
    return true;
}

// False with the reason for a target value no fit can take: NaN, infinite or absurdly large.
bool fittableTarget(const FitRows& rows, std::string& error)
{
    for (size_t k = 0; k < rows.hz.size(); ++k)
        if (!(std::abs(rows.targetDb[k]) <= kLargestTargetDb)) {
            char text[128];
            snprintf(text, sizeof text,
                     "the target is %g dB at %.0f Hz: a fit takes +-%g dB at most",
                     rows.targetDb[k], rows.hz[k], kLargestTargetDb);
            error = text;
            return false;
        }
    return true;
}

// The stretches of the range where the bands do not shape the response.
std::vector<FrequencySpan> weakSpans(const FitRows& rows)
{
    std::vector<FrequencySpan> spans;
    for (int k = 0; k < rows.rangeRows; ++k) {
        if (rows.shaped[k]) continue;
        if (k > 0 && !rows.shaped[k - 1])
            spans.back().highHz = rows.hz[k];
        else
            spans.push_back({rows.hz[k], rows.hz[k]});
    }
    return spans;
}

}  // namespace

bool fitBands(const TargetCurve& target, const FitOptions& options, FitResult& result,
              std::string& error)
{
    FrequencySpan range;
    if (!measuredRange(target, options, range, error)) return false;
    const CascadeResponse cascade(options.mode, options.sampleRate);
    FitRows rows = fitRows(target, options, cascade, range.lowHz, range.highHz);
    if (!fittableTarget(rows, error)) return false;
    const GridResponse grid(cascade, rows.hz);
    weighRows(grid, rows);
    if (!anyMarked(rows.shaped)) {
        char text[128];
        snprintf(text, sizeof text,
                 "the bands cannot shape the response anywhere in %g-%g Hz at %d Hz", range.lowHz,
                 range.highHz, options.sampleRate);
        error = text;
        return false;
    }
    // With every band at -18 dB the response is as low as it gets at every frequency.
    const std::vector<double> allDown(kMaxBands, -maxGainDb);
    const Peak floor = shapedPeak(grid, rows, allDown.data());
    if (options.maxBoostDb < floor.db - 0.005) {
        char text[160];
        snprintf(text, sizeof text,
                 "a peak of %+.2f dB is out of reach: with every band at -18 dB the response "
                 "still peaks at %+.2f dB at %.0f Hz",
                 options.maxBoostDb, floor.db, floor.hz);
        error = text;
        return false;
    }
    const int bands = cascade.bands();
    const double startLevel =
        options.maxBoostDb - peakAmong(rows.hz, rows.targetDb, rows.shaped).db;

    double copy[kMaxBands] = {}, fit[kMaxBands] = {};
    copyAtCentres(target, options, cascade, grid, rows, startLevel, copy);
    std::copy(copy, copy + kMaxBands, fit);
    const std::vector<char> none(rows.hz.size(), 0);
    result.iterations = fitAtPeak(target, options, cascade, grid, rows, none, startLevel, fit);
    result.iterations += holdAboveTopCentre(target, options, cascade, grid, rows, range, fit);
    result.fitted = storedGains(fit, bands);
    result.copied = storedGains(copy, bands);

    std::vector<double> db(rows.hz.size());
    double fitOffset = 0, copyOffset = 0;
    grid.evaluate(result.copied.gainDb, db.data(), nullptr);
    result.copyError = errorAgainst(db, rows.targetDb, rows.shaped, copyOffset);
    result.copyPeak = peakAmong(rows.hz, db, rows.shaped);
    grid.evaluate(result.fitted.gainDb, db.data(), nullptr);
    result.fitError = errorAgainst(db, rows.targetDb, rows.shaped, fitOffset);
    result.fitPeak = peakAmong(rows.hz, db, rows.shaped);
    std::vector<char> weak(rows.hz.size(), 0);
    for (int k = 0; k < rows.rangeRows; ++k) weak[k] = !rows.shaped[k];
    result.weakPeak = peakAmong(rows.hz, db, weak);
    result.weakSpans = weakSpans(rows);
    result.range = range;
    result.targetShiftDb = fitOffset;
    return true;
}

FitError responseError(const TargetCurve& target, const FitOptions& options, const double* gainsDb,
                       double lowHz, double highHz)
{
    const double low = std::max(lowHz, target.hz.front());
    const double high = std::min({highHz, target.hz.back(), highestMeasuredHz(options.sampleRate)});
    if (!(low <= high)) return {0, 0};
    const CascadeResponse cascade(options.mode, options.sampleRate);
    const std::vector<double> hz = logGrid(low, high);
    std::vector<double> db, goal;
    for (double f : hz) {
        db.push_back(cascade.responseDb(gainsDb, f));
        goal.push_back(adjustedCurveAt(target, options.adjustments, f, options.sampleRate));
    }
    double offset = 0;
    return errorAgainst(db, goal, std::vector<char>(hz.size(), 1), offset);
}
