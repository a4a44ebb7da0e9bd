/*
 * Mirrors one engine instrument or stack in an object: names, ids, key maps, rules, stack members
 * and the effects on its channels. The engine is reached through the client and the handle. Reads
 * go through TakeView, which hands an engine view to ApplyView; edits generally go to the engine
 * first, and the mirror is then updated or reread with ReadRules. The type chosen in ApplyView
 * decides nearly every later branch: a stack keeps member records and four rule headers with
 * separate data, other types keep flat rule blocks. GetState and SetState turn this mirror into a
 * byte block and back.
 */
#include "engine/services/instruments/LXInstrument.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/base/EngineControlInstruments.h"
#include "engine/core/base/EngineControlRules.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/instruments/EngineInstrumentData.h"
#include "engine/services/instruments/InstrumentList.h"
#include "utils/MemoryReader.h"

namespace {

// Rule code of the stack rule, compared with the low 16 bits of a rule word.
constexpr uint32_t kStackRule = 260;
// One saved member: a 16-byte id followed by its eight 32-bit values, 16 + 32 = 48.
constexpr uint32_t kStackedEntryBytes = 48;
// SaveRules writes this as the second header word, and RestoreRules accepts 1 up to and including
// it.
constexpr uint32_t kRuleBlockWord2Max = 8192;

// Goes through memcpy because the offsets used on state buffers need not be aligned for a
// uint32_t. The bytes are in the machine's own order, and Get32 reads them the same way.
void Put32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Clears the live-area flag and the live index, which mean something only inside the running
// engine. The rule code in the low half is what a restore needs.
uint32_t SavedRuleWord(uint32_t word)
{
    return word & ~(kRuleLiveArea | kRuleLiveIndexMask);
}

} // namespace

CKeInstrument::CKeInstrument(CXSEngine* client) : m_client(client) {}

// The arrays are cleared first because a failed view read leaves them untouched. TakeView must run
// before the type test, since it sets m_type, and before the stack name is written, since it
// copies the view's name over m_name. A stack finds its members through the client's list, so only
// instruments already loaded there become members now; a later rebuild can add the others.
CLXInstrument::CLXInstrument(void* handle, CXSEngine* client) : CKeInstrument(client)
{
    m_handle = handle;
    memset(m_name, 0, sizeof(m_name));
    memset(m_second, 0, sizeof(m_second));
    memset(m_guid, 0, sizeof(m_guid));
    memset(m_keyMap, 0, sizeof(m_keyMap));
    memset(m_controllerMap, 0, sizeof(m_controllerMap));
    memset(m_dimHeader, 0, sizeof(m_dimHeader));
    memset(m_ruleHeaders, 0, sizeof(m_ruleHeaders));
    memset(m_nameTable, 0, sizeof(m_nameTable));
    TakeView(true);
    if (m_type == kInstrTypeStack) {
        snprintf(m_name, sizeof(m_name), "Stacked Instrument - %d", int(m_program));
        RebuildStackMembers(2);
    } else if (m_type == kInstrTypeMapped) {
        m_keyMap[63] = 0x80;
    } else {
        EngineInstrumentData::KeyMaps(Engine(), m_handle, m_keyMap, m_controllerMap);
    }
}

CLXInstrument::~CLXInstrument()
{
    FreeRuleData();
}

tLumoraEngine* CLXInstrument::Engine() const
{
    return m_client ? m_client->GetEngine() : nullptr;
}

// Refreshes the object from the engine. When the engine gives no view, all fields keep their
// earlier values.
void CLXInstrument::TakeView(bool rules)
{
    auto view = std::make_unique<EngineInstrumentData::tInstrumentView>();
    if (EngineInstrumentData::Read(Engine(), m_handle, view.get()))
        ApplyView(*view, rules);
}

