/*
 * Packs the dimension display mode into a fixed-size tagged record at a memory cursor, and takes
 * it back only from a record with the right tag.
 */
#include "ui/instedit/editpage/EditPageState.h"

#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"

namespace {

constexpr int32_t kLowestDisplay = 0;
constexpr int32_t kHighestDisplay = 2;

} // namespace

const char kEditPageStateChangedText[] =
    "CPluginEditorEditPage's state buffer has changed.  Skipping RestoreState().";

bool SaveEditPageState(CMemoryReader& cursor, int dimensionDisplay)
{
    if (cursor.m_nRemaining < sizeof(tEditPageUiRecord))
        return false;
    // Zeroed first, so the reserved bytes are stored as zeros and not as stack contents.
    tEditPageUiRecord record{};
    record.dwTag = kEditPageStateTag;
    record.nDimensionDisplay = dimensionDisplay;
    cursor.Write(&record, sizeof(record));
    return true;
}

bool RestoreEditPageState(CMemoryReader& cursor, int* dimensionDisplay)
{
    tEditPageUiRecord record{};
    cursor.Read(&record, sizeof(record));
    if (record.dwTag != kEditPageStateTag) {
        ShowMessageBox(kEditPageStateChangedText, nullptr, MB_OK);
        return false;
    }
    // A mode such as 3 leaves the caller's value as it was, yet the call still answers true.
    if (dimensionDisplay != nullptr && record.nDimensionDisplay >= kLowestDisplay &&
        record.nDimensionDisplay <= kHighestDisplay)
        *dimensionDisplay = record.nDimensionDisplay;
    return true;
}
