/*
 * Answers the keyboard strip's queries by asking the editor window afresh on each call, keeping no
 * state but the reference to it. Instrument queries start from Shown, which prefers the chosen
 * instrument to the channel's, and the stack queries pass that on to StackOf. The keyswitch range
 * and mode come from the stack's rule record, the current selection from its live values. Without
 * a client or a fitting instrument the answers are null, false or -1.
 */
#include "ui/window/EditorKeyboardSource.h"

#include <cstring>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/rules/RXRule.h"
#include "engine/services/rules/RuleTypes.h"

namespace {

// The stack rule's record: its mode (2 picks members by keyswitch) and the keyswitch
// range's low and high keys.
constexpr size_t kModeAt = 8;
constexpr size_t kKeyswitchLowAt = 32;
constexpr size_t kKeyswitchHighAt = 33;
constexpr uint32_t kModeKeyswitch = 2;
// The stack's live values: the current selection first, keyswitching on in the third.
constexpr size_t kLiveSelectionAt = 0;
constexpr size_t kLiveSwitchingAt = 8;

// Copying the bytes lets `at` be unaligned; the caller must make sure four bytes can be read
// there.
uint32_t Word(const uint8_t* bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes + at, sizeof(value));
    return value;
}

} // namespace

CLXInstrument* CEditorKeyboardSource::Shown() const
{
    CLXInstrument* selected = m_editor.SelectedInstrument();
    return selected != nullptr ? selected : m_editor.CurrentInstrument();
}

CLXInstrument* CEditorKeyboardSource::StackOf(CLXInstrument* shown) const
{
    if (shown == nullptr)
        return nullptr;
    if (shown->IsStack())
        return shown;
    // A member is traced through the selected channel: one that the channel's stack does not hold
    // gives null.
    CLXInstrument* onChannel = m_editor.CurrentInstrument();
    return onChannel != nullptr && onChannel->IsStack() && onChannel->IsSameOrMember(shown) ? onChannel
                                                                                            : nullptr;
}

const uint8_t* CEditorKeyboardSource::GetKeyEvents()
{
    CVexaUserInterface* client = m_editor.EngineClient();
    return client != nullptr ? client->GetStatusBlock() : nullptr;
}

const uint8_t* CEditorKeyboardSource::GetKeyVelocities()
{
    CVexaUserInterface* client = m_editor.EngineClient();
    return client != nullptr ? client->GetLearnArea() : nullptr;
}

bool CEditorKeyboardSource::GetKeyMap(uint8_t map[128])
{
    CLXInstrument* shown = Shown();
    return shown != nullptr && shown->GetKeyMask(map, nullptr, false) != 0;
}

bool CEditorKeyboardSource::GetStackKeyswitch(tStackKeyswitch* keyswitch)
{
    CLXInstrument* shown = Shown();
    CLXInstrument* stack = StackOf(shown);
    if (stack == nullptr)
        return false;
    const uint32_t length = CRXRule::GetSentDataLength(kRuleStack);
    // Byte 33 is the furthest one read, so a length of at least 34 also covers the mode word in
    // bytes 8 to 11.
    if (length <= kKeyswitchHighAt)
        return false;
    std::vector<uint8_t> data(length);
    CRXRule rule(stack);
    if (rule.SendRuleData(kRuleStack, data.data(), false) == 0)
        return false;
    *keyswitch = tStackKeyswitch{};
    keyswitch->keyswitchRule = Word(data.data(), kModeAt) == kModeKeyswitch;
    keyswitch->low = data[kKeyswitchLowAt];
    keyswitch->high = data[kKeyswitchHighAt];
    // For the stack itself memberPosition keeps its default; a member gets its zero-based place,
    // so the third gives 2.
    if (shown != stack) {
        size_t it = 0;
        int position = 0;
        for (CLXInstrument* m = stack->GetFirstStackMember(&it); m != nullptr;
             m = stack->GetNextStackMember(&it), ++position) {
            if (m == shown)
                keyswitch->memberPosition = position;
        }
    }
    return true;
}

int CEditorKeyboardSource::GetKeyswitchSelection()
{
    CLXInstrument* stack = StackOf(Shown());
    const uint8_t* live = stack != nullptr ? stack->GetStackInfo(false) : nullptr;
    if (live == nullptr || Word(live, kLiveSwitchingAt) == 0)
        return -1;
    const uint32_t selection = Word(live, kLiveSelectionAt);
    // The comparison is unsigned, so 127 passes while 128 and 0xFFFFFFFF both give -1, the same
    // answer as with keyswitching off.
    return selection < 128 ? static_cast<int>(selection) : -1;
}

void CEditorKeyboardSource::SendNoteEvent(int key, int velocity, bool on)
{
    m_editor.SendNoteEvent(key, velocity, on);
}
