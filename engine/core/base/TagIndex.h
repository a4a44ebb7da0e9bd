// The tag list's index: every tagged block by its start address, so that the memory
// manager finds the block that holds an address, the node that heads a block and a
// node's predecessor on the list without a walk from the head. Loading thousands of
// waves and building the stream buffers of thousands of voices adds and frees blocks
// by the thousand; a walk per block made that quadratic.
//
// The index is a balanced (AVL) tree whose links live in the tagged block's own
// allocation, just after its node, beside the node's predecessor on the list: adding a
// block to it allocates nothing and cannot fail. The engine block holds its root
// (pTagIndex). It changes with the list, on the thread that runs engine commands and
// loads; lookups may run on any thread while no block is being added or removed, as
// the list's walks could.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/base/EngineRecords.h"

struct tTagLinks
{
    tTagLinks* pLeft;  // blocks that start lower
    tTagLinks* pRight; // blocks that start higher
    tMemTag* pNode;
    tMemTag* pPrevTag; // the node before it on the list, null at the head
    int32_t lHeight;   // of the subtree, 1 for a leaf
};

// Bytes a tagged allocation keeps after its node for the links (they are aligned).
constexpr size_t kTagLinksRoom = sizeof(tTagLinks) + alignof(tTagLinks) - 1;

class CTagIndex
{
public:
    explicit CTagIndex(tLumoraEngine* engine) : m_engine(engine) {}

    // The links of a node, in the kTagLinksRoom bytes after it.
    static tTagLinks* LinksOf(tMemTag* node);

    // Adds the node of a block not yet indexed, `prev` being the node before it on the
    // list (null at the head).
    void Add(tMemTag* node, tMemTag* prev);
    // Takes out the node that heads the block at `start`; returns it, or null when no
    // block starts there. `prev` receives its predecessor on the list.
    tMemTag* Remove(const void* start, tMemTag** prev);
    // Records that `node`'s predecessor on the list is now `prev`.
    static void SetPrevious(tMemTag* node, tMemTag* prev);
    // The node of the block that starts at p, or null.
    tMemTag* Heading(const void* p) const;
    // The node of the block that holds p (start <= p < start + size), or null.
    tMemTag* Holding(const void* p) const;
    // Forgets every block (the list itself is the caller's).
    void Clear();

private:
    tTagLinks*& Root() const;

    tLumoraEngine* m_engine;
};
