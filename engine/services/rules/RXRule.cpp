/*
 * Gives the rule editors one interface to the rules of either an instrument or a port. The
 * constructor sets one of two pointers, and most calls are passed to whichever is set, the
 * instrument being tested first. Adding a rule checks the type table, the rules already present
 * and the instrument's dimensions before it builds default data and sends it. Walks by
 * GetFirstRule and GetNextRule share one position stored in the object, so two walks on the same
 * object cannot be interleaved.
 */
#include "engine/services/rules/RXRule.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/core/midi/RuleLayouts.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/rules/RuleTypes.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"

namespace {

constexpr uint8_t kDimSmartMidiCode = 136;
constexpr uint32_t kKeyDimensionBytes = 64;

void NoTargetWarning()
{
    ShowMessageBox("Unable to perform this operation without an instrument/file. \r\n", "Warning", MB_OK);
}

// The performance rules that play a zone of the "Smart MIDI processor" dimension.
bool PicksSmartZone(uint32_t code)
{
    // CheckRuleDimension looks at the instrument's dimensions for these codes alone and answers 0
    // for the rest, which AddRule takes as permission.
    return code == kRuleRepetition || code == kRulePattern || code == kRuleTremolo || code == kRuleMono;
}

} // namespace

CRXRule::CRXRule(CLXInstrument* instrument) : m_instrument(instrument) {}

CRXRule::CRXRule(CMPort* port) : m_port(port) {}

uint32_t CRXRule::GetRuleDataLength(uint32_t code)
{
    const tRuleType* t = RuleTypeOf(code);
    return t ? t->dwDataLength : 0;
}

uint32_t CRXRule::GetSentDataLength(uint32_t code)
{
    const uint32_t length = GetRuleDataLength(code);
    return length < kRuleDataMax ? length : kRuleDataMax;
}

uint32_t CRXRule::GetRuleCount() const
{
    if (m_instrument)
        return m_instrument->CountRules();
    if (m_port)
        return m_port->RuleCount();
    return 0;
}

uint32_t CRXRule::AddRule(uint32_t code)
{
    // Cleared on entry, so an error left by an earlier call is not mistaken for this one. A
    // missing target or an unknown code returns 0 with the error still at none.
    m_lastError = kRuleErrorNone;
    const tRuleType* type = RuleTypeOf(code);
    if (!m_instrument && !m_port) {
        NoTargetWarning();
        return 0;
    }
    if (!type)
        return 0;
    // The first rule may be of any type; the join flag matters once the target has a rule.
    if (GetRuleCount() != 0 && !(type->dwFlags & kRuleJoinsOthers)) {
        m_lastError = kRuleErrorCannotJoin;
        return 0;
    }
    // Only -1 refuses. A count of 0 passes, which covers ports and rules that need no zone.
    if (CheckRuleDimension(code) == -1) {
        m_lastError = kRuleErrorNoDimension;
        return 0;
    }
    const uint32_t length = GetSentDataLength(code);
    std::vector<uint8_t> data(length);
    MakeDefaultRuleData(data.data(), code, length);
    if (m_instrument)
        return m_instrument->AddRule(code, length, data.data());
    return m_port->AddRule(code, length, data.data());
}

uint32_t CRXRule::SendRuleData(uint32_t code, void* data, bool write)
{
    const uint32_t length = GetSentDataLength(code);
    // Length 0 also stands for a code outside the type table, so such a code returns 0 without
    // reaching the target.
    if (m_instrument)
        return length ? m_instrument->SetRuleData(code, data, length, write) : 0;
    if (m_port)
        return length ? m_port->RuleData(code, data, length, write ? 1 : 0) : 0;
    NoTargetWarning();
    return 0;
}

uint32_t CRXRule::RemoveRule(uint32_t code)
{
    if (m_instrument)
        return m_instrument->RemoveRule(code);
    if (m_port)
        return m_port->RemoveRule(code);
    NoTargetWarning();
    return 0;
}

int32_t CRXRule::GetLearnValue(int reset) const
{
    if (m_instrument)
        return m_instrument->GetLearnController(reset);
    return m_port ? m_port->LearnController(reset) : -1;
}

int32_t CRXRule::GetLearnValue2(int reset) const
{
    if (m_instrument)
        return m_instrument->GetLearnEvent(reset);
    return m_port ? m_port->LearnEvent(reset) : -1;
}

uint32_t CRXRule::GetRuleStateSize()
{
    if (m_instrument)
        return m_instrument->GetRuleStateSize();
    return m_port ? m_port->GetRuleStateSize() : 0;
}

void CRXRule::SaveRules(CMemoryReader* cursor)
{
    if (!cursor)
        return;
    if (m_instrument)
        m_instrument->SaveRules(cursor);
    else if (m_port)
        m_port->SaveRules(cursor);
}

bool CRXRule::RestoreRules(const uint8_t* data, uint32_t size, const uint16_t* channelMasks)
{
    if (!data)
        return false;
    if (m_instrument) {
        // The cursor only reads: the block stays the caller's.
        CMemoryReader cursor;
        cursor.Init(const_cast<uint8_t*>(data), size);
        return m_instrument->RestoreRules(&cursor, channelMasks);
    }
    return m_port ? m_port->RestoreRules(data, size, channelMasks) : false;
}

