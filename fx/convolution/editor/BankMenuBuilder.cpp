/*
 * Turns the flat list of folders and banks from the source into a popup menu and returns the
 * user's choice. Build refreshes the list, reads the folder count from the first entry and walks
 * the rest once with BuildLevel, which recurses into subfolders before it takes a folder's banks.
 * MakeCommand packs bank and preset into each item's command, and Track hands the chosen one to
 * Decode. Banks too large for a command go through m_lookup, so the menu and that table are freed
 * together.
 */
#include "fx/convolution/editor/BankMenuBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/mfc/Menu.h"
#include "utils/Settings.h"

namespace {

// Where a folder entry's path starts; before it the two counts and a separator.
constexpr size_t kPathColumn = 18;
constexpr const char* kHexDigits = "0123456789abcdefABCDEF";

// substr throws when the start lies past the end, so the start is held to the length and a short
// text gives an empty one.
std::string Tail(const std::string& text, size_t from)
{
    return text.substr(std::min(from, text.size()));
}

bool HasDrive(const std::string& text)
{
    return text.size() > 1 && text[1] == ':';
}

// Eight hexadecimal digits at `at`.
bool ReadHex8(const std::string& text, size_t at, uint32_t* value)
{
    // strtoul alone would also take signs, spaces or a 0x prefix, hence the test of all eight
    // characters.
    const std::string digits = text.substr(at, 8);
    if (digits.size() != 8 || digits.find_first_not_of(kHexDigits) != std::string::npos)
        return false;
    *value = uint32_t(strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// Menu texts show "&" as itself.
std::string MenuText(const std::string& text)
{
    // A single "&" would underline the next character, so "Drums & Bass" goes out as "Drums &&
    // Bass".
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '&')
            out += '&';
    }
    return out;
}

void AppendItem(HMENU menu, uint32_t command, HMENU popup, const std::string& text, bool marked)
{
    const std::string shown = MenuText(text);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | (popup != nullptr ? MIIM_SUBMENU : 0u);
    info.fType = MFT_STRING;
    info.fState = marked ? (MFS_CHECKED | MFS_DEFAULT) : 0u;
    // An item that stands for no bank (no command) cannot be chosen.
    if (popup == nullptr && command == 0)
        info.fState |= MFS_GRAYED;
    info.wID = command;
    info.hSubMenu = popup;
    info.dwTypeData = const_cast<char*>(shown.c_str());
    // The item count as position puts the item at the end. Windows copies the text, and a popup
    // belongs to the menu from here on.
    InsertMenuItemA(menu, UINT(GetMenuItemCount(menu)), TRUE, &info);
}

std::string CountText(int subfolders, int banks)
{
    char text[64] = {};
    if (subfolders != 0 && banks != 0)
        snprintf(text, sizeof text, " (%d SubDirs, %d Banks)", subfolders, banks);
    else if (subfolders != 0)
        snprintf(text, sizeof text, " (%d SubDirs)", subfolders);
    else if (banks != 0)
        snprintf(text, sizeof text, " (%d Banks)", banks);
    return text;
}

} // namespace

tBankMenuSettings tBankMenuSettings::Read()
{
    tBankMenuSettings settings;
    settings.showDetail = ReadSettingDword(SettingId::BankMenuShowDetail, 0) != 0;
    settings.showPresets = ReadSettingDword(SettingId::BankMenuShowPresets, 0) != 0;
    settings.display = ReadPathDisplaySettings();
    return settings;
}

BankMenuBuilder::BankMenuBuilder(HWND owner, IVpBankMenuSource& source, const tBankMenuSettings& settings)
    : m_owner(owner), m_source(source), m_settings(settings)
{}

BankMenuBuilder::~BankMenuBuilder()
{
    Free();
}

void BankMenuBuilder::Free()
{
    // Destroying a menu destroys the popups it holds.
    if (m_top != nullptr)
        DestroyMenu(m_top);
    m_top = nullptr;
    m_lookup.clear();
}

std::string BankMenuBuilder::ShortenMenuPath(const std::string& text) const
{
    return ShortenFolderText(text, m_settings.display);
}

bool BankMenuBuilder::Entry(int n, std::string* text, int32_t* bank)
{
    // BuildLevel advances its position without a test of its own and relies on this one to stop at
    // the end of the list.
    if (n < 0 || n >= m_entryCount)
        return false;
    *bank = -1;
    *text = m_source.GetBankEntry(n, bank);
    return true;
}

// An entry reads as two counts and a path: "00000002,00000005,C:\Banks" gives 2 subfolders and 5
// banks. The length is tested first, as the reads after it go up to position 16.
bool BankMenuBuilder::ParseFolder(const std::string& text, int* subfolders, int* banks) const
{
    uint32_t s = 0;
    uint32_t b = 0;
    if (text.size() < kPathColumn || !ReadHex8(text, 0, &s) || text[8] != ',' || !ReadHex8(text, 9, &b))
        return false;
    // Neither count can exceed the list; checked here so that both fit an int.
    if (s > uint32_t(m_entryCount) || b > uint32_t(m_entryCount))
        return false;
    *subfolders = int(s);
    *banks = int(b);
    return true;
}

