// The resources compiled into dsp_mveq.dll, read back byte by byte: the band-count dialog's
// extended template (windres must not have added WS_POPUP or WS_SYSMENU) and the pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "ui_fixture.h"

namespace {

// The sublanguage goes in the bits above the tenth: (1 << 10) + 7 = 1031.
const WORD kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);  // 1031

// Loads the DLL without the plug-in harness, since reading resources needs neither init nor an
// owner window.
class Resources : public ::testing::Test {
protected:
    HMODULE library = nullptr;
    void SetUp() override { ASSERT_NE(library = LoadLibraryA("dsp_mveq.dll"), nullptr); }
    void TearDown() override { FreeLibrary(library); }

    // Copies the resource's bytes out of the loaded image. A resource that is not found gives an
    // empty vector, so callers check the size before reading.
    std::vector<BYTE> resource(LPCSTR type, int id) const
    {
        HRSRC info = FindResourceExA(library, type, MAKEINTRESOURCEA(id), kGerman);
        if (!info) return {};
        const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(library, info)));
        return std::vector<BYTE>(data, data + SizeofResource(library, info));
    }
};

// Reads a dialog template front to back.
struct TemplateReader {
    // p moves forward with every read, so the calls must follow the template's field order
    // exactly; end serves for the final length check.
    const BYTE* p;
    const BYTE* end;
    template <class T>
    T read()
    {
        T v;
        // Copied rather than dereferenced, because fields such as the header's style need not lie
        // at an address suited to their type.
        memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
    // A name or ordinal field: "" for none, "#n" for an ordinal, else the text.
    std::string nameOrOrdinal()
    {
        // This word is either a marker or already the first character, so it is kept as the start
        // of the text. 0xFFFF followed by 128 gives "#128". Characters are narrowed to one byte,
        // which is enough for the ASCII texts compared here.
        const WORD first = read<WORD>();
        if (first == 0) return "";
        if (first == 0xFFFF) return "#" + std::to_string(read<WORD>());
        std::string text(1, static_cast<char>(first));
        for (WORD c; (c = read<WORD>()) != 0;) text += static_cast<char>(c);
        return text;
    }
    // Skips at most three bytes. It goes by the address, not by the offset, so it matches the
    // template's padding only if the buffer itself starts on a multiple of four.
    void alignDword()
    {
        while (reinterpret_cast<uintptr_t>(p) % 4) ++p;
    }
};

// What one item of the template must hold, in dialog units. A null text means that the test looks
// for a fragment instead of the whole string.
struct Control {
    const char* className;
    int id;
    const char* text;
    DWORD style;
    short x, y, cx, cy;
};

std::string className(const std::string& field)
{
    if (field == "#128") return "Button";  // the predefined classes by atom
    if (field == "#130") return "Static";
    return field;
}

}  // namespace

TEST_F(Resources, BandCountDialogTemplateIsExactlyAsDesigned)
{
    const auto bytes = resource(RT_DIALOG, IDD_BANDCOUNT);
    ASSERT_FALSE(bytes.empty());
    // alignDword depends on this: with a misaligned buffer every item would be read from the wrong
    // place.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % 4, 0u);
    TemplateReader r{bytes.data(), bytes.data() + bytes.size()};

    EXPECT_EQ(r.read<WORD>(), 1);       // dlgVer
    EXPECT_EQ(r.read<WORD>(), 0xFFFF);  // signature: extended template
    EXPECT_EQ(r.read<DWORD>(), 0u);     // help id
    EXPECT_EQ(r.read<DWORD>(), static_cast<DWORD>(WS_EX_TOOLWINDOW));
    EXPECT_EQ(r.read<DWORD>(), static_cast<DWORD>(WS_CAPTION | DS_MODALFRAME | DS_SETFONT));
    // Kept for the loop below, which stops at the smaller of this count and the table's nine
    // entries, so a wrong count is reported without running past either.
    const WORD items = r.read<WORD>();
    EXPECT_EQ(items, 9);
    EXPECT_EQ(r.read<short>(), 0);
    EXPECT_EQ(r.read<short>(), 0);
    EXPECT_EQ(r.read<short>(), 201);
    EXPECT_EQ(r.read<short>(), 180);
    EXPECT_EQ(r.nameOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.nameOrOrdinal(), "");  // the system's dialog class
    EXPECT_EQ(r.nameOrOrdinal(), "Mirovane Equalizer Config");
    // The font fields from here to the typeface name are present because the style contains
    // DS_SETFONT.
    EXPECT_EQ(r.read<WORD>(), 8);  // points
    EXPECT_EQ(r.read<WORD>(), 0);  // weight
    EXPECT_EQ(r.read<BYTE>(), 0);  // italic
    EXPECT_EQ(r.read<BYTE>(), DEFAULT_CHARSET);
    EXPECT_EQ(r.nameOrOrdinal(), "MS Sans Serif");

    const DWORD child = WS_CHILD | WS_VISIBLE;
    const DWORD radio = child | BS_AUTORADIOBUTTON;
    const Control expected[] = {
        {"Button", IDOK, "OK", child | WS_TABSTOP | BS_DEFPUSHBUTTON, 90, 164, 20, 14},
        {"Button", IDC_BANDS_10, "10 Bands", radio, 7, 7, 47, 12},
        {"Button", IDC_BANDS_11, "11 Bands", radio, 7, 18, 48, 12},
        {"Button", IDC_BANDS_15, "15 Bands", radio, 7, 29, 50, 12},
        {"Button", IDC_BANDS_16, "16 Bands", radio, 7, 40, 49, 12},
        {"Button", IDC_BANDS_31, "31 Bands", radio, 7, 51, 49, 12},
        {"Button", IDC_BANDS_32, "32 Bands", radio, 7, 62, 49, 12},
        {"Static", -1, "#103", child | SS_BITMAP, 7, 77, 187, 73},
        {"Static", -1, nullptr, child | WS_GROUP | SS_LEFT, 63, 151, 74, 8},
    };
    for (int i = 0; i < items && i < 9; ++i) {
        SCOPED_TRACE(i);
        const Control& c = expected[i];
        // The preceding strings can end on any word, so each item, the first included, starts
        // after padding.
        r.alignDword();
        EXPECT_EQ(r.read<DWORD>(), 0u);  // help id
        EXPECT_EQ(r.read<DWORD>(), 0u);  // extended style
        EXPECT_EQ(r.read<DWORD>(), c.style);
        EXPECT_EQ(r.read<short>(), c.x);
        EXPECT_EQ(r.read<short>(), c.y);
        EXPECT_EQ(r.read<short>(), c.cx);
        EXPECT_EQ(r.read<short>(), c.cy);
        // Extended templates store the id in 32 bits; the cast turns 0xFFFFFFFF back into the -1
        // of the static controls.
        EXPECT_EQ(static_cast<int>(r.read<DWORD>()), c.id);
        EXPECT_EQ(className(r.nameOrOrdinal()), c.className);
        // Read before choosing the check, because the reader must pass this field in either case.
        // For the picture it is the bitmap's ordinal, "#103".
        const std::string text = r.nameOrOrdinal();
        if (c.text)
            EXPECT_EQ(text, c.text);
        else
            EXPECT_NE(text.find("mirovane."), std::string::npos)
                << text;               // the maker's web address
        EXPECT_EQ(r.read<WORD>(), 0);  // no creation data
    }
    EXPECT_LE(r.p, r.end);
    // At most four bytes may remain unread.
    EXPECT_GE(r.p + 4, r.end);  // nothing after the last item but padding
}

