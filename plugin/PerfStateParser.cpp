/*
 * Walks a state buffer and the component data inside it, comparing each length with the bytes left
 * before moving on. ParsePerfRecords cuts the buffer into records; the instrument, port and
 * routing checks each take one component's data and do not depend on each other. Lengths are
 * compared with a remainder rather than added to the position, so a huge value cannot wrap a
 * 32-bit sum and pass. Lists of spans are handed over only when the whole walk succeeded.
 */
#include "plugin/PerfStateParser.h"

#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/ports/IRouter.h"
#include "engine/services/loader/LoaderRecords.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/access/XSEngine.h"
#include "plugin/PerfComponents.h"

namespace {

// The port state's rule block starts with a 28-byte header: total bytes of the block
// (header included), a second word of 1 to 0x2000 and the magic.
constexpr uint32_t kPortRuleHeaderBytes = 28;
constexpr uint32_t kPortRuleWord2Max = 0x2000;

// Routing state sections.
constexpr uint16_t kRoutingSectionHeader = 0x100;
constexpr uint16_t kRoutingSectionRouting = 0x101;
constexpr uint32_t kRoutingMagic = 0xFEEDF00Du;
constexpr uint32_t kRoutingChannels = 16;
constexpr uint32_t kRoutingEntryBytes = 8;

// Walks `count` records of recordSize bytes, each followed by the state whose signed
// size is at sizeOffset. The walk ends at the first record that does not fit, so a
// huge count costs no more than the buffer's length.
bool WalkInstrumentRecords(const uint8_t* data, uint32_t size, uint32_t* pos, uint32_t count,
                           uint32_t recordSize, uint32_t sizeOffset)
{
    for (uint32_t i = 0; i < count; ++i) {
        // The position never passes size, so the subtraction cannot wrap. With size 100, pos 20
        // and a 40-byte record, a state of up to 40 bytes fits; one of 30 moves pos to 90.
        if (size - *pos < recordSize)
            return false;
        // Read as signed, so a size with its top bit set is negative and refused.
        const int32_t stateSize = int32_t(PerfRead32(data + *pos + sizeOffset));
        if (stateSize < 0 || uint32_t(stateSize) > size - *pos - recordSize)
            return false;
        *pos += recordSize + uint32_t(stateSize);
    }
    return true;
}

} // namespace

uint32_t ReadPerfStateVersion(const uint8_t* buffer, uint32_t size)
{
    if (!buffer || size < 4 + kPerfHeaderSize)
        return 0;
    return PerfRead32(buffer + 4 + offsetof(tPerfHeader, ulVersion));
}

bool ParsePerfRecords(const uint8_t* buffer, uint32_t size, std::vector<tPerfRecordSpan>* records)
{
    records->clear();
    if (!buffer || size < kPerfRecordsOffset)
        return false;
    const uint32_t count = PerfRead32(buffer);
    // Every record takes at least its 8-byte head: a count beyond that is damage, and
    // the walk below never runs longer than the buffer allows.
    if (count > (size - kPerfRecordsOffset) / kPerfRecordHeaderSize)
        return false;
    std::vector<tPerfRecordSpan> found;
    found.reserve(count);
    uint32_t pos = kPerfRecordsOffset;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - pos < kPerfRecordHeaderSize)
            return false;
        const uint32_t id = PerfRead32(buffer + pos);
        const uint32_t length = PerfRead32(buffer + pos + 4);
        pos += kPerfRecordHeaderSize;
        if (length > size - pos)
            return false;
        // The span points past the 8-byte head: a first record with 16 bytes of data gets offset
        // 468, and the next head starts at 484.
        found.push_back({id, pos, length});
        pos += length;
    }
    records->swap(found);
    return true;
}

// For example, 0x204 gives 2 from its second byte, and 0x40001 gives 4 from its upper half.
uint32_t InstrumentStateMajor(uint32_t word)
{
    // Older buffers keep major and minor in the two low bytes.
    return word < 0x10000 ? (word >> 8) & 0xFF : word >> 16;
}

