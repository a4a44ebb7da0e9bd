// Channel instrument slots and instrument stacks: members of CEngineKernel.
//
// The audio thread's MIDI processor reads the slots and walks the member lists while
// these run on an engine-control caller's thread, without a lock: a node is complete
// before it is linked, and an unlinked node is deleted only after the render fence.
#include "engine/core/kernel/EngineKernel.h"

#include <windows.h>
#include <cstring>
#include <new>

#include "engine/core/base/InstrumentFields.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/midi/RuleHeader.h"
#include "utils/MessageBox.h"

namespace {

// Load request fields the attach reads: the flag word and the stack position
// (`dwAttachOrder`) that the port object writes before it attaches.
constexpr uint32_t kLoadRequestFlags = 4;
constexpr uint32_t kLoadRequestAttachOrder = 292;
constexpr uint32_t kLoadFlagStackAttach = 0x400;

void ReportListFault()
{
    char text[96];
    wsprintfA(text, "Assertion Line %d, File %s", 240, "engine\\ChannelSlots");
    ShowMessageBox(text, "XS4ENGINE.dll", MB_OK | MB_ICONSTOP);
}

uint32_t CountMembers(const tStackMember* n)
{
    uint32_t count = 0;
    for (; n && count < 0x10000; n = n->pNext)
        ++count;
    return count;
}

// Inserts `node` before `before` (null: at the end). A node that would be linked
// before itself or after itself is a fault of the caller and changes nothing.
bool InsertBefore(tStackMember** list, tStackMember* node, tStackMember* before)
{
    tStackMember** link = list;
    tStackMember* prev = nullptr;
    uint32_t guard = 0;
    while (*link && *link != before && guard++ < 0x10000) {
        prev = *link;
        link = &(*link)->pNext;
    }
    if (node == before || (prev && prev == node)) {
        ReportListFault();
        return false;
    }
    node->pNext = before;
    // The node is complete before the audio thread can reach it.
    MemoryBarrier();
    *link = node;
    return true;
}

// Unlinks `node`; false when it is not in the list.
bool RemoveNode(tStackMember** list, tStackMember* node)
{
    uint32_t guard = 0;
    for (tStackMember** link = list; *link && guard < 0x10000; link = &(*link)->pNext, ++guard) {
        if (*link != node)
            continue;
        if (node->pNext == node) {
            ReportListFault();
            return false;
        }
        *link = node->pNext;
        return true;
    }
    return false;
}

} // namespace

// Nodes and rule data unlinked by the caller are no longer reachable by any reader:
// neither by a render tick nor by a message another thread is processing.
void CEngineKernel::WaitForMidiReaders()
{
    WaitForRenderFence(m_engine);
    if (Processor())
        Processor()->Leave(Processor()->Enter());
}

bool CEngineKernel::IsStackHead(const void* p) const
{
    return ::IsStackHead(m_engine, p);
}

bool CEngineKernel::IsOpenInstrument(const void* p) const
{
    return ::IsOpenInstrument(m_engine, p);
}

bool CEngineKernel::IsPortBlock(const void* p) const
{
    for (const tEnginePort& port : m_engine->Ports)
        if (&port == p)
            return true;
    return false;
}

tStackMember* CEngineKernel::FindMember(const tStackHead* head, const void* instrument) const
{
    return FindStackMember(head, instrument);
}

void CEngineKernel::TellInstrumentOnChannel(void* instrument, uint32_t port, uint32_t channel)
{
    if (Processor() && instrument && !IsStackHead(instrument))
        Processor()->InstrumentOnChannel(instrument, port, channel);
}

bool CEngineKernel::AddMember(tStackHead* head, void* instrument, int32_t order, bool own, uint8_t strip)
{
    tStackMember* node = new (std::nothrow) tStackMember{};
    if (!node)
        return false;
    node->pInstrument = instrument;
    node->dwValues[kMemberFlags] = own ? (kMemberEnabled | kMemberOwnStrip) : kMemberEnabled;
    node->dwValues[kMemberVolume] = 127;
    node->dwValues[kMemberPan] = 64;
    node->dwValues[kMemberFine] = 64;
    node->dwValues[kMemberStrip] = own ? strip : 0;
    node->dwValues[kMemberTranspose] = 64;
    node->lOrder = order;
    tStackMember* before = nullptr;
    if (order > 0) {
        for (tStackMember* n = head->pFirst; n; n = n->pNext) {
            if (n->lOrder > order) {
                before = n;
                break;
            }
        }
    }
    if (!InsertBefore(&head->pFirst, node, before)) {
        delete node;
        return false;
    }
    return true;
}

