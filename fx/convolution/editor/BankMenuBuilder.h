// The bank menu of the acoustic space panel: the bank files as a folder tree of popup
// menus, built for one press of the bank selector from the model's bank entry list,
// tracked, and decoded into the bank and preset chosen.
//
// The entry list is a count entry ("%X", the top-level folders), then each folder entry
// ("%08X,%08X" subfolder and bank counts, a separator, the folder's path from character
// 18) followed by its subfolders' subtrees and then its bank entries (the bank file's
// path, with the bank's index alongside). The counts come from files, so each is checked
// against what is left of the list before anything is read; a list whose counts run past
// its end builds no menu. A list of one entry is one bank, shown as one item.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fx/convolution/model/VpPathText.h"

// What the menu reads. The model answers it for the editor; tests answer it from a
// fixture.
class IVpBankMenuSource
{
public:
    // Rebuilds the bank entry list; the number of entries in it.
    virtual int RefreshBankEntries() = 0;
    // Entry n's text; *bank receives the bank index stored with it (-1 for none).
    virtual std::string GetBankEntry(int n, int32_t* bank) = 0;
    // The preset names of a bank; the preset that the "Default Preset" item chooses.
    virtual int ListBankPresets(int bank, std::vector<std::string>* names) = 0;
    virtual int GetCurrentBank() = 0;
    virtual int GetCurrentPreset() = 0;

protected:
    ~IVpBankMenuSource() = default;
};

struct tBankMenuSettings
{
    bool showDetail = false;  // counts after folder and bank texts
    bool showPresets = false; // banks of several presets get a preset submenu
    tVpPathDisplay display;
    // The user's choices from the settings.
    static tBankMenuSettings Read();
};

class BankMenuBuilder
{
public:
    BankMenuBuilder(HWND owner, IVpBankMenuSource& source, const tBankMenuSettings& settings);
    ~BankMenuBuilder();
    BankMenuBuilder(const BankMenuBuilder&) = delete;
    BankMenuBuilder& operator=(const BankMenuBuilder&) = delete;

    // Reads the list and builds the menus; false (and no menu) for an empty list or one
    // whose counts do not fit it.
    bool Build();
    // Shows the menu at a point in the owner's client coordinates; the chosen bank + 1
    // (0 for none) with the preset chosen in *preset (-1: the bank only).
    int Track(POINT point, int* preset);
    // The bank + 1 and preset a menu command stands for; 0 for no command.
    int Decode(uint32_t command, int* preset) const;
    // Destroys the menus.
    void Free();
    HMENU TopMenu() const { return m_top; }

    // A folder or bank text as the display settings show it.
    std::string ShortenMenuPath(const std::string& text) const;

    // Commands: bits 0 to 7 the item's number within its level (never 0), bits 8 to 23
    // the bank, bits 24 to 31 the preset (255 none). Banks past what 16 bits carry go
    // through a table: the bank field holds kLookupBank and bits 0 to 7 and 24 to 31 the
    // table slot + 1.
    static constexpr uint32_t kNoPreset = 255;
    static constexpr uint32_t kLookupBank = 0xFFFF;
    static constexpr int kMaxPresetItems = 255;
    // Folder levels deeper than this are refused as damage.
    static constexpr int kMaxDepth = 64;

private:
    struct tLevel
    {
        int subfolders;
        int banks;
    };
    bool BuildTree(int count);
    bool BuildSingle();
    // One level of `count` folders from entry *position on, into *menu (made here when
    // null, and then handed back with the level's counts in *handedBack).
    bool BuildLevel(int* position, int count, tLevel* handedBack, HMENU* menu, size_t prefix,
                    bool* containsCurrent, int depth);
    HMENU BuildPresetMenu(int bank, int entry, std::string* text);
    // 0 when the command cannot be made (lookup table full).
    uint32_t MakeCommand(int entry, int bank, uint32_t preset);
    bool Entry(int n, std::string* text, int32_t* bank);
    bool ParseFolder(const std::string& text, int* subfolders, int* banks) const;

    HWND m_owner;
    IVpBankMenuSource& m_source;
    tBankMenuSettings m_settings;
    int m_currentBank = -1;
    int m_currentPreset = -1;
    int m_entryCount = 0;
    HMENU m_top = nullptr;
    // Bank and preset of the commands that go through the table.
    std::vector<std::pair<int, uint32_t>> m_lookup;
};