// Shared by TakeView and by SetState, which builds its view from a restored record. With `rules`
// false the rule mirror stays as it is.
void CLXInstrument::ApplyView(const EngineInstrumentData::tInstrumentView& view, bool rules)
{
    memcpy(m_name, view.szName, sizeof(m_name));
    memcpy(m_second, view.szSecond, sizeof(m_second));
    memcpy(m_guid, view.bId, sizeof(m_guid));
    m_bank = view.dwBank;
    m_program = view.dwProgram;
    m_lastByte = view.bLastByte;
    memcpy(m_dimHeader, view.bDimHeader, sizeof(m_dimHeader));
    // The order of the tests is the precedence: with both 0x80 and 0x400 set the instrument is
    // mapped, and the stack flag counts only when neither is set. The type has to be settled here
    // because the name table and the rule branch below depend on it.
    if (view.wFlags & 0x80)
        m_type = kInstrTypeMapped;
    else if (view.wFlags & 0x400)
        m_type = kInstrTypeSingleWave;
    else if (view.wFlags & EngineInstrumentData::kViewStack)
        m_type = kInstrTypeStack;
    else
        m_type = kInstrTypeNormal;
    // A key-mapped instrument's keys are named by the WAVE files they play; the engine
    // keeps the names current as files are loaded into keys and freed.
    for (uint32_t k = 0; k < 128; ++k)
        m_nameTable[k] = (m_type == kInstrTypeMapped && view.pKeyWaveNames)
                             ? view.pKeyWaveNames + uint64_t(k) * kKeyWaveNameBytes
                             : nullptr;
    if (rules && m_type != kInstrTypeStack) {
        // The record copy carries the rule blocks; the rule read fills the same bytes.
        m_ruleBlocks.assign(view.bRules, view.bRules + kInstrumentRuleBytes);
        EngineCtl::ReadRules(Engine(), m_handle, m_ruleBlocks.data());
    } else if (rules) {
        ReadRules(true);
    }
}

// Returns 0 on success and 1 on failure, the reverse of most calls here. The mirrored bank and
// program change only once the engine has accepted them.
uint32_t CLXInstrument::SetBankProgram(uint32_t bank, uint32_t program)
{
    uint32_t result = 0;
    if (!EngineInstrumentData::SetBankProgram(Engine(), m_handle, bank, program))
        result = 1;
    if (result == 0) {
        m_bank = bank;
        m_program = program;
    }
    return result;
}

// Returns 0 on success and 1 when the engine refuses the name. The buffer starts zeroed and takes
// at most 255 characters, so it is terminated even for longer text; a null text gives an empty
// name.
uint32_t CLXInstrument::SetName(const char* text)
{
    char buffer[256] = {};
    if (text)
        strncpy(buffer, text, 255);
    uint32_t result = 0;
    // A stack keeps its name here only; an instrument's name is set in the engine first.
    if (m_type == kInstrTypeStack || EngineInstrumentData::SetName(Engine(), m_handle, buffer))
        memcpy(m_name, buffer, sizeof(m_name));
    else
        result = 1;
    // Windows are told whether or not the name was taken.
    if (m_client)
        m_client->NotifyWindows(kNotifyChannelInstrument, 0, 1);
    return result;
}

// Either map may be null. With `merge` the bits are ORed into what the caller already has, which
// is how a stack gathers the maps of its members; otherwise the caller's map is overwritten.
int CLXInstrument::GetKeyMask(uint8_t* keyMap, uint8_t* controllerMap, bool merge) const
{
    for (int i = 0; i < 128; ++i) {
        if (keyMap)
            keyMap[i] = merge ? uint8_t(keyMap[i] | m_keyMap[i]) : m_keyMap[i];
        if (controllerMap)
            controllerMap[i] = merge ? uint8_t(controllerMap[i] | m_controllerMap[i]) : m_controllerMap[i];
    }
    return 1;
}

// ---- stack members -------------------------------------------------------------

CLXInstrument* CLXInstrument::GetFirstStackMember(size_t* iterator)
{
    // The position is the caller's when an iterator is given, else the one stored in the object.
    // Walks that overlap on the same object need their own iterators, or they move each other
    // along.
    size_t& pos = iterator ? *iterator : m_memberPos;
    pos = 0;
    if (m_type != kInstrTypeStack) {
        pos = 1; // the instrument is its own only member
        return this;
    }
    if (m_members.empty())
        return nullptr;
    pos = 1;
    return m_members[0].pMember;
}

CLXInstrument* CLXInstrument::GetNextStackMember(size_t* iterator)
{
    // The position is the index of the next record to return. A plain instrument ends here at
    // once, because GetFirstStackMember has already returned it as its own only member.
    size_t& pos = iterator ? *iterator : m_memberPos;
    if (m_type != kInstrTypeStack || pos >= m_members.size())
        return nullptr;
    return m_members[pos++].pMember;
}

tStackMemberRecord* CLXInstrument::FindMemberRecord(const CLXInstrument* member)
{
    for (tStackMemberRecord& r : m_members)
        if (r.pMember == member)
            return &r;
    return nullptr;
}

const tStackMemberRecord* CLXInstrument::FindMemberRecord(const CLXInstrument* member) const
{
    for (const tStackMemberRecord& r : m_members)
        if (r.pMember == member)
            return &r;
    return nullptr;
}

// Reads the mirrored record, not the engine. `value` may be null when the caller only wants to
// know whether the member and index exist; 0 means not a stack, index outside 0 to 7, or no such
// member.
int CLXInstrument::GetStackMemberValue(const CLXInstrument* member, int index, uint32_t* value) const
{
    if (m_type != kInstrTypeStack || index < 0 || index > 7)
        return 0;
    const tStackMemberRecord* r = FindMemberRecord(member);
    if (!r)
        return 0;
    if (value)
        *value = r->dwValues[index];
    return 1;
}

