/*
 * Passes the edit model's requests on to one engine instrument and one engine client, which it
 * points to but doesn't own. The plain getters accept a missing instrument or client and answer
 * with null, 0, false, an empty name, or -1 for the default key. Header, regions and key activity
 * are handed out as the engine's pointers, while loops are copied in and out through a short-lived
 * region object. ReadFileData works apart from this: it opens the instrument's file and gathers
 * names, waves and their places from there.
 */
#include "ui/instedit/model/EngineEditInstrument.h"

#include <cstring>

#include "engine/services/access/XSEngine.h"
#include "engine/services/instruments/InstrumentFileInfo.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrFormat.h"
#include "instfile/InstrRegion.h"
#include "instfile/Instrument.h"

CEngineEditInstrument::CEngineEditInstrument(CXSEngine* client, CLXInstrument* instrument)
    : m_client(client), m_instrument(instrument)
{}

CEngineEditInstrument::~CEngineEditInstrument()
{
    // Null unless GetKeySampleName was called with an instrument. The list is cleared here, before
    // the unique_ptr deletes its owner.
    if (m_fileInfo)
        m_fileInfo->ClearSampleList();
}

int CEngineEditInstrument::GetKind() const
{
    return m_instrument ? m_instrument->GetType() : kEditKindStack;
}

int CEngineEditInstrument::EnsureEngineData()
{
    return m_instrument ? m_instrument->EnsureEngineData() : 0;
}

uint16_t CEngineEditInstrument::GetChannelMask(int port) const
{
    return m_instrument ? m_instrument->GetChannelMask(port) : 0;
}

int CEngineEditInstrument::GetDefaultKey() const
{
    return m_instrument ? m_instrument->GetDefaultKey() : -1;
}

uint8_t* CEngineEditInstrument::GetInstrumentHeader()
{
    return m_instrument ? m_instrument->GetInstrumentHeader() : nullptr;
}

int CEngineEditInstrument::SetModified()
{
    if (!m_instrument)
        return 0;
    m_instrument->SetModified(true, true);
    return 1;
}

tRegionRecord* CEngineEditInstrument::GetRegionForKey(int key)
{
    return m_instrument ? m_instrument->GetRegionForKey(key) : nullptr;
}

bool CEngineEditInstrument::GetDimensionRegions(int key, uint32_t* count, tDimRegionRecord** array)
{
    return m_instrument && m_instrument->GetDimensionRegions(key, count, array) != 0;
}

bool CEngineEditInstrument::GetLoop(tDimRegionRecord* dimRegion, tLoopFields* loop)
{
    tLoopRecord record{};
    CLXRegion region(dimRegion, m_instrument);
    if (!region.GetLoop(&record))
        return false;
    loop->start = record.dwStart;
    loop->length = record.dwLength;
    return true;
}

bool CEngineEditInstrument::SetLoop(tDimRegionRecord* dimRegion, const tLoopFields& loop)
{
    tLoopRecord record{};
    CLXRegion region(dimRegion, m_instrument);
    // The record is read first so that its other members go back as they were; just start and
    // length are replaced. A region whose loop can't be read is refused.
    if (!region.GetLoop(&record))
        return false;
    record.dwStart = loop.start;
    record.dwLength = loop.length;
    return region.SetLoop(&record) != 0;
}

const uint8_t* CEngineEditInstrument::GetControllerTable(int port)
{
    CMPort* p = m_client ? m_client->GetPort(port) : nullptr;
    return p ? p->GetControllerTable() : nullptr;
}

bool CEngineEditInstrument::SendShortMessage(int port, uint8_t status, uint8_t data1, uint8_t data2)
{
    CMPort* p = m_client ? m_client->GetPort(port) : nullptr;
    // MIDI data bytes have seven bits, so a high bit is masked off: 200 goes out as 72.
    return p && p->SendShortMessage(status, data1 & 0x7F, data2 & 0x7F, 0, 1);
}

const uint8_t* CEngineEditInstrument::GetKeyVelocities()
{
    return m_client ? m_client->GetLearnArea() : nullptr;
}

const uint8_t* CEngineEditInstrument::GetKeyEvents()
{
    return m_client ? m_client->GetStatusBlock() : nullptr;
}

