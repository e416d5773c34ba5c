// Reading target curves: every format, good and bad lines, with the line and the fault named.
#include <gtest/gtest.h>

#include <cmath>

#include "curves/target_curve.h"
#include "engine/two_pi.h"
#include "utf16_text.h"

namespace {

struct Parsed {
    bool ok;
    TargetCurve curve;
    CurveError error;
};

Parsed parse(const std::string& text, const std::string& column = "")
{
    Parsed p;
    TargetOptions options;
    options.column = column;
    p.ok = parseTargetCurve(text, options, p.curve, p.error);
    return p;
}

// A curve's points: how many, and its first and last.
struct Points {
    size_t count;
    double hz0, db0, hzLast, dbLast;
};

void expectPoints(const Parsed& p, const std::string& text, const Points& want)
{
    ASSERT_TRUE(p.ok) << text << ": " << p.error.line << " " << p.error.message;
    ASSERT_EQ(p.curve.hz.size(), want.count) << text;
    EXPECT_EQ(p.curve.hz.front(), want.hz0) << text;
    EXPECT_EQ(p.curve.db.front(), want.db0) << text;
    EXPECT_EQ(p.curve.hz.back(), want.hzLast) << text;
    EXPECT_EQ(p.curve.db.back(), want.dbLast) << text;
}

// A text refused at its line, with a part of the message that names the fault.
struct Refusal {
    const char* text;
    const char* column;
    int line;
    const char* message;
};

void expectRefused(const Refusal& c)
{
    const Parsed p = parse(c.text, c.column);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error.line, c.line) << c.text;
    EXPECT_NE(p.error.message.find(c.message), std::string::npos)
        << c.text << " -> " << p.error.message;
}

std::string warningsOf(const TargetCurve& curve)
{
    std::string all;
    for (const CurveMessage& w : curve.warnings)
        all += std::to_string(w.line) + ": " + w.message + "\n";
    return all;
}

}  // namespace

TEST(TargetCurve, GoodTextsGiveTheirPoints)
{
    const struct {
        const char* text;
        const char* column;
        Points points;
    } cases[] = {
        {"GraphicEQ: 20 -1.5; 1000 2; 20000 -3", "", {3, 20, -1.5, 20000, -3}},
        {"\xEF\xBB\xBFGraphicEQ: 20 1;30 2;\r\n", "", {2, 20, 1, 30, 2}},
        {"# from a tool\nPreamp: -3 dB\nGraphicEQ: 25 0.5; 50 1.5;", "", {2, 25, 0.5, 50, 1.5}},
        {"frequency,raw,equalization\n20,5,-1\n40,6,-2\n", "", {2, 20, -1, 40, -2}},
        {"frequency,raw,error\n20,5,-1\n40,6,-2\n", "", {2, 20, 5, 40, 6}},
        {"frequency,raw,error\n20,5,-1\n40,6,-2\n", "ERROR", {2, 20, -1, 40, -2}},
        {"Frequency;Gain\r\n20;1,5\r\n40;-2,25\r\n", "", {2, 20, 1.5, 40, -2.25}},
        {"freq\tdb\n100\t1\n200\t2\n", "", {2, 100, 1, 200, 2}},
        {"* REW export\n* Freq(Hz) SPL(dB)\n20 80.5\n20000 75\n", "", {2, 20, 80.5, 20000, 75}},
        {"Freq(Hz)   SPL(dB)  Phase\n  20  1  5\n  40  2  6\n", "", {2, 20, 1, 40, 2}},
        {"\"frequency\",\"target\"\n10,1\n20,2\n", "", {2, 10, 1, 20, 2}},
    };
    for (const auto& c : cases) expectPoints(parse(c.text, c.column), c.text, c.points);
}

