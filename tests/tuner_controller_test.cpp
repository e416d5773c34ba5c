// The tuner's logic without its window, on a REGEDIT4 file standing in for the registry: only
// the newest choice's fit is taken, Apply stores exactly what `mveq_settings fit` stores, Undo
// goes back level by level, Compare switches between before and after; and its command line
// and worker thread. Natively and under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tools/settings/commands.h"
#include "engine/equalizer_settings.h"
#include "tools/settings/program_options.h"
#include "tools/tuner/task_thread.h"
#include "tools/tuner/tuner_controller.h"
#include "tools/tuner/tuner_options.h"

namespace {

// Fixed names in the working directory, so two copies of these tests running there at once would
// disturb each other. The controller writes the first file, the settings command the second.
// Several tests take the absence of the first as proof that nothing was stored.
const char kReg[] = "tuner_controller_test.reg";
const char kProgramReg[] = "tuner_controller_program.reg";
const char kCurve[] = "tuner_controller_curve.txt";
// The two curves differ in shape, so their fits store different gains and a test can tell which of
// them is in force.
const char kBassCurve[] = "GraphicEQ: 20 6; 100 4; 1000 -2; 4000 5; 16000 -8";
const char kTrebleCurve[] = "GraphicEQ: 20 -3; 500 0; 3000 4; 8000 -5; 16000 2";

// Two of the three entries answer the query "hd6", which also shows that matching ignores case and
// the space in "HD 650". The %20 in the links has to come out as a space in an entry's folder.
ResultsIndex smallIndex()
{
    return parseResultsIndex(
        "# Index\n\n"
        "- [Sennheiser HD 650](./oratory1990/over-ear/Sennheiser%20HD%20650) by oratory1990\n"
        "- [Sennheiser HD 600](./oratory1990/over-ear/Sennheiser%20HD%20600) by oratory1990\n"
        "- [AKG K701](./crinacle/gras/AKG%20K701) by crinacle on GRAS\n");
}

// Each test plays window and worker on one thread: a choice gives a CurveRequest, answer() fits a
// text for it, and take() hands the result back to the controller. Because nothing runs by itself,
// a test decides in which order the answers arrive.
class Tuner : public ::testing::Test {
protected:
    // The controller is built on *place, so place is declared first: members are destroyed in
    // reverse order, and the tuner goes before what it was built on.
    std::unique_ptr<SettingsPlace> place;
    std::unique_ptr<TunerController> tuner;

    void SetUp() override
    {
        // A run that was broken off may have left files behind, and a leftover would spoil the
        // checks that no file exists. Loading below must therefore succeed without a registry
        // file.
        for (const char* f : {kReg, kProgramReg, kCurve}) std::remove(f);
        place = makeFilePlace(kReg);
        tuner = std::make_unique<TunerController>(*place);
        std::string error;
        ASSERT_TRUE(tuner->loadStored(error)) << error;
    }
    void TearDown() override
    {
        for (const char* f : {kReg, kProgramReg, kCurve}) std::remove(f);
    }

