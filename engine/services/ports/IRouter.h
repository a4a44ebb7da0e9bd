// The channel routing of all ports as one saved state component: for every port
// channel, the mixer strip pair it feeds and whether that pair is an effect-insert
// pair. Saved and restored through a memory cursor with the rest of a performance.
#pragma once

#include <cstdint>

class CXSEngine;
class CClientObjects;
class CMemoryReader;

#pragma pack(push, 1)
// Opens every section of the routing stream.
struct tRouterSectionHeader
{
    uint16_t wId; // 0x100 header, 0x101 routing
    uint16_t wReserved;
    uint32_t dwDataSize; // 20 or 1028
    uint32_t dwReserved;
    uint32_t dwVersion; // 2
};
static_assert(sizeof(tRouterSectionHeader) == 16, "section header is 16 bytes");

struct tRouterHeader
{
    uint32_t dwHeaderSize; // 20
    uint32_t dwReserved;
    uint32_t dwVersion;   // 0x35000
    uint32_t dwMagic;     // 0xFEEDF00D
    uint32_t dwTotalSize; // 1080
};
static_assert(sizeof(tRouterHeader) == 20, "routing header is 20 bytes");
#pragma pack(pop)

class CIRouter
{
public:
    // `objects` null: the client's own ports. The router owns it.
    explicit CIRouter(CXSEngine* client, CClientObjects* objects = nullptr);
    virtual ~CIRouter();
    CIRouter(const CIRouter&) = delete;
    CIRouter& operator=(const CIRouter&) = delete;

    static constexpr uint32_t kStateSize = 1080;
    uint32_t GetStateSize() const { return kStateSize; }
    // Mode 0 saves at the cursor, mode 1 restores from it; false for other modes, for
    // too little room, and for a stream that is not a routing state (nothing applied).
    bool SaveRestore(int mode, CMemoryReader* cursor);

private:
    bool Save(CMemoryReader* cursor);
    bool Restore(CMemoryReader* cursor);

    CXSEngine* m_client;
    CClientObjects* m_objects;
    tRouterHeader m_header;
};
