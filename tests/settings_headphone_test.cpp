// mveq_settings search and fit --headphone over a small copy of AutoEq's results: from a
// folder (every build) and, under Wine, downloaded from a local server with the cache, the
// server's faults and the time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "autoeq/results_source.h"
#include "settings/regedit_file.h"
#include "tools/settings/commands.h"
#include "files/whole_files.h"
#include "settings_command_line.h"

#ifdef _WIN32
#include "http_test_server.h"
#endif

namespace fs = std::filesystem;

namespace {

// The macro is read as UTF-8, so the path does not depend on the code page that a plain narrow
// string would be read in on Windows.
const fs::path kSource = fs::u8path(MVEQ_SOURCE_DIR);
// Relative to the working directory, where makeResultsFolder builds the copy; the same text serves
// as the --source word.
const char kResults[] = "headphone_results";

// The oratory1990 results of data/headphone-corrections/ in their published folders.
const struct {
    const char* name;
    // The folder between the measurer and the headphone: oratory1990/over-ear/AKG K361/AKG K361
    // GraphicEQ.txt.
    const char* form;
} kOratory[] = {{"1MORE Quad Driver", "in-ear"}, {"7Hz Timeless", "in-ear"},
                {"AKG K240 Studio", "over-ear"}, {"AKG K3003", "in-ear"},
                {"AKG K361", "over-ear"},        {"AKG N5005", "in-ear"},
                {"Akoustyx R-220", "in-ear"}};

// Gives UTF-8 text, which serves both as a word of the command line and, through u8path, as the
// file to copy.
std::string correction(const std::string& name)
{
    return (kSource / "data/headphone-corrections" / (name + " GraphicEQ.txt")).u8string();
}

// The copy of tests/autoeq-results/ with those results put in, made once per run.
void makeResultsFolder()
{
    // A copy left by an earlier run has to go first: fs::copy without an overwrite option fails on
    // a file that already exists.
    fs::remove_all(kResults);
    fs::copy(kSource / "tests/autoeq-results", kResults, fs::copy_options::recursive);
    for (const auto& r : kOratory) {
        const fs::path folder = fs::path(kResults) / "oratory1990" / r.form / fs::u8path(r.name);
        // copy_file does not make the folders it copies into.
        fs::create_directories(folder);
        fs::copy_file(fs::u8path(correction(r.name)),
                      folder / fs::u8path(std::string(r.name) + " GraphicEQ.txt"));
    }
}

// A failed read is not reported here, so a caller must check the text for something it has to
// contain before comparing it.
std::string readAll(const std::string& path)
{
    std::string text, error;
    readWholeFile(path, text, error);
    return text;
}

// Runs the settings commands in this process, through the program's own parser, and keeps what
// they print. Each test begins and ends without the two REGEDIT4 files, so a file found after a
// command was written by that test.
class Headphone : public ::testing::Test {
protected:
    static void SetUpTestSuite() { makeResultsFolder(); }

    void SetUp() override
    {
        for (const char* f : {"headphone_a.reg", "headphone_b.reg"}) std::remove(f);
    }
    void TearDown() override { SetUp(); }

    // Runs one command; "" when it succeeded, else its error line. Its output goes to out.
    std::string run(std::vector<std::string> args, const std::string& reg = "headphone_a.reg")
    {
        // The option goes in front of the command's own words, for every command, so the cases can
        // list their words as a user would type them.
        args.insert(args.begin(), {"--reg", reg});
        ProgramOptions options;
        std::string error;
        // The prefix tells a refused command line from a command that ran and failed. This return
        // comes before the capture starts, so out still holds the output of the previous command.
        if (!parseSettingsCommand(std::move(args), options, error))
            return "usage: " + error;
        testing::internal::CaptureStdout();
        bool ok;
        // A search is run without opening a settings place; the other commands get one over the
        // --reg file.
        if (options.command == "search") {
            ok = runSearchCommand(options, error);
        } else {
            auto place = makeFilePlace(options.regFile);
            ok = runCommand(options, *place, error);
        }
        // Pushes what the C library still buffers into the capture before it is read back.
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return ok ? "" : error;
    }

