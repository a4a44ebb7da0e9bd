/*
 * Works out what the instrument list shows and which items an unload command takes, with no window
 * involved. ReadLoaderRow copies an instrument's values into a row, and CompareLoaderRows orders
 * such rows without asking the engine again. LoaderInitialWidths lays out the columns, and
 * LoaderScaledWidths adapts them to a new size. No state is kept between calls.
 */
#include "ui/window/loaded/LoaderListLogic.h"

#include <cmath>
#include <cstring>

#include "ui/window/rack/RackEngine.h"

namespace {

constexpr int kMinColumnWidth = 10;
// Indexed by column. The \"FX\" column has a fixed width and so no share; the other four add up to
// 100.
constexpr int kShares[kLoaderColumns] = {0, 50, 11, 11, 28}; // per cent of the rest

int Compare(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The lowest channel of the mask (0 for channel 1); 16 for none.
int LowestChannel(uint16_t channels)
{
    for (int c = 0; c < 16; ++c) {
        if ((channels & (1u << c)) != 0)
            return c;
    }
    return 16;
}

} // namespace

int LoaderSortModeForColumn(int column)
{
    switch (column) {
    case kLoaderColumnFx:
        return kLoaderSortEffects;
    case kLoaderColumnBank:
        return kLoaderSortBank;
    case kLoaderColumnPatch:
        return kLoaderSortPatch;
    case kLoaderColumnChannel:
        return kLoaderSortChannel;
    default:
        return kLoaderSortName;
    }
}

tLoaderWidths LoaderInitialWidths(int clientWidth)
{
    const int rest = clientWidth - kLoaderFxColumnWidth;
    tLoaderWidths widths{};
    widths[kLoaderColumnFx] = kLoaderFxColumnWidth;
    for (int c = kLoaderColumnName; c < kLoaderColumns; ++c) {
        // A client width of 327 leaves 300, which gives 150, 33, 33 and 84. The upper limit is
        // applied last and so wins over the minimum: with a rest of 6, the name column goes from 3
        // to 10 and back to 6.
        int width = rest * kShares[c] / 100;
        if (width < kMinColumnWidth)
            width = kMinColumnWidth;
        if (width > rest)
            width = rest;
        widths[static_cast<size_t>(c)] = width;
    }
    return widths;
}

tLoaderWidths LoaderScaledWidths(const tLoaderWidths& current, int previousWidth, int newWidth)
{
    const int before = previousWidth - kLoaderFxColumnWidth;
    const int after = newWidth - kLoaderFxColumnWidth;
    // A list that had no room beside the "FX" column has no widths to scale: it starts
    // again from the shares.
    if (before <= 0)
        return LoaderInitialWidths(newWidth);
    tLoaderWidths widths = current;
    widths[kLoaderColumnFx] = kLoaderFxColumnWidth;
    // Going from 327 to 627 pixels takes the rest from 300 to 600, so the scale is 2 and a column
    // of 150 becomes 300.
    const double scale = static_cast<double>(after) / before;
    for (int c = kLoaderColumnName; c < kLoaderColumns; ++c) {
        auto& width = widths[static_cast<size_t>(c)];
        width = static_cast<int>(std::lround(width * scale));
    }
    return widths;
}

tLoaderRow ReadLoaderRow(ILoadedInstruments& list, tLoadedItem* item)
{
    tLoaderRow row;
    row.name = list.GetName(item);
    row.bank = list.GetBank(item);
    row.program = list.GetProgram(item);
    row.channels = list.GetChannelMask(item);
    row.effects = list.HasEffects(item);
    row.stack = list.GetType(item) == kRackItemStack;
    return row;
}

int CompareLoaderRows(int mode, const tLoaderRow& a, const tLoaderRow& b)
{
    switch (mode) {
    case kLoaderSortEffects:
        // Having effects counts as 0 and having none as 1, which puts the instruments with effects
        // first in an ascending sort.
        return Compare(a.effects ? 0 : 1, b.effects ? 0 : 1);
    case kLoaderSortName: {
        // Byte by byte, as unsigned bytes.
        const int order = std::strcmp(a.name.c_str(), b.name.c_str());
        // Only the sign of strcmp's result is defined, so it is reduced to -1, 0 or 1 like the
        // other modes.
        return Compare(order, 0);
    }
    case kLoaderSortBank:
        return a.bank != b.bank ? Compare(a.bank, b.bank) : Compare(a.program, b.program);
    case kLoaderSortPatch:
        return a.program != b.program ? Compare(a.program, b.program) : Compare(a.bank, b.bank);
    case kLoaderSortChannel:
        // No channel becomes -1, below the 0 of channel 1; LowestChannel alone would answer 16 and
        // sort those rows last.
        return Compare(a.channels == 0 ? -1 : LowestChannel(a.channels),
                       b.channels == 0 ? -1 : LowestChannel(b.channels));
    default:
        return 0;
    }
}

std::string LoaderChannelText(uint16_t channels)
{
    std::string text;
    for (int c = 0; c < 16; ++c) {
        // Bit c stands for channel c + 1: the mask 0x0203 has bits 0, 1 and 9 and reads \"1, 2,
        // 10\".
        if ((channels & (1u << c)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += std::to_string(c + 1);
    }
    return text;
}

std::string LoaderNumberText(int number, bool marked)
{
    std::string text = std::to_string(number);
    if (marked)
        text += " *";
    return text;
}

std::vector<tLoadedItem*> LoaderUnloadChoice(ILoadedInstruments& list, int command,
                                             const std::vector<tLoadedItem*>& selected)
{
    std::vector<tLoadedItem*> chosen;
    if (command == kLoaderUnloadSelected) {
        for (tLoadedItem* item : selected) {
            if (list.Contains(item))
                chosen.push_back(item);
        }
        return chosen;
    }
    // From here the selection plays no part. A command that is neither of the two tested below
    // gets an empty list.
    for (tLoadedItem* item : list.GetAll()) {
        const int type = list.GetType(item);
        const bool all = command == kLoaderUnloadAll && IsUnloadedByUnloadAll(type);
        const bool unused =
            command == kLoaderUnloadUnused && type == kRackItemFile && list.GetChannelMask(item) == 0;
        if (all || unused)
            chosen.push_back(item);
    }
    return chosen;
}