TEST(TargetCurve, BadTextsNameTheLineAndTheFault)
{
    const Refusal cases[] = {
        {"", "", 1, "no points"},
        {"# nothing\n\n", "", 2, "no points"},
        {"GraphicEQ:", "", 1, "no points"},
        {"GraphicEQ: 20 1; 30 nan", "", 1, "not finite"},
        {"GraphicEQ: 20 1; 30 1e999", "", 1, "not finite"},
        {"GraphicEQ: 20 1; 30 x", "", 1, "not a number"},
        {"GraphicEQ: 20 1; 30", "", 1, "expected \"frequency gain\""},
        {"GraphicEQ: 20 1\nhello", "", 2, "not a Preamp, Filter, GraphicEQ"},
        {"GraphicEQ: 0 1; 30 2", "", 1, "from 1 Hz to 200 kHz, not 0 Hz"},
        {"frequency,gain\n20,1\n30,inf\n", "", 3, "not finite"},
        {"frequency,gain\n20,1\n30,\n", "", 3, "not a number"},
        {"frequency,gain\n20,1\n30\n", "", 3, "too few"},
        {"frequency,gain\n", "", 1, "no points"},
        {"frequency,gain\n20,1\n", "loudness", 1, "no column \"loudness\""},
        {"level,gain\n20,1\n", "", 1, "no frequency column"},
        {"frequency\n20\n", "", 1, "no column beside the frequency"},
        {"20 1\n30 2\n", "raw", 1, "no header line"},
        {"Filter 1: ON XX Fc 100 Hz Gain 1 dB Q 1", "", 1, "unknown filter type XX"},
        {"Preamp: -3 dB\nFilter 1: ON PK Fc 100 Hz Gain 1 dB", "", 2, "needs Q or BW"},
        {"Filter 1: ON PK Fc 100 Hz Q 1", "", 1, "needs a Gain"},
        {"Filter 1: ON PK Fc 30000 Hz Gain 1 dB Q 1", "", 1, "half the sample rate"},
        {"Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1", "", 1, "Fc is not a number"},
        {"Filter 1: ON PK Fc 100 Hz Gain inf dB Q 1", "", 1, "Gain is not finite"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nStage: post-mix", "", 2,
         "not a Preamp, Filter, GraphicEQ, Channel or # comment line"},
        {"Preamp: loud", "", 1, "Preamp is not a number"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON LSC Fc 105 Hz Gain 77744 dB Q 0.7",
         "", 2, "Gain 77744 dB is beyond +-60 dB"},
    };
    for (const Refusal& c : cases) expectRefused(c);
}

TEST(TargetCurve, FilterListsFollowTheCookbook)
{
    // Peaking: the gain at Fc; shelves: the gain far on their side and half of it at Fc.
    const Parsed p = parse(
        "Preamp: -2 dB\nFilter 1: ON PK Fc 1000 Hz Gain 6 dB Q 1.41\n"
        "Filter 2: OFF PK Fc 2000 Hz Gain 12 dB Q 1\n");
    ASSERT_TRUE(p.ok) << p.error.message;
    EXPECT_NEAR(curveAt(p.curve, 1000), 4.0, 1e-9);
    EXPECT_NEAR(curveAt(p.curve, 2000), curveAt(p.curve, 2000.0001),
                1e-6);  // the OFF one is not there
    EXPECT_NEAR(curveAt(p.curve, 20), -2.0, 0.01);

    const Parsed shelves =
        parse("Filter: ON LSC Fc 100 Hz Gain 6 dB Q 0.71\nFilter 2: ON HS Fc 8000 Hz Gain -4 dB");
    ASSERT_TRUE(shelves.ok) << shelves.error.message;
    EXPECT_NEAR(curveAt(shelves.curve, 100), 3.0, 0.01);
    EXPECT_NEAR(curveAt(shelves.curve, 10), 6.0, 0.05);
    EXPECT_NEAR(curveAt(shelves.curve, 8000), -2.0, 0.05);
    EXPECT_NEAR(curveAt(shelves.curve, 1000), 0.0, 0.1);

    // BW in octaves and the Q it stands for give the same filter (cookbook: 1/Q = 2 sinh(ln2/2 BW
    // w0/sin w0)).
    const Parsed bw = parse("Filter 1: ON PK Fc 1000 Hz Gain 6 dB BW Oct 1");
    ASSERT_TRUE(bw.ok) << bw.error.message;
    const double w0 = kTwoPi * 1000 / 44100;
    const double q = 1 / (2 * std::sinh(std::log(2.0) / 2 * w0 / std::sin(w0)));
    const Parsed withQ = parse("Filter 1: ON PK Fc 1000 Hz Gain 6 dB Q " + std::to_string(q));
    for (double hz : {300.0, 700.0, 1500.0})
        EXPECT_NEAR(curveAt(bw.curve, hz), curveAt(withQ.curve, hz), 1e-4);
}

