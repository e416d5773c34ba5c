// Every shipped binary's version information, read back the way Explorer's properties and a
// player's plug-in list read it (GetFileVersionInfoA, VerQueryValueA), against the release
// that the build describes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "mveq_release.h"

namespace {

// The build supplies the names as a comma-separated list, so a newly shipped file is checked
// without a change here.
const char* const kShippedFiles[] = {MVEQ_SHIPPED_FILES};
// Most significant field first. The fourth is 0 for a release and otherwise the number in the
// version's "-<number>-g" suffix, as the second test checks.
const WORD kVersionFields[4] = {MVEQ_VERSION_FIELDS};

// Uses the test program's own folder, so the result doesn't depend on the current directory. The
// separator is kept by the + 1.
std::string besideThisProgram(const std::string& file)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + file;
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size comparison must come first: with a shorter text the subtraction would wrap round
    // and compare would throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Holds one file's version block. The pointers from fixed() and query() lead into data_, so they
// are valid only while the object lives. A file that is missing or has no version resource leaves
// data_ empty, so callers check present() before they ask for anything else.
class VersionInfo {
public:
    explicit VersionInfo(const std::string& path)
    {
        DWORD ignored = 0;
        data_.resize(GetFileVersionInfoSizeA(path.c_str(), &ignored));
        const auto size = static_cast<DWORD>(data_.size());
        if (data_.empty() || !GetFileVersionInfoA(path.c_str(), 0, size, data_.data()))
            data_.clear();
    }
    bool present() const { return !data_.empty(); }

    const VS_FIXEDFILEINFO* fixed() const
    {
        return static_cast<const VS_FIXEDFILEINFO*>(query("\\"));
    }
    // The first (here the only) language and code page of the string table.
    DWORD translation() const
    {
        // The block stores the language first and the code page second. MAKELONG takes the low
        // word first, so the swap puts the language on top: 0x0407 and 0x04b0 give 0x040704b0,
        // whose hex digits name the string table that text() opens.
        const WORD* pair = static_cast<const WORD*>(query("\\VarFileInfo\\Translation"));
        return pair ? MAKELONG(pair[1], pair[0]) : 0;
    }
    std::string text(const char* name) const
    {
        char path[128];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%08lx\\%s",
                      static_cast<unsigned long>(translation()), name);
        const char* value = static_cast<const char*>(query(path));
        return value ? value : "<missing>";
    }

private:
    const void* query(const char* path) const
    {
        void* value = nullptr;
        UINT size = 0;
        auto* data = const_cast<char*>(data_.data());
        // An entry of zero size counts as missing, just like a failed lookup.
        return VerQueryValueA(data, path, &value, &size) && size ? value : nullptr;
    }
    std::vector<char> data_;
};

TEST(VersionInfo, EveryShippedFileCarriesTheRelease)
{
    const std::string version = MVEQ_VERSION;
    const bool release = version == MVEQ_RELEASE_VERSION;
    // Packed as VS_FIXEDFILEINFO keeps them, earlier field in the high word: 1, 2, 3, 4 would give
    // 0x00010002 and 0x00030004.
    const DWORD numbers[2] = {MAKELONG(kVersionFields[1], kVersionFields[0]),
                              MAKELONG(kVersionFields[3], kVersionFields[2])};
    for (const std::string file : kShippedFiles) {
        SCOPED_TRACE(file);
        const VersionInfo info(besideThisProgram(file));
        ASSERT_TRUE(info.present());
        const VS_FIXEDFILEINFO* fixed = info.fixed();
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileVersionMS, numbers[0]);
        EXPECT_EQ(fixed->dwFileVersionLS, numbers[1]);
        EXPECT_EQ(fixed->dwProductVersionMS, numbers[0]);
        EXPECT_EQ(fixed->dwProductVersionLS, numbers[1]);
        // Any suffix after the release number, "-nogit" included, makes the build a prerelease.
        EXPECT_EQ((fixed->dwFileFlags & VS_FF_PRERELEASE) != 0, !release);
        EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

        // The library's resources are German throughout; the programs' English.
        const bool library = endsWith(file, ".dll");
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(library ? VFT_DLL : VFT_APP));
        // The high word is the language, 0x0407 German or 0x0409 US English; the low word 0x04b0
        // is code page 1200, Unicode.
        EXPECT_EQ(info.translation(), library ? 0x040704b0u : 0x040904b0u);

        EXPECT_EQ(info.text("ProductName"), "Mirovane Equalizer");
        EXPECT_EQ(info.text("ProductVersion"), version);
        EXPECT_EQ(info.text("FileVersion"), version);
        EXPECT_EQ(info.text("OriginalFilename"), file);
        EXPECT_EQ(info.text("InternalName"), file);
        EXPECT_EQ(info.text("CompanyName"), "Mirovane");
        EXPECT_EQ(info.text("LegalCopyright"), MVEQ_COPYRIGHT);
        // Searching backwards from position 0 can match only at the start, so the description may
        // go on after the product name.
        EXPECT_EQ(info.text("FileDescription").rfind("Mirovane Equalizer", 0), 0u);
    }
}

TEST(VersionInfo, BuildsBetweenReleasesSayHowFarAndWhichCommit)
{
    const std::string version = MVEQ_VERSION;
    const std::string release = MVEQ_RELEASE_VERSION;
    ASSERT_EQ(version.rfind(release, 0), 0u) << version;
    if (version == release || version == release + "-nogit") {
        // These two forms carry no commit count, so the last field has to be 0.
        EXPECT_EQ(kVersionFields[3], 0);
        return;
    }
    std::smatch m;
    // Needs a name of its own, since the matches in m point into this string.
    const std::string rest = version.substr(release.size());
    // For "-12-g0123456789" the first group is "12", which must equal the fourth version field.
    // The hash must have exactly ten lower-case hex digits.
    const std::regex describe("-([0-9]+)-g[0-9a-f]{10}(-dirty)?");
    ASSERT_TRUE(std::regex_match(rest, m, describe)) << version;
    EXPECT_EQ(std::stoul(m[1].str()), kVersionFields[3]);
}

}  // namespace
