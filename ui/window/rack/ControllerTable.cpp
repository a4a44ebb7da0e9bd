/*
 * Expands a short list of name runs into the full table of controller rows, and turns a row number
 * and a value into display text or MIDI messages. The table is built once, at the first lookup,
 * and then handed out by const pointer. Formatting, send planning and the stack-member mapping do
 * not read the table: they branch on the row number alone. A row whose range or meaning changes
 * must therefore be changed in the table and in those functions together.
 */
#include "ui/window/rack/ControllerTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// A run of rows whose names count up together: the short name "<text> <first>" (or the
// text alone when `counted` is false), the long name "<row> <long text>" with the
// number put where '#' stands.
struct tNameRun
{
    // Both ends are inclusive. The runs follow each other without a gap from row 0 to 119, and
    // BuildTable relies on that: a row that no run covers would stay zeroed, with no flags and no
    // names.
    int firstRow;
    int lastRow;
    const char* shortText;
    int firstNumber; // the number the short (and counted long) names start at, -1 none
    const char* longText;
};

// The table's names as they have always read, including their slips ("Undef 28" twice,
// "Undef 86-91" for rows 85 to 90, "NRP MSP"): rule files and users know them so.
constexpr tNameRun kNames[] = {
    {0, 0, "Bank", -1, "Bank Select"},
    {1, 1, "Mod", -1, "Mod Wheel"},
    {2, 2, "Breath", -1, "Breath Controller"},
    {3, 3, "Undef", 4, "Undefined"},
    {4, 4, "Foot", -1, "Foot Controller"},
    {5, 5, "PortTime", -1, "Portamento Time"},
    {6, 6, "DEMSB", -1, "Data Entry MSB"},
    {7, 7, "Volume", -1, "Channel Volume"},
    {8, 8, "Balance", -1, "Balance"},
    {9, 9, "Undef", 10, "Undefined"},
    {10, 10, "Pan", -1, "Pan"},
    {11, 11, "Expres", -1, "Expression Control"},
    {12, 12, "EC 1", -1, "Effect Control 1"},
    {13, 13, "EC 2", -1, "Effect Control 2"},
    {14, 15, "Undef", 15, "Undefined"},
    {16, 19, "GPC", 1, "GPC #"},
    {20, 28, "Undef", 20, "Undefined"},
    {29, 31, "Undef", 28, "Undefined"},
    {32, 63, "LSB", 0, "LSB for Values #"},
    {64, 64, "Sustain", -1, "Sustain Pedal"},
    {65, 65, "Portam", -1, "Portamento On/Off"},
    {66, 66, "Sosten", -1, "Sostenuto"},
    {67, 67, "Soft Ped", -1, "Soft Pedal"},
    {68, 68, "Legato Ft", -1, "Legato Foot Switch"},
    {69, 69, "Hold 2", -1, "Hold 2"},
    {70, 79, "SC", 1, "Sound Controller #"},
    {80, 83, "GPC", 5, "GPC #"},
    {84, 84, "Portame", -1, "Portamento Control"},
    {85, 90, "Undef", 86, "Undefined"},
    {91, 95, "FX", 1, "Effects # Depth"},
    {96, 96, "Data Inc", -1, "Data Increment"},
    {97, 97, "Data Dec", -1, "Data Decrement"},
    {98, 98, "NRP LSB", -1, "Non Registered Parameter LSB"},
    {99, 99, "NRP MSP", -1, "Non Registered Parameter MSB"},
    {100, 100, "RPN LSB", -1, "Registered Parameter Number LSB"},
    {101, 101, "RPN MSB", -1, "Registered Parameter Number MSB"},
    {102, 119, "Undef", 102, "Undefined"},
};

// Rows without a case start at 0. The 64 of row 10 is the pan centre, which FormatControllerValue
// shows as "C".
int DefaultOfControlChange(int row)
{
    switch (row) {
    case 5:
    case 10:
        return 64;
    case 7:
        return 90;
    case 11:
        return 127;
    case 12:
    case 13:
    case 80:
    case 81:
    case 82:
    case 83:
    case 94:
    case 95:
        return 120;
    default:
        return 0;
    }
}

// snprintf cuts a name to its field and terminates it, leaving 9 characters for the short name and
// 49 for the long one. "Legato Ft" and "Undef 119" fill the short field exactly, so a longer name
// there loses its end.
void SetNames(tControllerRow& row, const std::string& shortName, const std::string& longName)
{
    std::snprintf(row.shortName, sizeof(row.shortName), "%s", shortName.c_str());
    std::snprintf(row.longName, sizeof(row.longName), "%s", longName.c_str());
}