bool BankMenuBuilder::Build()
{
    Free();
    m_currentBank = m_source.GetCurrentBank();
    m_currentPreset = m_source.GetCurrentPreset();
    m_entryCount = std::max(0, m_source.RefreshBankEntries());
    if (m_entryCount == 0)
        return false;
    if (m_entryCount == 1)
        return BuildSingle();
    std::string text;
    int32_t unused = -1;
    Entry(0, &text, &unused);
    if (text.empty() || text.size() > 8 || text.find_first_not_of(kHexDigits) != std::string::npos)
        return false;
    const unsigned long count = strtoul(text.c_str(), nullptr, 16);
    // Every top-level folder takes at least its own entry after the count.
    if (count == 0 || count > unsigned(m_entryCount - 1))
        return false;
    if (!BuildTree(int(count))) {
        Free();
        return false;
    }
    return m_top != nullptr;
}

bool BankMenuBuilder::BuildSingle()
{
    // The list made from the one bank file of the settings holds that entry alone.
    std::string text;
    int32_t bank = -1;
    Entry(0, &text, &bank);
    if (!m_settings.display.showFileType)
        text = ReplacePathExtension(text, "");
    m_top = CreatePopupMenu();
    AppendItem(m_top, MakeCommand(0, bank, kNoPreset), nullptr, ShortenMenuPath(text),
               bank >= 0 && bank == m_currentBank);
    return true;
}

bool BankMenuBuilder::BuildTree(int count)
{
    // With one top-level folder its contents are the top menu.
    if (count > 1)
        m_top = CreatePopupMenu();
    // Entry 0 held the folder count, so the folders start at 1.
    int position = 1;
    tLevel level{count, 0};
    bool contains = false;
    return BuildLevel(&position, count, &level, &m_top, 0, &contains, 0);
}

// Adds count folders to *menu. When *menu is null, the folder's own menu is handed back there with
// its counts in handedBack, so a folder holding just one folder can take over the inner menu.
// prefix is the number of path characters the levels above already show.
bool BankMenuBuilder::BuildLevel(int* position, int count, tLevel* handedBack, HMENU* menu, size_t prefix,
                                 bool* containsCurrent, int depth)
{
    if (depth > kMaxDepth)
        return false;
    for (int i = 0; i < count; ++i) {
        std::string entry;
        int32_t unused = -1;
        int subfolders = 0;
        int banks = 0;
        if (!Entry((*position)++, &entry, &unused) || !ParseFolder(entry, &subfolders, &banks))
            return false;
        // Each subfolder and each bank takes at least one of the entries left.
        if (int64_t(subfolders) + banks > int64_t(m_entryCount) - *position)
            return false;
        std::string name = Tail(entry, kPathColumn + prefix);
        size_t below = prefix;
        if (count >= 2) {
            if (subfolders == 1 && banks == 0) {
                // A folder holding only one folder shows as that folder: chains of single
                // folders become one level.
                std::string next;
                if (!Entry(*position, &next, &unused))
                    return false;
                name = Tail(next, kPathColumn + prefix);
                below = prefix + name.size();
            } else {
                // The extra 1 skips the separator: under "C:\Banks" (8 characters) the bank
                // "C:\Banks\Pad" is shown from position 9, as "Pad".
                below = prefix + name.size() + 1;
            }
        }
        // Below a collapsed chain the prefix already covers this whole path, but not the separator
        // behind it. For "C:\Banks\Old" the prefix is 12, the name is empty, and the contents
        // start at 13.
        if (name.empty())
            ++below;

        // A menu is made for two or more contents, or when the caller has none to add to.
        // Otherwise own stays null, and a single subfolder fills it through the recursive call.
        HMENU own = nullptr;
        if (subfolders + banks > 1 || *menu == nullptr)
            own = CreatePopupMenu();
        tLevel counts{subfolders, banks};
        bool contains = false;
        // own hangs in no other menu yet, so freeing m_top would not reach it. It is captured by
        // reference because the recursion may set it.
        auto fail = [&own]() {
            if (own != nullptr)
                DestroyMenu(own);
            return false;
        };
        if (subfolders > 0 && !BuildLevel(position, subfolders, &counts, &own, below, &contains, depth + 1))
            return fail();
        if (own != nullptr && subfolders > 0 && banks > 0)
            AppendMenuA(own, MF_SEPARATOR, 0, nullptr);

        // Without a menu of its own the folder has at most one bank: one item stands
        // for both.
        std::string singleText;
        uint32_t singleCommand = 0;
        HMENU singlePopup = nullptr;
        bool singleCurrent = false;
        for (int j = 0; j < banks; ++j) {
            std::string text;
            int32_t bank = -1;
            if (!Entry((*position)++, &text, &bank))
                return fail();
            if (!m_settings.display.showFileType)
                text = ReplacePathExtension(text, "");
            std::string shown = Tail(text, below);
            if (HasDrive(shown))
                shown = ShortenMenuPath(shown);
            HMENU presets = m_settings.showPresets ? BuildPresetMenu(bank, j, &shown) : nullptr;
            const bool current = bank >= 0 && bank == m_currentBank;
            // Passed up through containsCurrent, so that the folders on the way to the current
            // bank are marked as well.
            contains = contains || current;
            const uint32_t command = presets != nullptr ? 0 : MakeCommand(j, bank, kNoPreset);
            if (own != nullptr) {
                AppendItem(own, command, presets, shown, current);
            } else {
                singleText = shown;
                singleCommand = command;
                singlePopup = presets;
                singleCurrent = current;
            }
        }

        const std::string folderText = ShortenMenuPath(name);
        if (*menu != nullptr) {
            if (own != nullptr) {
                // After a collapsed chain these are the counts of the inner folder, whose contents
                // the menu shows.
                const std::string text = m_settings.showDetail
                                             ? folderText + CountText(counts.subfolders, counts.banks)
                                             : folderText;
                AppendItem(*menu, 0, own, text, contains);
            } else if (banks == 1) {
                std::string text = folderText;
                text += " - ";
                text += singleText;
                AppendItem(*menu, singleCommand, singlePopup, text, singleCurrent);
            }
        } else {
            *menu = own;
            *handedBack = counts;
        }
        *containsCurrent = *containsCurrent || contains;
    }
    return true;
}