TEST(TargetCurve, PointsAreJoinedStraightOnALogAxis)
{
    const Parsed p = parse("GraphicEQ: 100 0; 400 6");
    ASSERT_TRUE(p.ok);
    EXPECT_DOUBLE_EQ(curveAt(p.curve, 200), 3.0);
    EXPECT_EQ(curveAt(p.curve, 50), 0.0);
    EXPECT_EQ(curveAt(p.curve, 1000), 6.0);
}

// Far below a filter's frequency, where a fit's range may reach: the response keeps its
// precision (a 5 Hz shelf at 192 kHz gave NaN at 1 Hz and 0.30 dB for 0.42 at 10 Hz). The
// expected values are the same biquad's in long double complex arithmetic.
TEST(TargetCurve, ResponsesStayExactFarBelowAFilter)
{
    const ParametricFilter shelf{FilterShape::lowShelf, 5.0, 6.3, 0.7, 0.0};
    EXPECT_NEAR(filterResponseDb(shelf, 1.0, 192000), 6.283817475, 1e-6);
    EXPECT_NEAR(filterResponseDb(shelf, 10.0, 192000), 0.424015519, 1e-6);
    EXPECT_NEAR(filterResponseDb(shelf, 20.0, 192000), 0.034770068, 1e-6);
    EXPECT_NEAR(filterResponseDb(shelf, 1000.0, 192000), 0.000003289, 1e-8);
}

// Points however far apart: the logarithm of their ratio overflowed into NaN. (No file gives
// such points now that frequencies below 1 Hz are refused; a curve built so still may.)
TEST(TargetCurve, FarApartPointsAreJoinedToo)
{
    TargetCurve curve;
    curve.hz = {1e-308, 100};
    curve.db = {0, -3};
    EXPECT_NEAR(curveAt(curve, 10.0), -2.990322580645161, 1e-12);
}

// Values no listener means: refused at their line (a 1e300 dB point used to be fitted as
// "inf dB RMS" and a 300 dB filter gain was taken as given).
TEST(TargetCurve, ValuesOutOfRangeAreRefusedAtTheirLine)
{
    const Refusal cases[] = {
        {"frequency,gain\n20,1\n30,1e300\n", "", 3, "1e+300 dB at 30 Hz is beyond +-60 dB"},
        {"GraphicEQ: 20 1; 30 -61", "", 1, "-61 dB at 30 Hz is beyond +-60 dB"},
        {"20 80\n30 85\n40 150\n", "", 3, "more than 60 dB from the curve's median (85 dB)"},
        {"20 300\n30 300\n", "", 1, "300 dB at 20 Hz is beyond +-200 dB"},
        {"frequency,gain\n0.5,1\n30,1\n", "", 2, "from 1 Hz to 200 kHz, not 0.5 Hz"},
        {"frequency,gain\n20,1\n300000,1\n", "", 3, "not 300000 Hz"},
        {"Filter 1: ON PK Fc 1000 Hz Gain 300 dB Q 1", "", 1, "Gain 300 dB is beyond +-60 dB"},
        {"Filter 1: ON PK Fc 1000 Hz Gain 3 dB Q 0.001", "", 1, "Q 0.001 is outside 0.01 to 100"},
        {"Filter 1: ON HPQ Fc 1000 Hz Q 150", "", 1, "Q 150 is outside 0.01 to 100"},
        {"Filter 1: ON PK Fc 0.5 Hz Gain 3 dB Q 1", "", 1, "Fc 0.5 Hz is outside 1 Hz to 200 kHz"},
        {"Filter 1: ON PK Fc 1000 Hz Gain 3 dB BW Oct 0.0001", "", 1, "stands for Q 14427"},
        {"Preamp: -100 dB\nFilter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1", "", 1,
         "Preamp -100 dB is beyond +-60 dB"},
        {"Filter: ON LSC Fc 100 Hz Gain 20 dB S 5", "", 1, "slope S 5 is too steep for this Gain"},
        {"frequency,raw\n20,1\n", "Frequency", 1, "\"Frequency\" is the frequency column"},
    };
    for (const Refusal& c : cases) expectRefused(c);
}