TEST_F(Resources, PicturesAreUncompressed8BitDibsWithFullPalettes)
{
    const struct {
        int id, width, height;
    } pictures[] = {
        {IDB_LOGO, 280, 119},
        {IDB_BACKGROUND, 800, 150},
        {IDB_KNOB, 21, 11},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.id);
        const auto bytes = resource(RT_BITMAP, p.id);
        ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER h;
        // A bitmap resource has no file header, so the info header is at offset 0.
        memcpy(&h, bytes.data(), sizeof h);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, p.width);
        EXPECT_EQ(h.biHeight, p.height);  // bottom-up
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 8);
        EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
        // For 8-bit pixels a count of 0 also means all 256 colours.
        EXPECT_TRUE(h.biClrUsed == 0 || h.biClrUsed == 256) << h.biClrUsed;
        // Rows are padded to a multiple of four bytes: the knob's 21 become 24, so its resource
        // takes 40 + 1024 + 24 * 11 = 1328 bytes. The other two widths are multiples already.
        const size_t stride = (static_cast<size_t>(p.width) + 3) & ~size_t{3};
        EXPECT_EQ(bytes.size(), 40 + 256 * 4 + stride * p.height);
    }
}

TEST_F(Resources, EveryResourceIsGermanAndNoneIsMissingOrExtra)
{
    // "type/name/language" of everything in the resource section.
    std::vector<std::string> found;
    // Three nested enumerations: each type lists its names, and each name its languages. The
    // callbacks are plain functions that cannot capture found, so its address travels through all
    // levels as the list parameter.
    struct Walk {
        static BOOL CALLBACK language(HMODULE, LPCSTR type, LPCSTR name, WORD language,
                                      LONG_PTR list)
        {
            reinterpret_cast<std::vector<std::string>*>(list)->push_back(
                id(type) + "/" + id(name) + "/" + std::to_string(language));
            return TRUE;
        }
        static BOOL CALLBACK name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR list)
        {
            // The comma drops the inner result and returns TRUE, so the outer enumeration goes on
            // to the next name whatever the inner one reported.
            return EnumResourceLanguagesA(module, type, name, language, list), TRUE;
        }
        static BOOL CALLBACK type(HMODULE module, LPSTR type, LONG_PTR list)
        {
            return EnumResourceNamesA(module, type, name, list), TRUE;
        }
        static std::string id(LPCSTR p)
        {
            // A numeric id is passed as the pointer value itself and must not be read as a string;
            // 103 becomes "103".
            return IS_INTRESOURCE(p) ? std::to_string(reinterpret_cast<uintptr_t>(p))
                                     : std::string(p);
        }
    };
    // The entries are compared in the order of enumeration, so the expected list follows the
    // ascending ids of the resource section: 2 is RT_BITMAP, 5 RT_DIALOG and 16 RT_VERSION.
    EnumResourceTypesA(library, Walk::type, reinterpret_cast<LONG_PTR>(&found));
    // 16/1: the version information (tests/version_info_test.cpp reads it).
    EXPECT_EQ(found, (std::vector<std::string>{"2/103/1031", "2/104/1031", "2/105/1031",
                                               "5/102/1031", "16/1/1031"}));
}
