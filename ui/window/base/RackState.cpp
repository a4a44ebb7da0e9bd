/*
 * Holds the rack's expanded flags and slider rows per channel and turns them into bytes and back.
 * Rows enter through StoreAssignment, which replaces those not offered, or through the reset to
 * defaults, so stored rows are in range. SaveState writes one record and then the entries;
 * RestoreState reads them in that order, replaces the old assignments and passes each accepted
 * entry through StoreAssignment.
 */
#include "ui/window/base/RackState.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ui/window/base/ControllerRows.h"
#include "ui/window/base/UiStateRecords.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"

namespace {

bool IsChannel(int channel)
{
    return channel >= 0 && channel < CRackState::kChannels;
}

int OfferedRowOr(int row, int slider)
{
    return IsOfferedControllerRow(row) ? row : kDefaultSliderRows[slider];
}

} // namespace

CRackState::CRackState(bool expanded)
{
    for (bool& flag : m_expanded)
        flag = expanded;
}

bool CRackState::IsExpanded(int channel) const
{
    // A channel out of range reads as collapsed.
    return IsChannel(channel) && m_expanded[channel];
}

void CRackState::SetExpanded(int channel, bool expanded)
{
    if (IsChannel(channel))
        m_expanded[channel] = expanded;
}

const tSliderAssignment* CRackState::FindAssignment(int channel, const tRackMemberKey& key) const
{
    if (!IsChannel(channel))
        return nullptr;
    auto found = m_assignments[channel].find(key);
    // The pointer leads into the map: it stays good while other entries come and go, but not once
    // this entry is erased.
    return found != m_assignments[channel].end() ? &found->second : nullptr;
}

void CRackState::StoreAssignment(int channel, const tRackMemberKey& key, int row1, int row2, int row3)
{
    if (!IsChannel(channel))
        return;
    m_assignments[channel][key] = {{OfferedRowOr(row1, 0), OfferedRowOr(row2, 1), OfferedRowOr(row3, 2)}};
}

void CRackState::KeepAssignments(int channel, const std::vector<tRackMemberKey>& live)
{
    if (!IsChannel(channel))
        return;
    // The all-zero key marks the channel's own strip, which is kept without being in the live
    // list.
    const tRackMemberKey channelKey{};
    auto& entries = m_assignments[channel];
    for (auto it = entries.begin(); it != entries.end();) {
        const bool keep =
            it->first == channelKey || std::find(live.begin(), live.end(), it->first) != live.end();
        // erase returns the next entry; the erased iterator must not be advanced.
        it = keep ? std::next(it) : entries.erase(it);
    }
}

void CRackState::ResetAssignments()
{
    for (auto& entries : m_assignments) {
        // The entries stay, so the count and the state size do not change.
        for (auto& entry : entries)
            entry.second = {{kDefaultSliderRows[0], kDefaultSliderRows[1], kDefaultSliderRows[2]}};
    }
}

void CRackState::RemoveAssignment(int channel, const tRackMemberKey& key)
{
    if (IsChannel(channel))
        m_assignments[channel].erase(key);
}

void CRackState::DropAssignments()
{
    for (auto& table : m_assignments)
        table.clear();
}

uint32_t CRackState::GetAssignmentCount() const
{
    size_t count = 0;
    for (const auto& table : m_assignments)
        count += table.size();
    return uint32_t(count);
}

uint32_t CRackState::GetStateSize() const
{
    // Three assignments give 108 + 3 * 20 = 168 bytes.
    return uint32_t(sizeof(tRackUiRecord) + sizeof(tRackUiEntry) * GetAssignmentCount());
}

bool CRackState::SaveState(CMemoryReader& cursor) const
{
    // Checking the whole size once means no write below can run short and leave half a state.
    if (cursor.m_nRemaining < GetStateSize())
        return false;
    tRackUiRecord record{};
    record.dwTag = kUiRecordTag;
    for (int channel = 0; channel < kChannels; ++channel) {
        // The mask holds the collapsed channels, the reverse of the flags: with 0 and 3 collapsed
        // it is 1 + 8 = 9.
        if (!m_expanded[channel])
            record.dwCollapseMask |= 1u << channel;
    }
    record.dwEntryCount = GetAssignmentCount();
    WriteUiRecord(cursor, &record, sizeof(record));
    for (int channel = 0; channel < kChannels; ++channel) {
        // The map goes by key order, so the same assignments give the same bytes whatever order
        // they were stored in.
        for (const auto& [key, assignment] : m_assignments[channel]) {
            tRackUiEntry entry{};
            memcpy(entry.bMemberId, key.data(), key.size());
            entry.bChannel = uint8_t(channel);
            // Stored rows are at most 122, so the byte loses nothing.
            for (int slider = 0; slider < 3; ++slider)
                entry.bRows[slider] = uint8_t(assignment.rows[slider] & 0xFF);
            WriteUiRecord(cursor, &entry, sizeof(entry));
        }
    }
    return true;
}

bool CRackState::RestoreState(CMemoryReader& cursor, IRackMemberLookup* lookup)
{
    tRackUiRecord record{};
    const UiRecordRead read = ReadUiRecord(cursor, &record, sizeof(record));
    if (read == kUiRecordShort)
        return true;
    if (read == kUiRecordWrongTag) {
        ShowMessageBox(kRackStateChangedText, nullptr, MB_OK);
        return false;
    }
    for (int channel = 0; channel < kChannels; ++channel)
        m_expanded[channel] = (record.dwCollapseMask & (1u << channel)) == 0;
    // Done only after the tag has proved right, so a rejected record leaves the old assignments in
    // place.
    DropAssignments();
    if (lookup == nullptr)
        return false;

    const tRackMemberKey channelStrip{};
    // The count comes from the buffer and is not relied on: one that is too large ends at the size
    // check inside the loop.
    for (uint32_t n = 0; n < record.dwEntryCount; ++n) {
        tRackUiEntry entry{};
        if (cursor.m_nRemaining < sizeof(entry))
            return false;
        cursor.Read(&entry, sizeof(entry));
        // The channel is checked before the lookup is asked about it. The entry has already been
        // read, so skipping it leaves the cursor at the next one.
        if (!IsChannel(entry.bChannel))
            continue;
        tRackMemberKey key;
        memcpy(key.data(), entry.bMemberId, key.size());
        if (key != channelStrip && !lookup->IsStackMemberLoaded(entry.bChannel, entry.bMemberId))
            continue;
        // The rows are checked by StoreAssignment: a row the selectors do not offer falls
        // back to its slider's default.
        StoreAssignment(entry.bChannel, key, entry.bRows[0], entry.bRows[1], entry.bRows[2]);
    }
    return true;
}