    // The worker's half, done at once.
    CurveAnswer answer(const CurveRequest& request, const char* text)
    {
        // The request carries its generation and the options of the moment it was made, so an
        // answer made late still belongs to the older choice.
        return fitCurveText(request, text);
    }
    // True means only that the answer was to the newest request, not that its fit succeeded. Tests
    // that need to know whether a waiting Apply was carried out, or its message, call accept()
    // themselves.
    bool take(CurveAnswer a)
    {
        bool applied = false;
        std::string message;
        return tuner->accept(std::move(a), applied, message);
    }
    // Reads from the place rather than asking the controller, so it shows what was really written.
    // The check is an EXPECT because gtest's ASSERT macros work only in functions returning void.
    StoredSettings stored()
    {
        StoredSettings s;
        std::string error;
        EXPECT_TRUE(place->load(s, error)) << error;
        return s;
    }
    void expectStored(const StoredSettings& expected)
    {
        const StoredSettings s = stored();
        // The mode is the index into bandCountTable and sets how many gains count, so comparing
        // gains makes no sense once the modes differ. Gains are compared exactly, without a
        // tolerance.
        ASSERT_EQ(s.mode, expected.mode);
        for (int band = 0; band < bandCountTable[s.mode]; ++band)
            EXPECT_EQ(s.gainDb[band], expected.gainDb[band]) << "band " << band;
    }
    // A failing ASSERT leaves only this helper, and the calling test goes on.
    void applyOk()
    {
        std::string message;
        ASSERT_TRUE(tuner->apply(message)) << message;
    }
};

TEST_F(Tuner, OnlyTheNewestChoiceIsTaken)
{
    tuner->setIndex(smallIndex());
    tuner->setQuery("hd6");
    ASSERT_EQ(tuner->matches().size(), 2u);
    // Two choices with no answer between them. The declarators are evaluated left to right, so the
    // first has the lower generation.
    const CurveRequest first = tuner->chooseMatch(0), second = tuner->chooseMatch(1);
    EXPECT_EQ(first.entry->folder, "oratory1990/over-ear/Sennheiser HD 650");
    EXPECT_EQ(second.title, "Sennheiser HD 600 (oratory1990)");
    EXPECT_GT(second.generation, first.generation);

    // The slow first download arrives after the second was asked for: dropped.
    EXPECT_FALSE(take(answer(first, kBassCurve)));
    // There is no fit until an answer is accepted; a dropped one leaves the pointer null and the
    // controller still waiting.
    EXPECT_EQ(tuner->fit(), nullptr);
    EXPECT_TRUE(tuner->waitingForFit());
    EXPECT_TRUE(take(answer(second, kTrebleCurve)));
    ASSERT_NE(tuner->fit(), nullptr);
    EXPECT_EQ(tuner->fit()->title, "Sennheiser HD 600 (oratory1990)");
    // And a late answer to the first still changes nothing.
    EXPECT_FALSE(take(answer(first, kBassCurve)));
    EXPECT_EQ(tuner->fit()->title, "Sennheiser HD 600 (oratory1990)");
    EXPECT_FALSE(std::ifstream(kReg).good());  // choosing stores nothing
}

TEST_F(Tuner, ApplyStoresWhatTheSettingsProgramsFitStores)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // fit command needs it. The controller's side gets the same text directly through answer().
    std::ofstream(kCurve, std::ios::binary) << kBassCurve;
    const struct {
        TargetAdjustments adjustments;
        const char* summary;
    } cases[] = {{{}, "tuner_controller_curve.txt: 32 bands"},
                 {{6, 0, -0.5}, "with bass +6.0 dB, tilt -0.50 dB/octave: 32 bands"}};
    for (const auto& c : cases) {
        // Both files go before each case, so that values from the first case can't hide one that
        // the second fails to write.
        for (const char* f : {kReg, kProgramReg}) std::remove(f);
        // Set before the file is chosen, so that the request made by chooseFile() already carries
        // the adjustments.
        tuner->setAdjustments(c.adjustments);
        ASSERT_TRUE(take(answer(tuner->chooseFile(kCurve), kBassCurve)));
        EXPECT_NE(tuner->fitSummary().find(c.summary), std::string::npos) << tuner->fitSummary();
        applyOk();

        ProgramOptions o;
        o.command = "fit";
        o.arguments = {kCurve};
        o.adjustments = c.adjustments;
        std::string error;
        std::unique_ptr<SettingsPlace> program = makeFilePlace(kProgramReg);
        ASSERT_TRUE(runCommand(o, *program, error)) << error;
        std::vector<RegValue> mine, theirs;
        ASSERT_TRUE(place->readValues("", mine, error) && program->readValues("", theirs, error));
        ASSERT_EQ(mine.size(), theirs.size());
        // Compared by position and as raw data: both ways must write the same values in the same
        // order and with the same number formatting, not merely gains that are close.
        for (size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(mine[i].name, theirs[i].name);
            EXPECT_EQ(mine[i].data, theirs[i].data) << mine[i].name;
        }
        EXPECT_NE(tuner->fitSummary().find("(stored)"), std::string::npos) << tuner->fitSummary();
    }
}