// Writes the value to the engine and then to the mirrored record, so that GetStackMemberValue sees
// it without another engine read.
uint32_t CLXInstrument::SetStackMemberValue(CLXInstrument* member, int index, uint32_t value)
{
    if (m_type != kInstrTypeStack || !member || index < 0 || index > 7)
        return 0;
    const uint32_t result =
        EngineCtl::SetStackMemberValue(Engine(), m_handle, member->GetHandle(), uint32_t(index), value);
    if (tStackMemberRecord* r = FindMemberRecord(member)) {
        r->dwValues[index] = value;
        return 1;
    }
    return result;
}

// Value 0 of a member holds its flags. An unknown member gives 0, the same as a member with none
// of the bits set.
uint32_t CLXInstrument::TestStackMemberFlags(const CLXInstrument* member, uint32_t mask) const
{
    uint32_t v = 0;
    return GetStackMemberValue(member, 0, &v) ? (v & mask) : 0;
}

uint32_t CLXInstrument::SetStackMemberFlags(CLXInstrument* member, uint32_t mask, bool on)
{
    uint32_t v = 0;
    GetStackMemberValue(member, 0, &v);
    // The other bits of value 0 are kept: with flags 5, switching mask 4 off writes 1, and
    // switching mask 2 on writes 7.
    return SetStackMemberValue(member, 0, on ? (v | mask) : (v & ~mask));
}

// Another stack never matches, not even the same one. A plain instrument is compared by engine
// handle, a stack looks for the object itself among its member records.
bool CLXInstrument::IsSameOrMember(const CLXInstrument* other) const
{
    if (!other || other->IsStack())
        return false;
    if (m_type != kInstrTypeStack)
        return other->m_handle == m_handle;
    return FindMemberRecord(other) != nullptr;
}

// Brings the member records in step with the engine: mode 0 adds, mode 1 removes, mode 2 does
// both. The key maps are rebuilt in each case, while the order and the stack rule are touched only
// when a member came or went.
void CLXInstrument::RebuildStackMembers(int mode)
{
    if (m_type != kInstrTypeStack)
        return;
    tLumoraEngine* e = Engine();
    void* handles[kMaxStackedMembers];
    const uint32_t count = EngineInstrumentData::StackMembers(e, m_handle, handles, kMaxStackedMembers);
    CInstrumentList* list = m_client ? m_client->GetInstrumentList() : nullptr;
    bool changed = false;
    if (mode == 0 || mode == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            tStackMemberRecord* found = nullptr;
            for (tStackMemberRecord& r : m_members)
                if (r.pMember->GetHandle() == handles[i])
                    found = &r;
            // A known member only gets its values reread. This does not count as a change, so the
            // walk position and the stack rule stay as they are.
            if (found) {
                EngineCtl::ReadStackMemberValues(e, m_handle, handles[i], found->dwValues);
                continue;
            }
            // FindLoaded is used because it does not synchronise; the other lookups would start a
            // synchronisation while one may be running. A handle without an object yet is skipped
            // and gets no record.
            CLXInstrument* member = list ? list->FindLoaded(handles[i]) : nullptr;
            if (!member)
                continue;
            tStackMemberRecord rec = {};
            rec.pMember = member;
            EngineCtl::ReadStackMemberValues(e, m_handle, handles[i], rec.dwValues);
            m_members.push_back(rec);
            changed = true;
        }
    }
    if (mode == 1 || mode == 2) {
        // Runs from the back so that an erase does not shift records still to be checked. The
        // member objects are dereferenced here, so a record must not outlive its object.
        for (size_t i = m_members.size(); i-- > 0;) {
            bool present = false;
            for (uint32_t h = 0; h < count; ++h)
                present |= m_members[i].pMember->GetHandle() == handles[h];
            if (!present) {
                m_members.erase(m_members.begin() + ptrdiff_t(i));
                changed = true;
            }
        }
    }
    // Cleared first because merging only sets bits; without this, keys of a member that left would
    // stay marked.
    memset(m_keyMap, 0, sizeof(m_keyMap));
    memset(m_controllerMap, 0, sizeof(m_controllerMap));
    for (const tStackMemberRecord& r : m_members)
        r.pMember->GetKeyMask(m_keyMap, m_controllerMap, true);
    if (!changed)
        return;
    // Follow the engine's order when every handle has a record.
    std::vector<tStackMemberRecord> ordered;
    // Records are collected in handle order and swapped in only if both counts agree. With three
    // engine handles but two loaded members, `ordered` has 2 entries against a count of 3, and the
    // present order is kept.
    for (uint32_t h = 0; h < count; ++h)
        for (const tStackMemberRecord& r : m_members)
            if (r.pMember->GetHandle() == handles[h])
                ordered.push_back(r);
    if (ordered.size() == m_members.size() && ordered.size() == count)
        m_members.swap(ordered);
    // The records may have moved, so a walk using the object's own position starts over.
    m_memberPos = 0;
    UpdateStackRule();
}

