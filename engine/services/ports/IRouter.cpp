/*
 * Saves and restores the strip routing of every port channel as a stream of two sections, a header
 * and a routing table, each behind its own 16-byte section header. SaveRestore picks the
 * direction; the port objects supply the values on saving and take them on restoring. Save writes
 * through the cursor as it goes, while Restore reads the bytes in place, checks them all, and only
 * then applies the channels and moves the cursor.
 */
#include "engine/services/ports/IRouter.h"

#include <cstring>
#include <initializer_list>

#include "engine/services/loader/ClientObjects.h"
#include "utils/MemoryReader.h"

namespace {

constexpr uint16_t kSectionHeader = 0x100;
constexpr uint16_t kSectionRouting = 0x101;
constexpr uint32_t kSectionVersion = 2;
constexpr uint32_t kRoutingMagic = 0xFEEDF00Du;
constexpr uint32_t kPorts = 8;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kRoutingDataSize = 4 + kPorts * kChannels * 8; // 1028

// The total size stays 0 here; Save fills it in on its own copy.
const tRouterHeader kHeaderTemplate = {sizeof(tRouterHeader), 0, 0x35000, kRoutingMagic, 0};

bool WriteDword(CMemoryReader* cursor, uint32_t value)
{
    if (cursor->m_nRemaining < 4)
        return false;
    cursor->Write(&value, 4);
    return true;
}

// Copies the bytes because a value inside the stream need not be aligned for a direct 32-bit read.
uint32_t Dword(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

} // namespace

static_assert(kRoutingDataSize == 1028, "routing section data is 1028 bytes");

CIRouter::CIRouter(CXSEngine* client, CClientObjects* objects)
    : m_client(client), m_objects(objects ? objects : MakeClientObjects(client)), m_header(kHeaderTemplate)
{}

// Deletes the port objects whether they were passed in or made by the constructor.
CIRouter::~CIRouter()
{
    delete m_objects;
}

bool CIRouter::SaveRestore(int mode, CMemoryReader* cursor)
{
    if (!cursor)
        return false;
    if (mode == 0)
        return Save(cursor);
    if (mode == 1)
        return Restore(cursor);
    return false;
}

bool CIRouter::Save(CMemoryReader* cursor)
{
    for (uint16_t id : {kSectionHeader, kSectionRouting}) {
        tRouterSectionHeader section{};
        section.wId = id;
        section.dwDataSize = id == kSectionHeader ? sizeof(tRouterHeader) : kRoutingDataSize;
        section.dwVersion = kSectionVersion;
        if (cursor->m_nRemaining < section.dwDataSize)
            return false;
        if (cursor->m_nRemaining >= sizeof(section))
            cursor->Write(&section, sizeof(section));
        if (id == kSectionHeader) {
            // Starting again from the template keeps a header taken over by an earlier Restore out
            // of the new stream.
            m_header = kHeaderTemplate;
            // The total counts both section headers: 16 + 20 + 16 + 1028 = 1080.
            m_header.dwTotalSize = kStateSize;
            if (cursor->m_nRemaining >= sizeof(m_header))
                cursor->Write(&m_header, sizeof(m_header));
            continue;
        }
        WriteDword(cursor, kPorts);
        // A port without a port object writes zeros, so that the section always has the
        // length its header gives.
        for (uint32_t port = 0; port < kPorts; ++port)
            for (uint32_t channel = 0; channel < kChannels; ++channel) {
                uint32_t flag = 0, pair = 0;
                if (m_objects->HasPort(int(port)))
                    pair = m_objects->GetChannelStripPair(int(port), int(channel), &flag);
                // The flag goes before the pair; Restore reads the two in the same order.
                WriteDword(cursor, flag);
                WriteDword(cursor, pair);
            }
    }
    return true;
}

bool CIRouter::Restore(CMemoryReader* cursor)
{
    // The whole stream is checked before a single channel changes: the header section
    // first, then every section's size inside the bytes left.
    const uint8_t* p = cursor->m_pPosition;
    const uint32_t size = cursor->m_nRemaining;
    tRouterSectionHeader section;
    if (size < sizeof(section) + sizeof(tRouterHeader))
        return false;
    memcpy(&section, p, sizeof(section));
    if (section.wId != kSectionHeader || section.dwDataSize != sizeof(tRouterHeader))
        return false;
    tRouterHeader header;
    memcpy(&header, p + sizeof(section), sizeof(header));
    if (header.dwMagic != kRoutingMagic)
        return false;
    // The component ends where the header's total size says; what follows belongs to
    // the next component of the performance.
    uint32_t pos = sizeof(section) + sizeof(header);
    const uint32_t end = header.dwTotalSize;
    // The total counts from the first section header, so it is at least 36. This check also keeps
    // the unsigned `end - pos` below from wrapping.
    if (end < pos || end > size)
        return false;
    const uint8_t* routing = nullptr;
    uint32_t routingSize = 0;
    while (end - pos >= sizeof(section)) {
        memcpy(&section, p + pos, sizeof(section));
        pos += sizeof(section);
        if (section.dwDataSize > end - pos)
            return false;
        // The first routing section counts; later ones and unknown ids are stepped over by their
        // size.
        if (section.wId == kSectionRouting && !routing) {
            routing = p + pos;
            routingSize = section.dwDataSize;
        }
        pos += section.dwDataSize;
    }
    uint32_t ports = 0;
    if (routing) {
        if (routingSize < 4)
            return false;
        ports = Dword(routing);
        // A table with fewer than 8 ports is accepted if its entries are all there: 2 ports need 4
        // + 2 * 16 * 8 = 260 bytes. Without a routing section the count stays 0 and no channel
        // changes.
        if (ports > kPorts || routingSize < 4 + ports * kChannels * 8)
            return false;
    }

    m_header = header;
    for (uint32_t port = 0; port < ports; ++port) {
        if (!m_objects->HasPort(int(port)))
            continue;
        for (uint32_t channel = 0; channel < kChannels; ++channel) {
            // The offset comes from port and channel, so skipped ports do not shift later entries:
            // port 2, channel 3 is at 4 + 35 * 8 = 284.
            const uint8_t* entry = routing + 4 + (port * kChannels + channel) * 8;
            // Stack channels keep their current routing, whatever the stream holds for them.
            if (!m_objects->IsChannelStack(int(port), int(channel)))
                m_objects->SetChannelMixerValue(int(port), int(channel), Dword(entry), Dword(entry + 4));
        }
    }
    // The cursor moves only on success, past this component alone.
    cursor->Skip(int32_t(end));
    return true;
}
