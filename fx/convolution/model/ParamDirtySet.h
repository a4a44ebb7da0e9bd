// The set of parameter ids that changed since the editor last refreshed its controls.
// The model marks ids as it stores values; the editor takes them out in increasing
// order. Until the set is sized (the model's first reset) marks are dropped.
#pragma once

#include <cstdint>
#include <vector>

class CParamDirtySet
{
public:
    CParamDirtySet() = default;

    // Sets the cursor to n, then lowers it to the lowest marked id below n, if any.
    void Rewind(int n);
    // Marks an id; nothing while the set has no size or for an id outside it.
    void Mark(int id);
    // The lowest marked id at or above the cursor, cleared; -1 when none is marked.
    int Next();
    // Resizes the set and gives every bit the value.
    void Assign(int size, bool value);

    int Size() const { return m_size; }
    int Cursor() const { return m_cursor; }
    bool IsMarked(int id) const { return id >= 0 && id < m_size && m_bits[size_t(id)]; }

private:
    int32_t m_size = 0;
    std::vector<bool> m_bits;
    int32_t m_cursor = 0;
};