// Compares pointers only and does not look into the member. The stored walk position is reset
// because the indexes behind the erased record shift.
void CLXInstrument::DropMember(const CLXInstrument* member)
{
    for (size_t i = m_members.size(); i-- > 0;) {
        if (m_members[i].pMember == member) {
            m_members.erase(m_members.begin() + ptrdiff_t(i));
            m_memberPos = 0;
        }
    }
}

void CLXInstrument::UpdateStackRule()
{
    // The stack rule keeps a member count and one key range per member: members that
    // joined get the whole keyboard.
    for (tRuleMirrorHeader& h : m_ruleHeaders) {
        // The size test covers a full stack: the last range written ends at byte 165 + 2 *
        // kMaxStackedMembers, just inside the smallest block accepted.
        if ((h.dwRuleWord & 0xFFFF) != kStackRule || !h.pData || h.dwDataSize < 166 + 2 * kMaxStackedMembers)
            continue;
        const uint32_t oldCount = Get32(h.pData + 16);
        const uint32_t newCount = uint32_t(m_members.size());
        // Ranges are low and high key pairs from byte 166. Going from 2 to 3 members runs for m =
        // 2 only and sets byte 170 to 0 and byte 171 to 127; ranges of earlier members keep their
        // values.
        for (uint32_t m = oldCount; m < newCount && m < kMaxStackedMembers; ++m) {
            h.pData[166 + 2 * m] = 0;
            h.pData[167 + 2 * m] = 127;
        }
        Put32(h.pData + 16, newCount);
        // The block is written back whole, so the engine gets the new count and the new ranges
        // together.
        EngineCtl::RuleData(Engine(), m_handle, kStackRule, h.pData, h.dwDataSize, true);
        return;
    }
}

// ---- channels ------------------------------------------------------------------

uint16_t CLXInstrument::GetChannelMask(int port) const
{
    tLumoraEngine* e = Engine();
    if (!e || port < 0 || port >= kEnginePorts)
        return 0;
    // Bit c stands for channel c, so playing on channels 0 and 9 gives 0x0201. An instrument
    // counts as playing when the channel holds it directly or holds a stack that contains it; a
    // stack counts only when held itself.
    uint16_t mask = 0;
    for (int c = 0; c < kMidiChannels; ++c) {
        void* held = e->Ports[port].pChannelInstrument[c];
        if (!held)
            continue;
        bool plays = held == m_handle;
        if (!plays && m_type != kInstrTypeStack) {
            void* members[kMaxStackedMembers];
            const uint32_t n = EngineInstrumentData::StackMembers(e, held, members, kMaxStackedMembers);
            for (uint32_t i = 0; i < n && !plays; ++i)
                plays = members[i] == m_handle;
        }
        if (plays)
            mask = uint16_t(mask | (1u << c));
    }
    return mask;
}

// Bit p is set when at least one channel of port p plays the instrument.
uint32_t CLXInstrument::GetPortMask() const
{
    uint32_t mask = 0;
    for (int p = 0; p < kEnginePorts; ++p)
        if (GetChannelMask(p))
            mask |= 1u << p;
    return mask;
}

// ---- state ---------------------------------------------------------------------