TEST_F(Tuner, UndoGoesBackLevelByLevelAndCompareSwitches)
{
    // Three states to tell apart: initial, bass, treble. Each Apply adds one level, so two of them
    // give undoLevels() 2.
    const StoredSettings initial = stored();
    ASSERT_TRUE(take(answer(tuner->chooseFile("bass.txt"), kBassCurve)));
    applyOk();
    const StoredSettings bass = stored();
    ASSERT_TRUE(take(answer(tuner->chooseFile("treble.txt"), kTrebleCurve)));
    applyOk();
    const StoredSettings treble = stored();
    EXPECT_EQ(tuner->undoLevels(), 2);

    std::string message;
    ASSERT_TRUE(tuner->compare(message)) << message;  // before the last Apply
    expectStored(bass);
    EXPECT_TRUE(tuner->comparingBefore());
    ASSERT_TRUE(tuner->compare(message)) << message;  // and after it again
    expectStored(treble);
    EXPECT_EQ(tuner->undoLevels(), 2);  // comparing keeps no history

    ASSERT_TRUE(tuner->undo(message)) << message;
    expectStored(bass);
    // Undo ends the comparison even though one level is left: the Apply whose before and after
    // were compared is no longer in force.
    EXPECT_FALSE(tuner->canCompare());
    EXPECT_FALSE(tuner->compare(message));
    ASSERT_TRUE(tuner->undo(message)) << message;
    expectStored(initial);
    EXPECT_FALSE(tuner->undo(message));
    // rfind with position 0 finds the text only at the very start, so this is a "begins with"
    // check.
    EXPECT_EQ(message.rfind("nothing to undo", 0), 0u) << message;
}

// A running plug-in keeps a gain it does not find stored: so what Undo puts back after a
// first Apply on an empty key must hold every value.
TEST_F(Tuner, UndoAfterAFirstApplyLeavesEveryValueStored)
{
    ASSERT_TRUE(take(answer(tuner->chooseFile("a.txt"), kBassCurve)));
    applyOk();
    std::string message;
    ASSERT_TRUE(tuner->undo(message)) << message;
    std::vector<RegValue> values;
    ASSERT_TRUE(place->readValues("", values, message)) << message;
    ASSERT_EQ(values.size(), 33u);  // Mode and the 32 bands of the initial layout
    // The initial settings are mode 5 with all gains 0. Building the string with length 2 takes
    // the digit and the terminator, so "5" is compared as two bytes.
    for (const RegValue& v : values)
        EXPECT_EQ(std::string(v.data.begin(), v.data.end()),
                  std::string(v.name == "Mode" ? "5" : "0", 2))  // the text and its NUL
            << v.name;
}

TEST_F(Tuner, ApplyAskedWhileTheCurveIsOnItsWayAppliesOnArrival)
{
    const CurveRequest request = tuner->chooseFile("late.txt");
    std::string message;
    // True here means that the wish to apply was noted, not that anything was stored: the file
    // still doesn't exist. The store happens inside accept() when the fit arrives, and the flag it
    // sets reports that.
    ASSERT_TRUE(tuner->apply(message));
    EXPECT_FALSE(std::ifstream(kReg).good());
    bool applied = false;
    ASSERT_TRUE(tuner->accept(answer(request, kBassCurve), applied, message));
    EXPECT_TRUE(applied) << message;
    EXPECT_EQ(stored().mode, tuner->fit()->options.mode);
    EXPECT_EQ(stored().gainDb[0], tuner->fit()->result.fitted.gainDb[0]);
}

TEST_F(Tuner, AFailedCurveStoresNothingAndLeavesTheTunerUsable)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"GraphicEQ: 20 3; 1000 100", "bad.txt:1: "},  // beyond what anyone means
        {"nothing of a curve", "bad.txt:"},
    };
    for (const auto& c : cases) {
        const CurveRequest request = tuner->chooseFile("bad.txt");
        std::string message;
        ASSERT_TRUE(tuner->apply(message));  // Enter pressed before the answer came
        // Starts as true, so the check below passes only if accept() itself writes false.
        bool applied = true;
        // Accepted although the text can't be used: it answers the newest request, so it replaces
        // the fit, with ok false and the reason in error. The Apply that was waiting must not
        // store it.
        ASSERT_TRUE(tuner->accept(answer(request, c.text), applied, message));
        EXPECT_FALSE(applied);
        EXPECT_FALSE(tuner->fit()->ok);
        EXPECT_EQ(tuner->fitSummary().rfind(c.error, 0), 0u) << tuner->fitSummary();
        EXPECT_FALSE(tuner->apply(message));
        EXPECT_EQ(message, tuner->fit()->error);  // the reason, not only that nothing is stored
        EXPECT_FALSE(std::ifstream(kReg).good()) << c.text;
    }
    // After two failures, each with an Apply waiting, an ordinary choice and Apply must still
    // work.
    ASSERT_TRUE(take(answer(tuner->chooseFile("good.txt"), kBassCurve)));
    applyOk();
}