std::array<tControllerRow, kControllerRowCount> BuildTable()
{
    std::array<tControllerRow, kControllerRowCount> table{};
    for (const tNameRun& run : kNames) {
        for (int row = run.firstRow; row <= run.lastRow; ++row) {
            tControllerRow& r = table[static_cast<size_t>(row)];
            r.flags = kControllerRowOffered | kControllerRowControlChange;
            // The controller number goes into the second byte: row 7 gives 0x07B0. The channel
            // bits stay 0 here; PlanControllerSend puts the channel in when it builds its own
            // status byte.
            r.status = 0xB0u | (static_cast<uint32_t>(row) << 8);
            r.minimum = 0;
            r.maximum = 127;
            r.defaultValue = DefaultOfControlChange(row);
            std::string shortName = run.shortText;
            std::string longName = run.longText;
            if (run.firstNumber >= 0) {
                // Counts from the run's first number: row 72 in the run that starts at row 70 with
                // 1 gives 1 + 72 - 70 = 3, so the names become "SC 3" and "72 Sound Controller 3".
                const std::string number = std::to_string(run.firstNumber + row - run.firstRow);
                shortName += " " + number;
                // Counted runs may have no '#', as with "Undefined"; their long name then stays as
                // it is and only the short name carries the number.
                const size_t hash = longName.find('#');
                if (hash != std::string::npos)
                    longName.replace(hash, 1, number);
            }
            SetNames(r, shortName, std::to_string(row) + " " + longName);
        }
    }
    // Overwrites a whole row for the entries after the control changes. Unlike the runs, these
    // long names get no row number in front.
    const auto special = [&table](int row, uint32_t flags, uint32_t status, int minimum, int maximum, int def,
                                  const char* shortName, const char* longName) {
        tControllerRow& r = table[static_cast<size_t>(row)];
        r = {flags, status, minimum, maximum, def, {}, {}};
        SetNames(r, shortName, longName);
    };
    // Carries the control-change flag although its status byte is 0xC0, so the flag alone does not
    // tell which status a row has.
    special(kRowProgramChange, kControllerRowOffered | kControllerRowControlChange, 0xC0, 0, 127, 0, "ProgCh",
            "Program Change");
    // 0x06B0 is controller 6, data entry, on status 0xB0: the last message of the sequence
    // PlanControllerSend makes for both tune rows, and the one that carries the value.
    special(kRowFineTune, kControllerRowOffered, 0x06B0, 0, 127, 64, "Tune", "Fine Tune (Cents)");
    // 64 is the centre, so 52 to 76 is 12 semitones down to 12 up.
    special(kRowCoarseTune, kControllerRowOffered, 0x06B0, 52, 76, 64, "Coarse", "Coarse Tune (Semitones)");
    // Has the 14-bit range of a pitch wheel message and no offered flag, which keeps it out of the
    // selector menus.
    special(kRowPitchWheel, kControllerRowPitchWheel, 0x06E0, 0, 16383, 8191, "Pitch", "Pitch Wheel");
    return table;
}

} // namespace

const tControllerRow* GetControllerRow(int row)
{
    // A function-local static is built at the first call, even if several threads arrive at once.
    // The rows never move, so a returned pointer may be kept.
    static const std::array<tControllerRow, kControllerRowCount> table = BuildTable();
    if (row < 0 || row >= kControllerRowCount)
        return nullptr;
    return &table[static_cast<size_t>(row)];
}

std::string FormatControllerValue(int value, int row)
{
    char text[16] = {};
    if (row == kRowPan) {
        if (value == 64)
            return "C";
        std::snprintf(text, sizeof(text), value > 64 ? "R%d" : "L%d", value > 64 ? value - 64 : 64 - value);
    } else if (row == kRowFineTune) {
        // Maps 0 to 127 onto -100 to +100 cents, and the cast drops the fraction towards zero. 1
        // gives -98.4 and reads "-098"; 63 gives -0.78 and 64 gives 0.79, so both read "0".
        const int cents = static_cast<int>(value * 1.5749 - 100.0);
        if (cents == 0)
            return "0";
        // The width of %04d counts the minus sign while the plus is written outside %03d, so both
        // signs come out four characters wide: "-098" and "+002".
        std::snprintf(text, sizeof(text), cents < 0 ? "%04d" : "+%03d", cents);
    } else if (row == kRowCoarseTune) {
        const int semitones = value - 64;
        // Only positive values are padded: 65 reads "+01" and 63 reads "-1".
        std::snprintf(text, sizeof(text), semitones > 0 ? "+%02d" : "%d", semitones);
    } else {
        std::snprintf(text, sizeof(text), "%d", value);
    }
    return std::string(text).substr(0, 12);
}

tControllerSend PlanControllerSend(int row, int value, int channel)
{
    tControllerSend send;
    // A MIDI data byte must stay below 128, since a set top bit would make it a status byte.
    // Values outside the range are pulled to its nearest end.
    const auto v = static_cast<uint8_t>(std::clamp(value, 0, 127));
    const auto cc = static_cast<uint8_t>(0xB0 | (channel & 15));
    // Does not check for room: the arrays hold three messages, and the tune sequence below uses
    // all three.
    const auto add = [&send](uint8_t status, uint8_t data1, uint8_t data2) {
        send.status[send.count] = status;
        send.data1[send.count] = data1;
        send.data2[send.count] = data2;
        ++send.count;
    };
    if (row == kRowProgramChange) {
        // A program change has one data byte, so the second is only a filler 0.
        add(static_cast<uint8_t>(0xC0 | (channel & 15)), v, 0);
    } else if (row == kRowFineTune || row == kRowCoarseTune) {
        // Controllers 100 and 101 select the registered parameter, 1 for fine and 2 for coarse
        // tune, and must go out before controller 6 writes its value. Fine tune at 70 on channel 2
        // gives B2 64 01, B2 65 00, B2 06 46 in hex.
        add(cc, 100, row == kRowFineTune ? 1 : 2);
        add(cc, 101, 0);
        add(cc, 6, v);
    } else if (row >= 0 && row < 120) {
        add(cc, static_cast<uint8_t>(row), v);
    }
    // Nothing for the pitch wheel or a row beyond the table: as a control change it
    // would be another controller (123 is All Notes Off).
    return send;
}

// 0 doubles as the answer for rows without a parameter, so it cannot be used as a parameter
// number.
int StackMemberParameterOfRow(int row)
{
    switch (row) {
    case kRowVolume:
        return 1;
    case kRowPan:
        return 2;
    case kRowFineTune:
        return 3;
    case kRowCoarseTune:
        return 5;
    default:
        return 0;
    }
}
