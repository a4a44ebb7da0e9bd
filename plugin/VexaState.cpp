/*
 * Converts the instrument's running state to one flat buffer and back: a record count, a header, a
 * configuration block, then one record of id, size and data per component. g_PerfComponentTable
 * decides which components are saved, and SaveRestoreComponent routes each to the loader, ports,
 * mixer, router or UI buffer. SetState checks the buffer before it touches the engine, sets up the
 * loader, restores the records, runs the loader and only then restores the components marked late.
 * Data travels in tPerfComponent, whose pfnFree tells FreeComponent who owns it.
 */
#include "plugin/VexaState.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/ports/IRouter.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/loader/XSLoader.h"
#include "plugin/PerfStateParser.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"

namespace {

const char kPrereleaseText[] =
    "This VexaStudio preset was built with a prerelease version of the software. The "
    "performance manager has changed. Please  resave the preset.";
const char kMidiIgnoredText[] =
    "The MIDI controller information will be ignored for this performance. Please resave "
    "the performance.";
const char kMidiFailedText[] =
    "We failed to load in the MIDI port information. This performance could have been "
    "built by a new version of the software.";
const char kWarningCaption[] = "Warning";

// A legacy MIDI record: the controller tables of the first four ports, 2048 bytes each.
constexpr uint32_t kLegacyMidiTables = 4;
constexpr uint32_t kControllerTableBytes = 2048;
// 4 tables of 2048 bytes make 8192. The size alone marks a record as legacy, so RestoreMidi and
// CheckComponents must compare against the same value.
constexpr uint32_t kLegacyMidiSize = kLegacyMidiTables * kControllerTableBytes;
// The MIDI control surface component saves a block of 0xFF nobody reads back.
constexpr uint32_t kMidiCtrlSurfaceSize = 768;

// The loader's message for one of its error codes, shown without caption.
void ShowLoaderError(int code)
{
    char text[260];
    CXSLoader::FormatError(code, text, sizeof(text));
    ShowMessageBox(text, nullptr, MB_OK);
}

void WriteHeader(uint8_t* out)
{
    // Cleared first, so header bytes not set below are saved as zero rather than as whatever the
    // buffer held.
    memset(out, 0, kPerfHeaderSize);
    PerfWrite32(out + offsetof(tPerfHeader, ulSize), kPerfHeaderSize);
    PerfWrite32(out + offsetof(tPerfHeader, ulVersion), kPerfStateVersion);
}

// The full workspace: every component group, every group setting.
void WriteConfiguration(uint8_t* out)
{
    PerfWrite32(out + offsetof(tPerfConfiguration, ulSize), kPerfConfigSize);
    PerfWrite32(out + offsetof(tPerfConfiguration, bUseAsDefault), 0);
    PerfWrite32(out + offsetof(tPerfConfiguration, ulComponentMasks), 0xFFFFFFFFu);
    for (uint32_t i = 0; i < 31; ++i)
        PerfWrite32(out + offsetof(tPerfConfiguration, ulComponentConfig) + 4 * i, 0xFFFFFFFFu);
}

// Reads field by field at the struct's offsets and checks no bounds: the caller must know that the
// whole configuration block is there.
tPerfConfiguration ReadConfiguration(const uint8_t* in)
{
    tPerfConfiguration c;
    c.ulSize = PerfRead32(in + offsetof(tPerfConfiguration, ulSize));
    c.bUseAsDefault = PerfRead32(in + offsetof(tPerfConfiguration, bUseAsDefault));
    c.ulComponentMasks = PerfRead32(in + offsetof(tPerfConfiguration, ulComponentMasks));
    for (uint32_t i = 0; i < 31; ++i)
        c.ulComponentConfig[i] = PerfRead32(in + offsetof(tPerfConfiguration, ulComponentConfig) + 4 * i);
    return c;
}

// A copy of a component whose data is its own, released with free.
tPerfComponent CopyComponent(const tPerfComponent& c)
{
    tPerfComponent copy = c;
    copy.pData = nullptr;
    // The size stays 0 until the data is really copied. A failed allocation therefore shows as a
    // size that differs from the source, which SaveRestoreComponent tests before it queues the
    // copy.
    copy.ulSize = 0;
    copy.pfnFree = nullptr;
    if (c.pData && c.ulSize) {
        copy.pData = malloc(c.ulSize);
        if (copy.pData) {
            memcpy(copy.pData, c.pData, c.ulSize);
            copy.ulSize = c.ulSize;
        }
    }
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------------
// Construction

CVexaState::CVexaState(CXSEngine* engine)
    : m_targetPort(0), m_targetChannel(0), m_pUIState(nullptr), m_uiStateSize(0),
      m_startupFlags(engine && engine->GetEngine() ? engine->GetEngine()->dwHostOptions : 0),
      m_queryMode(false), m_engine(engine), m_uiCallback(nullptr), m_uiContext(nullptr), m_iterator(0)
{}

// Delayed components are duplicated, but the UI buffer pointer is shared: only one of the two
// objects may release it.
CVexaState::CVexaState(const CVexaState& other)
    : m_targetPort(other.m_targetPort), m_targetChannel(other.m_targetChannel), m_pUIState(other.m_pUIState),
      m_uiStateSize(other.m_uiStateSize), m_startupFlags(other.m_startupFlags),
      m_queryMode(other.m_queryMode), m_engine(other.m_engine), m_uiCallback(other.m_uiCallback),
      m_uiContext(other.m_uiContext), m_iterator(other.m_iterator)
{
    CopyDelayedFrom(other);
}

CVexaState& CVexaState::operator=(const CVexaState& other)
{
    if (this == &other)
        return *this;
    // CopyDelayedFrom appends, so the old list has to be freed and emptied first. Without the
    // self-assignment test above, this would destroy the very list about to be copied.
    ClearDelayedComponents();
    m_targetPort = other.m_targetPort;
    m_targetChannel = other.m_targetChannel;
    m_pUIState = other.m_pUIState;
    m_uiStateSize = other.m_uiStateSize;
    m_startupFlags = other.m_startupFlags;
    m_queryMode = other.m_queryMode;
    m_engine = other.m_engine;
    m_uiCallback = other.m_uiCallback;
    m_uiContext = other.m_uiContext;
    m_iterator = other.m_iterator;
    CopyDelayedFrom(other);
    return *this;
}

CVexaState::~CVexaState()
{
    ClearDelayedComponents();
}

void CVexaState::CopyDelayedFrom(const CVexaState& other)
{
    // Each copy owns its data, so the two objects never free the same block.
    for (const tPerfComponent& c : other.m_delayed)
        m_delayed.push_back(CopyComponent(c));
}

// ---------------------------------------------------------------------------------
// Small accessors

CXSLoader* CVexaState::GetEngineLoader() const
{
    return m_engine ? m_engine->GetLoader() : nullptr;
}

void CVexaState::RegisterUICallback(PFN_PERF_UI_CALLBACK callback, void* context)
{
    m_uiCallback = callback;
    m_uiContext = context;
}

// Stores the pointer without copying it and without freeing the one held before. A null buffer
// forces the size to 0, so the two members agree.
void CVexaState::SetUIStateBuffer(void* buffer, uint32_t size)
{
    m_pUIState = buffer;
    m_uiStateSize = buffer ? size : 0;
}

void CVexaState::ReleaseUIStateBuffer()
{
    // The buffer must come from malloc, as the copy in RestoreUIState does. One borrowed from a
    // caller has to be detached with SetUIStateBuffer(nullptr, 0) instead.
    free(m_pUIState);
    m_pUIState = nullptr;
    m_uiStateSize = 0;
}

bool CVexaState::FinishRestoringPerformance()
{
    return true;
}

// ---------------------------------------------------------------------------------
// The component table

const tPerfComponentProperty* CVexaState::GetComponentProperty(uint32_t id)
{
    for (const tPerfComponentProperty& row : g_PerfComponentTable)
        if (row.ulId == id)
            return &row;
    return nullptr;
}

const tPerfComponentProperty* CVexaState::GetFirstActive(uint32_t mask)
{
    // The position is a member, so an object can run only one walk at a time. GetState finishes
    // its counting walk before it starts the writing one.
    m_iterator = 0;
    return GetNextActive(mask);
}

const tPerfComponentProperty* CVexaState::GetNextActive(uint32_t mask)
{
    while (m_iterator >= 0 && m_iterator < kPerfComponentRows) {
        const tPerfComponentProperty& row = g_PerfComponentTable[m_iterator++];
        // The bit number is tested before the shift because shifting a 32-bit value by 32 or more
        // is undefined. A row with bit 5 needs 0x20 set in the mask, and must also be both
        // saveable and enabled.
        if (row.ulMaskBit < 32 && (mask >> row.ulMaskBit) & 1 && row.bSaveable && row.bEnabled)
            return &row;
    }
    return nullptr;
}

void CVexaState::FreeProc(tPerfComponent* component)
{
    if (!component)
        return;
    free(component->pData);
    component->pData = nullptr;
    component->ulSize = 0;
}

void CVexaState::FreeComponent(tPerfComponent* component)
{
    if (!component)
        return;
    // Three kinds of ownership: null means plain free, the PerfFreeNotOwned marker means the data
    // belongs to someone else and is left alone, and any other function is called to release it.
    // Clearing the fields afterwards keeps a second call from freeing the same block again.
    if (component->pfnFree == nullptr)
        free(component->pData);
    else if (component->pfnFree != PerfFreeNotOwned())
        component->pfnFree(component);
    component->pData = nullptr;
    component->ulSize = 0;
}

uint32_t CVexaState::ComputeSizeOfState(uint32_t id) const
{
    switch (id) {
    case kPerfHeader:
        return kPerfHeaderSize;
    case kPerfConfig:
        return kPerfConfigSize;
    case kPerfInstruments: {
        CXSLoader* loader = GetEngineLoader();
        return loader ? loader->GetStateSize() : 0;
    }
    case kPerfPorts:
        return kEnginePorts;
    case kPerfMidi: {
        // Four bytes for the port count, then the state of each port up to the first missing one.
        // SaveMidi counts ports by the same rule and rejects its result when the two disagree.
        uint32_t size = 4;
        for (int i = 0; m_engine && i < int(kEnginePorts); ++i) {
            CMPort* port = m_engine->GetPort(i);
            if (!port)
                break;
            size += port->GetStateSize();
        }
        return size;
    }
    case kPerfDsp: {
        CMixer* mixer = m_engine ? m_engine->GetMixer() : nullptr;
        uint32_t size = 0;
        // Called without a buffer, just to learn the size.
        if (mixer)
            mixer->SaveState(nullptr, &size);
        return size;
    }
    case kPerfVexaFrmwrk:
        return m_uiStateSize;
    case kPerfMidiRouting:
        return m_engine ? m_engine->GetRouter()->GetStateSize() : 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------
// Saving

bool CVexaState::GetState(void* buffer, uint32_t* size, bool flag)
{
    if (!size)
        return false;
    // Summed in 64 bits so that a total beyond 32 bits is noticed instead of wrapping to a small
    // number. The initial 4 is the record count at the front.
    uint64_t total = 4;
    for (const tPerfComponentProperty& row : g_PerfComponentTable) {
        if (!row.bEnabled)
            continue;
        total += ComputeSizeOfState(row.ulId);
        if (row.bSaveable)
            total += kPerfRecordHeaderSize;
    }
    if (total > 0xFFFFFFFFu) {
        *size = 0xFFFFFFFFu;
        return false;
    }
    // This is also the measuring path: a null buffer yields the needed size together with false,
    // so a caller has to look at the size and not only at the result.
    if (!buffer || *size < total) {
        *size = uint32_t(total);
        return false;
    }

    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The limit is what the caller offered, not the total just measured, so a component that grew
    // can still be written if the buffer has spare bytes.
    const uint32_t room = *size;
    const uint32_t mask = 0xFFFFFFFFu;
    uint32_t count = 0;
    for (const tPerfComponentProperty* row = GetFirstActive(mask); row; row = GetNextActive(mask))
        ++count;
    // The count stands ahead of the records, hence the separate walk before it. Both walks must
    // use the same mask, or the count would not match the records that follow.
    PerfWrite32(out, count);
    WriteHeader(out + offsetof(tPerfStateBuffer, Header));
    WriteConfiguration(out + offsetof(tPerfStateBuffer, Config));

    // A component may have grown since the sizes were taken (an instrument loaded
    // meanwhile): then nothing more is written, the rest is only measured, and the
    // caller learns the size it needs instead of getting a buffer with a hole.
    uint64_t pos = kPerfRecordsOffset;
    bool fits = true;
    bool complete = true;
    for (const tPerfComponentProperty* row = GetFirstActive(mask); row; row = GetNextActive(mask)) {
        tPerfComponent c{};
        c.ulId = row->ulId;
        const int result = SaveRestoreComponent(kPerfSave, &c, false, false);
        // A component that fails still gets a record, with size 0, so the count above stays right.
        // The failure is kept for the return value if the component is one that carries state.
        if (!result && PerfComponentCarriesState(c.ulId))
            complete = false;
        const uint64_t end = pos + kPerfRecordHeaderSize + c.ulSize;
        // With room for 1000 bytes and pos at 900, a record of 200 bytes would end at 1100 and is
        // not written. A following one of 50 is not squeezed into the gap, as fits stays false,
        // but pos moves on to 1150 and that is the size reported.
        if (fits && end <= room) {
            PerfWrite32(out + pos, c.ulId);
            PerfWrite32(out + pos + 4, c.ulSize);
            if (c.ulSize && c.pData)
                memcpy(out + pos + kPerfRecordHeaderSize, c.pData, c.ulSize);
            else if (c.ulSize)
                memset(out + pos + kPerfRecordHeaderSize, 0, c.ulSize);
        } else {
            fits = false;
        }
        pos = end;
        // Has to come after the copy into the buffer, and runs for records that did not fit as
        // well, since their data was allocated all the same.
        FreeComponent(&c);
    }
    if (!fits) {
        *size = pos > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(pos);
        return false;
    }
    *size = uint32_t(pos);
    return complete;
}

int CVexaState::SaveInstruments(tPerfComponent* c)
{
    CXSLoader* loader = GetEngineLoader();
    if (!loader)
        return 0;
    // A second try covers an instrument that arrived between measuring and writing.
    int code = kLoaderBufferTooSmall;
    for (int attempt = 0; attempt < 2 && code == kLoaderBufferTooSmall; ++attempt) {
        uint32_t size = loader->GetStateSize();
        // At least one byte is requested, because calloc may return null for size 0 and that would
        // look like a lack of memory.
        void* data = calloc(1, size ? size : 1);
        if (!data)
            return 0;
        code = loader->SaveStates(data, &size);
        if (code == kLoaderOk) {
            c->pData = data;
            c->ulSize = size;
            c->pfnFree = &CVexaState::FreeProc;
            return 1;
        }
        free(data);
    }
    // Reached when the loader reports another error, or when the buffer was too small on both
    // tries. A failed allocation returns earlier, without a message.
    ShowLoaderError(code);
    return 0;
}

namespace {

// Gives a component data allocated with malloc or calloc, released by FreeProc.
int HandOver(tPerfComponent* c, void* data, uint32_t size)
{
    c->pData = data;
    c->ulSize = size;
    c->pfnFree = &CVexaState::FreeProc;
    return 1;
}

} // namespace

int CVexaState::SavePorts(tPerfComponent* c)
{
    uint8_t* map = static_cast<uint8_t*>(malloc(kEnginePorts));
    if (!map)
        return 0;
    if (!m_engine || !m_engine->GetPortMap(map)) {
        free(map);
        return 0;
    }
    return HandOver(c, map, kEnginePorts);
}

int CVexaState::SaveMidi(tPerfComponent* c)
{
    // The ports' states are always written in the current layout: the instrument
    // states saved beside them are always of version 3.
    if (!m_engine)
        return 0;
    const uint32_t size = ComputeSizeOfState(kPerfMidi);
    uint8_t* data = static_cast<uint8_t*>(calloc(1, size));
    if (!data)
        return 0;
    CMemoryReader cursor;
    cursor.Init(data, size);
    uint32_t count = 0;
    while (count < kEnginePorts && m_engine->GetPort(int(count)))
        ++count;
    uint8_t head[4];
    PerfWrite32(head, count);
    cursor.Write(head, 4);
    // The ports write one after another through the same cursor, so their order is the port number
    // and no port number is stored.
    for (uint32_t i = 0; i < count; ++i)
        m_engine->GetPort(int(i))->SaveState(&cursor);
    // A port that wrote less than it announced would shift every port after it.
    if (cursor.Consumed() != size) {
        free(data);
        return 0;
    }
    return HandOver(c, data, size);
}

int CVexaState::SaveDsp(tPerfComponent* c)
{
    CMixer* mixer = m_engine ? m_engine->GetMixer() : nullptr;
    if (!mixer)
        return 0;
    // Goes in as the buffer's size and is passed to the mixer by address, so HandOver gets the
    // value as the mixer leaves it. A size of 0 counts as failure.
    uint32_t size = ComputeSizeOfState(kPerfDsp);
    uint8_t* data = size ? static_cast<uint8_t*>(calloc(1, size)) : nullptr;
    if (!data)
        return 0;
    if (mixer->SaveState(data, &size) != 1) {
        free(data);
        return 0;
    }
    return HandOver(c, data, size);
}

// A refused or damaged mixer block is reported by the mixer and changes nothing; the
// other components restore all the same.
int CVexaState::RestoreDsp(const tPerfComponent* c)
{
    if (m_queryMode || !c->pData || !c->ulSize)
        return 1;
    CMixer* mixer = m_engine ? m_engine->GetMixer() : nullptr;
    if (!mixer)
        return 0;
    return mixer->RestoreState(static_cast<const uint8_t*>(c->pData), c->ulSize);
}

int CVexaState::SaveRouting(tPerfComponent* c)
{
    if (!m_engine)
        return 0;
    CIRouter* router = m_engine->GetRouter();
    const uint32_t size = router->GetStateSize();
    void* data = calloc(1, size ? size : 1);
    if (!data)
        return 0;
    CMemoryReader cursor;
    cursor.Init(data, size);
    // The first argument picks the direction: 0 saves into the cursor, 1 in RestoreRouting reads
    // from it.
    if (!router->SaveRestore(0, &cursor)) {
        free(data);
        return 0;
    }
    return HandOver(c, data, size);
}

// ---------------------------------------------------------------------------------
// One component

int CVexaState::SaveRestoreComponent(int mode, tPerfComponent* component, bool skip, bool allowDelay)
{
    // Returns 1 for done or queued and 0 for failed, unknown or skipped.
    if (!component || (mode != kPerfSave && mode != kPerfRestore))
        return 0;
    const tPerfComponentProperty* row = GetComponentProperty(component->ulId);
    if (!row)
        return 0;
    switch (component->ulId) {
    case kPerfMidi:
    case kPerfDsp:
    case kPerfMidiCtrlSurface:
    case kPerfHardware:
    case kPerfFaderCtrlSurface:
    case kPerfFaderLabel2:
        if (skip)
            return 0;
        break;
    default:
        break;
    }
    // A late component is only queued here. RestoreDelayedComponents passes allowDelay as false,
    // otherwise the component would land in the queue again and never be restored.
    if (mode == kPerfRestore && allowDelay && (row->ulFlags & kPerfRestoreLate)) {
        tPerfComponent copy = CopyComponent(*component);
        // A copy without its data would later restore defaults in place of the saved
        // values.
        if (copy.ulSize != component->ulSize)
            return 0;
        m_delayed.push_back(copy);
        return 1;
    }

    const bool save = mode == kPerfSave;
    // Starts from empty and not owned, so a save that returns 0 leaves FreeComponent nothing to
    // release. Each save that allocates replaces pfnFree itself.
    if (save) {
        component->pData = nullptr;
        component->ulSize = 0;
        component->pfnFree = PerfFreeNotOwned();
    }
    switch (component->ulId) {
    case kPerfInstruments:
        return save ? SaveInstruments(component) : RestoreInstruments(component);
    case kPerfPorts:
        return save ? SavePorts(component) : RestorePorts(component);
    case kPerfMidi:
        return save ? SaveMidi(component) : RestoreMidi(component);
    case kPerfDsp:
        return save ? SaveDsp(component) : RestoreDsp(component);
    case kPerfMidiCtrlSurface:
        if (save) {
            void* data = malloc(kMidiCtrlSurfaceSize);
            if (!data)
                return 0;
            memset(data, 0xFF, kMidiCtrlSurfaceSize);
            component->pData = data;
            component->ulSize = kMidiCtrlSurfaceSize;
            component->pfnFree = nullptr;
        }
        return 1;
    // Accepted in both directions without doing anything; when saving, they yield records of size
    // 0.
    case kPerfHardware:
    case kPerfFaderCtrlSurface:
    case kPerfFaderLabel2:
        return 1;
    case kPerfVexaFrmwrk:
        if (save) {
            // The buffer stays the caller's.
            if (!m_pUIState || !m_uiStateSize)
                return 0;
            // pfnFree keeps the not-owned marker set above, so FreeComponent leaves this buffer
            // alone.
            component->pData = m_pUIState;
            component->ulSize = m_uiStateSize;
            return 1;
        }
        return RestoreUIState(component);
    case kPerfMidiRouting:
        return save ? SaveRouting(component) : RestoreRouting(component);
    default:
        // Header and configuration travel outside the component records.
        return 0;
    }
}

// ---------------------------------------------------------------------------------
// Restoring

int CVexaState::RestoreInstruments(const tPerfComponent* c)
{
    CXSLoader* loader = GetEngineLoader();
    if (!loader || !c->pData || !c->ulSize)
        return 0;
    // The Midi record depends on this call: the version parsed here is what MidiUsesPortStates
    // asks the loader for. The loader itself is not run until SetState has gone through the
    // records.
    const int code = loader->ParseStateBuffer(c->pData, c->ulSize, 0);
    if (code != kLoaderOk) {
        ShowLoaderError(code);
        return 0;
    }
    return 1;
}

int CVexaState::RestorePorts(const tPerfComponent* c)
{
    if (!m_engine)
        return 0;
    uint8_t map[kEnginePorts];
    // Starts with port i on bit i, so port 0 gets 1 and port 3 gets 8. A saved map shorter than
    // the port count replaces only the first entries: two bytes change ports 0 and 1, while port 2
    // keeps 4.
    for (uint32_t i = 0; i < kEnginePorts; ++i)
        map[i] = uint8_t(1u << i);
    if (c->pData)
        memcpy(map, c->pData, c->ulSize < kEnginePorts ? c->ulSize : kEnginePorts);
    return m_engine->SetPortMap(map) ? 1 : 0;
}

bool CVexaState::MidiUsesPortStates() const
{
    // The loader keeps the version of the instrument states it parsed last, major part
    // in the upper 16 bits; before any parse (0) the current layout applies.
    CXSLoader* loader = GetEngineLoader();
    if (!loader)
        return true;
    const uint32_t version = loader->GetStateVersion();
    // 0x00020005 has major part 2 and means the legacy controller tables; 0x00030000 has 3 and
    // means port states.
    return version == 0 || (version >> 16) > 2;
}

int CVexaState::RestoreMidi(const tPerfComponent* c)
{
    // Nothing to restore counts as success here, whereas RestoreRouting reports it as failure.
    if (!m_engine || !c->pData || !c->ulSize)
        return 1;
    const uint8_t* data = static_cast<const uint8_t*>(c->pData);
    if (!MidiUsesPortStates()) {
        // Legacy performances: four controller tables, nothing else.
        if (c->ulSize == kLegacyMidiSize)
            for (uint32_t i = 0; i < kLegacyMidiTables; ++i)
                if (CMPort* port = m_engine->GetPort(int(i)))
                    port->ApplyControllerTable(data + i * kControllerTableBytes);
        return 1;
    }
    if (m_queryMode)
        return 1;
    // Instrument states of the current layout beside a MIDI block of the legacy size: the block is
    // dropped with a warning and the restore goes on.
    if (c->ulSize == kLegacyMidiSize) {
        ShowMessageBox(kMidiIgnoredText, kWarningCaption, MB_OK | MB_ICONWARNING);
        return 1;
    }
    // Each port gets a cursor over its own state only: no port can read into the next
    // one's, and no count from the data addresses a port beyond the eighth.
    std::vector<tPerfSpan> ports;
    if (!ParsePortStates(data, c->ulSize, &ports)) {
        ShowMessageBox(kMidiFailedText, kWarningCaption, MB_OK | MB_ICONWARNING);
        return 0;
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        CMPort* port = m_engine->GetPort(int(i));
        if (!port)
            continue;
        CMemoryReader cursor;
        cursor.Init(const_cast<uint8_t*>(data) + ports[i].offset, ports[i].size);
        // A refusal ends the loop; ports with lower numbers keep the state they have already taken
        // over.
        if (!port->RestoreState(&cursor)) {
            ShowMessageBox(kMidiFailedText, kWarningCaption, MB_OK | MB_ICONWARNING);
            return 0;
        }
    }
    return 1;
}

int CVexaState::RestoreUIState(const tPerfComponent* c)
{
    if (m_queryMode || !c->pData || !c->ulSize)
        return 1;
    // The component's data can lie in the buffer given to SetState, which belongs to the caller,
    // so a copy is kept. It is made before the old buffer is released, so a failed allocation
    // leaves the old one in place.
    void* copy = malloc(c->ulSize);
    if (!copy)
        return 0;
    memcpy(copy, c->pData, c->ulSize);
    ReleaseUIStateBuffer();
    SetUIStateBuffer(copy, c->ulSize);
    return 1;
}

int CVexaState::RestoreRouting(const tPerfComponent* c)
{
    if (!m_engine || !c->pData || !c->ulSize)
        return 0;
    CMemoryReader cursor;
    cursor.Init(c->pData, c->ulSize);
    return m_engine->GetRouter()->SaveRestore(1, &cursor) ? 1 : 0;
}

void CVexaState::RestoreDelayedComponents()
{
    // Taken out first: a restore below must not find the list it walks.
    std::vector<tPerfComponent> delayed;
    delayed.swap(m_delayed);
    // Each entry is a copy from CopyComponent with its own data, so it is freed whether or not its
    // restore succeeded.
    for (tPerfComponent& c : delayed) {
        SaveRestoreComponent(kPerfRestore, &c, false, false);
        FreeComponent(&c);
    }
}

void CVexaState::ClearDelayedComponents()
{
    for (tPerfComponent& c : m_delayed)
        FreeComponent(&c);
    m_delayed.clear();
}

bool CVexaState::IsValidStateBuffer(const void* buffer, uint32_t size, bool silent)
{
    // Room for the record count and the header is all that is asked for here; the records are left
    // to ParsePerfRecords and CheckComponents.
    if (!buffer || size < 4 + kPerfHeaderSize)
        return false;
    const uint32_t version = ReadPerfStateVersion(static_cast<const uint8_t*>(buffer), size);
    // Another major version, or one newer than this code writes, is refused without a message even
    // when silent is false. Only 3.0 to 3.6 get the pre-release text below.
    if (version > kPerfStateVersion || version >> 16 != 3)
        return false;
    if ((version & 0xFFFF) > 6)
        return true;
    if (!silent)
        ShowMessageBox(kPrereleaseText, nullptr, MB_OK);
    return false;
}

bool CVexaState::CheckComponents(const uint8_t* buffer, const std::vector<tPerfRecordSpan>& records,
                                 bool silent)
{
    // Follows the restore's order: an Instruments record sets the layout that a Midi
    // record after it is read with.
    bool portStates = MidiUsesPortStates();
    for (const tPerfRecordSpan& r : records) {
        const uint8_t* data = buffer + r.offset;
        if (!r.size)
            continue;
        switch (r.id) {
        case kPerfInstruments: {
            const int code = CheckInstrumentStates(data, r.size);
            if (code != kLoaderOk) {
                if (!silent)
                    ShowLoaderError(code);
                return false;
            }
            // From here on the records are judged by the version in the buffer, not by what the
            // loader parsed last, because the restore will have replaced that by then.
            portStates = InstrumentStateMajor(PerfRead32(data)) > 2;
            break;
        }
        case kPerfMidi: {
            std::vector<tPerfSpan> ports;
            // Makes the same exceptions as RestoreMidi: legacy layout, query mode and a block of
            // the legacy size do not go through the port parser, so they must not fail the check.
            if (portStates && !m_queryMode && r.size != kLegacyMidiSize &&
                !ParsePortStates(data, r.size, &ports)) {
                if (!silent)
                    ShowMessageBox(kMidiFailedText, kWarningCaption, MB_OK | MB_ICONWARNING);
                return false;
            }
            break;
        }
        case kPerfMidiRouting:
            if (!CheckRoutingState(data, r.size)) {
                if (!silent)
                    ShowLoaderError(kLoaderBadBuffer);
                return false;
            }
            break;
        // Other ids pass without a look at their contents; for these, a bad block shows up only in
        // their own restore function.
        default:
            break;
        }
    }
    return true;
}

bool CVexaState::SetState(const void* buffer, uint32_t size, bool flag)
{
    if (!IsValidStateBuffer(buffer, size, false))
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The whole buffer is checked before the engine is touched: a damaged buffer
    // changes nothing.
    std::vector<tPerfRecordSpan> records;
    if (!ParsePerfRecords(bytes, size, &records)) {
        ShowLoaderError(kLoaderBadBuffer);
        return false;
    }
    if (!CheckComponents(bytes, records, false))
        return false;
    // Fetched before the first change, so a missing loader still leaves everything as it was.
    CXSLoader* loader = GetEngineLoader();
    if (!loader)
        return false;

    const tPerfConfiguration config = ReadConfiguration(bytes + offsetof(tPerfStateBuffer, Config));
    // Must precede the records, since an Instruments record is parsed into this loader.
    loader->Setup(kStateBufferLoad, nullptr, nullptr, -1, -1, &config, false, -1);
    // Drops components still queued from an earlier restore, which would otherwise be applied on
    // top of this state.
    ClearDelayedComponents();
    for (const tPerfRecordSpan& r : records) {
        if (!r.size)
            continue;
        tPerfComponent c{};
        c.ulId = r.id;
        c.pData = const_cast<uint8_t*>(bytes + r.offset);
        c.ulSize = r.size;
        // The data points into the caller's buffer and must not be freed. Components that need it
        // later are copied when they are queued.
        c.pfnFree = PerfFreeNotOwned();
        // The result is not looked at: one component that fails does not keep the others from
        // being restored.
        SaveRestoreComponent(kPerfRestore, &c, false, true);
    }
    // The callback comes twice: with 0 and the loader before the loader runs, then with 1 and no
    // loader once the late components are restored.
    if (m_uiCallback)
        m_uiCallback(0, m_uiContext, loader);
    loader->Run(false);
    // Must stay behind Run: the late flag exists for components that have to be applied after the
    // loader's work.
    RestoreDelayedComponents();
    if (m_uiCallback)
        m_uiCallback(1, m_uiContext, nullptr);
    // True means the buffer passed the checks and was applied, not that each component succeeded.
    return true;
}