bool CEngineEditInstrument::GetKeySampleName(int key, std::string* name)
{
    if (!m_instrument)
        return false;
    if (!m_fileInfo)
        m_fileInfo = std::make_unique<CInstrumentFileInfo>(m_client, m_instrument);
    const char* text = m_fileInfo->GetSampleName(key, 0);
    *name = text ? text : "";
    // An empty name counts as not found, and *name is then empty. Without an instrument *name
    // isn't touched.
    return !name->empty();
}

std::string CEngineEditInstrument::GetName()
{
    return m_instrument ? m_instrument->GetName() : "";
}

int CEngineEditInstrument::GetStackMemberPosition(int port, int channel)
{
    CMPort* p = m_client ? m_client->GetPort(port) : nullptr;
    CLXInstrument* holder = p ? p->GetChannelInstrument(channel) : nullptr;
    if (!holder || !holder->IsStack())
        return 0;
    // Counts members until this instrument turns up, so the third member gives 2. A result of 0
    // means first place, but also no stack or no match, so it can't serve as a test for
    // membership.
    size_t it = 0;
    int position = 0;
    for (CLXInstrument* m = holder->GetFirstStackMember(&it); m;
         m = holder->GetNextStackMember(&it), ++position)
        if (m == m_instrument)
            return position;
    return 0;
}

bool CEngineEditInstrument::ReadFileData(const std::vector<int>& lowKeys, tEditFileData* data)
{
    if (!m_instrument || !m_instrument->GetFilePath()[0])
        return false;
    CInstrFile file;
    uint32_t poolCount = 0;
    if (!file.ReadInstrumentList(m_instrument->GetFilePath(), &poolCount))
        return false;
    const CInstrument* found = nullptr;
    // A file may hold several instruments; the one with the same 16-byte GUID is wanted, and the
    // first match ends the loop.
    for (int i = 0; i < file.GetInstrumentCount() && !found; ++i) {
        const CInstrument* candidate = file.GetInstrument(i);
        if (candidate && memcmp(candidate->GetGuid(), m_instrument->GetGuid(), 16) == 0)
            found = candidate;
    }
    if (!found)
        return false;
    // The failures above return before anything is stored, so they leave data untouched. The
    // vectors below are appended to and should arrive empty.
    data->waveCount = int(poolCount);
    data->instrumentName = found->GetName();
    data->filePath = m_instrument->GetFilePath();
    std::vector<tPoolCue> pool;
    uint32_t mainPool = 0, extensionPool = 0;
    if (file.GetPoolTable(pool, &mainPool, &extensionPool)) {
        // Cue offsets count from the start of the pool in their own file, so that start is added:
        // offset 0x200 with the main pool at 0x1000 gives 0x1200. File index 0 selects the main
        // pool.
        for (const tPoolCue& cue : pool)
            data->wavePlaces.push_back(
                {cue.fileIndex, cue.offset + (cue.fileIndex ? extensionPool : mainPool)});
    }
    for (int i = 0; i < file.GetExtensionFileCount() && i < 99; ++i) {
        const tExtensionFileEntry* entry = file.GetExtensionFile(i);
        // strnlen copes with a name that fills its array without a closing zero. A null entry
        // still adds an empty string, which keeps the later names at their index.
        data->extensionFiles.emplace_back(
            entry ? std::string(entry->name, strnlen(entry->name, sizeof(entry->name))) : std::string());
    }
    // One element per key goes into each of the three lists, even where no region is found, so
    // index i in them belongs to lowKeys[i].
    for (int key : lowKeys) {
        std::vector<int32_t> waves;
        std::vector<std::string> names(8);
        std::vector<std::vector<std::string>> zones(8);
        if (const CInstrRegion* region = found->FindRegionForKey(key)) {
            for (int i = 0; i < region->GetDimRegionCount(); ++i)
                waves.push_back(region->GetWaveIndex(i));
            for (int slot = 0; slot < 8; ++slot) {
                names[size_t(slot)] = region->GetDimensionName(slot);
                for (int z = 0; z < region->GetZoneNameCount(slot); ++z) {
                    const char* zone = region->GetZoneName(slot, z);
                    zones[size_t(slot)].emplace_back(zone ? zone : "");
                }
            }
        }
        data->regionWaves.push_back(std::move(waves));
        data->dimensionNames.push_back(std::move(names));
        data->zoneNames.push_back(std::move(zones));
    }
    return true;
}
