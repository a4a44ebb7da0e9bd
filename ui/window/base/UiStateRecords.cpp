/*
 * Moves whole records between memory and the cursor, checking the remaining bytes before each
 * transfer, so a record is moved in full or not at all.
 */
#include "ui/window/base/UiStateRecords.h"

#include <cstring>

#include "utils/MemoryReader.h"

const char kEditorStateChangedText[] =
    "CPluginEditorWnd's state buffer has changed. Skipping RestoreState().";
const char kRackStateChangedText[] = "CInstrumentsWnd's state buffer has changed.  Skipping RestoreState().";

UiRecordRead ReadUiRecord(CMemoryReader& cursor, void* record, uint32_t size)
{
    // A record smaller than its tag counts as short, since the tag is copied out of it below.
    if (size < sizeof(uint32_t) || cursor.m_nRemaining < size)
        return kUiRecordShort;
    cursor.Read(record, size);
    uint32_t tag = 0;
    memcpy(&tag, record, sizeof(tag));
    return tag == kUiRecordTag ? kUiRecordOk : kUiRecordWrongTag;
}

bool WriteUiRecord(CMemoryReader& cursor, const void* record, uint32_t size)
{
    if (cursor.m_nRemaining < size)
        return false;
    cursor.Write(record, size);
    return true;
}