    // fit --headphone with the options, and fit FILE of that result's GraphicEQ.txt with the
    // same options: the two REGEDIT4 files must be the same bytes.
    void expectSameAsFitFile(std::vector<std::string> headphone, const std::string& file,
                             const std::vector<std::string>& options, const std::string& source)
    {
        std::vector<std::string> fromFile = {"fit", file};
        headphone.insert(headphone.begin(), "fit");
        headphone.insert(headphone.end(), {"--source", source});
        // Both command lines get the same options in the same order, so the one difference left is
        // where the correction curve comes from.
        for (const std::string& o : options) fromFile.push_back(o), headphone.push_back(o);
        // A failed ASSERT leaves this helper but not the test that called it, which goes on with
        // its next line.
        ASSERT_EQ(run(headphone, "headphone_a.reg"), "");
        ASSERT_EQ(run(fromFile, "headphone_b.reg"), "");
        const std::string stored = readAll("headphone_a.reg");
        // Without this, two files that could not be read, or that hold no gains, might compare
        // equal. EQ9 is the tenth band, the last one of the smallest layout tested here.
        EXPECT_NE(stored.find("\"EQ9\""), std::string::npos);
        EXPECT_EQ(stored, readAll("headphone_b.reg"));
    }

    // Standard output of the last command that got past the parser.
    std::string out;
};

}  // namespace

// The queries try part of a name in another case, one word with a space the name lacks ('k 3003'
// finds K3003), and two separate words. The note about unreadable entries is printed on standard
// output, ahead of the results.
TEST_F(Headphone, SearchListsNameTabByBestFirst)
{
    EXPECT_EQ(run({"search", "7hz", "--source", kResults}), "");
    EXPECT_EQ(out,
              "note: 3 entries of the index could not be read and are left out\n"
              "7Hz Timeless\tcrinacle on 711\n7Hz Timeless\toratory1990\n");
    EXPECT_EQ(run({"search", "k 3003", "--source", kResults}), "");
    EXPECT_NE(out.find("\nAKG K3003\toratory1990\n"), std::string::npos) << out;
    EXPECT_EQ(run({"search", "akg", "n5005", "--source", kResults}), "");
    EXPECT_NE(out.find("\nAKG N5005 (stock tips)\toratory1990\n"), std::string::npos) << out;
    // Index entries that were left out as unreadable must not turn up as matches either.
    EXPECT_EQ(run({"search", "escape", "--source", kResults}), "no result matches 'escape'");
    EXPECT_EQ(run({"search", "hd 650", "--source", "no_such_folder"}),
              "cannot open 'no_such_folder/INDEX.md': No such file or directory");
}

TEST_F(Headphone, FitStoresWhatFitFileStoresOnThatFile)
{
    // The file in the source tree, from which the results folder was copied, so its bytes are the
    // ones that --source delivers.
    const std::string crinacle =
        (kSource /
         "tests/autoeq-results/crinacle/711 in-ear/7Hz Timeless/7Hz Timeless GraphicEQ.txt")
            .u8string();
    // Each case pairs a way of asking for a headphone with the file it must lead to; the options
    // go to both runs. Names and --by text match in any case, and --by takes part of the
    // measurer's text: 'on 711' picks 'crinacle on 711'.
    const struct {
        std::vector<std::string> headphone;
        std::string file;
        std::vector<std::string> options;
    } cases[] = {
        {{"--headphone", "AKG K361"}, correction("AKG K361"), {}},
        {{"--headphone", "akg k361"},
         correction("AKG K361"),
         {"--mode", "1", "--max-boost", "3", "--rate", "48000", "--range", "30-15000"}},
        // Without --by oratory1990 is taken, though crinacle's comes first in the index.
        {{"--headphone", "7Hz Timeless"}, correction("7Hz Timeless"), {"--mode", "4"}},
        {{"--headphone", "7Hz Timeless", "--by", "CRINACLE"}, crinacle, {"--mode", "4"}},
        {{"--headphone", "7hz timeless", "--by", "on 711"}, crinacle, {}},
        // The listed name differs from the folder and its file.
        {{"--headphone", "AKG N5005 (stock tips)"}, correction("AKG N5005"), {"--mode", "2"}},
    };
    for (const auto& c : cases) {
        // A case with --by has four words, the fourth being its text; the shorter ones have no
        // headphone[3] to read.
        SCOPED_TRACE(c.headphone[1] + (c.headphone.size() > 2 ? " --by " + c.headphone[3] : ""));
        expectSameAsFitFile(c.headphone, c.file, c.options, kResults);
    }
    // The count leaves out the result that was taken: two results carry this name, so one other is
    // reported.
    ASSERT_EQ(run({"fit", "--headphone", "7Hz Timeless", "--source", kResults, "--dry-run"}), "");
    EXPECT_NE(out.find("taking 7Hz Timeless by oratory1990 (1 other result of that name: --by "
                       "TEXT picks one, search lists them)\n"),
              std::string::npos)
        << out;
}

