/*
 * Holds the state behind the tuner's commands: the stored settings, the chosen curve, its fit and
 * the pair that compare switches between. A choice, or an option changed after one, goes through
 * nextRequest, which numbers a request for the caller to carry out. fitCurveText or failedCurve
 * builds the answer, and accept takes it only if its number is still the newest. apply stores a
 * finished fit at once or leaves a flag for accept to act on. After a store, stored_ is read back
 * from the place.
 */
#include "tuner_controller.h"

#include <cmath>
#include <cstdio>

#include "tools/settings/settings_history.h"

namespace {

std::string decibels(double db)
{
    char text[32];
    // Adding 0.0 turns a negative zero into a positive one, so -0.001 prints as "+0.00" and not
    // "-0.00".
    snprintf(text, sizeof text, "%+.2f", std::round(db * 100.0) / 100.0 + 0.0);
    return text;
}

std::string fileName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameSettings(const StoredSettings& a, const StoredSettings& b)
{
    if (a.mode != b.mode) return false;
    // Gains beyond the layout's band count are ignored, so leftovers from a larger layout make no
    // difference.
    for (int band = 0; band < bandCountTable[a.mode]; ++band)
        if (a.gainDb[band] != b.gainDb[band]) return false;
    return true;
}

}  // namespace

// Works from its arguments alone and touches no controller state. The answer carries the request's
// generation for accept to check, and its options so that later summaries and plots describe the
// fit as it was made. A parse error names the line it was found on, a failed fit the curve's first
// line.
CurveAnswer fitCurveText(const CurveRequest& request, const std::string& text)
{
    CurveAnswer answer;
    answer.generation = request.generation;
    answer.title = request.title;
    answer.options = request.options;
    CurveError curveError;
    std::string fitError;
    if (!parseTargetCurve(text, TargetOptions{"", request.options.sampleRate}, answer.target,
                          curveError))
        answer.error =
            request.title + ":" + std::to_string(curveError.line) + ": " + curveError.message;
    else if (!fitBands(answer.target, request.options, answer.result, fitError))
        answer.error =
            request.title + ":" + std::to_string(answer.target.firstLine) + ": " + fitError;
    else
        answer.ok = true;
    return answer;
}

CurveAnswer failedCurve(const CurveRequest& request, const std::string& reason)
{
    CurveAnswer answer;
    answer.generation = request.generation;
    answer.title = request.title;
    answer.options = request.options;
    answer.error = request.title + ": " + reason;
    return answer;
}

bool TunerController::loadStored(std::string& error)
{
    if (!place_.load(stored_, error)) return false;
    options_.mode = stored_.mode;
    return true;
}

std::optional<CurveRequest> TunerController::reloadStored(std::string& error)
{
    const int fitted = options_.mode;
    // No request results either when loading fails, with the reason in error, or when the layout
    // is unchanged and the present fit still suits it.
    if (!loadStored(error) || options_.mode == fitted) return std::nullopt;
    return again();
}

void TunerController::setIndex(ResultsIndex index)
{
    index_ = std::move(index);
    // The old search and its matches belong to the previous index, so both are replaced while the
    // typed query is kept.
    search_ = std::make_unique<ResultsSearch>(index_);
    setQuery(query_);
}

void TunerController::setQuery(std::string_view query)
{
    // The temporary copy matters: setIndex passes a view of query_ itself. Before an index
    // arrives, a query is remembered and matches nothing.
    query_ = std::string(query);
    matches_ = search_ ? search_->find(query_) : std::vector<int>{};
}

CurveRequest TunerController::nextRequest(std::optional<ResultEntry> entry, std::string path,
                                          std::string title)
{
    chosen_ =
        CurveRequest{++generation_, std::move(entry), std::move(path), std::move(title), options_};
    waiting_ = true;
    // A new request cancels an Apply still waiting for the previous one, so a curve is not stored
    // without being asked for again.
    applyOnArrival_ = false;
    return *chosen_;
}

CurveRequest TunerController::chooseMatch(int row)
{
    const ResultEntry& entry = match(row);
    return nextRequest(entry, "", entry.name + " (" + entry.by + ")");
}

CurveRequest TunerController::chooseFile(const std::string& path)
{
    return nextRequest(std::nullopt, path, fileName(path));
}

std::optional<CurveRequest> TunerController::again()
{
    if (!chosen_) return std::nullopt;
    // The parameters are taken by value, so they are copied out of chosen_ before nextRequest
    // overwrites it.
    return nextRequest(chosen_->entry, chosen_->path, chosen_->title);
}

std::optional<CurveRequest> TunerController::setLayout(int mode)
{
    // The option is kept even when nothing is chosen yet, and the next choice is fitted with it.
    options_.mode = mode;
    return again();
}

std::optional<CurveRequest> TunerController::setMaxBoost(double db)
{
    options_.maxBoostDb = db;
    return again();
}

std::optional<CurveRequest> TunerController::setAdjustments(const TargetAdjustments& adjustments)
{
    options_.adjustments = adjustments;
    return again();
}

