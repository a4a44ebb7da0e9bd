// The bank menu built from hand-made bank entry lists: the folder tree, single folders
// and single banks, preset submenus, check marks, command decoding, and lists whose
// counts do not fit them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>

#include "fx/convolution/editor/BankMenuBuilder.h"
#include "platform/mfc/Menu.h"
#include "tests/support/WindowShot.h"

namespace bankmenu {

// Makes a folder entry: both counts as eight hex digits, then the path. Folder(2, 1, "C:\\A")
// gives "00000002,00000001,C:\\A", and a count of -1 becomes FFFFFFFF. The head takes 18
// characters and its terminator, so 32 bytes hold it for every pair of counts.
std::string Folder(int subfolders, int banks, const std::string& path)
{
    char head[32];
    snprintf(head, sizeof head, "%08X,%08X,", unsigned(subfolders), unsigned(banks));
    return head + path;
}

// A bank entry list; every read outside it fails the test.
class CListSource : public IVpBankMenuSource
{
public:
    int RefreshBankEntries() override { return int(entries.size()); }
    std::string GetBankEntry(int n, int32_t* bank) override
    {
        // The sign is tested first because a negative n cast to size_t would become a huge index.
        // On this path *bank stays as the caller left it.
        if (n < 0 || size_t(n) >= entries.size()) {
            ADD_FAILURE() << "entry " << n << " read past the list of " << entries.size();
            return "invalid bank file";
        }
        *bank = entries[size_t(n)].second;
        return entries[size_t(n)].first;
    }
    // Banks other than presetBank report a single name. The default preset returned is the same
    // for every bank, so a test that sets it sets it for the whole list.
    int ListBankPresets(int bank, std::vector<std::string>* names) override
    {
        *names = bank == presetBank ? presets : std::vector<std::string>{"Only"};
        return defaultPreset;
    }
    int GetCurrentBank() override { return currentBank; }
    int GetCurrentPreset() override { return currentPreset; }

    // The first entry of a list counts its top folders alone, not the folders nested in them. Like
    // the folder entries it carries bank index -1, while bank entries carry their real index.
    void Count(int folders) { entries.emplace_back(std::to_string(folders), -1); }
    // Entries follow the order of a tree walk: the folder, then each subfolder with all its
    // contents, then the folder's own banks. The counts given here must match what the test adds
    // afterwards, unless a bad list is wanted.
    void Dir(int subfolders, int banks, const std::string& path)
    {
        entries.emplace_back(Folder(subfolders, banks, path), -1);
    }
    void Bank(const std::string& path, int32_t index) { entries.emplace_back(path, index); }

    std::vector<std::pair<std::string, int32_t>> entries;
    std::vector<std::string> presets;
    // With -1 no bank of a list matches, so every bank has one preset until a test names another.
    int presetBank = -1;
    int defaultPreset = 0;
    int currentBank = -1;
    int currentPreset = -1;
};

// The menu as text, one item a line: its text, "[x]" when checked and default, and for
// a command the bank and preset it decodes to.
std::string Dump(const BankMenuBuilder& builder, HMENU menu, const std::string& indent = "")
{
    std::string out;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[512] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        // One less than the buffer, so its zeroed last byte stays a terminator. The call writes
        // the text's length back into cch, which is why info is set up afresh for each item.
        info.cch = sizeof text - 1;
        GetMenuItemInfoA(menu, UINT(i), TRUE, &info);
        if ((info.fType & MFT_SEPARATOR) != 0) {
            out += indent + "-\n";
            continue;
        }
        out += indent + text;
        const bool checked = (info.fState & MFS_CHECKED) != 0;
        const bool isDefault = (info.fState & MFS_DEFAULT) != 0;
        // A marked item must be both checked and default. If the two differ, the extra text makes
        // the comparison with the expected menu fail.
        if (checked != isDefault)
            out += " [checked without default]";
        if (checked)
            out += " [x]";
        // An item that opens a submenu is written as its text and the nested dump, two spaces
        // deeper. Its id is not decoded, since it is not a command to choose.
        if (info.hSubMenu != nullptr) {
            out += "\n" + Dump(builder, info.hSubMenu, indent + "  ");
            continue;
        }
        int preset = -2;
        const int bank = builder.Decode(info.wID, &preset);
        // Decode answers the bank index plus one and keeps 0 for no choice, so 6 is printed as
        // bank 5 and a command that decodes to nothing shows as -1.
        out += " = " + std::to_string(bank - 1);
        // A command for a bank without a particular preset sets -1, and then no preset is printed.
        if (preset >= 0)
            out += "/" + std::to_string(preset);
        out += "\n";
    }
    return out;
}