TEST_F(Headphone, FaultsStoreNothing)
{
    // The messages are compared whole, so a change of wording has to be made here too. Those that
    // start with 'usage: ' come from the parser, before any source is opened; the others come from
    // the command itself.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"fit", "--headphone", "AKG K36", "--source", kResults},
         "no result named 'AKG K36'; closest: AKG K361 (search lists them all)"},
        {{"fit", "--headphone", "7Hz Timeless", "--by", "Rtings", "--source", kResults},
         "no result named '7Hz Timeless' by 'Rtings'; it is there by crinacle on 711, oratory1990"},
        {{"fit", "--headphone", "Escape", "--source", kResults},
         "no result named 'Escape' in the index"},
        {{"fit", "--headphone", "Escape Encoded", "--source", kResults},
         "no result named 'Escape Encoded' in the index"},
        {{"fit", "--headphone", "AKG K361", "--source", "http://example.org/results/"},
         "'http://example.org/results/': plain http:// is only for this machine (127.0.0.1, ::1, "
         "localhost); use https://"},
        {{"search", "akg", "--source", "ftp://127.0.0.1/"},
         "'ftp://127.0.0.1/': only https:// (or http:// to this machine) is downloaded from"},
        {{"fit", "--headphone", "AKG K361", "--range", "20-10", "--source", kResults},
         "usage: --range 20-10: expected LO-HI in Hz, e.g. 20-16000"},
        {{"fit", "x.txt", "--headphone", "AKG K361"},
         "usage: fit takes a file or --headphone NAME, not both"},
        {{"fit"}, "usage: fit needs a file or --headphone NAME"},
        {{"fit", "x.txt", "--by", "crinacle"},
         "usage: --by, --source and --refresh go with fit --headphone NAME"},
        {{"fit", "x.txt", "--source", kResults},
         "usage: --by, --source and --refresh go with fit --headphone NAME"},
        {{"search"}, "usage: search needs the text to look for"},
        {{"search", "x", "--by", "y"}, "usage: search takes no option --by"},
        {{"show", "--headphone", "x"}, "usage: show takes no option --headphone"},
    };
    for (const auto& c : cases) {
        // The bare 'fit' and 'search' cases have one word, so args[2] is read only where it
        // exists.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
        EXPECT_EQ(run(c.args), c.error);
        // Checked after every case, so a file written by mistake is blamed on the command that
        // wrote it.
        EXPECT_FALSE(fileExists("headphone_a.reg"));
    }
#ifndef _WIN32
    // The address passes the rule for plain http, being on this machine, and is still refused,
    // because this build makes no downloads; the message names the folder to give instead.
    EXPECT_EQ(run({"search", "akg", "--source", "http://127.0.0.1:1/"}),
              "'http://127.0.0.1:1/': downloads are made by the Windows programs; here give "
              "--source with a folder holding a copy of the results (a clone of the AutoEq "
              "repository's results/)");
#endif
}

#ifndef _WIN32
// Starts the built program through the shell, since exit codes cannot be seen from inside run: 0
// for success, 1 for a command that failed, 2 for a command line that is refused.
TEST_F(Headphone, SearchNeedsNoSettingsPlaceAndExitsAsTheOtherCommands)
{
    const auto status = [](const std::string& args) {
        // The program's path is quoted in case it holds spaces. std::system returns a wait status,
        // from which WEXITSTATUS takes the exit code.
        return WEXITSTATUS(std::system(
            ("\"" MVEQ_SETTINGS_PROGRAM "\" " + args + " >headphone_out.txt 2>&1").c_str()));
    };
    EXPECT_EQ(status(std::string("search 7hz timeless --source ") + kResults), 0);
    EXPECT_NE(readAll("headphone_out.txt").find("7Hz Timeless\toratory1990\n"), std::string::npos);
    EXPECT_EQ(status(std::string("search zzz --source ") + kResults), 1);
    EXPECT_EQ(status("search"), 2);
    // The same source without --reg: fit has to know where to store, while the searches above ran
    // without it.
    EXPECT_EQ(status(std::string("fit --headphone 'AKG K361' --source ") + kResults),
              2);  // no --reg
    std::remove("headphone_out.txt");
}
#endif

