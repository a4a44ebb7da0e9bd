// The byte layout of the editor's UI state: a row of fixed little-endian records, each
// opened by the same tag, written and read through the bounded memory cursor. The
// editor record comes first, then the edit page's and the rack's records, then one
// rack entry per stored slider assignment. This file only knows the bytes; the models
// that are built from them live elsewhere (EditorUiState.h, RackState.h).
//
// The buffer comes back from project chunks, performance files and presets, so it is
// outside input: every read is bounded by the cursor and every value is checked by the
// model that takes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/instedit/editpage/EditPageState.h"

class CMemoryReader;

constexpr uint32_t kUiRecordTag = 0xF0000006u;
static_assert(kUiRecordTag == kEditPageStateTag, "one tag opens every record");

#pragma pack(push, 1)
struct tEditorUiRecord
{
    uint32_t dwTag;
    uint8_t bFollowKey; // 0 or 1
    uint8_t bPad1[3];
    int32_t nSelectionMode;
    int32_t nSelectionScope; // 2, 3 or 4 ("All splits")
    int32_t nVelocity;       // fixed play velocity, 1 to 127
    uint8_t bAutoVelocity;   // 0 or 1
    uint8_t bPad2[3];
    int32_t nSizeStyle;        // keyboard size style 0 to 9, -1 without keyboard control
    int32_t nFirstWhiteKey;    // first visible white key, -1 without keyboard control
    uint8_t bInstrumentId[16]; // current instrument; zeros for none
    int32_t nChannel;          // selected MIDI channel 0 to 15, -1 for none
    int32_t nView;             // 0 rack, 1 edit page, 2 effects window, 3 effect editor
    uint8_t bReserved[48];
};

struct tRackUiRecord
{
    uint32_t dwTag;
    uint32_t dwEntryCount;   // rack entries that follow
    uint32_t dwCollapseMask; // bit n: the stack on channel n is shown collapsed
    uint8_t bReserved[96];
};

struct tRackUiEntry
{
    uint8_t bMemberId[16]; // the stack member; zeros for the channel strip itself
    uint8_t bChannel;      // 0 to 15
    uint8_t bRows[3];      // controller-table rows of the three sliders
};
#pragma pack(pop)

static_assert(sizeof(tEditorUiRecord) == 104, "editor record is 104 bytes");
static_assert(offsetof(tEditorUiRecord, nSelectionMode) == 8 && offsetof(tEditorUiRecord, nVelocity) == 16 &&
                  offsetof(tEditorUiRecord, bAutoVelocity) == 20 &&
                  offsetof(tEditorUiRecord, nSizeStyle) == 24 &&
                  offsetof(tEditorUiRecord, bInstrumentId) == 32 &&
                  offsetof(tEditorUiRecord, nChannel) == 48 && offsetof(tEditorUiRecord, nView) == 52,
              "editor record offsets");
static_assert(sizeof(tRackUiRecord) == 108, "rack record is 108 bytes");
static_assert(offsetof(tRackUiRecord, dwCollapseMask) == 8, "collapse mask at 8");
static_assert(sizeof(tRackUiEntry) == 20, "rack entry is 20 bytes");
static_assert(offsetof(tRackUiEntry, bChannel) == 16, "entry channel at 16");

// What reading one record found.
enum UiRecordRead : int
{
    kUiRecordOk = 0,       // read, tag right
    kUiRecordShort = 1,    // fewer bytes left than the record: nothing read, cursor unmoved
    kUiRecordWrongTag = 2, // read (the cursor moved past it) but the tag is wrong
};

// Reads a record that opens with the tag: `size` bytes into `record` when they remain.
UiRecordRead ReadUiRecord(CMemoryReader& cursor, void* record, uint32_t size);
// Writes `size` bytes when they fit; false (nothing written) otherwise.
bool WriteUiRecord(CMemoryReader& cursor, const void* record, uint32_t size);

// The message texts of a record whose tag is wrong, as the user sees them.
extern const char kEditorStateChangedText[];
extern const char kRackStateChangedText[];
