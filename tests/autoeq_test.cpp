// The AutoEq results library: the index parser against the real index's line shapes, the
// search and the rule of fit --headphone, the URLs and bodies a download may have, and the
// cached source over a download function that the test controls.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "files/whole_files.h"
#include "autoeq/results_search.h"
#include "autoeq/results_source.h"
#include "autoeq/source_url.h"

namespace fs = std::filesystem;

namespace {

// Builds an index without the parser. Entries keep the order given, so a position in the list is
// the number that the search and chooseResult return.
ResultsIndex indexOf(const std::vector<std::pair<std::string, std::string>>& entries)
{
    ResultsIndex index;
    for (const auto& [name, by] : entries) index.entries.push_back({name, by, "x/y/" + name});
    return index;
}

// Keeps the order in which the search returns its hits, so comparing the names checks the ranking
// as well as the matches.
std::vector<std::string> namesFound(const ResultsIndex& index, const std::string& query)
{
    std::vector<std::string> names;
    for (int i : ResultsSearch(index).find(query)) names.push_back(index.entries[i].name);
    return names;
}

}  // namespace

TEST(ResultsIndex, ParsesTheIndexLinesAndCountsTheOnesThatDoNot)
{
    // Lines in the shapes of AutoEq's results/INDEX.md (today's and an older one's).
    const struct {
        // Each line is parsed as an index of its own.
        const char* line;
        const char* name;  // nullptr: skipped and counted
        const char* by;
        const char* folder;
    } cases[] = {
        {"- [1Custom SA02](./crinacle/711%20in-ear/1Custom%20SA02) by crinacle on 711",
         "1Custom SA02", "crinacle on 711", "crinacle/711 in-ear/1Custom SA02"},
        {"- [64 Audio N8 (CIEM, m20 Apex module)](./crinacle/harman_in-ear_2019v2/"
         "64%20Audio%20N8%20(CIEM,%20m20%20Apex%20module)) by Crinacle",
         "64 Audio N8 (CIEM, m20 Apex module)", "Crinacle",
         "crinacle/harman_in-ear_2019v2/64 Audio N8 (CIEM, m20 Apex module)"},
        {"- [AAW ACH \xd0\xa1"
         "eramic](./referenceaudioanalyzer/x/AAW%20ACH%20%D0%A1eramic) by "
         "Reference Audio Analyzer\r",
         "AAW ACH \xd0\xa1"
         "eramic",
         "Reference Audio Analyzer",
         "referenceaudioanalyzer/x/AAW ACH \xd0\xa1"
         "eramic"},
        {"- [AKG K701](https://github.com/jaakkopasanen/AutoEq/tree/master/results/rtings/avg/"
         "AKG%20K701) by Rtings",
         "AKG K701", "Rtings", "rtings/avg/AKG K701"},
        {"  - [Sennheiser HD 650](./oratory1990/over-ear/Sennheiser%20HD%20650/) by oratory1990  ",
         "Sennheiser HD 650", "oratory1990", "oratory1990/over-ear/Sennheiser HD 650"},
        {"- [Escape](./../../x) by nobody", nullptr, nullptr, nullptr},
        {"- [Escape](./a/%2E%2E/%2e%2e/x) by nobody", nullptr, nullptr, nullptr},
        {"- [Escape](/etc/x) by nobody", nullptr, nullptr, nullptr},
        {"- [Escape](./a/C:%5Cx) by nobody", nullptr, nullptr, nullptr},
        {"- [Empty part](./a//b) by nobody", nullptr, nullptr, nullptr},
        {"- [Unclosed](./a/b (c) by nobody", nullptr, nullptr, nullptr},
        {"- [Bad escape](./a/b%G0) by nobody", nullptr, nullptr, nullptr},
        {"- [Cut escape](./a/b%2) by nobody", nullptr, nullptr, nullptr},
        {"- [No source](./a/b)", nullptr, nullptr, nullptr},
        {"- [No name](./a/b) by ", nullptr, nullptr, nullptr},
        {"- [Control](./a/b%0Ac) by nobody", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ResultsIndex index = parseResultsIndex(c.line);
        // The refused lines all begin like an entry, so each must be counted as skipped and not
        // silently dropped.
        if (!c.name) {
            EXPECT_EQ(index.entries.size(), 0u);
            EXPECT_EQ(index.skippedEntries, 1);
            continue;
        }
        // Stops the test here when the entry is missing, since the checks below index the vector.
        ASSERT_EQ(index.entries.size(), 1u);
        EXPECT_EQ(index.skippedEntries, 0);
        EXPECT_EQ(index.entries[0].name, c.name);
        EXPECT_EQ(index.entries[0].by, c.by);
        EXPECT_EQ(index.entries[0].folder, c.folder);
    }
    // The heading, the note and blank lines are not entries, and the order is kept.
    const ResultsIndex index = parseResultsIndex(
        "# Index\r\nThis is a list of all equalization profiles.\r\n\r\n- [B](./s/f/B) by s\r\n"
        "* [not](./an/entry) by x\n- [A](./s/f/A) by s");
    ASSERT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries[0].name, "B");
    EXPECT_EQ(index.entries[1].name, "A");
    // The line starting with "* " is not taken for a broken entry: only lines in the "- [" form
    // can raise this count.
    EXPECT_EQ(index.skippedEntries, 0);
}