TEST_F(Tuner, WhatWasReadOtherwiseThanWrittenIsSaid)
{
    // The points are out of order, 1000 Hz before 100 Hz. The curve is still accepted, but the
    // summary has to name the line. The same points in rising order, below, give no such note.
    ASSERT_TRUE(take(answer(tuner->chooseFile("u.txt"), "GraphicEQ: 20 3; 1000 -2; 100 4")));
    ASSERT_TRUE(tuner->fit()->ok);
    EXPECT_NE(tuner->fitSummary().find("(not stored yet); line 1: "), std::string::npos)
        << tuner->fitSummary();
    ASSERT_TRUE(take(answer(tuner->chooseFile("s.txt"), "GraphicEQ: 20 3; 100 4; 1000 -2")));
    EXPECT_EQ(tuner->fitSummary().find("; line"), std::string::npos) << tuner->fitSummary();
}

TEST_F(Tuner, LayoutPeakAndAdjustmentsFitTheSameCurveAgain)
{
    // Without a chosen curve there is nothing to fit, so no request comes back. The layout is
    // remembered all the same: the later request has mode 0.
    EXPECT_FALSE(tuner->setLayout(0).has_value());  // nothing chosen yet
    EXPECT_EQ(tuner->layout(), 0);
    const CurveRequest first = tuner->chooseFile("a.txt");
    const auto again = tuner->setMaxBoost(-3);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->path, "a.txt");
    EXPECT_EQ(again->options.mode, 0);
    EXPECT_EQ(again->options.maxBoostDb, -3);
    // Changing the boost made a newer request for the same path, so the answer to the first one is
    // out of date even though the curve is the same.
    EXPECT_FALSE(take(answer(first, kBassCurve)));
    ASSERT_TRUE(take(answer(*again, kBassCurve)));
    // The bass curve rises to 6 dB, yet the fitted peak has to come out at the limit of -3 dB,
    // within 0.05 dB.
    EXPECT_NEAR(tuner->fit()->result.fitPeak.db, -3, 0.05);
    EXPECT_EQ(bandCountTable[tuner->fit()->options.mode], 10);
    const auto bass = tuner->setAdjustments({4, 0, 0});
    ASSERT_TRUE(bass.has_value());
    EXPECT_EQ(bass->options.adjustments.bassDb, 4);
    EXPECT_EQ(bass->options.maxBoostDb, -3);  // the rest as it was
}

// An import that brings another layout: the layout shown follows it, and so must the fit that
// Apply stores (not the one fitted at the layout before).
TEST_F(Tuner, AnImportOfAnotherLayoutFitsTheChosenCurveAgain)
{
    ASSERT_TRUE(take(answer(tuner->chooseFile("a.txt"), kBassCurve)));
    StoredSettings imported = initialSettings();
    std::string error;
    // Written straight to the place, past the controller, as an import would be. The controller
    // learns of it only through reloadStored().
    ASSERT_TRUE(place->store(imported, false, error)) << error;
    EXPECT_FALSE(tuner->reloadStored(error).has_value());  // the same layout: the fit stands
    imported.mode = 0;
    ASSERT_TRUE(place->store(imported, false, error)) << error;
    const auto again = tuner->reloadStored(error);
    EXPECT_EQ(tuner->layout(), 0);
    ASSERT_TRUE(again.has_value()) << error;
    EXPECT_EQ(again->path, "a.txt");
    EXPECT_EQ(again->options.mode, 0);
    // The request made by the reload has to be answered before Apply; what is then stored has the
    // imported mode 0.
    ASSERT_TRUE(take(answer(*again, kBassCurve)));
    applyOk();
    EXPECT_EQ(stored().mode, 0);
}

