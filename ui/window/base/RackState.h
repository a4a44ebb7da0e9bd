// The rack's model: which stacks are shown expanded and which controller rows each
// strip's three sliders are set to. The rack window owns one; the UI state carries it
// in the rack record and its entries (UiStateRecords.h).
//
// Assignments are kept per MIDI channel of port 0, keyed by the id of the stack member
// the strip shows, or by the all-zero key for the channel's own strip.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class CMemoryReader;

using tRackMemberKey = std::array<uint8_t, 16>;

struct tSliderAssignment
{
    int rows[3];
};

// Answers whether a stack member is loaded: the rack restores only assignments of
// members that exist.
class IRackMemberLookup
{
public:
    virtual bool IsStackMemberLoaded(int channel, const uint8_t* id) = 0;

protected:
    ~IRackMemberLookup() = default;
};

class CRackState
{
public:
    static constexpr int kChannels = 16;

    // Every channel starts expanded or collapsed as the "Auto expand stacks" setting says.
    explicit CRackState(bool expanded = true);

    bool IsExpanded(int channel) const;
    void SetExpanded(int channel, bool expanded);

    // The assignment stored for (channel, key), or null.
    const tSliderAssignment* FindAssignment(int channel, const tRackMemberKey& key) const;
    // Inserts or overwrites; rows that are not offered by the controller table become
    // the default row of their slider.
    void StoreAssignment(int channel, const tRackMemberKey& key, int row1, int row2, int row3);
    void RemoveAssignment(int channel, const tRackMemberKey& key);
    // Drops a channel's member entries whose key is not among `live` (the members its
    // stack holds now); the channel's own entry stays.
    void KeepAssignments(int channel, const std::vector<tRackMemberKey>& live);
    // Every stored entry takes the default rows.
    void ResetAssignments();
    void DropAssignments();
    uint32_t GetAssignmentCount() const;

    // The rack's share of the UI state: the record and one entry per assignment.
    uint32_t GetStateSize() const;
    // Writes nothing and returns false when the cursor has fewer bytes left.
    bool SaveState(CMemoryReader& cursor) const;
    // Fewer bytes than the record left: nothing read, true. A wrong tag: the user is
    // told, false, nothing changed. Else the expanded flags follow the collapse mask and
    // the stored assignments are replaced by the entries of members that are loaded (a
    // null lookup: none, false). A buffer ending inside the entries gives false with the
    // entries read so far kept.
    bool RestoreState(CMemoryReader& cursor, IRackMemberLookup* lookup);

private:
    bool m_expanded[kChannels];
    std::map<tRackMemberKey, tSliderAssignment> m_assignments[kChannels];
};
