/*
 * Takes a snapshot of the GDI and USER objects the process holds and turns one snapshot, or the
 * growth between two, into text. CountGuiObjects enumerates the windows first and then asks the
 * system for its totals; if both are 0 it probes handle values one by one. The per-kind and menu
 * counts are filled on that second path alone, so Describe and GrowthSince look at fromSystem to
 * choose which totals to print.
 */
#include "tests/support/GuiObjectCount.h"

#include <windows.h>

#include <cstdio>

namespace {

// Indexed by the result of GetObjectType. That function answers 0 for no object, so entry 0 is a
// placeholder and the loops over kinds start at 1.
constexpr const char* kGdiKinds[15] = {"",
                                       "pen",
                                       "brush",
                                       "dc",
                                       "metafile dc",
                                       "palette",
                                       "font",
                                       "bitmap",
                                       "region",
                                       "metafile",
                                       "memory dc",
                                       "extended pen",
                                       "enhanced metafile dc",
                                       "enhanced metafile",
                                       "colour space"};

// Handle tables hold at most 65536 entries; a handle's low word is its index.
constexpr unsigned kHandleIndexes = 0x10000;
// USER handles are (index << 1) + 0x20 in their low word.
constexpr unsigned kFirstUserHandle = 0x20;

// Travels by address through the LPARAM of the callbacks: process is set before the walk, and
// windows adds up across all of it.
struct tWindowWalk
{
    DWORD process;
    int windows;
};

BOOL CALLBACK CountChild(HWND, LPARAM param)
{
    ++reinterpret_cast<tWindowWalk*>(param)->windows;
    return TRUE;
}

void CountWindowAndDescendants(HWND wnd, tWindowWalk& walk)
{
    // EnumChildWindows leaves out the window it is given, so that one is counted here.
    ++walk.windows;
    // EnumChildWindows walks every descendant, not only the direct children.
    ::EnumChildWindows(wnd, &CountChild, reinterpret_cast<LPARAM>(&walk));
}

BOOL CALLBACK CountTopLevel(HWND wnd, LPARAM param)
{
    auto& walk = *reinterpret_cast<tWindowWalk*>(param);
    DWORD process = 0;
    ::GetWindowThreadProcessId(wnd, &process);
    if (process == walk.process)
        CountWindowAndDescendants(wnd, walk);
    // FALSE would end the enumeration, so windows of other processes are passed over with TRUE as
    // well.
    return TRUE;
}

int CountWindows()
{
    tWindowWalk walk{::GetCurrentProcessId(), 0};
    ::EnumWindows(&CountTopLevel, reinterpret_cast<LPARAM>(&walk));
    // Message-only windows are not top-level windows: they are found under HWND_MESSAGE.
    for (HWND wnd = ::FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); wnd != nullptr;
         wnd = ::FindWindowExA(HWND_MESSAGE, wnd, nullptr, nullptr)) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(wnd, &process);
        // Other processes keep windows under HWND_MESSAGE too, hence the same owner check as in
        // CountTopLevel.
        if (process == walk.process)
            CountWindowAndDescendants(wnd, walk);
    }
    return walk.windows;
}

void AddKind(std::string& text, const char* kind, int count)
{
    char part[64];
    // An empty text gets no separator: "bitmap" with 2 gives "bitmap +2", and "windows" with 1
    // then appends ", windows +1".
    std::snprintf(part, sizeof(part), "%s%s %+d", text.empty() ? "" : ", ", kind, count);
    text += part;
}

} // namespace

tGuiObjectCount CountGuiObjects()
{
    tGuiObjectCount count;
    count.windows = CountWindows();
    const DWORD gdi = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD user = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    // One nonzero total is enough to accept both. gdiByType and menus keep their zeros on this
    // path.
    if (gdi != 0 || user != 0) {
        count.fromSystem = true;
        count.gdi = int(gdi);
        count.user = int(user);
        return count;
    }
    for (unsigned index = 0; index < kHandleIndexes; ++index) {
        const DWORD type = ::GetObjectType(reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(index)));
        if (type == 0)
            continue;
        ++count.gdi;
        // A type beyond the table still counts in gdi but under no kind, so the kinds can add up
        // to less than the total.
        if (type < 15)
            ++count.gdiByType[type];
    }
    // The index is shifted left by one, so handles go up in twos: 0x20 is index 0 and 0x22 is
    // index 1.
    for (unsigned handle = kFirstUserHandle; handle < kHandleIndexes; handle += 2) {
        if (::IsMenu(reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(handle))))
            ++count.menus;
    }
    count.user = count.windows + count.menus;
    return count;
}

std::string tGuiObjectCount::Describe() const
{
    char text[128];
    std::snprintf(text, sizeof(text), "gdi %d", gdi);
    std::string s = text;
    std::string kinds;
    for (int type = 1; type < 15; ++type) {
        if (gdiByType[type] == 0)
            continue;
        std::snprintf(text, sizeof(text), "%s%s %d", kinds.empty() ? "" : ", ", kGdiKinds[type],
                      gdiByType[type]);
        kinds += text;
    }
    if (!kinds.empty())
        s += " (" + kinds + ")";
    if (fromSystem)
        std::snprintf(text, sizeof(text), ", user %d (windows %d), by the system's count", user, windows);
    else
        std::snprintf(text, sizeof(text), ", user %d (windows %d, menus %d)", user, windows, menus);
    return s + text;
}

std::string tGuiObjectCount::GrowthSince(const tGuiObjectCount& before) const
{
    std::string growth;
    for (int type = 1; type < 15; ++type) {
        // Only rises are reported: pens going from 3 to 5 give "pen +2", while a fall adds nothing
        // and offsets no other kind.
        if (gdiByType[type] > before.gdiByType[type])
            AddKind(growth, kGdiKinds[type], gdiByType[type] - before.gdiByType[type]);
    }
    // Without the system's totals the kinds above already name the growth, and a total would
    // report it twice.
    if (fromSystem && gdi > before.gdi)
        AddKind(growth, "gdi", gdi - before.gdi);
    if (windows > before.windows)
        AddKind(growth, "windows", windows - before.windows);
    if (menus > before.menus)
        AddKind(growth, "menus", menus - before.menus);
    if (fromSystem && user > before.user)
        AddKind(growth, "user", user - before.user);
    return growth;
}
