// The scheduled-event pool through which MIDI rules send messages later or again: 128
// nodes on an active list and a free list (nodes are appended at the end of a list and
// taken from the head of the free list). A node is named by its index, never by an
// address, so that rule data which keeps a pending event holds nothing that could be
// taken for a pointer. The pool belongs to one MIDI processor and is used only by the
// thread that holds it.
#pragma once

#include <cstdint>

class CMidiProcessor;

struct tRuleEvent;
typedef void (*tRuleEventFn)(CMidiProcessor* p, tRuleEvent* event);

enum : uint8_t
{
    kEventCancelled = 0,
    kEventAdded = 1,
    kEventNoDelivery = 0x2, // set by a callback: the record is not delivered
};

struct tRuleEvent
{
    uint8_t bStatus, bData1, bData2, bPort;
    uint8_t bState;
    uint32_t dwFlags; // the flags of the record that made it, with kMidiFromRule
    tRuleEventFn pfnCallback;
    void* pInstrument;
    uint64_t qwDueMs;
};

class CRuleEventPool
{
public:
    static constexpr int kNodes = 128;
    static constexpr int kNone = -1;

    CRuleEventPool() { Reset(); }
    // Every node back on the free list.
    void Reset();
    // Takes the free list's head and appends it to the active list; kNone when the pool
    // is empty (counted in Dropped).
    int Add(const tRuleEvent& event);
    // Moves an active node to the end of the free list.
    void Free(int node);
    bool IsActive(int node) const;
    tRuleEvent& Node(int node) { return m_nodes[node].Event; }

    // Walks the active list: a walker reads NextAfter of a node before it frees it.
    int First() const { return m_activeHead; }
    int NextAfter(int node) const { return m_nodes[node].lNext; }

    uint32_t ActiveCount() const;
    uint32_t Dropped() const { return m_dropped; }

private:
    struct tNode
    {
        int lNext;
        bool bActive;
        tRuleEvent Event;
    };
    void Append(int& head, int& tail, int node);
    void Unlink(int& head, int& tail, int node);
    tNode m_nodes[kNodes];
    int m_activeHead, m_activeTail, m_freeHead, m_freeTail;
    uint32_t m_dropped = 0;
};