// The test framework makes a new fixture for each test, so every test starts with an empty list
// and no current bank or preset.
class BankMenu : public ::testing::Test
{
protected:
    // Builds a new menu from the present state of the source and returns its dump. The builder
    // stays in the fixture, so a test can go on to query TopMenu, Decode or ShortenMenuPath for
    // the menu just built.
    std::string Built(const tBankMenuSettings& settings = tBankMenuSettings())
    {
        builder = std::make_unique<BankMenuBuilder>(nullptr, source, settings);
        if (!builder->Build())
            return "(no menu)";
        return Dump(*builder, builder->TopMenu());
    }

    // Declared before the builder and therefore destroyed after it, so the builder never outlives
    // the source it was given.
    CListSource source;
    std::unique_ptr<BankMenuBuilder> builder;
};

TEST_F(BankMenu, FoldersBecomeSubmenusAndTheCurrentBankIsMarkedUpThePath)
{
    source.Count(2);
    source.Dir(2, 1, "C:\\Impulses");
    source.Dir(0, 2, "C:\\Impulses\\Halls");
    source.Bank("C:\\Impulses\\Halls\\Large.fxb", 5);
    source.Bank("C:\\Impulses\\Halls\\Small.fxb", 6);
    source.Dir(0, 1, "C:\\Impulses\\Rooms");
    source.Bank("C:\\Impulses\\Rooms\\Booth.fxb", 7);
    source.Bank("C:\\Impulses\\Plate.fxb", 8);
    source.Dir(0, 2, "D:\\Mine & Yours");
    source.Bank("D:\\Mine & Yours\\A.fxb", 9);
    source.Bank("D:\\Mine & Yours\\B.fxb", 10);
    source.currentBank = 6;
    // Bank 6 marks itself, Halls and C:\\Impulses, but nothing under D:. Rooms holds a single
    // bank, so folder and bank join into one item. A separator divides the subfolders from the
    // folder's own banks, and the ampersand is doubled because a menu would take a single one as a
    // shortcut mark.
    EXPECT_EQ(Built(), "C:\\Impulses [x]\n"
                       "  Halls [x]\n"
                       "    Large.fxb = 5\n"
                       "    Small.fxb [x] = 6\n"
                       "  Rooms - Booth.fxb = 7\n"
                       "  -\n"
                       "  Plate.fxb = 8\n"
                       "D:\\Mine && Yours\n"
                       "  A.fxb = 9\n"
                       "  B.fxb = 10\n");

    // The same list with the other display settings: the extension and drive disappear, and
    // folders show their counts, leaving out the subfolders when there are none. The joined Rooms
    // item gets no count. The mark moves with the current bank to the second top folder.
    tBankMenuSettings detail;
    detail.showDetail = true;
    detail.display.showFileType = false;
    detail.display.showDrive = false;
    source.currentBank = 9;
    EXPECT_EQ(Built(detail), "Impulses (2 SubDirs, 1 Banks)\n"
                             "  Halls (2 Banks)\n"
                             "    Large = 5\n"
                             "    Small = 6\n"
                             "  Rooms - Booth = 7\n"
                             "  -\n"
                             "  Plate = 8\n"
                             "Mine && Yours (2 Banks) [x]\n"
                             "  A [x] = 9\n"
                             "  B = 10\n");
}