// Files as listeners have them: saved as UTF-16, points out of order or repeated, a title
// above the header. Each is read, and what was changed is said once.
TEST(TargetCurve, FilesListenersHaveAreRead)
{
    const std::string csv = "frequency,raw\r\n20,1\r\n40,2\r\n";
    const struct {
        std::string text;
        Points points;
        const char* warnings;
    } cases[] = {
        {asciiAsUtf16(csv, true, true), {2, 20, 1, 40, 2}, ""},
        {asciiAsUtf16(csv, true, false), {2, 20, 1, 40, 2}, ""},
        {asciiAsUtf16(csv, false, true), {2, 20, 1, 40, 2}, ""},
        {asciiAsUtf16("GraphicEQ: 20 -1; 40 3", true, true), {2, 20, -1, 40, 3}, ""},
        {"GraphicEQ: 40 3; 20 -1; 30 0",
         {3, 20, -1, 40, 3},
         "1: frequencies not in rising order: the points are sorted\n"},
        {"frequency,gain\n20,1\n40,2\n20,3\n40,4\n30,0\n",
         {3, 20, 2, 40, 3},
         "4: frequencies not in rising order: the points are sorted\n"
         "4: 2 repeated frequencies: the values at each averaged\n"},
        {"\"Frequency Response Reference, 1/24 octave\"\nFrequency (Hz),SPL (dB)\n20,80\n40,81\n",
         {2, 20, 80, 40, 81},
         "1: 1 line(s) of title before the header skipped\n"},
        {"Measured 2026-01-02\n\"Frequency Response Reference\"\nfreq;db\n20;1,5\n40;2\n",
         {2, 20, 1.5, 40, 2},
         "1: 2 line(s) of title before the header skipped\n"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text);
        expectPoints(p, c.text, c.points);
        EXPECT_EQ(warningsOf(p.curve), c.warnings) << c.text;
    }
}

// The cookbook's other filters as configs name them: each at a frequency where its value is
// known exactly (a pass is Q there, a shelf half its gain at any slope, a band pass 0 dB).
TEST(TargetCurve, EveryFilterTypeFollowsTheCookbook)
{
    const double halfPower = 20 * std::log10(std::sqrt(0.5));
    const struct {
        const char* line;
        double hz, db, tolerance;
    } cases[] = {
        {"ON HP Fc 1000 Hz", 1000, halfPower, 1e-9},
        {"ON HP Fc 1000 Hz", 15000, 0, 0.02},
        {"ON LP Fc 1000 Hz", 1000, halfPower, 1e-9},
        {"ON LP Fc 1000 Hz", 50, 0, 0.01},
        {"ON HPQ Fc 1000 Hz Q 2", 1000, 20 * std::log10(2.0), 1e-9},
        {"ON LPQ Fc 1000 Hz Q 0.5", 1000, 20 * std::log10(0.5), 1e-9},
        {"ON BP Fc 1000 Hz Q 2", 1000, 0, 1e-9},
        {"ON BP Fc 1000 Hz BW Oct 1", 1000, 0, 1e-9},
        {"ON NO Fc 1000 Hz Q 5", 200, 0, 0.01},
        {"ON AP Fc 1000 Hz Q 1", 300, 0, 1e-9},
        {"ON AP Fc 1000 Hz Q 1", 1000, 0, 1e-9},
        {"ON LS 6dB Fc 100 Hz Gain 6 dB", 100, 3, 1e-9},
        {"ON LS 12 dB Fc 100 Hz Gain 6 dB", 10, 6, 0.1},
        {"ON HS 12dB Fc 5000 Hz Gain -4 dB", 5000, -2, 1e-9},
        {"ON LSC 9.0 dB Fc 100 Hz Gain 6 dB", 100, 3, 1e-9},
        {"ON HSC Fc 5000 Hz Gain 6 dB S 0.5", 5000, 3, 1e-9},
        {"ON HSC Fc 5000 Hz Gain 6 dB BW Oct 2", 5000, 3, 1e-9},
        {"ON LS Fc 100 Hz Gain 6 dB Q 2", 100, 3, 1e-9},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(std::string("Filter: ") + c.line);
        ASSERT_TRUE(p.ok) << c.line << ": " << p.error.message;
        EXPECT_NEAR(curveAt(p.curve, c.hz), c.db, c.tolerance) << c.line << " at " << c.hz;
    }
    // Slots a measurement tool leaves unused, and OFF filters of any kind, are no filter.
    const Parsed unused = parse(
        "Filter  1: ON  PK       Fc   1000 Hz  Gain   6.0 dB  Q  1.00\nFilter  2: ON  None\n"
        "Filter  3: OFF None\nFilter 4: OFF Modal Fc 40 Hz Gain 3 dB\n");
    ASSERT_TRUE(unused.ok) << unused.error.message;
    EXPECT_EQ(unused.curve.filters.size(), 1u);

    const Parsed notch = parse("Filter: ON NO Fc 1000 Hz Q 5");
    ASSERT_TRUE(notch.ok);
    EXPECT_LT(curveAt(notch.curve, 1000), -100);  // its zero, held finite
    EXPECT_GE(curveAt(notch.curve, 1000), -240);

    // A slope in dB per octave is the cookbook's S = slope / 12: 12 dB is S 1, which is Q 0.7071.
    const struct {
        const char* a;
        const char* b;
    } same[] = {
        {"ON LS 6dB Fc 100 Hz Gain 6 dB", "ON LSC Fc 100 Hz Gain 6 dB S 0.5"},
        {"ON HS 12dB Fc 4000 Hz Gain -5 dB", "ON HSC Fc 4000 Hz Gain -5 dB Q 0.70710678118654752"},
        {"ON LS Fc 100 Hz Gain 6 dB", "ON LSC 12 dB Fc 100 Hz Gain 6 dB"},
        {"ON HP Fc 80 Hz", "ON HPQ Fc 80 Hz Q 0.70710678118654752"},
    };
    for (const auto& c : same) {
        const Parsed a = parse(std::string("Filter: ") + c.a);
        const Parsed b = parse(std::string("Filter: ") + c.b);
        ASSERT_TRUE(a.ok && b.ok) << c.a << " / " << c.b;
        for (double hz : {20.0, 100.0, 500.0, 4000.0, 15000.0})
            EXPECT_NEAR(curveAt(a.curve, hz), curveAt(b.curve, hz), 1e-9) << c.a << " at " << hz;
    }
}

