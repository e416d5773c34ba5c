/*
 * Counts this process's GDI and USER objects for leak checks, but relies on a counter only after
 * seeing it move. The first gdiObjectCount call creates and deletes eight pens and settles on
 * GetGuiResources, on a scan of the handle table, or on neither; the choice is kept in gdiMethod
 * for later calls. gdiObjectKinds and gdiCountMethod read that choice without making it, so they
 * need a gdiObjectCount call first. userObjectCount runs a similar trial with four windows.
 */
#include "object_counts.h"

#include <windows.h>

#include <cstdint>

namespace validator {

namespace {

long guiResources(DWORD which)
{
    return static_cast<long>(GetGuiResources(GetCurrentProcess(), which));
}

// Live GDI objects by probing the handle table: this system's handles carry the table index
// in their low word and accept a handle without its generation.
long scanGdiHandles()
{
    // Index 0 is left out as the null handle. Each call makes 65,535 probes, so this is the second
    // choice after GetGuiResources.
    long count = 0;
    for (uintptr_t index = 1; index < 0x10000; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
    return count;
}

enum class GdiMethod { unknown, guiResources, handleScan, none };
GdiMethod gdiMethod = GdiMethod::unknown;

long countWith(GdiMethod method)
{
    switch (method) {
    case GdiMethod::guiResources: return guiResources(GR_GDIOBJECTS);
    case GdiMethod::handleScan: return scanGdiHandles();
    default: return -1;
    }
}

// A count is real only if it moves by the objects we create and back when we delete them.
bool countMoves(GdiMethod method)
{
    const long before = countWith(method);
    HPEN pens[8];
    for (auto& pen : pens) pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    const long during = countWith(method);
    for (auto& pen : pens) DeleteObject(pen);
    const long after = countWith(method);
    // Twenty before, 28 during and 20 after passes. An unmoving counter fails the first test; one
    // that doesn't return to its start fails the second.
    return during - before >= 8 && after == before;
}

}  // namespace

long gdiObjectCount()
{
    if (gdiMethod == GdiMethod::unknown) {
        if (countMoves(GdiMethod::guiResources))
            gdiMethod = GdiMethod::guiResources;
        else if (countMoves(GdiMethod::handleScan))
            gdiMethod = GdiMethod::handleScan;
        else
            gdiMethod = GdiMethod::none;
    }
    return countWith(gdiMethod);
}

std::string gdiObjectKinds()
{
    if (gdiMethod != GdiMethod::handleScan) return "";
    static const char* names[] = {"?",       "pen",    "brush",     "dc",          "metadc",
                                  "palette", "font",   "bitmap",    "region",      "metafile",
                                  "memdc",   "extpen", "enhmetadc", "enhmetafile", "colorspace"};
    int counts[15] = {};
    for (uintptr_t index = 1; index < 0x10000; ++index) {
        const DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(index));
        // Type codes past the end of the name table are counted in slot 0, shown as "?".
        if (type) ++counts[type < 15 ? type : 0];
    }
    std::string text;
    for (int type = 0; type < 15; ++type)
        if (counts[type])
            text += (text.empty() ? "" : " ") + std::to_string(counts[type]) + " " + names[type];
    return text;
}

const char* gdiCountMethod()
{
    switch (gdiMethod) {
    case GdiMethod::guiResources: return "GetGuiResources(GR_GDIOBJECTS)";
    case GdiMethod::handleScan: return "GDI handle-table scan (GetGuiResources does not move here)";
    case GdiMethod::none: return "none";
    default: return "not calibrated";
    }
}

long userObjectCount()
{
    // Holds -1 until tried, then 0 or 1 for the life of the process, so the trial windows are
    // created once.
    static int real = -1;
    if (real < 0) {
        const long before = guiResources(GR_USEROBJECTS);
        HWND windows[4];
        for (auto& window : windows)
            window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
        const long during = guiResources(GR_USEROBJECTS);
        for (auto& window : windows) DestroyWindow(window);
        real = during - before >= 4 ? 1 : 0;
    }
    return real ? guiResources(GR_USEROBJECTS) : -1;
}

}  // namespace validator
