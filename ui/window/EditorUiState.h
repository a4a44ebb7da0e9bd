// The editor's UI state as one model: the editor window's own fields (edit-model
// selection, keyboard settings, current instrument, channel and view), the edit page's
// dimension display and the rack's model. It reads and writes the whole UI state buffer
// (UiStateRecords.h): editor record, edit page record, rack record and entries.
//
// The editor window owns one. Before a save it copies the live values in (Editor(),
// SetDimensionDisplay, the rack); after a restore it applies what RestoreState hands
// back. The content manager's UI-state callback and the plug-in chunk reach the buffer
// through the window (size, save, restore).
#pragma once

#include <cstdint>

#include "ui/window/base/RackState.h"

class CMemoryReader;

// The fields of the editor record, as the window holds them.
struct tEditorUiFields
{
    bool followKey = false;
    int selectionMode = 1;
    int selectionScope = 4; // "All splits"
    int velocity = 100;
    bool autoVelocity = false;
    int sizeStyle = -1; // -1: the keyboard window has no keyboard control
    int firstWhiteKey = -1;
    uint8_t instrumentId[16] = {};
    int channel = -1; // -1: none
    int view = 0;     // 0 rack, 1 edit page, 2 effects window, 3 effect editor
};

// The edit page's dimension display.
enum EditPageDimensionDisplay : int
{
    kDimensionsHidden = 0,
    kDimensionsFixed = 1,
    kDimensionsFull = 2,
};

// Answers whether the instrument with this id is loaded as a file instrument (type 2):
// only such an instrument is selected again by a restore.
class IEditorInstrumentLookup
{
public:
    virtual bool IsFileInstrumentLoaded(const uint8_t* id) = 0;

protected:
    ~IEditorInstrumentLookup() = default;
};

// What a restore asks the window to do after the records were read.
struct tEditorUiApply
{
    bool accepted = false;         // the editor record was read and its tag was right
    bool applyFollowKey = false;   // the follow-key flag and the keyboard settings below
    bool applySizeStyle = false;   // a size style (0 to 9) to apply with a relayout
    bool scrollKeyboard = false;   // a first white key to scroll the keyboard to
    bool selectInstrument = false; // select Editor().instrumentId on Editor().channel
    bool showEditPage = false;     // the stored view was the edit page
};

class CEditorUiState
{
public:
    static constexpr uint32_t kFixedSize = 320; // editor, edit page and rack records

    CEditorUiState() = default;

    tEditorUiFields& Editor() { return m_editor; }
    const tEditorUiFields& Editor() const { return m_editor; }
    int GetDimensionDisplay() const { return m_dimensionDisplay; }
    void SetDimensionDisplay(int display) { m_dimensionDisplay = display; }
    CRackState& Rack() { return m_rack; }
    const CRackState& Rack() const { return m_rack; }

    // 320 bytes and 20 per rack entry.
    uint32_t GetStateSize() const;
    // False, nothing written, when the cursor has fewer bytes left than GetStateSize.
    bool SaveState(CMemoryReader& cursor) const;
    // Reads the editor record, then the edit page's and the rack's. The records are
    // outside input: a wrong tag is reported to the user and stops the reading; values
    // out of their range are not applied. `instruments` and `members` may be null (no
    // engine client): no instrument is selected and the rack stops after its header.
    tEditorUiApply RestoreState(CMemoryReader& cursor, IEditorInstrumentLookup* instruments,
                                IRackMemberLookup* members);

private:
    bool RestoreEditPage(CMemoryReader& cursor);

    tEditorUiFields m_editor;
    int m_dimensionDisplay = kDimensionsFixed;
    CRackState m_rack;
};