// An equalizer config's lines in order: preamps, filters and GraphicEQ lines summed, for one
// channel; lines that name what is not here skipped, each said.
TEST(TargetCurve, ConfigsApplyTheirLinesInOrder)
{
    const char* const pk6 = "Filter: ON PK Fc 1000 Hz Gain 6 dB Q 1\n";
    const char* const pk4 = "Filter: ON PK Fc 1000 Hz Gain -4 dB Q 1\n";
    const struct {
        std::string text;
        double at1000;
        const char* warnings;
    } cases[] = {
        {std::string("Preamp: -3 dB\nGraphicEQ: 20 0; 20000 0\n") + pk6 +
             "GraphicEQ: 100 2; 10000 2\nPreamp: -0.5 dB\n",
         -3 + 6 + 2 - 0.5, ""},
        {std::string("Channel: R\n") + pk6 + "Channel: L\n" + pk4 + "Channel: ALL\nPreamp: -1 dB\n",
         -5, "3: Channel: the curve is the lines for L and for every channel\n"},
        {std::string("Channel: R C\n") + pk6 + "Channel: SUB\n" + pk4, 6,
         "1: Channel: the curve is the lines for R (the first channel named) and for every "
         "channel\n"},
        {std::string("Channel: all\n") + pk6, 6, ""},
        {std::string("GraphicEQ: 1000 1; 100 1\nEval: y = 2\n") + pk6, 7,
         "1: frequencies not in rising order: the points are sorted\n"
         "2: Eval: line skipped (expressions are not evaluated)\n"},
        {std::string("Device: Speakers\nInclude: other.txt\n") + pk6 + "Copy: L=R\nEval: x = 1\n",
         6,
         "1: Device: line skipped (what follows is used for any device)\n"
         "2: Include: line skipped (the file it names is not read)\n"
         "4: Copy: line skipped (channels are not mixed)\n"
         "5: Eval: line skipped (expressions are not evaluated)\n"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text);
        ASSERT_TRUE(p.ok) << c.text << ": " << p.error.line << " " << p.error.message;
        EXPECT_NEAR(curveAt(p.curve, 1000), c.at1000, 1e-9) << c.text;
        EXPECT_EQ(warningsOf(p.curve), c.warnings) << c.text;
    }
    // GraphicEQ lines alone stay points, summed where either has one.
    const Parsed two = parse("GraphicEQ: 100 1; 1000 3\nGraphicEQ: 400 2");
    ASSERT_TRUE(two.ok) << two.error.message;
    EXPECT_EQ(two.curve.sampleRate, 0);
    EXPECT_EQ(two.curve.hz, (std::vector<double>{100, 400, 1000}));
    EXPECT_EQ(two.curve.db, (std::vector<double>{3, 4.2041199826559252, 5}));
}
