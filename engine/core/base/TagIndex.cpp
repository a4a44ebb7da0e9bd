#include "engine/core/base/TagIndex.h"

namespace {

// Deeper than any AVL tree of blocks an address space can hold (its height is below
// 1.45 log2 n), the walk down to a successor included.
constexpr int kMaxDepth = 96;

uintptr_t KeyOf(const tTagLinks* n)
{
    return reinterpret_cast<uintptr_t>(n->pNode->dwMemory);
}

int32_t HeightOf(const tTagLinks* n)
{
    return n ? n->lHeight : 0;
}

void UpdateHeight(tTagLinks* n)
{
    const int32_t l = HeightOf(n->pLeft), r = HeightOf(n->pRight);
    n->lHeight = (l > r ? l : r) + 1;
}

// Rotations about the subtree held in `link`.
void RotateLeft(tTagLinks** link)
{
    tTagLinks* n = *link;
    tTagLinks* r = n->pRight;
    n->pRight = r->pLeft;
    r->pLeft = n;
    UpdateHeight(n);
    UpdateHeight(r);
    *link = r;
}

void RotateRight(tTagLinks** link)
{
    tTagLinks* n = *link;
    tTagLinks* l = n->pLeft;
    n->pLeft = l->pRight;
    l->pRight = n;
    UpdateHeight(n);
    UpdateHeight(l);
    *link = l;
}

// Restores the balance of the subtree in `link` after one of its sides changed height by one.
void Rebalance(tTagLinks** link)
{
    tTagLinks* n = *link;
    if (!n)
        return;
    UpdateHeight(n);
    const int32_t balance = HeightOf(n->pLeft) - HeightOf(n->pRight);
    if (balance > 1) {
        if (HeightOf(n->pLeft->pLeft) < HeightOf(n->pLeft->pRight))
            RotateLeft(&n->pLeft);
        RotateRight(link);
    } else if (balance < -1) {
        if (HeightOf(n->pRight->pRight) < HeightOf(n->pRight->pLeft))
            RotateRight(&n->pRight);
        RotateLeft(link);
    }
}

} // namespace

tTagLinks* CTagIndex::LinksOf(tMemTag* node)
{
    const uintptr_t after = reinterpret_cast<uintptr_t>(node + 1);
    const uintptr_t align = alignof(tTagLinks);
    return reinterpret_cast<tTagLinks*>((after + align - 1) & ~(align - 1));
}

tTagLinks*& CTagIndex::Root() const
{
    return *reinterpret_cast<tTagLinks**>(&m_engine->pTagIndex);
}

void CTagIndex::Add(tMemTag* node, tMemTag* prev)
{
    tTagLinks* n = LinksOf(node);
    n->pLeft = n->pRight = nullptr;
    n->pNode = node;
    n->pPrevTag = prev;
    n->lHeight = 1;
    const uintptr_t key = KeyOf(n);
    tTagLinks** path[kMaxDepth];
    int depth = 0;
    tTagLinks** link = &Root();
    while (*link) {
        path[depth++] = link;
        link = key < KeyOf(*link) ? &(*link)->pLeft : &(*link)->pRight;
    }
    *link = n;
    while (depth > 0)
        Rebalance(path[--depth]);
}

tMemTag* CTagIndex::Remove(const void* start, tMemTag** prev)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(start);
    tTagLinks** path[kMaxDepth];
    int depth = 0;
    tTagLinks** link = &Root();
    while (*link && KeyOf(*link) != key) {
        path[depth++] = link;
        link = key < KeyOf(*link) ? &(*link)->pLeft : &(*link)->pRight;
    }
    tTagLinks* target = *link;
    if (!target || KeyOf(target) != key)
        return nullptr;
    path[depth++] = link;
    if (!target->pLeft || !target->pRight) {
        *link = target->pLeft ? target->pLeft : target->pRight;
    } else {
        // The next block up takes the target's place; the walk down to it is rebalanced
        // from its old place upwards.
        const int at = depth;
        tTagLinks** next = &target->pRight;
        path[depth++] = next;
        while ((*next)->pLeft) {
            next = &(*next)->pLeft;
            path[depth++] = next;
        }
        tTagLinks* successor = *next;
        *next = successor->pRight;
        successor->pLeft = target->pLeft;
        successor->pRight = target->pRight;
        successor->lHeight = target->lHeight;
        *link = successor;
        // The link that held the target's right side is the successor's now.
        path[at] = &successor->pRight;
    }
    while (depth > 0)
        Rebalance(path[--depth]);
    *prev = target->pPrevTag;
    return target->pNode;
}

void CTagIndex::SetPrevious(tMemTag* node, tMemTag* prev)
{
    LinksOf(node)->pPrevTag = prev;
}

tMemTag* CTagIndex::Heading(const void* p) const
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(p);
    for (const tTagLinks* n = Root(); n;) {
        const uintptr_t k = KeyOf(n);
        if (k == key)
            return n->pNode;
        n = key < k ? n->pLeft : n->pRight;
    }
    return nullptr;
}

tMemTag* CTagIndex::Holding(const void* p) const
{
    // The block that starts last at or below p is the only one that can hold it: blocks
    // never overlap.
    const uintptr_t key = reinterpret_cast<uintptr_t>(p);
    const tTagLinks* below = nullptr;
    for (const tTagLinks* n = Root(); n;) {
        if (KeyOf(n) <= key) {
            below = n;
            n = n->pRight;
        } else {
            n = n->pLeft;
        }
    }
    return below && key - KeyOf(below) < below->pNode->dwSize ? below->pNode : nullptr;
}

void CTagIndex::Clear()
{
    Root() = nullptr;
}
