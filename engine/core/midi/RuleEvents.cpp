/*
 * Moves nodes between two lists linked by index through lNext, with bActive set or cleared along
 * with each move. Because nodes are appended at the tail, First and NextAfter walk the active list
 * in the order the events were added, not by due time.
 */
#include "engine/core/midi/RuleEvents.h"

void CRuleEventPool::Reset()
{
    m_activeHead = m_activeTail = kNone;
    m_freeHead = m_freeTail = kNone;
    for (int i = 0; i < kNodes; ++i) {
        m_nodes[i].bActive = false;
        m_nodes[i].Event = tRuleEvent{};
        Append(m_freeHead, m_freeTail, i);
    }
}

void CRuleEventPool::Append(int& head, int& tail, int node)
{
    m_nodes[node].lNext = kNone;
    if (tail == kNone)
        head = node;
    else
        m_nodes[tail].lNext = node;
    tail = node;
}

void CRuleEventPool::Unlink(int& head, int& tail, int node)
{
    int prev = kNone;
    for (int n = head, guard = 0; n != kNone && guard < kNodes; n = m_nodes[n].lNext, ++guard) {
        if (n != node) {
            prev = n;
            continue;
        }
        const int next = m_nodes[n].lNext;
        if (prev == kNone)
            head = next;
        else
            m_nodes[prev].lNext = next;
        if (tail == node)
            tail = prev;
        return;
    }
}

int CRuleEventPool::Add(const tRuleEvent& event)
{
    const int node = m_freeHead;
    if (node == kNone) {
        ++m_dropped;
        return kNone;
    }
    // The successor is read before Append overwrites lNext. An emptied free list must lose its
    // tail too, or the next Free would link behind a node now active and leave the head at kNone.
    m_freeHead = m_nodes[node].lNext;
    if (m_freeHead == kNone)
        m_freeTail = kNone;
    m_nodes[node].Event = event;
    m_nodes[node].bActive = true;
    Append(m_activeHead, m_activeTail, node);
    return node;
}

void CRuleEventPool::Free(int node)
{
    // Freeing kNone or an already free node does nothing; without this test a free node would be
    // appended a second time and break the list.
    if (!IsActive(node))
        return;
    Unlink(m_activeHead, m_activeTail, node);
    m_nodes[node].bActive = false;
    Append(m_freeHead, m_freeTail, node);
}

bool CRuleEventPool::IsActive(int node) const
{
    return node >= 0 && node < kNodes && m_nodes[node].bActive;
}

uint32_t CRuleEventPool::ActiveCount() const
{
    uint32_t n = 0;
    for (const tNode& node : m_nodes)
        n += node.bActive ? 1 : 0;
    return n;
}
