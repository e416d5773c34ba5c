// Reading target curves: every format, good and bad lines, with the line and the fault named.
#include <gtest/gtest.h>

#include <cmath>

#include "curves/target_curve.h"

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

}  // namespace

TEST(TargetCurve, GoodTextsGiveTheirPoints)
{
    const struct {
        const char* text;
        const char* column;
        size_t points;
        double hz0, db0, hzLast, dbLast;
    } cases[] = {
        {"GraphicEQ: 20 -1.5; 1000 2; 20000 -3", "", 3, 20, -1.5, 20000, -3},
        {"\xEF\xBB\xBFGraphicEQ: 20 1;30 2;\r\n", "", 2, 20, 1, 30, 2},
        {"# from a tool\nPreamp: -3 dB\nGraphicEQ: 25 0.5; 50 1.5;", "", 2, 25, 0.5, 50, 1.5},
        {"frequency,raw,equalization\n20,5,-1\n40,6,-2\n", "", 2, 20, -1, 40, -2},
        {"frequency,raw,error\n20,5,-1\n40,6,-2\n", "", 2, 20, 5, 40, 6},
        {"frequency,raw,error\n20,5,-1\n40,6,-2\n", "ERROR", 2, 20, -1, 40, -2},
        {"Frequency;Gain\r\n20;1,5\r\n40;-2,25\r\n", "", 2, 20, 1.5, 40, -2.25},
        {"freq\tdb\n100\t1\n200\t2\n", "", 2, 100, 1, 200, 2},
        {"* REW export\n* Freq(Hz) SPL(dB)\n20 80.5\n20000 75\n", "", 2, 20, 80.5, 20000, 75},
        {"Freq(Hz)   SPL(dB)  Phase\n  20  1  5\n  40  2  6\n", "", 2, 20, 1, 40, 2},
        {"\"frequency\",\"target\"\n10,1\n20,2\n", "", 2, 10, 1, 20, 2},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text, c.column);
        ASSERT_TRUE(p.ok) << c.text << ": " << p.error.line << " " << p.error.message;
        ASSERT_EQ(p.curve.hz.size(), c.points) << c.text;
        EXPECT_EQ(p.curve.hz.front(), c.hz0) << c.text;
        EXPECT_EQ(p.curve.db.front(), c.db0) << c.text;
        EXPECT_EQ(p.curve.hz.back(), c.hzLast) << c.text;
        EXPECT_EQ(p.curve.db.back(), c.dbLast) << c.text;
    }
}

TEST(TargetCurve, BadTextsNameTheLineAndTheFault)
{
    const struct {
        const char* text;
        const char* column;
        int line;
        const char* message;
    } cases[] = {
        {"", "", 1, "no points"},
        {"# nothing\n\n", "", 2, "no points"},
        {"GraphicEQ:", "", 1, "no points"},
        {"GraphicEQ: 20 1; 20 2", "", 1, "frequencies not rising"},
        {"GraphicEQ: 20 1; 10 2", "", 1, "frequencies not rising"},
        {"GraphicEQ: 20 1; 30 nan", "", 1, "not finite"},
        {"GraphicEQ: 20 1; 30 1e999", "", 1, "not finite"},
        {"GraphicEQ: 20 1; 30 x", "", 1, "not a number"},
        {"GraphicEQ: 20 1; 30", "", 1, "expected \"frequency gain\""},
        {"GraphicEQ: 20 1\nGraphicEQ: 30 1", "", 2, "a second GraphicEQ line"},
        {"GraphicEQ: 20 1\nhello", "", 2, "not a GraphicEQ"},
        {"GraphicEQ: 0 1; 30 2", "", 1, "above 0 Hz"},
        {"frequency,gain\n20,1\n20,2\n", "", 3, "frequencies not rising"},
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
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nChannel: L", "", 2,
         "not a Preamp or Filter line"},
        {"Preamp: loud", "", 1, "Preamp is not a number"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON LSC Fc 105 Hz Gain 77744 dB Q 0.7",
         "", 2, "response is not finite"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text, c.column);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.error.line, c.line) << c.text;
        EXPECT_NE(p.error.message.find(c.message), std::string::npos)
            << c.text << " -> " << p.error.message;
    }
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
    const double w0 = 6.283185307179586 * 1000 / 44100;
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

// Points however far apart: the logarithm of their ratio overflowed into NaN.
TEST(TargetCurve, FarApartPointsAreJoinedToo)
{
    const Parsed p = parse("1e-308 0\n100 -3\n");
    ASSERT_TRUE(p.ok) << p.error.message;
    EXPECT_NEAR(curveAt(p.curve, 10.0), -2.990322580645161, 1e-12);
}