uint32_t CLXInstrument::GetState(uint8_t* buffer, uint32_t* size)
{
    if (m_type == kInstrTypeNormal) {
        // The states of the instrument's effects come first (an instrument carries no
        // effects: none); the engine's edit block follows them when the instrument was
        // edited.
        const uint32_t effectBytes = 0;
        uint32_t editBytes = 0;
        if (m_modified) {
            EngineCtl::SaveInstrumentState(Engine(), m_handle, nullptr, &editBytes);
        }
        const uint32_t need = effectBytes + editBytes;
        const uint32_t given = size ? *size : 0;
        if (size)
            *size = need;
        if (!buffer || given < need || need == 0)
            return 0;
        memset(buffer, 0, need);
        if (editBytes) {
            CMemoryReader cursor;
            cursor.Init(buffer + effectBytes, editBytes);
            uint32_t room = editBytes;
            const uint32_t written = EngineCtl::SaveInstrumentState(Engine(), m_handle, &cursor, &room);
            // An instrument that changed shape between the two calls gives no state.
            if (written != editBytes)
                return 0;
        }
        return need;
    }
    if (m_type != kInstrTypeStack)
        return 0;
    const uint32_t n = uint32_t(m_members.size());
    // The fixed 264 bytes are the 8-byte head (version and member count) and the 256-byte name.
    // Two members make 2 * 48 + 264 = 360 bytes, plus the rule section.
    const uint32_t need = GetRuleStateSize() + n * kStackedEntryBytes + 264;
    const uint32_t given = size ? *size : 0;
    if (size)
        *size = need;
    if (!buffer || given < need)
        return 0;
    memset(buffer, 0, need);
    CMemoryReader cursor;
    cursor.Init(buffer, need);
    const uint32_t head[2] = {kStackStateVersion, n};
    cursor.Write(head, 8);
    // The order of the writes is the format SetState reads: head, members, name, rules.
    for (const tStackMemberRecord& r : m_members) {
        cursor.Write(r.pMember->GetGuid(), 16);
        cursor.Write(r.dwValues, 32);
    }
    cursor.Write(m_name, 256);
    SaveRules(&cursor);
    return cursor.Consumed();
}

// Returns how many bytes of the buffer were used, 0 when the state does not apply.
uint32_t CLXInstrument::SetState(const uint8_t* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    if (m_type == kInstrTypeNormal) {
        // The effects' states come first (none: an instrument carries no effects); what
        // remains is the engine's edit block.
        const uint32_t effectBytes = 0;
        if (size <= effectBytes)
            return effectBytes;
        auto record = std::make_unique<tInstrumentRecord>();
        memset(record.get(), 0, sizeof(tInstrumentRecord));
        const uint32_t consumed = EngineCtl::RestoreInstrumentState(Engine(), m_handle, buffer + effectBytes,
                                                                    size - effectBytes, record.get());
        // A blob the engine refused changed nothing: the object stays as it is.
        if (!consumed)
            return effectBytes;
        SetModified(true, false);
        // The restored record is turned into a view, so the object takes over the new names, type
        // and rules. The key maps are not set by ApplyView and are fetched separately afterwards.
        auto view = std::make_unique<EngineInstrumentData::tInstrumentView>();
        EngineInstrumentData::ViewOfRecord(record.get(), view.get());
        ApplyView(*view, true);
        EngineInstrumentData::KeyMaps(Engine(), m_handle, m_keyMap, m_controllerMap);
        return effectBytes + consumed;
    }
    if (m_type != kInstrTypeStack || size < 8)
        return 0;
    // Effect-insert pairs of the members are matched when the mixer takes part.
    const uint32_t version = Get32(buffer);
    const uint32_t stored = Get32(buffer + 4);
    const bool named = version != kStackStateNoName;
    // Everything is checked before the first value is applied.
    if (stored > kMaxStackedMembers || uint64_t(stored) * kStackedEntryBytes > size - 8)
        return 0;
    // Stored entries are applied by position to as many members as both sides have; surplus
    // entries are ignored and surplus members keep their values.
    const uint32_t used = uint32_t(m_members.size()) < stored ? uint32_t(m_members.size()) : stored;
    // Steps over all stored entries, not just the used ones, or the name would be read from the
    // wrong place. With 3 stored and 2 present, two are applied and the name starts at 8 + 3 * 48
    // = 152. The size check above ensures that size - pos cannot wrap.
    uint32_t pos = 8 + stored * kStackedEntryBytes;
    if (named && size - pos < 256)
        return 0;
    for (uint32_t i = 0; i < used; ++i) {
        const uint8_t* entry = buffer + 8 + i * kStackedEntryBytes + 16;
        CLXInstrument* member = m_members[i].pMember;
        for (int v = 0; v < 8; ++v) {
            if (v == 4)
                continue; // the strip pair goes through the mixer's channel routing
            SetStackMemberValue(member, v, Get32(entry + 4 * v));
        }
    }
    if (named) {
        // One byte longer than the stored field, so a name filling all 256 bytes is still
        // terminated.
        char name[257] = {};
        memcpy(name, buffer + pos, 256);
        pos += 256;
        SetName(name);
        CMemoryReader cursor;
        // Only a state with a name carries rules after it. A rule section that is not taken leaves
        // `pos` at the end of the name.
        cursor.Init(const_cast<uint8_t*>(buffer) + pos, size - pos);
        if (RestoreRules(&cursor, nullptr))
            pos += cursor.Consumed();
    }
    return pos;
}

// ---- rules ---------------------------------------------------------------------

uint32_t CLXInstrument::CountRules() const
{
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n += GetRuleCode(i) != 0;
    return n;
}