void CEngineKernel::FreeStackRules(tStackHead* head)
{
    for (tRuleHeader& h : head->RuleHeaders) {
        if (h.pData && Processor())
            Processor()->ReleaseRule(&h);
    }
    // Rule data may be in use by a render in progress.
    WaitForMidiReaders();
    for (tRuleHeader& h : head->RuleHeaders)
        ResetRuleHeader(&h);
}

// The stack keeps one member: every slot that held it takes the member; the last node
// is deleted and the head becomes free.
void CEngineKernel::CollapseStack(tStackHead* head, tStackMember* last)
{
    void* member = last->pInstrument;
    for (tEnginePort& port : m_engine->Ports) {
        for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch) {
            if (port.pChannelInstrument[ch] != head)
                continue;
            port.pChannelInstrument[ch] = member;
            port.dwChannelSlotFlags[ch] &= ~kSlotHoldsStack;
        }
    }
    head->pFirst = nullptr;
    WaitForMidiReaders();
    delete last;
}

int32_t CEngineKernel::AttachToChannel(void* instrument, uint32_t port, uint32_t channel, bool attach)
{
    m_lastAttachGood = false;
    tLumoraEngine* e = m_engine;
    if (!instrument || port >= uint32_t(kEnginePorts) || channel >= uint32_t(kMidiChannels))
        return -1;
    tEnginePort& p = e->Ports[port];
    uint32_t& flags = p.dwChannelSlotFlags[channel];
    void* current = p.pChannelInstrument[channel];
    const bool own = (flags & kSlotOwnStrip) != 0;
    const uint8_t strip = own ? p.bChannelStrip[channel] : 0;
    uint32_t attachOrder;
    memcpy(&attachOrder, e->LoadRequest + kLoadRequestAttachOrder, 4);

    if (!attach) {
        if (!(flags & kSlotHoldsStack) || !IsStackHead(current))
            return -1;
        tStackHead* head = static_cast<tStackHead*>(current);
        tStackMember* node = FindMember(head, instrument);
        if (!node || !RemoveNode(&head->pFirst, node))
            return -1;
        WaitForMidiReaders();
        delete node;
        void* target = head;
        if (CountMembers(head->pFirst) == 1) {
            tStackMember* last = head->pFirst;
            target = last->pInstrument;
            if (last->dwValues[kMemberFlags] & kMemberOwnStrip) {
                flags |= kSlotOwnStrip;
                p.bChannelStrip[channel] = uint8_t(last->dwValues[kMemberStrip]);
            } else {
                flags &= ~kSlotOwnStrip;
                p.bChannelStrip[channel] = uint8_t(p.bChannelStrip[channel] + last->dwValues[kMemberStrip]);
            }
            CollapseStack(head, last);
            FreeStackRules(head);
        }
        m_lastAttachGood = true;
        RecheckInsertRouting(target);
        return -1;
    }

    int32_t result = -1;
    if (!current) {
        flags &= ~kSlotHoldsStack;
        flags = (flags & 0x00FFFFFFu) | (attachOrder & 0xFF) << kSlotOrderShift;
        MemoryBarrier();
        p.pChannelInstrument[channel] = instrument;
        m_lastAttachGood = true;
    } else if ((flags & kSlotHoldsStack) && IsStackHead(current)) {
        if (AddMember(static_cast<tStackHead*>(current), instrument, int32_t(attachOrder), own, strip)) {
            result = 0;
            m_lastAttachGood = true;
        }
    } else {
        tStackHead* head = nullptr;
        for (tStackHead& h : StackHeads) {
            if (!h.pFirst) {
                head = &h;
                break;
            }
        }
        if (!head)
            return -1;
        FreeStackRules(head);
        const int32_t oldOrder = int32_t(flags >> kSlotOrderShift);
        if (AddMember(head, current, oldOrder, own, strip)) {
            if (AddMember(head, instrument, int32_t(attachOrder), own, strip)) {
                head->dwNumber = uint32_t(head - StackHeads);
                flags |= kSlotHoldsStack;
                MemoryBarrier();
                p.pChannelInstrument[channel] = head;
                result = 0;
                m_lastAttachGood = true;
            } else {
                // Leave the slot as it was: the lone node goes again.
                tStackMember* lone = head->pFirst;
                head->pFirst = nullptr;
                delete lone;
            }
        }
    }
    if (m_lastAttachGood)
        TellInstrumentOnChannel(instrument, port, channel);
    return result;
}

int32_t CEngineKernel::SetChannelInstrument(void* instrument, uint32_t port, uint32_t channel)
{
    tLumoraEngine* e = m_engine;
    if (channel >= uint32_t(kMidiChannels) || port >= uint32_t(kEnginePorts))
        return 0;
    uint32_t loadFlags;
    memcpy(&loadFlags, e->LoadRequest + kLoadRequestFlags, 4);
    if (loadFlags & kLoadFlagStackAttach)
        return AttachToChannel(instrument, port, channel, true);
    tEnginePort& p = e->Ports[port];
    p.dwChannelSlotFlags[channel] &= ~kSlotHoldsStack;
    MemoryBarrier();
    p.pChannelInstrument[channel] = instrument;
    TellInstrumentOnChannel(instrument, port, channel);
    return 0;
}