TEST_F(BankMenu, OneTopFolderIsTheMenuItselfAndOneEntryIsOneItem)
{
    source.Count(1);
    source.Dir(0, 2, "D:\\Impulses\\Halls");
    source.Bank("D:\\Impulses\\Halls\\Large\\Big.fxb", 0);
    source.Bank("D:\\Impulses\\Halls\\Small.fxb", 1);
    tBankMenuSettings settings;
    // In this mode the middle of a path gives way to dots: Impulses\\Halls\\Large\\Big.fxb keeps
    // its first and last parts. The drive is dropped before that, so Impulses counts as the first
    // part.
    settings.display.dirMode = 2;
    settings.display.showDrive = false;
    EXPECT_EQ(Built(settings), "Impulses\\...\\Big.fxb = 0\n"
                               "Impulses\\...\\Small.fxb = 1\n");
    EXPECT_EQ(builder->ShortenMenuPath("D:\\Impulses\\Halls\\Large"), "Impulses\\...\\Large");

    // The list made from the one bank file of the settings has no count entry.
    source.entries = {{"C:\\Content\\Hall.fxb", 0}};
    // Bank 0 is a valid current bank and must be marked; -1 is the value for none.
    source.currentBank = 0;
    EXPECT_EQ(Built(), "C:\\Content\\Hall.fxb [x] = 0\n");
}