bool TunerController::accept(CurveAnswer answer, bool& applied, std::string& message)
{
    applied = false;
    // If request 5 was made while 4 was running, answer 4 is dropped here and waiting_ stays set
    // until 5 arrives.
    if (answer.generation != generation_) return false;
    waiting_ = false;
    const bool ok = answer.ok;
    // A failed answer replaces the earlier fit too, so Apply then reports its error. The result
    // true means only that the answer was current; applied tells whether it was stored.
    fit_ = std::move(answer);
    if (ok && applyOnArrival_) {
        applyOnArrival_ = false;
        applied = storeNow(message);
    } else if (!ok) {
        applyOnArrival_ = false;
    }
    return true;
}

bool TunerController::apply(std::string& message)
{
    // This test comes first because fit_ may still hold the previous curve's fit, which would
    // otherwise be stored under the new choice.
    if (waiting_) {
        applyOnArrival_ = true;
        message = "Applying " + chosen_->title + " once it is fitted...";
        return true;
    }
    if (!fit_) {
        message = "nothing to apply: choose a headphone or open a file first";
        return false;
    }
    if (!fit_->ok) {
        message = fit_->error;
        return false;
    }
    return storeNow(message);
}

// What Apply stores: the stored settings with the fit's layout and its bands' gains.
StoredSettings TunerController::fittedSettings() const
{
    // Needs a fit that succeeded. Gains beyond the new layout's bands stay as they are stored now.
    StoredSettings fitted = stored_;
    fitted.mode = fit_->options.mode;
    for (int band = 0; band < bandCountTable[fitted.mode]; ++band)
        fitted.gainDb[band] = fit_->result.fitted.gainDb[band];
    return fitted;
}

bool TunerController::storeNow(std::string& message)
{
    // Copied before the load below overwrites stored_; compare later returns to these settings.
    const StoredSettings before = stored_;
    if (!storeKeepingHistory(place_, fittedSettings(), false, message) ||
        !place_.load(stored_, message))
        return false;
    compare_ = Compare{before, stored_, false};
    message = "Applied " + fit_->title + ": " + std::to_string(bandCountTable[stored_.mode]) +
              " bands stored" + told() + ". Ctrl+Z undoes it.";
    return true;
}

bool TunerController::undo(std::string& message)
{
    // A local target keeps stored_ unchanged when the undo fails.
    StoredSettings restored;
    if (!undoLastStore(place_, restored, message)) return false;
    stored_ = restored;
    compare_.reset();  // the pair it compared is gone from the history
    message = "Undone: the settings before the last store are back" + told() + ".";
    return true;
}

bool TunerController::compare(std::string& message)
{
    if (!compare_) {
        message = "nothing to compare: Apply a fit first";
        return false;
    }
    const bool toBefore = !compare_->showingBefore;
    const StoredSettings& next = toBefore ? compare_->before : compare_->after;
    // Goes to the place directly, without the history, so switching back and forth adds no undo
    // levels. The flag flips only after both calls succeed, so a failed switch can be tried again.
    if (!place_.store(next, false, message) || !place_.load(stored_, message)) return false;
    compare_->showingBefore = toBefore;
    message = std::string(toBefore ? "Comparing: the settings before Apply are playing"
                                   : "Comparing: the applied fit is playing") +
              told() + ". Compare again to switch.";
    return true;
}

int TunerController::undoLevels() { return historyLevels(place_); }

std::string TunerController::told()
{
    const int count = place_.notifyPlugins();
    // With no plug-in running the sentence simply ends; otherwise it gains "; 1 running equalizer
    // told" or "; 2 running equalizers told".
    if (count == 0) return "";
    return "; " + std::to_string(count) + " running equalizer" + (count == 1 ? "" : "s") + " told";
}

std::string TunerController::fitSummary() const
{
    if (!fit_) return "";
    if (!fit_->ok) return fit_->error;
    const FitResult& r = fit_->result;
    char line[256];
    snprintf(line, sizeof line, "%d bands: error %.2f dB RMS, %.2f dB max; peak %s dB at %.0f Hz",
             bandCountTable[fit_->options.mode], r.fitError.rmsDb, r.fitError.maxDb,
             decibels(r.fitPeak.db).c_str(), r.fitPeak.hz);
    const std::string adjusted = describeAdjustments(fit_->options.adjustments);
    // What was read otherwise than written, so the listener knows (the first of them).
    const std::vector<CurveMessage>& warnings = fit_->target.warnings;
    const std::string warning =
        warnings.empty()
            ? ""
            : "; line " + std::to_string(warnings.front().line) + ": " + warnings.front().message;
    // The mark compares with the settings in effect now, so Undo or Compare can change it without
    // a new fit.
    return fit_->title + (adjusted.empty() ? "" : " with " + adjusted) + ": " + line +
           (sameSettings(stored_, fittedSettings()) ? " (stored)" : " (not stored yet)") + warning;
}

PlotCurves TunerController::plotCurves() const
{
    PlotCurves curves;
    // Uses the options the fit was made with, as options_ may have changed since; without a good
    // fit only the stored curve is shown.
    if (fit_ && fit_->ok) addFit(curves, fit_->target, fit_->options, fit_->result);
    curves.stored = storedCurve(stored_, options_.sampleRate);
    return curves;
}
