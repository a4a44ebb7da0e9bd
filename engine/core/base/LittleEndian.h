// Little-endian words inside byte images (file data, rule data, records read in place),
// read and written whole whatever their alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t ReadU32(const uint8_t* p, uint32_t offset)
{
    uint32_t v;
    memcpy(&v, p + offset, 4);
    return v;
}
inline void WriteU32(uint8_t* p, uint32_t offset, uint32_t v)
{
    memcpy(p + offset, &v, 4);
}
inline uint16_t ReadU16(const uint8_t* p, uint32_t offset)
{
    uint16_t v;
    memcpy(&v, p + offset, 2);
    return v;
}
inline void WriteU16(uint8_t* p, uint32_t offset, uint16_t v)
{
    memcpy(p + offset, &v, 2);
}
