// What the loaded-instruments window shows and does, without the window: the texts of
// a row, the order of each sort mode, the column widths, which instruments each unload
// command takes, and the drag data of the selected rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "ui/window/loaded/LoadedInstruments.h"

// Sort modes, each set by a click on its column's header; all ascending.
enum : int
{
    kLoaderSortEffects = 1, // instruments with effects of their own first
    kLoaderSortName = 2,    // name, byte by byte
    kLoaderSortBank = 3,    // bank, then program
    kLoaderSortPatch = 4,   // program, then bank
    kLoaderSortChannel = 5, // on no channel first, then by the lowest channel
};
constexpr int kLoaderInitialSortMode = kLoaderSortBank;
// The mode a click on a column header sets.
int LoaderSortModeForColumn(int column);

// Columns.
enum : int
{
    kLoaderColumnFx = 0,
    kLoaderColumnName = 1,
    kLoaderColumnBank = 2,
    kLoaderColumnPatch = 3,
    kLoaderColumnChannel = 4,
    kLoaderColumns = 5,
};
constexpr int kLoaderFxColumnWidth = 27;
using tLoaderWidths = std::array<int, kLoaderColumns>;
// The widths for a list of this client width: the "FX" column 27, the rest shared 50,
// 11, 11 and 28 per cent, each at least 10 and at most the rest.
tLoaderWidths LoaderInitialWidths(int clientWidth);
// The widths after the list went from `previousWidth` to `newWidth`: the "FX" column
// stays, the others scale with what is left beside it (rounded to the nearest pixel).
tLoaderWidths LoaderScaledWidths(const tLoaderWidths& current, int previousWidth, int newWidth);

// Images of the small image list: blank, an instrument, a stack, effects of its own.
enum : int
{
    kLoaderImageNone = 0,
    kLoaderImageInstrument = 1,
    kLoaderImageStack = 2,
    kLoaderImageEffects = 3,
};

// What a row shows and sorts by, read once per refresh.
struct tLoaderRow
{
    std::string name;
    int bank = 0;
    int program = 0;
    uint16_t channels = 0;
    bool effects = false;
    bool stack = false;
};
tLoaderRow ReadLoaderRow(ILoadedInstruments& list, tLoadedItem* item);
// Negative when `a` sorts before `b` in the mode, positive after, 0 for equals.
int CompareLoaderRows(int mode, const tLoaderRow& a, const tLoaderRow& b);
// The channels numbered from 1: "1, 2, 10"; empty for none.
std::string LoaderChannelText(uint16_t channels);
// A bank or patch number, with " *" when the bank and patch dialog changed it.
std::string LoaderNumberText(int number, bool marked);

// Commands of the context menu.
enum : int
{
    kLoaderUnloadSelected = 1,
    kLoaderUnloadAll = 2,
    kLoaderUnloadUnused = 3,
    kLoaderSetBankPatch = 4,
};
// The instruments an unload command takes: the selected rows in row order; every
// instrument the toolbar's "Unload all instruments" takes (no built-in instrument and
// no stack); the file instruments no channel of the first port holds.
std::vector<tLoadedItem*> LoaderUnloadChoice(ILoadedInstruments& list, int command,
                                             const std::vector<tLoadedItem*>& selected);