// The result points into the mirror and depends on the type: a stack gives a 16-byte header whose
// data lies elsewhere, other types give a 4096-byte block that begins with the rule word.
const void* CLXInstrument::GetRuleBlock(int n) const
{
    if (n < 0 || n > 3)
        return nullptr;
    if (m_type == kInstrTypeStack)
        return &m_ruleHeaders[n];
    return m_ruleBlocks.empty() ? nullptr : m_ruleBlocks.data() + n * 4096;
}

// The code is the low 16 bits of the rule word; 0 means the slot is empty or out of range.
uint32_t CLXInstrument::GetRuleCode(int n) const
{
    if (n < 0 || n > 3)
        return 0;
    if (m_type == kInstrTypeStack)
        return m_ruleHeaders[n].dwRuleWord & 0xFFFF;
    return m_ruleBlocks.empty() ? 0 : Get32(m_ruleBlocks.data() + n * 4096) & 0xFFFF;
}

const void* CLXInstrument::FindRule(uint32_t code) const
{
    const int count = int(CountRules());
    for (int i = 0; i < count; ++i)
        if (GetRuleCode(i) == code)
            return GetRuleBlock(i);
    return nullptr;
}

// The headers own their data, allocated with new[] in ReadRules. The pointers are cleared so that
// ReadRules can allocate again and a second call does nothing.
void CLXInstrument::FreeRuleData()
{
    for (tRuleMirrorHeader& h : m_ruleHeaders) {
        delete[] h.pData;
        h.pData = nullptr;
    }
}

// Rereads the whole rule mirror. `first` matters to a stack only, whose data buffers are then all
// released before the read.
void CLXInstrument::ReadRules(bool first)
{
    tLumoraEngine* e = Engine();
    if (m_type != kInstrTypeStack) {
        // The record copy carries the blocks after its dimension header; the engine's
        // rule read fills the same bytes.
        auto view = std::make_unique<EngineInstrumentData::tInstrumentView>();
        EngineInstrumentData::Read(e, m_handle, view.get());
        m_ruleBlocks.assign(view->bRules, view->bRules + kInstrumentRuleBytes);
        EngineCtl::ReadRules(e, m_handle, m_ruleBlocks.data());
        return;
    }
    if (first)
        FreeRuleData();
    // The engine's read gives the four headers as they are saved: 16 bytes each {word,
    // size, 0, 0}; the data comes through the rule-data read. Without an answer the
    // mirror is empty.
    uint8_t engine[64] = {};
    EngineCtl::ReadRules(e, m_handle, engine);
    for (int i = 0; i < 4; ++i) {
        tRuleMirrorHeader& h = m_ruleHeaders[i];
        const uint32_t engineWord = Get32(engine + 16 * i);
        const bool empty = (engineWord & 0xFFFF) == 0;
        const uint32_t word = empty ? 0 : engineWord;
        const uint32_t dataSize = empty ? 0 : Get32(engine + 16 * i + 4);
        // A buffer is kept as long as its size is unchanged, since the read below overwrites it.
        // With a new size it is released, and an emptied slot ends up without a buffer.
        if (h.dwDataSize != dataSize) {
            delete[] h.pData;
            h.pData = nullptr;
        }
        h.dwRuleWord = word;
        h.dwDataSize = dataSize;
        if (!dataSize)
            continue;
        if (!h.pData)
            h.pData = new uint8_t[dataSize]();
        EngineCtl::RuleData(e, m_handle, word & 0xFFFF, h.pData, dataSize, false);
    }
    // A stack rule that went took its live area with it.
    if (!FindRule(kStackRule))
        m_stackInfo = nullptr;
}

// For a stack, four 16-byte headers plus the data of the used slots: one rule with 200 bytes of
// data gives 64 + 200 = 264.
uint32_t CLXInstrument::LocalRuleSize() const
{
    if (m_type != kInstrTypeStack)
        return kInstrumentRuleBytes;
    uint32_t size = sizeof(uint32_t) * 4 * 4;
    for (const tRuleMirrorHeader& h : m_ruleHeaders)
        if (h.dwRuleWord)
            size += h.dwDataSize;
    return size;
}

uint32_t CLXInstrument::GetRuleStateSize()
{
    return EngineCtl::RuleStorageSize(Engine(), m_handle, LocalRuleSize()) + kRuleBlockHeaderBytes;
}