TEST(ResultsIndex, TheGraphicEqFileIsNamedAfterTheFolder)
{
    // The name carries "(stock tips)" and the folder does not, so a path built from the name would
    // fail here.
    const ResultEntry entry{"AKG N5005 (stock tips)", "oratory1990",
                            "oratory1990/in-ear/AKG N5005"};
    EXPECT_EQ(graphicEqPath(entry), "oratory1990/in-ear/AKG N5005/AKG N5005 GraphicEQ.txt");
}

TEST(ResultsSearch, WordsMatchIgnoringCaseSpacesHyphensAndDots)
{
    // The positions matter below: 0 and 3 share one name, and 4 holds the same model number
    // without the maker's name.
    const ResultsIndex index = indexOf({{"Sennheiser HD 650", "oratory1990"},
                                        {"AKG K701", "Rtings"},
                                        {"AKG K-702", "crinacle on 711"},
                                        {"Sennheiser HD 650", "crinacle on GRAS 43AG-7"},
                                        {"HD 650 (modded pads)", "oratory1990"},
                                        {"Audio-Technica ATH-M50x", "oratory1990"},
                                        {"Sennheiser HD 6XX", "oratory1990"},
                                        {"Dr. Dre Beats", "Rtings"}});
    // Expected names are in ranked order: for "hd650" the entry at 4 comes ahead of those at 0 and
    // 3. Words may come in either order, but each must match, so "hd 800" finds nothing although
    // "hd" alone would. "-" has no characters left once hyphens are ignored and returns the whole
    // index in its own order.
    const struct {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"hd650", {"HD 650 (modded pads)", "Sennheiser HD 650", "Sennheiser HD 650"}},
        {"HD-650 sennheiser", {"Sennheiser HD 650", "Sennheiser HD 650"}},
        {"k-701", {"AKG K701"}},
        {"k702", {"AKG K-702"}},
        {"akg", {"AKG K701", "AKG K-702"}},
        {"ath m50x", {"Audio-Technica ATH-M50x"}},
        {"drdre", {"Dr. Dre Beats"}},
        {"  SENNHEISER   6xx ", {"Sennheiser HD 6XX"}},
        {"hd 800", {}},
        {"-",
         {"Sennheiser HD 650", "AKG K701", "AKG K-702", "Sennheiser HD 650", "HD 650 (modded pads)",
          "Audio-Technica ATH-M50x", "Sennheiser HD 6XX", "Dr. Dre Beats"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(namesFound(index, c.query), c.names);
    }
    // Several results of one name stay in index order, and a limit keeps the best.
    const std::vector<int> found = ResultsSearch(index).find("sennheiser hd 650");
    EXPECT_EQ(found, (std::vector<int>{0, 3}));
    // "hd" occurs in entries 0, 3, 4 and 6. Getting 4 and 0 shows that the limit is applied after
    // ranking; cutting off in index order would give 0 and 3.
    EXPECT_EQ(ResultsSearch(index).find("hd", 2), (std::vector<int>{4, 0}));
}

TEST(ResultsSearch, ChoosesByTextThenOratoryThenCrinacleThenIndexOrder)
{
    // Each name appears with several sources, placed so that the preferred one is not first:
    // position 2 for the first name, position 4 for the second.
    const ResultsIndex index = indexOf({{"7Hz Timeless", "crinacle on 711"},
                                        {"7Hz Timeless", "Rtings"},
                                        {"7HZ TIMELESS", "oratory1990"},
                                        {"Moondrop Aria", "Super Review"},
                                        {"Moondrop Aria", "Crinacle on 711"},
                                        {"Moondrop Aria", "crinacle on GRAS 43AG-7"},
                                        {"Truthear Zero", "Rtings"},
                                        {"Truthear Zero", "Super Review"}});
    // chosen is a position in the index, or -1 for none. A source may be given in part and in
    // another case: "711" picks 0 and "gras" picks 5. The name must be whole, so "Truthear" and a
    // name with a trailing space match nothing. others depends on the name alone: three entries
    // share the first name, and it is 2 even when the source asked for matches none of them.
    const struct {
        const char* name;
        const char* by;
        int chosen, others;
    } cases[] = {
        {"7hz timeless", "", 2, 2},    {"7Hz Timeless", "RTINGS", 1, 2},
        {"7Hz Timeless", "711", 0, 2}, {"7Hz Timeless", "Super Review", -1, 2},
        {"moondrop aria", "", 4, 2},   {"Moondrop Aria", "gras", 5, 2},
        {"Truthear Zero", "", 6, 1},   {"Truthear", "", -1, 0},
        {"7Hz Timeless ", "", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " by " + c.by);
        // Starts at a value that no case expects, so chooseResult has to set it even when it finds
        // nothing.
        int others = -1;
        EXPECT_EQ(chooseResult(index, c.name, c.by, others), c.chosen);
        EXPECT_EQ(others, c.others);
    }
}

TEST(SourceUrl, HttpsAnywherePlainHttpOnlyToThisMachine)
{
    // The last three fields matter only for accepted URLs. Without a port, https gives 443 and
    // http gives 80, and a path without a final slash gains one: "/r" becomes "/r/". The refused
    // hosts include a name that merely begins like a loopback address, an address part of 256 and
    // a hexadecimal spelling; ports 0 and 65536 lie just outside the valid range.
    const struct {
        const char* url;
        bool accepted;
        const char* host = "";
        int port = 0;
        const char* path = "";
    } cases[] = {
        {kDefaultResultsUrl, true, "raw.githubusercontent.com", 443,
         "/jaakkopasanen/AutoEq/master/results/"},
        {"https://example.org:8443/r", true, "example.org", 8443, "/r/"},
        {"http://127.0.0.1:5000/", true, "127.0.0.1", 5000, "/"},
        {"http://127.200.3.4/results", true, "127.200.3.4", 80, "/results/"},
        {"http://LocalHost:81", true, "LocalHost", 81, "/"},
        {"http://[::1]:8080/x/", true, "::1", 8080, "/x/"},
        {"http://example.org/results/", false},
        {"http://128.0.0.1/", false},
        {"http://127.0.0.1.example.org/", false},
        {"http://127.0.0.256/", false},
        {"http://[::2]/", false},
        {"http://0x7f000001/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///c:/results/", false},
        {"https://127.0.0.1:0/", false},
        {"https://127.0.0.1:65536/", false},
        {"https://:443/", false},
        {"https://user@example.org/", false},
        {"https://example.org/?q", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        SourceUrl url;
        std::string error;
        EXPECT_EQ(parseSourceUrl(c.url, url, error), c.accepted) << error;
        if (!c.accepted) {
            // Whatever the reason for refusing, the message must quote the URL as it was given.
            EXPECT_NE(error.find(c.url), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
    }
    // Joining adds the missing slash and escapes each path byte by byte. Slashes stay as
    // separators, a literal percent sign becomes %25, and the two UTF-8 bytes of the Cyrillic
    // letter become two escapes.
    EXPECT_EQ(joinUrl("http://127.0.0.1:1/r", "a b/(c, d)/\xd0\xa1%.txt"),
              "http://127.0.0.1:1/r/a%20b/%28c%2C%20d%29/%D0%A1%25.txt");
}

TEST(SourceUrl, OnlyUtf8TextIsTakenAsABody)
{
    // The accepted bodies cover plain ASCII, a leading byte order mark and sequences of two, three
    // and four bytes. The body with a NUL inside is built with an explicit length of 10, because a
    // plain literal would end at the NUL and pass as text.
    const struct {
        std::string body;
        bool text;
    } cases[] = {
        {"GraphicEQ: 20 -1.5; 21 -1.4", true},
        {"\xef\xbb\xbfGraphicEQ: \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa7", true},
        {std::string("Graphic\0EQ", 10), false},
        {"\xff\xfeG\0", false},
        {"caf\xe9", false},           // Latin-1
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xe2\x82", false},          // cut short
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(isTextBody(c.body, reason), c.text) << c.body;
        if (!c.text) {
            // 9 is the length of "not text:"; what follows it is left open.
            EXPECT_EQ(reason.compare(0, 9, "not text:"), 0) << reason;
        }
    }
}

namespace {

// A download function over files the test holds, with a count of the calls and a switch
// that makes every download fail.
struct FakeServer {
    // The keys are complete URLs in escaped form, so a source that escapes a path differently gets
    // the 404 failure.
    std::map<std::string, std::string> files;  // by URL
    int calls = 0;
    bool down = false;

    HttpGet get()
    {
        // The function captures this object's address, so the FakeServer must outlive every source
        // it is handed to. It also sees later changes to files and down, which lets a test switch
        // the server off under a source already open.
        return [this](const std::string& url, size_t limit, const DownloadProgress&,
                      std::string& body, std::string& error) {
            // Counted before the outcome is known, so failed attempts show up in calls too.
            ++calls;
            const auto file = files.find(url);
            // An unknown URL, a server that is down and a body above the caller's limit all fail
            // with the same message, and body is left untouched.
            if (down || file == files.end() || file->second.size() > limit) {
                error = "cannot download " + url + ": the server answered 404 Not Found";
                return false;
            }
            body = file->second;
            return true;
        };
    }
};

const char kBase[] = "http://127.0.0.1:9/results/";
// One usable entry and one that steps out of the results folder, so a correct load gives one entry
// and one skipped.
const char kIndex[] =
    "# Index\n\n- [AKG N5005 (stock tips)](./oratory1990/in-ear/AKG%20N5005) by oratory1990\n"
    "- [Escape](./../../../x) by nobody\n";
const char kCurve[] = "GraphicEQ: 20 -1.0; 1000 0.0; 20000 2.0";

// Gives each test an empty cache folder and a server that holds the index and one curve. Sources
// come from open(), and filesKept() shows what they left on disk.
class CachedSource : public ::testing::Test {
protected:
    const fs::path root = fs::absolute("autoeq_test_cache");
    FakeServer server;

    void SetUp() override
    {
        // Clears what an interrupted run may have left behind, since a cached copy would change
        // the number of downloads.
        fs::remove_all(root);
        fs::create_directories(root / "cache");
        server.files[std::string(kBase) + "INDEX.md"] = kIndex;
        server.files[std::string(kBase) +
                     "oratory1990/in-ear/AKG%20N5005/AKG%20N5005%20GraphicEQ.txt"] = kCurve;
    }
    void TearDown() override { fs::remove_all(root); }

    // Each call makes a new source over the same cache folder, which stands for a later run of the
    // program: what it knows of earlier downloads has to come from disk.
    std::unique_ptr<ResultsSource> open()
    {
        return makeCachedUrlSource(kBase, (root / "cache").u8string(), server.get(), nullptr);
    }

    // Every file below the test's folder, relative to it.
    std::vector<std::string> filesKept()
    {
        std::vector<std::string> names;
        for (const auto& f : fs::recursive_directory_iterator(root))
            if (f.is_regular_file())
                names.push_back(fs::relative(f.path(), root).generic_u8string());
        // Directory iteration has no defined order; sorting makes the list comparable between runs
        // and platforms.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(CachedSource, KeepsEachDownloadUnderItsOwnNamesAndWorksOffline)
{
    ResultsIndex index;
    std::string text, error;
    auto source = open();
    ASSERT_TRUE(source->loadIndex(index, false, error)) << error;
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_EQ(index.skippedEntries, 1);  // the entry stepping out of the results folder
    ASSERT_TRUE(source->loadGraphicEq(index.entries[0], text, error)) << error;
    EXPECT_EQ(text, kCurve);
    // One download for the index and one for the curve.
    EXPECT_EQ(server.calls, 2);
    // Named by the program: a folder per base URL, the index and a hash per result.
    const std::vector<std::string> kept = filesKept();
    ASSERT_EQ(kept.size(), 2u);
    // The name pattern uses forward slashes, which filesKept() produces on every platform through
    // generic_u8string.
    for (const std::string& name : kept)
        EXPECT_TRUE(std::regex_match(
            name, std::regex("cache/[0-9a-f]{16}/([0-9a-f]{16}\\.txt|INDEX\\.md)")))
            << name;

    server.down = true;  // offline from here: everything comes from the cache
    ResultsIndex again;
    auto later = open();
    ASSERT_TRUE(later->loadIndex(again, false, error)) << error;
    ASSERT_TRUE(later->loadGraphicEq(again.entries[0], text, error)) << error;
    EXPECT_EQ(text, kCurve);
    // Still 2: the later source did not even try the server, as failed attempts would have been
    // counted.
    EXPECT_EQ(server.calls, 2);
    // A copy that is still recent is used without a word; the notice is for an old copy used after
    // a failed download.
    EXPECT_TRUE(later->notice().empty());
}

TEST_F(CachedSource, AFailedRefreshKeepsTheCopyAndAnOldIndexIsFetchedAgain)
{
    ResultsIndex index;
    std::string error;
    ASSERT_TRUE(open()->loadIndex(index, false, error)) << error;
    // Only the index has been loaded so far, so it is the single file kept.
    const std::string cached = filesKept()[0];
    std::string before;
    ASSERT_TRUE(readWholeFile((root / cached).u8string(), before, error, kIndexSizeLimit));

    // Asked to refresh while the server is down: a fault naming the URL; the copy stays.
    server.down = true;
    // With the refresh flag set, a failed download makes the call fail even though a copy exists.
    // Without it, as in the load of the day-old copy below, the copy serves.
    EXPECT_FALSE(open()->loadIndex(index, true, error));
    EXPECT_EQ(error,
              std::string("cannot download ") + kBase +
                  "INDEX.md: the server answered 404 Not Found (the copy kept from an earlier "
                  "download stays)");
    // A refresh that brings something that is not an index, or not text, stores nothing.
    server.down = false;
    // The second body would parse as an entry but for its last byte: the text has 17 characters,
    // and the length of 18 keeps the NUL after them.
    for (const std::string& bad :
         {std::string("<html>rate limited</html>"), std::string("- [A](./a/b) by c\0", 18)}) {
        server.files[std::string(kBase) + "INDEX.md"] = bad;
        EXPECT_FALSE(open()->loadIndex(index, true, error));
        EXPECT_NE(error.find(std::string("results index ") + kBase + "INDEX.md: not "),
                  std::string::npos)
            << error;
    }
    std::string after;
    ASSERT_TRUE(readWholeFile((root / cached).u8string(), after, error, kIndexSizeLimit));
    // Compares the bytes, so a refused body that had overwritten the copy would show even under
    // the same file name.
    EXPECT_EQ(after, before);
    EXPECT_EQ(filesKept().size(), 1u);  // no temporary file left behind

    // A day old: fetched again; when that fails, the old copy serves with a notice.
    fs::last_write_time(root / cached, fs::file_time_type::clock::now() - std::chrono::hours(25));
    server.down = true;
    const int calls = server.calls;
    auto source = open();
    ASSERT_TRUE(source->loadIndex(index, false, error)) << error;
    // Exactly one attempt: the copy's age of 25 hours triggers the download, and its failure is
    // not retried.
    EXPECT_EQ(server.calls, calls + 1);
    EXPECT_NE(source->notice().find("using the copy kept from an earlier download"),
              std::string::npos);
    server.down = false;
    server.files[std::string(kBase) + "INDEX.md"] = std::string(kIndex) + "- [New](./a/New) by b\n";
    // The failed attempt did not make the old copy count as fresh, so this load downloads again
    // and finds the added entry. The escaping entry is still skipped, which leaves two.
    ASSERT_TRUE(open()->loadIndex(index, false, error)) << error;
    EXPECT_EQ(index.entries.size(), 2u);
}

TEST_F(CachedSource, ResultsThatAreNotGraphicEqOrLeaveTheFolderAreRefused)
{
    std::string text, loaded, error;
    auto source = open();
    // An entry made by hand, past the parser: refused before any download.
    EXPECT_FALSE(source->loadGraphicEq({"x", "y", "../../x"}, text, error));
    EXPECT_NE(error.find("is not a plain path inside the results folder"), std::string::npos);
    // No call at all: the path is checked before a URL is requested.
    EXPECT_EQ(server.calls, 0);

    const ResultEntry entry{"AKG N5005 (stock tips)", "oratory1990",
                            "oratory1990/in-ear/AKG N5005"};
    const std::string url =
        std::string(kBase) + "oratory1990/in-ear/AKG%20N5005/AKG%20N5005%20GraphicEQ.txt";
    // Valid text of another equalizer format, so it passes the check for text and fails on its
    // content.
    server.files[url] = "Preamp: -6 dB\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\n";
    EXPECT_FALSE(source->loadGraphicEq(entry, text, error));
    EXPECT_EQ(error, url + ": not a GraphicEQ file (no 'GraphicEQ:' line)");
    // The message quotes the point as it stands between the separators, leading space included. A
    // frequency of 0, a number too large for a double and a missing gain are refused alike, and
    // one bad point rejects the whole file. In the last case the point on the second line does not
    // count, because points belong on the GraphicEQ line itself.
    for (const auto& [body, reason] :
         {std::pair<std::string, std::string>{
              "GraphicEQ: 20 -1.0; 1000 x; 20000 2.0",
              "the GraphicEQ point ' 1000 x' is not 'FREQUENCY GAIN'"},
          {"GraphicEQ: 0 1", "the GraphicEQ point ' 0 1' is not 'FREQUENCY GAIN'"},
          {"GraphicEQ: 20 1e999", "the GraphicEQ point ' 20 1e999' is not 'FREQUENCY GAIN'"},
          {"GraphicEQ: 20 -1.0; 1000", "the GraphicEQ point ' 1000' is not 'FREQUENCY GAIN'"},
          {"GraphicEQ: ;\n20 1", "the GraphicEQ line holds no points"}}) {
        server.files[url] = body;
        EXPECT_FALSE(source->loadGraphicEq(entry, loaded, error));
        EXPECT_EQ(error, url + ": " + reason);
    }
    // The curve alone would be accepted; the NUL added at its end is what makes it fail as text.
    server.files[url] = std::string(kCurve) + '\0';
    EXPECT_FALSE(source->loadGraphicEq(entry, text, error));
    // 11 is the length of ": not text:", so the comparison covers the URL and the start of the
    // reason.
    EXPECT_EQ(error.compare(0, url.size() + 11, url + ": not text:"), 0) << error;
    // None of the refused bodies reached the cache, where a later run would have read them as good
    // copies.
    EXPECT_TRUE(filesKept().empty());
}

TEST(FolderSource, ReadsACopyOfTheResultsFolder)
{
    const fs::path root = fs::absolute("autoeq_test_folder");
    // A failing ASSERT returns before the removal at the end, so the folder may still exist from
    // an earlier run.
    fs::remove_all(root);
    fs::create_directories(root / "oratory1990/in-ear/AKG N5005");
    std::string error;
    ASSERT_TRUE(writeWholeFile((root / "INDEX.md").u8string(), kIndex, error)) << error;
    // On disk the folder has a plain space where the index has %20, so the load works only when
    // the parser has decoded the link.
    ASSERT_TRUE(writeWholeFile(
        (root / "oratory1990/in-ear/AKG N5005/AKG N5005 GraphicEQ.txt").u8string(), kCurve, error));
    auto source = makeFolderSource(root.u8string());
    ResultsIndex index;
    std::string text;
    ASSERT_TRUE(source->loadIndex(index, false, error)) << error;
    // at() throws on an empty index, which fails the test without reading past the end.
    ASSERT_TRUE(source->loadGraphicEq(index.entries.at(0), text, error)) << error;
    EXPECT_EQ(text, kCurve);
    // A well-formed entry whose file is absent: the error must name the full path, with the file
    // name taken from the last part of the folder.
    EXPECT_FALSE(source->loadGraphicEq({"Gone", "x", "a/Gone"}, text, error));
    EXPECT_NE(error.find("cannot open '" + root.u8string() + "/a/Gone/Gone GraphicEQ.txt'"),
              std::string::npos)
        << error;
    fs::remove_all(root);
}