// With one preset or none there is nothing to choose, so the result is null, the text stays as it
// was and the bank becomes a plain item.
HMENU BankMenuBuilder::BuildPresetMenu(int bank, int entry, std::string* text)
{
    if (bank < 0)
        return nullptr;
    std::vector<std::string> names;
    const int chosenByDefault = m_source.ListBankPresets(bank, &names);
    if (names.size() <= 1)
        return nullptr;
    if (m_settings.showDetail)
        *text += " (" + std::to_string(names.size()) + " Presets)";
    HMENU menu = CreatePopupMenu();
    const uint32_t defaultPreset =
        chosenByDefault >= 0 && chosenByDefault < kMaxPresetItems ? uint32_t(chosenByDefault) : kNoPreset;
    AppendItem(menu, MakeCommand(entry, bank, defaultPreset), nullptr, "Default Preset", false);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    const int shown = std::min(int(names.size()), kMaxPresetItems);
    for (int q = 0; q < shown; ++q)
        AppendItem(menu, MakeCommand(entry, bank, uint32_t(q)), nullptr, names[size_t(q)],
                   bank == m_currentBank && q == m_currentPreset);
    return menu;
}

// Bits 0 to 7 hold the item number, 8 to 23 the bank and 24 to 31 the preset: entry 2, bank 5,
// preset 1 gives 0x01000503 when 5 is below kLookupBank. Decode ignores the item number of such a
// command, so it may repeat after 255 entries.
uint32_t BankMenuBuilder::MakeCommand(int entry, int bank, uint32_t preset)
{
    if (bank < 0)
        return 0;
    // The item's number is kept non-zero so that no command is 0, which the menu answers
    // when nothing was chosen (bank 0, preset 0 of the first item would otherwise be).
    const uint32_t item = uint32_t(entry % 255) + 1;
    if (bank < int(kLookupBank))
        return item | uint32_t(bank) << 8 | (preset & 0xFF) << 24;
    // Slot numbers have 16 bits, so the table ends at 65535 choices. The 0 returned then makes
    // AppendItem grey the item.
    if (m_lookup.size() >= 0xFFFF)
        return 0;
    m_lookup.emplace_back(bank, preset);
    const auto slot = uint32_t(m_lookup.size());
    // The slot counts from 1 and is split around the marker: slot 300 (0x12C) puts 0x2C into the
    // low byte and 0x01 into the top one.
    return (slot & 0xFF) | kLookupBank << 8 | (slot >> 8) << 24;
}

// Undoes MakeCommand. The result is the bank plus 1, so that 0 can mean no choice: 0x01000503
// gives 6 and a *preset of 1. *preset is -1 when the command names no preset.
int BankMenuBuilder::Decode(uint32_t command, int* preset) const
{
    *preset = -1;
    if (command == 0)
        return 0;
    const uint32_t field = (command >> 8) & 0xFFFF;
    uint32_t presetField = command >> 24;
    int bank = int(field);
    if (field == kLookupBank) {
        const uint32_t slot = (command & 0xFF) | presetField << 8;
        if (slot == 0 || slot > m_lookup.size())
            return 0;
        bank = m_lookup[slot - 1].first;
        presetField = m_lookup[slot - 1].second;
    }
    *preset = presetField == kNoPreset ? -1 : int(presetField);
    return bank + 1;
}

int BankMenuBuilder::Track(POINT point, int* preset)
{
    *preset = -1;
    if (m_top == nullptr)
        return 0;
    ClientToScreen(m_owner, &point);
    CMenu menu;
    menu.Attach(m_top);
    const UINT chosen =
        UINT(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, point.x, point.y, CWnd::FromHandle(m_owner)));
    // A CMenu destroys the menu attached to it at the end of its scope, but m_top still belongs to
    // the builder, so it is let go first.
    menu.Detach();
    return Decode(chosen, preset);
}
