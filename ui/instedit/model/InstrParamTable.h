// The editor's vocabulary of instrument parameters (instfile/InstrParamIds.h): ids up to
// kLastDimRegionParam belong to a dimension region, the rest to the instrument. Each id
// has a row (name, label, kind, default,
// range, value list); list parameters store a key of one of 17 value-name lists, and the
// controller-name list names dimension types and MIDI controllers.
//
// The lists are built on the first AddRef and freed on the last Release; every holder
// (the edit model, each panel, each dimensions editor) keeps one reference for its
// lifetime. User-interface thread only: the count is not locked.
//
// Every row query checks its id: outside 0..kParamCount - 1 it answers 0 (no name, no
// list). A list row whose list is missing (the two "Sustain infinite" switches, shown as
// check boxes) counts no entries.
#pragma once

#include <cstdint>

#include "instfile/InstrParamIds.h"

class CValueNameList;

// Row kinds.
enum : int32_t
{
    kParamInteger = 3,
    kParamReal1 = 4,
    kParamReal2 = 5,
    kParamTime = 6,
    kParamList = 7,
    kParamCrossfade = 8,
    kParamSpecial = 9,
};

constexpr int kParamTextSize = 32; // value texts, always terminated

struct tInstrParamRow
{
    int32_t id;
    int32_t kind;
    const char* name;
    const char* label;
    double defaultValue;
    double minValue;
    double maxValue;
    int32_t valueList; // list rows: 0..16, -1 none
    int32_t spare;
};

class CInstrParamTable
{
public:
    static void AddRef();
    static void Release();

    // The row of an id, null outside 0..kParamCount - 1.
    static const tInstrParamRow* GetRow(int id);
    static int GetKind(int id);
    static double GetDefault(int id);
    // List rows range over list positions: 0 to the number of entries - 1.
    static double GetMin(int id);
    static double GetMax(int id);
    static const char* GetName(int id);
    static const char* GetLabel(int id);
    // The fixed position ranges of the envelope depth, curve range and release decay
    // lists; false for other rows.
    static bool GetListRange(int id, int* low, int* high);
    static bool IsNumeric(int id);
    // Raises to the minimum, then lowers to the maximum; lists without a range and ids
    // without a row are left as they are.
    static void Clamp(int id, double* value);

    // The value as text (kParamTextSize bytes, always terminated); false when the row has
    // no text for it (a missing list gives "####", an unknown id or kind "").
    static bool FormatValue(char* text, int id, double value, bool shortForm);

    // List access by row. A row without a list gives "####" and 0 keys and positions.
    static int GetListCount(int id);
    static void GetListEntryName(char* text, int id, int position, bool shortForm);
    static int32_t GetListKey(int id, int position);
    // The key's position, -1 when an existing list does not hold it.
    static int GetListPosition(int id, int32_t key);
    // The name of the entry whose key is the value; a key the list does not hold (a value
    // from a file) is shown as its number.
    static void GetListText(char* text, int id, double value, bool shortForm);

    // Controller and dimension-type names: "Controller %d" for numbers without a name.
    static void GetControllerName(char* text, int number, bool shortForm);
    static int GetControllerCount();
    static int32_t GetControllerKey(int position);

private:
    static const CValueNameList* ListOf(int id);
};
