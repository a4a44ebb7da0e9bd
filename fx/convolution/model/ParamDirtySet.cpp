#include "fx/convolution/model/ParamDirtySet.h"

void CParamDirtySet::Rewind(int n)
{
    m_cursor = n;
    const int end = n < m_size ? n : m_size;
    for (int id = 0; id < end; ++id) {
        if (m_bits[size_t(id)]) {
            m_cursor = id;
            return;
        }
    }
}

void CParamDirtySet::Mark(int id)
{
    // Ids outside the set are dropped rather than grown into: the set is sized once
    // for the whole id space.
    if (m_size == 0 || id < 0 || id >= m_size || m_bits[size_t(id)])
        return;
    m_bits[size_t(id)] = true;
    if (id < m_cursor)
        m_cursor = id;
}

int CParamDirtySet::Next()
{
    for (int id = m_cursor < 0 ? 0 : m_cursor; id < m_size; ++id) {
        if (m_bits[size_t(id)]) {
            m_bits[size_t(id)] = false;
            m_cursor = id + 1;
            return id;
        }
    }
    return -1;
}

void CParamDirtySet::Assign(int size, bool value)
{
    m_size = size < 0 ? 0 : size;
    m_bits.assign(size_t(m_size), value);
}