#ifdef _WIN32
namespace {

// Downloads from a server of the test's own, with the cache in a folder of the test's own
// (LOCALAPPDATA points there).
class Download : public Headphone {
protected:
    // Serves the folder that the tests above read directly, so both ways of reaching the results
    // can be held against the same files.
    HttpTestServer server{kResults};
    fs::path appData;

    void SetUp() override
    {
        Headphone::SetUp();
        // One folder per test, named after it, so that no test finds another's downloads. The path
        // is absolute because it goes into an environment variable.
        appData =
            fs::absolute(fs::u8path(std::string("headphone_cache_") +
                                    testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(appData);
        fs::create_directories(appData);
        // Has to be set before the first command runs, or the downloads would land in the user's
        // own cache.
        _wputenv((L"LOCALAPPDATA=" + appData.wstring()).c_str());
        // An empty value removes the variable, so the short limit that the time-out test sets does
        // not reach the tests after it.
        _wputenv(L"MVEQ_HTTP_TIME_LIMIT=");
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }
    // A test may have stopped the server already, so stop() is called a second time here and has
    // to allow for that.
    void TearDown() override
    {
        server.stop();
        fs::remove_all(appData);
        Headphone::TearDown();
    }

    // Paths below the cache folder, with forward slashes on Windows too, so that one pattern can
    // match them.
    std::vector<std::string> cacheFiles()
    {
        std::vector<std::string> names;
        for (const auto& f : fs::recursive_directory_iterator(appData))
            if (f.is_regular_file())
                names.push_back(fs::relative(f.path(), appData).generic_u8string());
        return names;
    }
};

}  // namespace

TEST_F(Download, SearchAndFitThenTheCacheWithTheServerStopped)
{
    const std::string url = server.baseUrl();
    EXPECT_EQ(run({"search", "akg k3", "--source", url}), "");
    EXPECT_NE(out.find("AKG K361\toratory1990\nAKG K3003\toratory1990\n"), std::string::npos)
        << out;
    expectSameAsFitFile({"--headphone", "AKG N5005 (stock tips)"}, correction("AKG N5005"),
                        {"--mode", "3"}, url);
    expectSameAsFitFile({"--headphone", "7Hz Timeless", "--by", "crinacle"},
                        (kSource / "tests/autoeq-results/crinacle/711 in-ear/7Hz Timeless/"
                                   "7Hz Timeless GraphicEQ.txt")
                            .u8string(),
                        {}, url);
    // The index is asked for once although three commands needed it: the later ones read it from
    // the cache. The runs of fit FILE ask the server for nothing.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{
                  "/INDEX.md", "/oratory1990/in-ear/AKG N5005/AKG N5005 GraphicEQ.txt",
                  "/crinacle/711 in-ear/7Hz Timeless/7Hz Timeless GraphicEQ.txt"}));
    // Only names the program makes, all inside the cache: the index's entries that try to
    // leave the folder ("../../x") were never followed.
    for (const std::string& name : cacheFiles())
        EXPECT_TRUE(std::regex_match(
            name,
            std::regex("Mirovane Equalizer/results/[0-9a-f]{16}/([0-9a-f]{16}\\.txt|INDEX\\.md)")))
            << name;
    // The index and the two results that were fitted.
    EXPECT_EQ(cacheFiles().size(), 3u);
    EXPECT_FALSE(fs::exists(appData / "x") || fs::exists(appData.parent_path() / "x"));

    // From here on, only the cache can answer.
    server.stop();
    EXPECT_EQ(run({"search", "7hz", "--source", url}), "");
    EXPECT_NE(out.find("7Hz Timeless\tcrinacle on 711\n"), std::string::npos) << out;
    expectSameAsFitFile({"--headphone", "AKG N5005 (stock tips)"}, correction("AKG N5005"),
                        {"--mode", "3"}, url);
    // Asked to refresh while the server is gone: the reason, and the copy is kept.
    const std::string refused = run({"search", "7hz", "--refresh", "--source", url});
    // Compares the fixed beginning: 'cannot download ' has 16 characters and 'INDEX.md: ' has 10,
    // which makes 26 besides the address. The reason that follows is the system's and is not
    // checked.
    EXPECT_EQ(refused.compare(0, 26 + url.size(), "cannot download " + url + "INDEX.md: "), 0)
        << refused;
    EXPECT_NE(refused.find("(the copy kept from an earlier download stays)"), std::string::npos)
        << refused;
    // The failed refresh must leave the cached index usable, not just say so.
    EXPECT_EQ(run({"search", "7hz", "--source", url}), "");
}