void CLXInstrument::SaveRules(CMemoryReader* cursor)
{
    const uint32_t ruleSize = LocalRuleSize();
    uint8_t header[kRuleBlockHeaderBytes] = {};
    // The first word counts the header itself as well; RestoreRules subtracts it again to get the
    // length of the rules.
    Put32(header, ruleSize + kRuleBlockHeaderBytes);
    Put32(header + 4, kRuleBlockWord2Max);
    Put32(header + 8, kRuleBlockMagic);
    cursor->Write(header, sizeof(header));
    // A live area is the running engine's: the words go out without it, as the engine
    // saves them.
    if (m_type != kInstrTypeStack) {
        // Works on a copy, because the mirror must keep its live-area bits. The resize supplies
        // zeroed blocks when no rules were read, so the section has its full length either way.
        std::vector<uint8_t> blocks = m_ruleBlocks;
        blocks.resize(kInstrumentRuleBytes);
        for (int i = 0; i < 4; ++i)
            Put32(blocks.data() + i * 4096, SavedRuleWord(Get32(blocks.data() + i * 4096)));
        cursor->Write(blocks.data(), kInstrumentRuleBytes);
        return;
    }
    // Headers go out with their pointer slot zeroed: a restore rebuilds the data.
    uint8_t headers[64] = {};
    for (int i = 0; i < 4; ++i) {
        Put32(headers + 16 * i, SavedRuleWord(m_ruleHeaders[i].dwRuleWord));
        Put32(headers + 16 * i + 4, m_ruleHeaders[i].dwDataSize);
        Put32(headers + 16 * i + 12, m_ruleHeaders[i].dwSpare);
    }
    cursor->Write(headers, sizeof(headers));
    // Data follows the headers in slot order without gaps; the sizes in the headers tell where
    // each piece ends.
    for (const tRuleMirrorHeader& h : m_ruleHeaders)
        if (h.dwRuleWord && h.dwDataSize && h.pData)
            cursor->Write(h.pData, h.dwDataSize);
}

// The header is checked completely before the cursor moves, so a section that fails the check
// leaves it in place. True means the engine used at least one byte.
bool CLXInstrument::RestoreRules(CMemoryReader* cursor, const uint16_t* channelMasks)
{
    if (cursor->m_nRemaining < kRuleBlockHeaderBytes)
        return false;
    const uint8_t* header = cursor->m_pPosition;
    const uint32_t total = Get32(header);
    const uint32_t word2 = Get32(header + 4);
    if (word2 < 1 || word2 > kRuleBlockWord2Max || Get32(header + 8) != kRuleBlockMagic ||
        total < kRuleBlockHeaderBytes || total > cursor->m_nRemaining)
        return false;
    cursor->Skip(kRuleBlockHeaderBytes);
    uint32_t consumed = EngineCtl::RestoreRules(Engine(), m_handle, cursor->m_pPosition,
                                                total - kRuleBlockHeaderBytes, channelMasks, header + 12, 0);
    // Limits the result to the section, so the cursor cannot run past the end given by `total`.
    if (consumed > total - kRuleBlockHeaderBytes)
        consumed = total - kRuleBlockHeaderBytes;
    cursor->Skip(int32_t(consumed));
    if (consumed)
        ReadRules(false);
    return consumed != 0;
}

// The engine decides whether the rule fits. On success all slots are reread rather than patched.
uint32_t CLXInstrument::AddRule(uint32_t code, uint32_t length, const void* data)
{
    const uint32_t result = EngineCtl::AddRule(Engine(), m_handle, code, data, length);
    if (result)
        ReadRules(false);
    return result;
}

uint32_t CLXInstrument::RemoveRule(uint32_t code)
{
    const uint32_t result = EngineCtl::RemoveRule(Engine(), m_handle, code);
    if (result)
        ReadRules(false);
    return result;
}

// Passes data in either direction. Only a write marks the instrument as modified, and only a
// successful write needs the mirror reread.
uint32_t CLXInstrument::SetRuleData(uint32_t code, void* data, uint32_t length, bool write)
{
    if (write)
        SetModified(true, true);
    const uint32_t result = EngineCtl::RuleData(Engine(), m_handle, code, data, length, write);
    if (result && write)
        ReadRules(false);
    return result;
}

// Gives the place of the rule word in the mirror so that it can be overwritten. Code 0 would match
// an empty slot, so GetRuleWord filters it out first.
uint8_t* CLXInstrument::MirrorWord(uint32_t code)
{
    for (int i = 0; i < 4; ++i) {
        if (GetRuleCode(i) != code)
            continue;
        if (m_type == kInstrTypeStack)
            return reinterpret_cast<uint8_t*>(&m_ruleHeaders[i].dwRuleWord);
        return m_ruleBlocks.data() + i * 4096;
    }
    return nullptr;
}