// The major version picks the layout: 2 has a table of fixed-size records, while in 3 and 4 each
// record is followed by a state of its own length. Any other major is a bad buffer, not an
// unsupported version.
int CheckInstrumentStates(const uint8_t* data, uint32_t size)
{
    if (!data || size < 4)
        return kLoaderBadBuffer;
    const uint32_t word = PerfRead32(data);
    const uint32_t major = InstrumentStateMajor(word);
    if (major == 2) {
        if (size < sizeof(tLoaderHeaderV2))
            return kLoaderBadBuffer;
        const uint32_t count = PerfRead32(data + offsetof(tLoaderHeaderV2, dwElements));
        // Dividing the room, instead of multiplying the count, keeps a huge count from wrapping
        // the offsets computed below.
        const uint32_t room = (size - uint32_t(sizeof(tLoaderHeaderV2))) / sizeof(tLoaderInstrumentRecordV2);
        if (count > room)
            return kLoaderBadBuffer;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* r = data + sizeof(tLoaderHeaderV2) + i * sizeof(tLoaderInstrumentRecordV2);
            if (PerfRead32(r + offsetof(tLoaderInstrumentRecordV2, dwPort)) >= kEnginePorts)
                return kLoaderBadBuffer;
        }
        return kLoaderOk;
    }
    if (major != 3 && major != 4)
        return kLoaderBadBuffer;
    if (size < sizeof(tLoaderHeader))
        return kLoaderBadBuffer;
    if (!CXSEngine::IsVersionSupported(word))
        return kLoaderUnsupportedVersion;
    uint32_t pos = sizeof(tLoaderHeader);
    // Stack records come first, then instrument records; pos carries over, so the second walk
    // starts where the last stack's state ended.
    if (!WalkInstrumentRecords(data, size, &pos,
                               PerfRead32(data + offsetof(tLoaderHeader, dwStackedElements)),
                               sizeof(tStackRecord), offsetof(tStackRecord, ulStateSize)) ||
        !WalkInstrumentRecords(data, size, &pos, PerfRead32(data + offsetof(tLoaderHeader, dwElements)),
                               sizeof(tLoaderInstrumentRecord),
                               offsetof(tLoaderInstrumentRecord, ulStateSize)))
        return kLoaderBadBuffer;
    return kLoaderOk;
}

bool ParsePortStates(const uint8_t* data, uint32_t size, std::vector<tPerfSpan>* ports)
{
    ports->clear();
    if (!data || size < 4)
        return false;
    const uint32_t count = PerfRead32(data);
    if (count > kEnginePorts)
        return false;
    std::vector<tPerfSpan> found;
    uint32_t pos = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t left = size - pos;
        if (left < kPortStateFixedBytes)
            return false;
        const uint8_t* p = data + pos;
        const uint32_t version = PerfRead32(p);
        if (version > kPortStateVersion)
            return false;
        // Only the newest version has a rule block after the fixed bytes; its total includes the
        // block's own 28-byte header, so a smaller total is damage.
        uint32_t length = kPortStateFixedBytes;
        if (version == kPortStateVersion) {
            if (left - kPortStateFixedBytes < kPortRuleHeaderBytes)
                return false;
            const uint8_t* rules = p + kPortStateFixedBytes;
            const uint32_t total = PerfRead32(rules);
            const uint32_t word2 = PerfRead32(rules + 4);
            if (PerfRead32(rules + 8) != kPortRuleMagic || word2 < 1 || word2 > kPortRuleWord2Max ||
                total < kPortRuleHeaderBytes || total > left - kPortStateFixedBytes)
                return false;
            length += total;
        }
        found.push_back({pos, length});
        pos += length;
    }
    ports->swap(found);
    return true;
}

bool CheckRoutingState(const uint8_t* data, uint32_t size)
{
    tRouterSectionHeader section;
    tRouterHeader header;
    if (!data || size < sizeof(section) + sizeof(header))
        return false;
    memcpy(&section, data, sizeof(section));
    memcpy(&header, data + sizeof(section), sizeof(header));
    if (section.wId != kRoutingSectionHeader || section.dwDataSize != sizeof(tRouterHeader) ||
        header.dwMagic != kRoutingMagic)
        return false;
    uint32_t pos = sizeof(section) + sizeof(header);
    // The walk ends at the total size given in the header, not at the buffer's end; bytes after it
    // are allowed.
    const uint32_t end = header.dwTotalSize;
    if (end < pos || end > size)
        return false;
    bool haveRouting = false;
    // A tail too short for another section header is ignored.
    while (end - pos >= sizeof(section)) {
        memcpy(&section, data + pos, sizeof(section));
        pos += sizeof(section);
        if (section.dwDataSize > end - pos)
            return false;
        // Only the first routing section has its port count checked; other sections are stepped
        // over by their size.
        if (section.wId == kRoutingSectionRouting && !haveRouting) {
            haveRouting = true;
            if (section.dwDataSize < 4)
                return false;
            // The port count is bounded before it is multiplied, so the product cannot wrap: 8
            // ports need 4 + 8 * 16 * 8 = 1028 bytes.
            const uint32_t ports = PerfRead32(data + pos);
            if (ports > kEnginePorts ||
                section.dwDataSize < 4 + ports * kRoutingChannels * kRoutingEntryBytes)
                return false;
        }
        pos += section.dwDataSize;
    }
    return true;
}