TEST_F(Download, ServerFaultsAreOneLineAndStoreNothing)
{
    using Mode = HttpTestServer::Mode;
    const std::string index = server.baseUrl() + "INDEX.md";
    // 9437184 bytes are 9 MB, one over the limit. The declared size can be refused from the
    // header, while the streamed answer has to be caught by counting, so its message gives no
    // size.
    const struct {
        Mode mode;
        std::string error;
    } cases[] = {
        {Mode::NotFound, "cannot download " + index +
                             ": the server answered 404 Not Found (only "
                             "200 OK is taken)"},
        {Mode::OversizedDeclared,
         "cannot download " + index +
             ": the server announced 9437184 bytes, more than 8 MB, the limit for this file"},
        {Mode::OversizedStreamed,
         "cannot download " + index + ": more than 8 MB, the limit for this file"},
        {Mode::NotText, "results index " + index + ": not text: a NUL byte at offset 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        server.setMode(c.mode);
        EXPECT_EQ(run({"search", "akg", "--source", server.baseUrl()}), c.error);
        // fit needs the index before anything else, so it meets the same fault with the same line.
        EXPECT_EQ(run({"fit", "--headphone", "AKG K361", "--source", server.baseUrl()}), c.error);
        EXPECT_FALSE(fileExists("headphone_a.reg"));
        // A faulty answer must not be kept, or the next command would take it from the cache as a
        // good index.
        EXPECT_TRUE(cacheFiles().empty());
    }
    // A result file that fails after the index came: the same line for it, nothing stored.
    server.setMode(Mode::ServeFolder);
    // Puts a good index in the cache, so that the fault set next strikes the result file and not
    // the index.
    ASSERT_EQ(run({"search", "akg", "--source", server.baseUrl()}), "");
    server.setMode(Mode::OversizedDeclared);
    // A result file has a smaller limit than the index, 1 MB against 8 MB. The address in the
    // message is the one requested, with the spaces of the folder names written as %20.
    EXPECT_EQ(run({"fit", "--headphone", "AKG K361", "--source", server.baseUrl()}),
              "cannot download " + server.baseUrl() +
                  "oratory1990/over-ear/AKG%20K361/AKG%20K361%20GraphicEQ.txt: the server "
                  "announced 9437184 bytes, more than 1 MB, the limit for this file");
    EXPECT_FALSE(fileExists("headphone_a.reg"));
    EXPECT_EQ(cacheFiles().size(), 1u);
}

TEST_F(Download, ServersThatNeverFinishTimeOutWithinTheLimit)
{
    _wputenv(L"MVEQ_HTTP_TIME_LIMIT=2");  // the limit itself is 60 s
    // Silent after the request, and a byte at a time: each read is quick, the whole is not.
    for (HttpTestServer::Mode mode :
         {HttpTestServer::Mode::NeverAnswer, HttpTestServer::Mode::Trickle}) {
        SCOPED_TRACE(static_cast<int>(mode));
        server.setMode(mode);
        const auto start = std::chrono::steady_clock::now();
        const std::string error = run({"search", "akg", "--source", server.baseUrl()});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(error, "cannot download " + server.baseUrl() +
                             "INDEX.md: no complete answer within 2 s (the time limit)");
        // The lower bound shows that the command did wait and did not fail at once for another
        // reason; the upper one shows that arriving bytes do not start the limit anew.
        EXPECT_GE(seconds, 1.5);
        EXPECT_LT(seconds, 5.0);
        EXPECT_TRUE(cacheFiles().empty());
    }
}

// Opens the source directly, because the progress calls cannot be seen through run. The cache
// folder is new and empty, so the index has to be downloaded.
TEST_F(Download, ProgressCountsTheBytesAgainstTheContentLength)
{
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    std::string error, text;
    auto source = openResultsSource(
        server.baseUrl(),
        [&](uint64_t got, uint64_t total) {
            calls.push_back({got, total});
        },
        error);
    ASSERT_TRUE(source) << error;
    ResultsIndex index;
    ASSERT_TRUE(source->loadIndex(index, false, error)) << error;
    const uint64_t size = fs::file_size(fs::path(kResults) / "INDEX.md");
    ASSERT_FALSE(calls.empty());
    // The last call must report the whole file, with the total equal to its size on disk.
    EXPECT_EQ(calls.back(), std::make_pair(size, size));
    // Strictly rising: a repeated count fails as well as a falling one.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
}
#endif