int32_t CEngineKernel::RemoveInstrumentEverywhere(void* instrument)
{
    tLumoraEngine* e = m_engine;
    if (!instrument)
        return 0;
    for (tEnginePort& port : e->Ports)
        for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch)
            if (port.pChannelInstrument[ch] == instrument)
                port.pChannelInstrument[ch] = nullptr;
    RemoveFromStacks(instrument);
    if (Processor())
        Processor()->DropInstrument(instrument);
    // Only the voices that play the instrument stop; other notes on the same channel
    // play on. The reset runs between ticks (or at once with the render stopped).
    ResetInstrumentVoices(instrument);
    return 0;
}

void CEngineKernel::RemoveFromStacks(void* instrument)
{
    for (tStackHead& head : StackHeads) {
        tStackMember* node = FindMember(&head, instrument);
        if (!node || !RemoveNode(&head.pFirst, node))
            continue;
        WaitForMidiReaders();
        delete node;
        void* target = &head;
        if (CountMembers(head.pFirst) == 1) {
            target = head.pFirst->pInstrument;
            CollapseStack(&head, head.pFirst);
        }
        RecheckInsertRouting(target);
    }
}

int32_t CEngineKernel::RemoveStack(tStackHead* head, uint32_t number)
{
    // The number and the head must name the same head: the members are taken from it.
    if (number >= uint32_t(kStackHeads) || !head || &StackHeads[number] != head)
        return -1;
    tStackMember* list = head->pFirst;
    for (tEnginePort& port : m_engine->Ports) {
        for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch) {
            if (port.pChannelInstrument[ch] != head)
                continue;
            port.pChannelInstrument[ch] = nullptr;
            port.dwChannelSlotFlags[ch] &= ~kSlotHoldsStack;
        }
    }
    head->pFirst = nullptr;
    WaitForMidiReaders();
    while (list) {
        tStackMember* next = list->pNext;
        delete list;
        list = next;
    }
    return 0;
}

uint32_t CEngineKernel::GetStackMemberCount(const tStackHead* head) const
{
    return IsStackHead(head) ? CountMembers(head->pFirst) : 0;
}

uint32_t CEngineKernel::StackMemberValue(tStackHead* head, void* member, uint32_t index, uintptr_t value,
                                         bool set)
{
    if (!IsStackHead(head) || !head->pFirst || index >= 8)
        return 0;
    tStackMember* node = FindMember(head, member);
    if (!node)
        return 0;
    if (set) {
        node->dwValues[index] = uint32_t(value);
        // Members play on every channel that holds the stack.
        for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p)
            for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch)
                if (m_engine->Ports[p].pChannelInstrument[ch] == head)
                    TellInstrumentOnChannel(member, p, ch);
        return 1;
    }
    if (value)
        *reinterpret_cast<uint32_t*>(value) = node->dwValues[index];
    return 1;
}

uint32_t CEngineKernel::ReadStackMemberValues(tStackHead* head, void* member, uint32_t* values) const
{
    if (!IsStackHead(head) || !values)
        return 0;
    const tStackMember* node = FindMember(head, member);
    if (!node)
        return 0;
    memcpy(values, node->dwValues, sizeof(node->dwValues));
    return 1;
}

void CEngineKernel::RecheckInsertRouting(void* target)
{
    tLumoraEngine* e = m_engine;
    if (!(e->dwHostOptions & kHostOptStart400) || !target)
        return;
    auto pairHasInserts = [&](uint32_t pair) {
        const uint32_t strip = 2 * pair;
        return strip < uint32_t(kInputStrips) && (e->Strips[strip].dwFlags & kStripHasProcessing);
    };
    if (IsStackHead(target)) {
        for (tStackMember* n = static_cast<tStackHead*>(target)->pFirst; n; n = n->pNext) {
            if ((n->dwValues[kMemberFlags] & kMemberOwnStrip) && !pairHasInserts(n->dwValues[kMemberStrip])) {
                n->dwValues[kMemberFlags] &= ~kMemberOwnStrip;
                n->dwValues[kMemberStrip] = 0;
            }
        }
    }
    for (tEnginePort& port : e->Ports) {
        for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch) {
            if (port.pChannelInstrument[ch] != target || !(port.dwChannelSlotFlags[ch] & kSlotOwnStrip))
                continue;
            if (!pairHasInserts(port.bChannelStrip[ch])) {
                port.dwChannelSlotFlags[ch] &= ~kSlotOwnStrip;
                port.bChannelStrip[ch] = 0;
            }
        }
    }
}
