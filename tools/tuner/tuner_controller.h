// What the tuner window shows and stores, apart from the window: the matches of the search
// text, the curve chosen and its fit, and what Apply, Undo and Compare store. Each request for
// a curve carries a generation; only the answer to the newest request is taken, so a slow
// download never replaces a newer choice. Pure; the window's thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autoeq/results_search.h"
#include "curves/band_fit.h"
#include "plot_geometry.h"
#include "tools/settings/settings_place.h"

// A curve to fetch and fit (the worker's job): an entry of the index or a file.
struct CurveRequest {
    int generation = 0;
    std::optional<ResultEntry> entry;
    std::string path;   // when there is no entry
    std::string title;  // "Sennheiser HD 650 (oratory1990)", or the file's name
    FitOptions options;
};

// The worker's answer: the fit, or one line saying what went wrong.
struct CurveAnswer {
    int generation = 0;
    bool ok = false;
    std::string error;
    std::string title;
    TargetCurve target;
    FitOptions options;
    FitResult result;
};

// Reads the curve's text and fits it as `mveq_settings fit` would. Any thread.
CurveAnswer fitCurveText(const CurveRequest& request, const std::string& text);
// The answer when the text could not be had: the reason, after what it was for.
CurveAnswer failedCurve(const CurveRequest& request, const std::string& reason);

class TunerController {
public:
    explicit TunerController(SettingsPlace& place) : place_(place) {}

    // Reads what is stored; the layout to fit to starts as the stored one.
    bool loadStored(std::string& error);
    // The same after an import: the layout follows the stored one, and when that changes it,
    // the request that fits the chosen curve again (the layout shown is always the fit's).
    std::optional<CurveRequest> reloadStored(std::string& error);
    const StoredSettings& stored() const { return stored_; }

    // The index: the list then shows the matches of the search text.
    void setIndex(ResultsIndex index);
    void setQuery(std::string_view query);
    const std::vector<int>& matches() const { return matches_; }
    const ResultEntry& match(int row) const { return index_.entries[matches_[row]]; }

    // A new choice: the request to hand to the worker (the older ones are stale from now on).
    CurveRequest chooseMatch(int row);
    CurveRequest chooseFile(const std::string& path);
    // The same curve again at another layout, peak or target adjustments; none when nothing
    // was chosen.
    std::optional<CurveRequest> setLayout(int mode);
    std::optional<CurveRequest> setMaxBoost(double db);
    std::optional<CurveRequest> setAdjustments(const TargetAdjustments& adjustments);
    int layout() const { return options_.mode; }
    double maxBoost() const { return options_.maxBoostDb; }
    const TargetAdjustments& adjustments() const { return options_.adjustments; }

    // Takes the answer if it is the newest; false (and nothing changed) for a stale one.
    // When Apply was asked for while this curve was on its way, it is applied now: applied
    // says so and message holds Apply's line.
    bool accept(CurveAnswer answer, bool& applied, std::string& message);
    const CurveAnswer* fit() const { return fit_ ? &*fit_ : nullptr; }
    bool waitingForFit() const { return waiting_; }

    // Apply stores the fit (the settings before it kept for Undo) and tells the running
    // plug-ins; asked while the chosen curve is still on its way, it is applied on arrival
    // (true, message says it waits). Undo puts back the settings before the last store.
    // Compare stores the settings before the last Apply, then those after it, in turn.
    // Each returns false with the reason, having stored nothing, or true with a status line.
    bool apply(std::string& message);
    bool undo(std::string& message);
    bool compare(std::string& message);
    bool canCompare() const { return compare_.has_value(); }
    bool comparingBefore() const { return compare_ && compare_->showingBefore; }
    int undoLevels();

    // The status line for the shown fit.
    std::string fitSummary() const;
    PlotCurves plotCurves() const;

private:
    std::optional<CurveRequest> again();
    CurveRequest nextRequest(std::optional<ResultEntry> entry, std::string path, std::string title);
    StoredSettings fittedSettings() const;
    bool storeNow(std::string& message);
    std::string told();

    struct Compare {
        StoredSettings before, after;
        bool showingBefore = false;
    };
    SettingsPlace& place_;
    StoredSettings stored_ = initialSettings();
    ResultsIndex index_;
    std::unique_ptr<ResultsSearch> search_;
    std::string query_;
    std::vector<int> matches_;
    FitOptions options_;
    int generation_ = 0;
    std::optional<CurveRequest> chosen_;  // the newest request, to fit again
    std::optional<CurveAnswer> fit_;      // the newest answer that arrived
    bool waiting_ = false, applyOnArrival_ = false;
    std::optional<Compare> compare_;
};
