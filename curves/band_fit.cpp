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

struct FitRows {
    std::vector<double> hz, targetDb;
    int rangeRows;
};

FitRows fitRows(const TargetCurve& target, const CascadeResponse& cascade, double low, double high)
{
    FitRows rows;
    rows.hz = logGrid(low, high);
    rows.rangeRows = static_cast<int>(rows.hz.size());
    for (int i = 0; i < cascade.bands(); ++i)
        if (cascade.filters(i) && (cascade.centreHz(i) < low || cascade.centreHz(i) > high))
            rows.hz.push_back(cascade.centreHz(i));
    for (double hz : rows.hz) rows.targetDb.push_back(curveAt(target, hz));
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
    GainSolver(const GridResponse& grid, int rangeRows, int bands, int filtering)
        : grid(grid),
          bands(bands),
          filtering(filtering),
          rows(grid.points()),
          rangeRows(rangeRows),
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
    int bands, filtering, rows, rangeRows;
    std::vector<double> db, trialDb, jac, trialJac;

    double cost(const std::vector<double>& values, const std::vector<double>& goal) const
    {
        double sum = 0;
        for (int k = 0; k < rows; ++k)
            sum += weight(k) * (values[k] - goal[k]) * (values[k] - goal[k]);
        return sum;
    }
    double weight(int row) const { return row < rangeRows ? 1.0 : kUnseenRowWeight; }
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
        const double r = weight(k) * (db[k] - goal[k]);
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
        const double w = weight(k);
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

// The error over the first `rows` rows after removing the mean difference.
FitError errorAgainst(const std::vector<double>& db, const std::vector<double>& target, int rows,
                      double& offset)
{
    offset = 0;
    for (int k = 0; k < rows; ++k) offset += db[k] - target[k];
    offset /= rows;
    double squares = 0, worst = 0;
    for (int k = 0; k < rows; ++k) {
        const double e = db[k] - target[k] - offset;
        squares += e * e;
        worst = std::max(worst, std::abs(e));
    }
    return {std::sqrt(squares / rows), worst};
}

Peak rangePeak(const GridResponse& grid, const FitRows& rows, const double* gains)
{
    std::vector<double> db(rows.hz.size());
    grid.evaluate(gains, db.data(), nullptr);
    return responsePeak(std::vector<double>(rows.hz.begin(), rows.hz.begin() + rows.rangeRows),
                        std::vector<double>(db.begin(), db.begin() + rows.rangeRows));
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
    const size_t k = static_cast<size_t>(std::max_element(db.begin(), db.end()) - db.begin());
    if (k == 0 || k + 1 >= db.size()) return {db[k], hz[k]};
    const double y0 = db[k - 1], y1 = db[k], y2 = db[k + 1];
    const double curvature = y0 - 2 * y1 + y2;
    if (!(curvature < 0)) return {y1, hz[k]};
    const double offset = 0.5 * (y0 - y2) / curvature;  // within half a step of k
    const double ratio = offset < 0 ? hz[k] / hz[k - 1] : hz[k + 1] / hz[k];
    return {y1 - 0.25 * (y0 - y2) * offset, hz[k] * std::pow(ratio, offset)};
}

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
double targetAtCentre(const TargetCurve& target, const CascadeResponse& cascade, int band)
{
    return curveAt(target, std::min(cascade.centreHz(band), target.hz.back()));
}

// Gains that copy the target at the centres, moved so that the response peaks at maxBoostDb.
void copyAtCentres(const TargetCurve& target, const CascadeResponse& cascade,
                   const GridResponse& grid, const FitRows& rows, double shift, double maxBoostDb,
                   double* gains)
{
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < cascade.bands(); ++i)
            gains[i] = clampGain(targetAtCentre(target, cascade, i) + shift);
        const double peak = rangePeak(grid, rows, gains).db;
        if (std::abs(peak - maxBoostDb) < 1e-5) break;
        shift += maxBoostDb - peak;
    }
}

// Least squares at a level, then the level moved until the response peaks at maxBoostDb
// (away from the bounds the response follows the level one to one).
int fitAtPeak(const TargetCurve& target, const CascadeResponse& cascade, const GridResponse& grid,
              const FitRows& rows, double level, double maxBoostDb, double* gains)
{
    const int filtering = cascade.filteringBands();
    GainSolver solver(grid, rows.rangeRows, cascade.bands(), filtering);
    std::vector<double> goal(rows.hz.size());
    int evaluations = 0;
    for (int round = 0; round < 12; ++round) {
        // Bands that pass through at this rate keep the curve's value at their centres.
        for (int i = filtering; i < cascade.bands(); ++i)
            gains[i] = clampGain(targetAtCentre(target, cascade, i) + level);
        for (size_t k = 0; k < goal.size(); ++k) goal[k] = rows.targetDb[k] + level;
        evaluations += solver.solve(goal, gains);
        const double peak = rangePeak(grid, rows, gains).db;
        if (std::abs(peak - maxBoostDb) < 1e-5) break;
        level += maxBoostDb - peak;
    }
    return evaluations;
}

}  // namespace

bool fitBands(const TargetCurve& target, const FitOptions& options, FitResult& result,
              std::string& error)
{
    const bool inside = std::any_of(target.hz.begin(), target.hz.end(), [&](double hz) {
        return hz >= options.lowHz && hz <= options.highHz;
    });
    if (!inside) {
        char text[96];
        snprintf(text, sizeof text, "no point inside the range %g-%g Hz", options.lowHz,
                 options.highHz);
        error = text;
        return false;
    }
    const double low = std::max(options.lowHz, target.hz.front());
    const double high = std::min(options.highHz, target.hz.back());
    const CascadeResponse cascade(options.mode, options.sampleRate);
    const FitRows rows = fitRows(target, cascade, low, high);
    const GridResponse grid(cascade, rows.hz);
    const int bands = cascade.bands();
    const std::vector<double> rangeHz(rows.hz.begin(), rows.hz.begin() + rows.rangeRows);
    const std::vector<double> rangeTarget(rows.targetDb.begin(),
                                          rows.targetDb.begin() + rows.rangeRows);
    const double startLevel = options.maxBoostDb - responsePeak(rangeHz, rangeTarget).db;

    double copy[kMaxBands] = {}, fit[kMaxBands] = {};
    copyAtCentres(target, cascade, grid, rows, startLevel, options.maxBoostDb, copy);
    std::copy(copy, copy + kMaxBands, fit);
    result.iterations = fitAtPeak(target, cascade, grid, rows, startLevel, options.maxBoostDb, fit);
    result.fitted = storedGains(fit, bands);
    result.copied = storedGains(copy, bands);

    std::vector<double> db(rows.hz.size());
    double fitOffset = 0, copyOffset = 0;
    grid.evaluate(result.copied.gainDb, db.data(), nullptr);
    result.copyError = errorAgainst(db, rows.targetDb, rows.rangeRows, copyOffset);
    result.copyPeak = rangePeak(grid, rows, result.copied.gainDb);
    grid.evaluate(result.fitted.gainDb, db.data(), nullptr);
    result.fitError = errorAgainst(db, rows.targetDb, rows.rangeRows, fitOffset);
    result.fitPeak = rangePeak(grid, rows, result.fitted.gainDb);
    result.gridHz = rangeHz;
    result.targetDb = rangeTarget;
    for (double& t : result.targetDb) t += fitOffset;
    return true;
}
