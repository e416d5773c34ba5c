// The host's command line.
#include <gtest/gtest.h>

#include <vector>

#include "host/host_options.h"

namespace {

// Puts the program name in front, since argv[0] is not an argument. args is a copy, so the
// caller's table stays as it was; options is passed on without being reset.
bool parse(std::vector<const char*> args, HostOptions& options, std::string& error)
{
    args.insert(args.begin(), "mveq_host");
    return parseHostOptions(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

// An empty command line must parse too, so a missing input is not an error at this stage. The
// second parse reuses the same options object and puts the input between two options, as its
// position must not matter.
TEST(HostOptions, DefaultsAndEveryOption)
{
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parse({}, options, error));
    EXPECT_EQ(options.input, "");
    EXPECT_EQ(options.blockFrames, 576);
    EXPECT_FALSE(options.play || options.configure || options.report || options.help);

    ASSERT_TRUE(parse({"--report", "in.wav", "--block", "1", "--out", "o.wav", "--plugin", "p.dll",
                       "--play", "--configure", "--plot", "r.svg"},
                      options, error))
        << error;
    EXPECT_EQ(options.plot, "r.svg");
    EXPECT_EQ(options.input, "in.wav");
    EXPECT_EQ(options.output, "o.wav");
    EXPECT_EQ(options.plugin, "p.dll");
    EXPECT_EQ(options.blockFrames, 1);
    EXPECT_TRUE(options.play && options.configure && options.report);
}

// "-" is standard input or output; "--" ends the options, so a name may start with "-".
TEST(HostOptions, DashesForStandardStreamsAndTheEndOfOptions)
{
    // The second and third rows differ in where --report stands: after "--" it is the input's name
    // and the flag stays false, before it the flag is set.
    const struct {
        std::vector<const char*> args;
        const char *input, *output;
        bool report;
    } cases[] = {
        {{"-", "--out", "-"}, "-", "-", false},
        {{"--out", "-", "--", "--report"}, "--report", "-", false},
        {{"--report", "--", "-odd name.wav"}, "-odd name.wav", "", true},
        {{"--out", "o.wav", "--", "-"}, "-", "o.wav", false},
    };
    for (const auto& c : cases) {
        // New for each row, so no value is carried over from the one before.
        HostOptions options;
        std::string error;
        ASSERT_TRUE(parse(c.args, options, error)) << error;
        EXPECT_EQ(options.input, c.input);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.report, c.report);
    }
}

TEST(HostOptions, RejectsBadCommandLines)
{
    // Just outside the range of --block lie 0 and 1048577; "12x" must not pass as 12, and the
    // twenty-digit number is too large even for 64 bits, so wrapping or stopping at the first bad
    // character would show here.
    const struct {
        std::vector<const char*> args;
        const char* reason;
    } cases[] = {
        {{"--block"}, "option --block needs a value"},
        {{"--block", "0"}, "--block needs a frame count from 1 to 1048576, not '0'"},
        {{"--block", "12x"}, "not '12x'"},
        {{"--block", "1048577"}, "not '1048577'"},
        {{"--block", "99999999999999999999"}, "not '99999999999999999999'"},
        {{"--out"}, "option --out needs a value"},
        {{"--plugin", ""}, "option --plugin needs a value"},
        {{"--plugin", "--report"}, "option --plugin needs a value (got option --report)"},
        {{"--out", "--play", "in.wav"}, "option --out needs a value (got option --play)"},
        {{"--plugin", "-"}, "--plugin needs a file, not standard input"},
        {{"--plot", "-"}, "--plot needs a file, not standard output"},
        {{"--plot"}, "option --plot needs a value"},
        {{"--", "a.wav", "--report"}, "more than one input file ('a.wav', '--report')"},
        {{"-", "b.wav"}, "more than one input file ('-', 'b.wav')"},
        {{""}, "an empty argument is no file name"},
        {{"--loud"}, "unknown option --loud"},
        {{"a.wav", "b.wav"}, "more than one input file ('a.wav', 'b.wav')"},
    };
    for (const auto& c : cases) {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(parse(c.args, options, error)) << c.reason;
        // A search, not a comparison, so a row may give just the telling part of the message, such
        // as "not '12x'".
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