uint32_t CRXRule::RuleCodeAt(uint32_t n) const
{
    // The n-th present rule, in slot order.
    uint32_t seen = 0;
    for (int slot = 0; slot < 4; ++slot) {
        uint32_t code = 0;
        if (m_instrument) {
            code = m_instrument->GetRuleCode(slot);
        } else if (m_port) {
            const tPortRuleSlot* s = m_port->RuleSlot(slot);
            code = s ? s->wId : 0;
        }
        // Empty slots have code 0 and are not counted. With slots 0, A, 0, B, n = 1 returns B, and
        // n = 2 finds nothing and returns 0.
        if (code && seen++ == n)
            return code;
    }
    return 0;
}

int CRXRule::GetFirstRule(char* name, uint32_t* code)
{
    m_iterator = 0;
    return GetNextRule(name, code);
}

int CRXRule::GetNextRule(char* name, uint32_t* code)
{
    // The count is asked for again at each step, so the walk ends by the rules present now and not
    // by those present at GetFirstRule.
    if (m_iterator >= GetRuleCount())
        return 0;
    const uint32_t c = RuleCodeAt(m_iterator++);
    if (code)
        *code = c;
    if (name && !GetRuleTemplateName(c, name, nullptr))
        name[0] = '\0';
    return 1;
}

uint32_t CRXRule::GetTargetFlags() const
{
    uint32_t flags = kRuleTargetBits;
    const uint32_t count = GetRuleCount();
    for (uint32_t n = 0; n < count; ++n) {
        const tRuleType* t = RuleTypeOf(RuleCodeAt(n));
        // Bits survive only if every rule has them: 0x38 & 0x18 & 0x30 leaves 0x10. A rule with an
        // unknown type clears them all.
        flags &= t ? t->dwFlags : 0;
    }
    return flags & kRuleTargetBits;
}

int CRXRule::CheckRuleDimension(uint32_t code)
{
    if (!m_instrument || !PicksSmartZone(code))
        return 0;
    // Each of the 128 keys has 64 bytes: eight slots of eight bytes, with the dimension code in
    // byte 0 and its bit count in byte 1.
    std::vector<uint8_t> keys(128 * kKeyDimensionBytes);
    m_instrument->GetKeyDimensions(keys.data());
    bool present = false;
    int count = 0;
    for (uint32_t key = 0; key < 128 && count == 0; ++key) {
        const uint8_t* dims = keys.data() + key * kKeyDimensionBytes;
        for (int slot = 0; slot < 8; ++slot) {
            if (dims[slot * 8] != kDimSmartMidiCode)
                continue;
            present = true;
            // The dimension exists but splits nothing. `present` is already set, so if no other
            // key yields zones the result is 0 and not -1.
            if (!dims[slot * 8 + 1])
                continue;
            uint8_t zones[256];
            m_instrument->GetDimensionZones(slot, zones);
            // A dimension of b bits has 2^b zones, so 3 bits give 8. The cap at 8 bits keeps n
            // within the 256 bytes of `zones`.
            const uint32_t n = 1u << (dims[slot * 8 + 1] > 8 ? 8 : dims[slot * 8 + 1]);
            count = 0;
            // Adds one for each zone value below 129; higher values are not counted.
            for (uint32_t z = 0; z < n; ++z)
                count += zones[z] < 129;
        }
    }
    if (!present)
        return code == kRuleMono ? 0 : -1;
    return count;
}

void CRXRule::MakeDefaultRuleData(uint8_t* buffer, uint32_t code, uint32_t length) const
{
    // Also met by AddRule for a type without data, since an empty vector may hand over a null
    // pointer.
    if (!buffer)
        return;
    memset(buffer, 0, length);
    if (code == kRuleStack && m_instrument && m_instrument->IsStack()) {
        if (length >= StackRule::kCount + 4) {
            const uint32_t members = m_instrument->GetStackMemberCount();
            memcpy(buffer + StackRule::kCount, &members, 4);
        }
        for (uint32_t m = 0; m < StackRule::kMaxMembers; ++m) {
            const uint32_t at = StackRule::kRanges + 2 * m;
            // Each member's range takes two bytes, low key then high key. A buffer that ends early
            // gets just the ranges that fit whole.
            if (at + 2 > length)
                break;
            buffer[at] = 0;
            buffer[at + 1] = 127;
        }
    } else if (code == kRuleKeyMap && m_port) {
        for (uint32_t ch = 0; ch < 16; ++ch)
            for (uint32_t k = 0; k < 128; ++k) {
                // Every key maps to itself on each channel: key 60 of channel 1 lies 128 + 60 =
                // 188 bytes into the maps and holds 60.
                const uint32_t at = KeyMapRule::kKeyMaps + 128 * ch + k;
                if (at < length)
                    buffer[at] = uint8_t(k);
            }
    }
}

void CRXRule::UpdateStackRule()
{
    if (m_instrument)
        m_instrument->UpdateStackRule();
}