TEST(TunerOptions, CommandLines)
{
    const struct {
        std::vector<std::string> args;
        const char* error;  // "" when accepted
        const char* reg;
        const char* source;
        const char* curve;
    } cases[] = {
        {{}, "", "", kDefaultResultsUrl, ""},
        {{"C:\\curves\\HD 650 GraphicEQ.txt"},
         "",
         "",
         kDefaultResultsUrl,
         "C:\\curves\\HD 650 GraphicEQ.txt"},
        {{"--reg", "s.reg", "--source", "http://127.0.0.1:8080/", "x.csv"},
         "",
         "s.reg",
         "http://127.0.0.1:8080/",
         "x.csv"},
        {{"--source"}, "--source needs a value", "", "", ""},
        {{"--reg", "a", "--reg", "b"}, "--reg is given twice", "", "", ""},
        {{"--mode", "4"}, "unknown option --mode", "", "", ""},
        {{"a.txt", "b.txt"}, "one curve file at a time: a.txt and b.txt", "", "", ""},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, so the defaults are tested too: without --source the
        // default address must be there. The outputs of a refused command line are not checked.
        TunerOptions o;
        std::string error;
        const bool ok = parseTunerOptions(c.args, o, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ok, *c.error == '\0');
        if (!ok) continue;
        EXPECT_EQ(o.regFile, c.reg);
        EXPECT_EQ(o.source, c.source);
        EXPECT_EQ(o.curveFile, c.curve);
    }
}

TEST(TunerOptions, NumberBoxes)
{
    // The limit itself is allowed and anything above it refused: +18 passes, 18.01 doesn't. The
    // whole text must be a number, so a unit or a leading space fails, while an exponent is fine:
    // 1e1 is 10.
    const struct {
        const char* text;
        bool ok;
        double db;
    } cases[] = {{"0", true, 0},    {"-3.5", true, -3.5}, {"+18", true, 18},  {"18.01", false, 0},
                 {"", false, 0},    {"-", false, 0},      {"3 dB", false, 0}, {"nan", false, 0},
                 {"1e1", true, 10}, {"0x10", false, 0},   {" 3", false, 0}};  // as the settings
                                                                              // program's options
    for (const auto& c : cases) {
        // 99 is none of the expected values, so an accepted text whose number was never written
        // shows up.
        double db = 99;
        EXPECT_EQ(parseNumberWithin(c.text, maxGainDb, db), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(db, c.db) << c.text;
        }
    }
}

TEST(TaskThread, RunsInOrderAndANewerTaskOfAKindReplacesTheWaitingOne)
{
    std::vector<int> ran;  // written on the worker, read after it has stopped
    std::atomic<bool> release{false};
    {
        TaskThread worker;
        // Keeps the worker busy, so that the tasks posted next are all still waiting when a newer
        // one of their kind arrives.
        worker.post([&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // All three are of kind 7: 2 replaces the waiting 1, then 3 replaces 2. The task after
        // them has no kind given and is left alone, which gives {3, 10}.
        for (int i = 1; i <= 3; ++i) worker.post([&ran, i] { ran.push_back(i); }, 7);
        worker.post([&ran] { ran.push_back(10); });
        release = true;
        std::atomic<bool> done{false};
        // Posted last and run last, so once done is set the earlier tasks are finished. Without
        // this wait the block could end with tasks still in the queue.
        worker.post([&] { done = true; });
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ran, (std::vector<int>{3, 10}));
}

TEST(TaskThread, ATaskThatThrowsLeavesTheWorkerRunning)
{
    // Declared before the worker and so destroyed after it: the task may still write to it while
    // the worker is being stopped.
    std::atomic<bool> done{false};
    TaskThread worker;
    worker.post([] { throw std::runtime_error("a fit that ran out of memory"); });
    worker.post([&] { done = true; });
    // Waits at least five seconds before giving up, so a worker that died makes the test fail
    // instead of hang.
    for (int i = 0; i < 5000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);
}

}  // namespace