TEST_F(BankMenu, BanksOfSeveralPresetsOfferThemUpTo255)
{
    source.Count(1);
    source.Dir(0, 2, "C:\\Banks");
    source.Bank("C:\\Banks\\One.fxb", 0);
    source.Bank("C:\\Banks\\Many.fxb", 1);
    for (int i = 0; i < 300; ++i)
        source.presets.push_back("P" + std::to_string(i));
    source.presetBank = 1;
    source.defaultPreset = 4;
    source.currentBank = 1;
    // The last preset the menu can offer: 255 items stand for presets 0 to 254, although the bank
    // has 300.
    source.currentPreset = 254;
    tBankMenuSettings settings;
    settings.showPresets = true;
    settings.showDetail = true;
    Built(settings);
    HMENU top = builder->TopMenu();
    ASSERT_EQ(GetMenuItemCount(top), 2);
    EXPECT_EQ(GetSubMenu(top, 0), nullptr); // one preset: a plain item
    HMENU presets = GetSubMenu(top, 1);
    ASSERT_NE(presets, nullptr);
    char text[64] = {};
    GetMenuStringA(top, 1, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "C:\\Banks\\Many.fxb (300 Presets)");
    // Two items come before the presets, so preset n is at position n + 2. Position 2 is preset 0
    // and position 256 is preset 254. The caption still gives the full 300.
    ASSERT_EQ(GetMenuItemCount(presets), 2 + 255);
    int preset = -2;
    EXPECT_EQ(builder->Decode(GetMenuItemID(presets, 0), &preset), 2);
    EXPECT_EQ(preset, 4); // "Default Preset" chooses the bank's default
    EXPECT_EQ(builder->Decode(GetMenuItemID(presets, 2), &preset), 2);
    EXPECT_EQ(preset, 0); // bank 1, preset 0 is a real choice, not "nothing"
    EXPECT_EQ(builder->Decode(GetMenuItemID(presets, 256), &preset), 2);
    EXPECT_EQ(preset, 254);
    // Position 256 is the current preset 254. Its neighbour, preset 253, is checked as well to
    // catch a mark that is off by one.
    EXPECT_EQ(GetMenuState(presets, 256, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_EQ(GetMenuState(presets, 255, MF_BYPOSITION) & MF_CHECKED, 0u);
}

TEST_F(BankMenu, CommandsDecodeEveryBankIncludingThosePast16Bits)
{
    source.Count(1);
    source.Dir(0, 3, "C:\\Banks");
    source.Bank("C:\\Banks\\A.fxb", 0);
    source.Bank("C:\\Banks\\B.fxb", 65534);
    source.Bank("C:\\Banks\\C.fxb", 70000);
    EXPECT_EQ(Built(), "C:\\Banks\\A.fxb = 0\n"
                       "C:\\Banks\\B.fxb = 65534\n"
                       "C:\\Banks\\C.fxb = 70000\n");
    int preset = -2;
    // A tracked menu closed without a choice returns command 0, so 0 must decode to no bank and no
    // preset.
    EXPECT_EQ(builder->Decode(0, &preset), 0);
    EXPECT_EQ(preset, -1);
    // A lookup command the table does not hold decodes to nothing.
    EXPECT_EQ(builder->Decode(0x00FFFF00u | 9u, &preset), 0);

    // The menu is tracked at the owner's point in screen coordinates; a choice gives its bank.
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 100, 50, 200, 100, nullptr, nullptr, nullptr, nullptr);
    BankMenuBuilder tracked(owner, source, tBankMenuSettings());
    ASSERT_TRUE(tracked.Build());
    POINT seen{};
    // Replaces the real menu loop, which would wait for a user. The hook picks the item at
    // position 2, bank 70000, so Track must answer 70001. It captures locals by reference and has
    // to be replaced before they go out of scope.
    const AfxMenuTracker previous = AfxSetMenuTracker([&](HMENU menu, UINT flags, int x, int y, HWND) {
        seen = {x, y};
        EXPECT_EQ(flags & (TPM_RETURNCMD | TPM_NONOTIFY), UINT(TPM_RETURNCMD | TPM_NONOTIFY));
        return GetMenuItemID(menu, 2);
    });
    EXPECT_EQ(tracked.Track(POINT{10, 20}, &preset), 70001);
    EXPECT_EQ(preset, -1);
    // The owner is a popup window without a border at (100, 50), so its client point (10, 20) is
    // (110, 70) on the screen.
    EXPECT_EQ(seen.x, 110);
    EXPECT_EQ(seen.y, 70);
    AfxSetMenuTracker(previous);
    DestroyWindow(owner);
}

TEST_F(BankMenu, ListsWhoseCountsRunPastTheirEndBuildNoMenu)
{
    struct tCase
    {
        const char* what;
        std::vector<std::pair<std::string, int32_t>> entries;
    };
    // Each list breaks one promise. In "banks past the end" the folder announces four banks and
    // one follows; in "huge counts" both counts read FFFFFFFF, so a sum of counts could wrap; in
    // the cut chain the second top folder announces a subfolder after the list has ended. The last
    // two put a bank path where a folder entry belongs and a path where the top count belongs.
    const tCase cases[] = {
        {"top count past the end", {{"5", -1}, {Folder(0, 1, "C:\\A"), -1}, {"C:\\A\\a.fxb", 0}}},
        {"banks past the end", {{"1", -1}, {Folder(0, 4, "C:\\A"), -1}, {"C:\\A\\a.fxb", 0}}},
        {"subfolders past the end", {{"2", -1}, {Folder(3, 0, "C:\\A"), -1}, {Folder(0, 0, "C:\\A\\B"), -1}}},
        {"huge counts", {{"2", -1}, {Folder(-1, -1, "C:\\A"), -1}, {"C:\\A\\a.fxb", 0}}},
        {"a second folder missing", {{"2", -1}, {Folder(0, 1, "C:\\A"), -1}, {"C:\\A\\a.fxb", 0}}},
        {"a single-folder chain cut short",
         {{"2", -1}, {Folder(0, 0, "C:\\B"), -1}, {Folder(1, 0, "C:\\A"), -1}}},
        {"not a folder entry", {{"1", -1}, {"C:\\A\\a.fxb", 0}, {"C:\\A\\b.fxb", 1}}},
        {"not a count", {{"C:\\x", -1}, {Folder(0, 1, "C:\\A"), -1}, {"C:\\A\\a.fxb", 0}}},
    };
    for (const tCase& c : cases) {
        source.entries = c.entries;
        EXPECT_EQ(Built(), "(no menu)") << c.what;
        // A refused list must leave no partly built menu behind, and Track must then answer 0 at
        // once, as no menu hook is installed here to end a real menu loop.
        EXPECT_EQ(builder->TopMenu(), nullptr) << c.what;
        int preset = 0;
        EXPECT_EQ(builder->Track(POINT{0, 0}, &preset), 0) << c.what;
    }
}

// The real popup menu, opened and looked at from a second thread while the menu's own
// loop runs, then closed.
struct tMenuShot
{
    // The test sets the owner before the thread starts; the thread fills in the rest. The starting
    // values of saved and textPixels fail the checks if no menu was ever found.
    HWND owner = nullptr;
    bool saved = false;
    int textPixels = -1;
    RECT rect{};
};

// Runs beside the test because Track does not return while the menu is open. It waits for the
// menu, records it and then closes it.
DWORD WINAPI ShootMenu(LPVOID parameter)
{
    auto* state = static_cast<tMenuShot*>(parameter);
    HWND menu = nullptr;
    // Up to 500 tries with 10 ms between them, about five seconds. The menu window can exist
    // before it is visible, so a hidden one is dropped and looked for again.
    for (int tries = 0; tries < 500 && menu == nullptr; ++tries) {
        // #32768 is the window class the system uses for popup menus. The search covers the whole
        // desktop, so another program's open menu could be found instead.
        menu = FindWindowA("#32768", nullptr);
        if (menu == nullptr || !IsWindowVisible(menu)) {
            menu = nullptr;
            Sleep(10);
        }
    }
    if (menu != nullptr) {
        Sleep(100); // let it finish painting
        GetWindowRect(menu, &state->rect);
        state->saved = shot::SaveWindow("fx_convolution_editor", "bank_menu", menu);
        state->textPixels = shot::TextPixels(menu);
    }
    // Posted even when no menu was found, since otherwise Track could keep the test waiting
    // forever. The Escape key that follows is a second way to end the menu loop.
    PostMessageA(state->owner, WM_CANCELMODE, 0, 0);
    PostMessageA(menu != nullptr ? menu : state->owner, WM_KEYDOWN, VK_ESCAPE, 0);
    return 0;
}

TEST_F(BankMenu, TheOpenMenuShowsItsItems)
{
    source.Count(1);
    source.Dir(0, 3, "C:\\Banks");
    source.Bank("C:\\Banks\\Large Hall.fxb", 0);
    source.Bank("C:\\Banks\\Small Room.fxb", 1);
    source.Bank("C:\\Banks\\Plate.fxb", 2);
    source.currentBank = 1;
    tMenuShot state;
    state.owner = CreateWindowA("STATIC", "", WS_POPUP | WS_VISIBLE, 40, 40, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    // A popup menu expects its owner to be the foreground window; without that it may not close
    // properly.
    SetForegroundWindow(state.owner);
    BankMenuBuilder menu(state.owner, source, tBankMenuSettings());
    ASSERT_TRUE(menu.Build());
    // Started before Track, which blocks this thread until the menu is closed. The thread writes
    // into the local state, so the test must wait for it before reading the results or leaving.
    HANDLE thread = CreateThread(nullptr, 0, ShootMenu, &state, 0, nullptr);
    int preset = 0;
    // The menu is cancelled, not chosen from, so the answer is 0.
    EXPECT_EQ(menu.Track(POINT{20, 20}, &preset), 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    DestroyWindow(state.owner);
    EXPECT_TRUE(state.saved);
    // Three items tall and showing their texts.
    EXPECT_GE(state.rect.bottom - state.rect.top, 3 * 12);
    // A menu that opened but painted no text would pass the size check and fail here.
    EXPECT_GT(state.textPixels, 50);
}

} // namespace bankmenu
