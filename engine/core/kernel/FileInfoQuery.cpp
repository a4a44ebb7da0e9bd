#include "engine/core/kernel/FileInfoQuery.h"

#include <cstring>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/load/FileHandler.h"
#include "instfile/LoadRequirements.h"

static_assert(sizeof(LoadReqRecord) == sizeof(tLoadReqRecord));

bool QueryInstrumentFileInfo(const char* path, int version, int32_t index, tLoadReqRecord* record,
                             uint8_t* bitmap, uint32_t bitmapBytes)
{
    if (!path || !record)
        return false;
    // The walk reads only the block's load request, pool table, wave mask, heap sizes
    // and sample-head size, all of which it sets itself. A zeroed block that is never
    // started serves it: no threads, no settings read or written, nothing the running
    // engines of the process share (the live list, the start-up flags, the message
    // thread), and a save of many instruments costs file reads only.
    auto* e = static_cast<tLumoraEngine*>(AllocAligned("Glob", sizeof(tLumoraEngine), true));
    if (!e)
        return false;
    e->dwSize = uint32_t(sizeof(tLumoraEngine));
    e->dwSampleHeadBytes = kDefaultSampleHeadBytes;
    bool ok = false;
    {
        CFileHandler reader(e);
        ok = reader.GetInstrumentFileInfo(path, record, bitmap, bitmapBytes, version, index);
    }
    FreeAligned(e);
    return ok;
}

namespace {

int ProvideLoadRequirements(void*, const char* path, int formatVersion, int instrumentIndex,
                            LoadReqRecord* record, uint8_t* bitmap, uint32_t bitmapBytes)
{
    tLoadReqRecord engineRecord;
    memcpy(&engineRecord, record, sizeof(engineRecord));
    if (!QueryInstrumentFileInfo(path, formatVersion, instrumentIndex, &engineRecord, bitmap, bitmapBytes))
        return 0;
    memcpy(record, &engineRecord, sizeof(engineRecord));
    record->bitmapSlot = 0; // never an address on disk
    return 1;
}

} // namespace

void InstallLoadRequirementsProvider()
{
    SetLoadRequirementsProvider(ProvideLoadRequirements, nullptr);
}