// Fetches the current rule word, stores it in the mirror and returns the live area it points to. A
// null result can still have updated the mirror: this happens when `keepLiveArea` is off or the
// word has no live area. The index is checked against kSmallItems, and the returned memory belongs
// to the engine.
const uint8_t* CLXInstrument::GetRuleWord(uint32_t code, bool keepLiveArea)
{
    uint8_t* mirror = code ? MirrorWord(code) : nullptr;
    tLumoraEngine* e = Engine();
    if (!mirror || !e)
        return nullptr;
    const uint32_t word = EngineCtl::RuleWord(e, m_handle, code, keepLiveArea);
    if (!word)
        return nullptr;
    Put32(mirror, word);
    if (!keepLiveArea || !(word & kRuleLiveArea))
        return nullptr;
    const uint32_t index = (word & kRuleLiveIndexMask) >> kRuleLiveShift;
    return index < uint32_t(kSmallItems) ? e->SmallItems[index] : nullptr;
}

const uint8_t* CLXInstrument::GetStackInfo(bool refresh)
{
    if (m_type != kInstrTypeStack)
        return nullptr;
    // The pointer is cached after the first successful lookup; a null result is looked up again on
    // the next call. ReadRules clears the cache when the stack rule is gone.
    if (refresh || !m_stackInfo)
        m_stackInfo = GetRuleWord(kStackRule, true);
    return m_stackInfo;
}

uint32_t CLXInstrument::GetKeyDimensions(uint8_t buffer[8192])
{
    // Cleared before the read, so entries the engine does not fill are zero.
    memset(buffer, 0, 8192);
    return EngineCtl::ReadKeyDimensions(Engine(), m_handle, buffer);
}

uint32_t CLXInstrument::GetDimensionZones(int slot, uint8_t buffer[256])
{
    // Cleared even for a slot outside 0 to 7, so the caller does not see old contents along with
    // the 0 result.
    memset(buffer, 0, 256);
    if (slot < 0 || slot > 7)
        return 0;
    return EngineCtl::ReadZoneLimits(Engine(), m_handle, uint32_t(slot), buffer);
}

// ---- learning ------------------------------------------------------------------

int32_t CLXInstrument::GetLearnController(int reset) const
{
    return m_client ? m_client->LearnController(reset) : -1;
}

int32_t CLXInstrument::GetLearnEvent(int reset) const
{
    return m_client ? m_client->LearnEvent(reset) : -1;
}

// ---------------------------------------------------------------------------------
// Effects on the instrument's channels

namespace {
// Only -1 for both port and channel matches everything. A single -1 is compared as the unsigned
// value 0xFFFFFFFF and is no wildcard.
bool EffectMatches(const CEffectsPlugin* effect, int port, int channel)
{
    return (port == -1 && channel == -1) ||
           (effect->GetPort() == uint32_t(port) && effect->GetChannel() == uint32_t(channel));
}
} // namespace

// Only the pointer is listed; neither removal nor the destructor deletes the effect. A repeated
// add does not create a second entry.
void CLXInstrument::AddEffect(CEffectsPlugin* effect)
{
    if (!effect)
        return;
    m_hasEffects = 1;
    // An effect that lost its users and gains one again is still listed.
    if (std::find(m_effects.begin(), m_effects.end(), effect) == m_effects.end())
        m_effects.push_back(effect);
}

void CLXInstrument::RemoveEffect(CEffectsPlugin* effect)
{
    for (size_t i = 0; i < m_effects.size();) {
        if (m_effects[i] == effect) {
            m_effects.erase(m_effects.begin() + std::ptrdiff_t(i));
            // Keeps a running walk in step. After the walk returned the first of A, B, C the
            // position is 1; removing A moves it back to 0, so the next one returned is B and not
            // C.
            if (m_effectPos > i)
                --m_effectPos;
        } else {
            ++i;
        }
    }
}

// Starts a walk that FindNextEffect continues. Both use the position in the object, so only one
// walk can run at a time; CountEffects leaves it alone.
CEffectsPlugin* CLXInstrument::FindFirstEffect(int port, int channel)
{
    m_effectPos = 0;
    return FindNextEffect(port, channel);
}

CEffectsPlugin* CLXInstrument::FindNextEffect(int port, int channel)
{
    while (m_effectPos < m_effects.size()) {
        CEffectsPlugin* effect = m_effects[m_effectPos++];
        if (EffectMatches(effect, port, channel))
            return effect;
    }
    return nullptr;
}

int CLXInstrument::CountEffects(int port, int channel) const
{
    int n = 0;
    for (const CEffectsPlugin* effect : m_effects)
        n += EffectMatches(effect, port, channel) ? 1 : 0;
    return n;
}

// Takes the ring of the effect that was listed first, or -1 when the list is empty.
int32_t CLXInstrument::GetFirstEffectRing() const
{
    return m_effects.empty() ? -1 : m_effects.front()->GetRing();
}
