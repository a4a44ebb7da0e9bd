/*
 * Packs the editor window's state into one buffer as consecutive records and reads it back. Saving
 * checks the whole size first, then writes the editor record, the edit page record and the rack's
 * part through one cursor; restoring reads them in that same order. A restore fills this model and
 * returns flags that tell the caller which values to apply to the windows. A number outside its
 * range leaves the value held before in place.
 */
#include "ui/window/EditorUiState.h"

#include <cstring>

#include "ui/window/base/UiStateRecords.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"

namespace {

constexpr int kLargestSizeStyle = 9;
constexpr int kUiChannels = 16;

bool IsZeroId(const uint8_t* id)
{
    static const uint8_t zero[16] = {};
    return memcmp(id, zero, sizeof(zero)) == 0;
}

} // namespace

uint32_t CEditorUiState::GetStateSize() const
{
    return uint32_t(sizeof(tEditorUiRecord) + sizeof(tEditPageUiRecord)) + m_rack.GetStateSize();
}

// One size check up front covers all three parts, so a buffer that is too small is left untouched
// rather than cut off mid-record. With three rack entries the cursor needs 320 + 3 * 20 = 380
// bytes.
bool CEditorUiState::SaveState(CMemoryReader& cursor) const
{
    if (cursor.m_nRemaining < GetStateSize())
        return false;
    // Value-initialised so that a field not set below is written as zero, not as stack contents.
    tEditorUiRecord editor{};
    editor.dwTag = kUiRecordTag;
    editor.bFollowKey = m_editor.followKey ? 1 : 0;
    editor.nSelectionMode = m_editor.selectionMode;
    editor.nSelectionScope = m_editor.selectionScope;
    editor.nVelocity = m_editor.velocity;
    editor.bAutoVelocity = m_editor.autoVelocity ? 1 : 0;
    editor.nSizeStyle = m_editor.sizeStyle;
    editor.nFirstWhiteKey = m_editor.firstWhiteKey;
    memcpy(editor.bInstrumentId, m_editor.instrumentId, sizeof(editor.bInstrumentId));
    editor.nChannel = m_editor.channel;
    editor.nView = m_editor.view;
    WriteUiRecord(cursor, &editor, sizeof(editor));

    SaveEditPageState(cursor, m_dimensionDisplay);
    return m_rack.SaveState(cursor);
}

bool CEditorUiState::RestoreEditPage(CMemoryReader& cursor)
{
    return RestoreEditPageState(cursor, &m_dimensionDisplay);
}

tEditorUiApply CEditorUiState::RestoreState(CMemoryReader& cursor, IEditorInstrumentLookup* instruments,
                                            IRackMemberLookup* members)
{
    tEditorUiApply apply;
    tEditorUiRecord editor{};
    const UiRecordRead read = ReadUiRecord(cursor, &editor, sizeof(editor));
    if (read == kUiRecordShort)
        return apply;
    if (read == kUiRecordWrongTag) {
        ShowMessageBox(kEditorStateChangedText, nullptr, MB_OK);
        return apply;
    }
    // From here the restore counts as accepted even if a later record fails; before this point no
    // held field has changed.
    apply.accepted = true;
    // A wrong edit page tag leaves the rack's record unread; the results of these two are
    // not the editor's.
    if (RestoreEditPage(cursor))
        m_rack.RestoreState(cursor, members);

    m_editor.followKey = editor.bFollowKey != 0;
    m_editor.selectionMode = 1;
    m_editor.selectionScope = 4;
    // A stored 0 or 128 is dropped and the held velocity stays; no flag reports it.
    if (editor.nVelocity >= 1 && editor.nVelocity <= 127)
        m_editor.velocity = editor.nVelocity;
    m_editor.autoVelocity = editor.bAutoVelocity != 0;
    apply.applyFollowKey = true;
    // The -1 saved when there was no keyboard control fails this test, so no relayout is asked
    // for.
    if (editor.nSizeStyle >= 0 && editor.nSizeStyle <= kLargestSizeStyle) {
        m_editor.sizeStyle = editor.nSizeStyle;
        apply.applySizeStyle = true;
    }
    if (editor.nFirstWhiteKey >= 0) {
        m_editor.firstWhiteKey = editor.nFirstWhiteKey;
        apply.scrollKeyboard = true;
    }
    // Only a file instrument that is loaded is selected again, and only on a real channel.
    if (instruments != nullptr && !IsZeroId(editor.bInstrumentId) && editor.nChannel >= 0 &&
        editor.nChannel < kUiChannels && instruments->IsFileInstrumentLoaded(editor.bInstrumentId)) {
        memcpy(m_editor.instrumentId, editor.bInstrumentId, sizeof(m_editor.instrumentId));
        m_editor.channel = editor.nChannel;
        apply.selectInstrument = true;
        if (editor.nView == 1) {
            m_editor.view = 1;
            apply.showEditPage = true;
        }
    }
    return apply;
}
