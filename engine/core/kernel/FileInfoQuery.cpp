#include "engine/core/kernel/FileInfoQuery.h"

#include <cstring>

#include "engine/core/load/FileHandler.h"
#include "engine/core/kernel/LumoraManager.h"
#include "instfile/LoadRequirements.h"

static_assert(sizeof(LoadReqRecord) == sizeof(tLoadReqRecord));

bool QueryInstrumentFileInfo(const char* path, int version, int32_t index, tLoadReqRecord* record,
                             uint8_t* bitmap, uint32_t bitmapBytes)
{
    if (!path || !record)
        return false;
    // An empty short name leaves the settings of any running instrument where they are.
    tProductInfo info = {};
    CLumoraManager manager;
    if (!manager.InitLumoraManager(1, 0, &info))
        return false;
    bool ok = false;
    if (tLumoraEngine* e = manager.GetEngine()) {
        e->dwSampleHeadBytes = kDefaultSampleHeadBytes;
        CFileHandler reader(e);
        ok = reader.GetInstrumentFileInfo(path, record, bitmap, bitmapBytes, version, index);
    }
    manager.Shutdown();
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
