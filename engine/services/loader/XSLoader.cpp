/*
 * Builds and keeps the queue of instruments and stacks that a load works through, and turns the
 * objects already loaded back into a saved state buffer. Setup or Reset clears the queue;
 * QueueInstrument then adds one item, or ParseStateBuffer checks a whole buffer and adds an item
 * for each of its records. Each item keeps the record as it came (m_saved) beside the one the load
 * uses (m_adjusted), with status and problem bits that the query methods and the log read. The
 * current item is shared with other threads only as a copy under m_progressLock. Reset and the
 * destructor end a threaded run before they delete the items it reads.
 */
#include "engine/services/loader/XSLoader.h"

#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/loader/ClientObjects.h"
#include "engine/services/loader/LoaderLog.h"
#include "instfile/InstrFormat.h"
#include "utils/LogFile.h"
#include "utils/RiffFile.h"
#include "utils/Settings.h"

namespace {

// Copies text into a field of `size` bytes, terminated, the rest zero.
void CopyField(char* field, size_t size, const char* text)
{
    // Clearing the whole field leaves an empty string for a null text and no stale bytes in
    // records that are later written out byte for byte.
    memset(field, 0, size);
    if (text) {
        const size_t n = strnlen(text, size - 1);
        memcpy(field, text, n);
    }
}

// Appends to a 260-byte status text, never past its end.
void Append(char* text, const char* name)
{
    const size_t used = strnlen(text, 259);
    const size_t n = strlen(name);
    // The name, a space and the terminator must all fit, else the name is left out whole. With 250
    // bytes used, a name of 8 gives 259 and ends exactly at the last byte; a name of 9 is dropped.
    if (used + n + 1 < 260) {
        memcpy(text + used, name, n);
        text[used + n] = ' ';
        text[used + n + 1] = 0;
    }
}

// Copied whole when shorter than size, else cut to size - 1 bytes.
void CopyCut(char* text, uint32_t size, const char* source)
{
    if (!text || size == 0)
        return;
    const size_t n = strlen(source);
    const size_t keep = n < size ? n : size - 1;
    memcpy(text, source, keep);
    text[keep] = 0;
}

bool FileExists(const char* path)
{
    // A null or empty path counts as missing without asking the system.
    return path && path[0] && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Version words below 0x10000 are packed as major << 8 | minor.
uint32_t UnpackVersion(uint32_t word)
{
    // Packed 0x0305 becomes 0x00030005, so callers can take the major version from the upper half
    // in both forms. A word of 0x10000 or more is already in that form and passes unchanged.
    return word < 0x10000 ? (((word >> 8) & 0xFF) << 16) | (word & 0xFF) : word;
}

// The lowest set bit of a mask, 32 for none.
uint32_t LowestBit(uint32_t mask)
{
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit))
            return bit;
    // 32 is no valid bit number, so callers test for a result below 32 before using it.
    return 32;
}

const char kProblemState[] =
    "The instrument's edited state has not been properly restored. "
    "Adding, deleting, or moving regions within the physical vxa file is one possible cause of this problem. "
    "It is highly recommended that you examine the instrument inside of Tarvik and resave the performance file.";
const char kProblemEffect[] =
    "The instrument was built with an embedded FX processing, usually the VexaPulse technology. "
    "However, the FX is not currently installed or activated on your system. "
    "Please make sure all the FX plugins required for this instrument are properly loaded on your system.";
const char kProblemFile[] = "The instrument's file could not be found on your system. "
                            "The instrument may have been moved or deleted from the hard drive. ";
const char kProblemNotLoadedText[] =
    "The instrument's file could not be loaded: it is not an instrument file, "
    "or it is damaged.";

} // namespace

// ---------------------------------------------------------------------------------
// Queue items

void QueuedItem::FormatStatus(char* text) const
{
    // The sign bit marks a failed item. In the other case the low twelve bits hold a number, not
    // flags, and a number above 2 adds no name.
    const uint32_t s = m_status;
    if (int32_t(s) < 0) {
        Append(text, (s & kCouldNotFind) == kCouldNotFind ? "kCouldNotFind" : "kAborttedStatus");
    } else {
        switch (s & 0xFFF) {
        case 0:
            Append(text, "kReadyForDownload");
            break;
        case 1:
            Append(text, "kAlreadyLoadedInMem");
            break;
        case 2:
            Append(text, "kAlreadyInQueue");
            break;
        default:
            break;
        }
    }
    static const struct
    {
        uint32_t bit;
        const char* name;
    } kBits[] = {
        {kNotFoundInCM, "kNotFoundInCM"},
        {kFoundInCM, "kFoundInCM"},
        {kFoundOrigPath, "kFoundOrigPath"},
        {kFoundInDbase, "kFoundInDbase"},
        {kFoundInSameFolder, "kFoundInSameFolder"},
        {kGuidChangedFromPerformance, "kGuidChangedFromPerformance"},
        {kFoundInRelFolder, "kFoundInRelFolder"},
    };
    // These bits are independent of the number above, so one status can add several names, for a
    // failed item too.
    for (const auto& b : kBits)
        if (s & b.bit)
            Append(text, b.name);
    // Compared as a whole word, since QueueStack stores this value as the entire status and not as
    // a bit among others.
    if (s == kStackNotAttached)
        Append(text, "kStackNotAttached");
}

void QueuedItem::FormatProblems(char* text, uint32_t size) const
{
    // Only one text is given, for the first bit that matches in this order. An item whose file is
    // missing reports that, even if its effect or state bit is set as well.
    const char* source = "No Error";
    if (m_problems & kProblemFileNotFound)
        source = kProblemFile;
    else if (m_problems & kProblemNotLoaded)
        source = kProblemNotLoadedText;
    else if (m_problems & kProblemEffectMissing)
        source = kProblemEffect;
    else if (m_problems & kProblemStateNotRestored)
        source = kProblemState;
    CopyCut(text, size, source);
}

CQueuedInstrument::CQueuedInstrument(CXSLoader* loader) : QueuedItem(loader)
{
    // The records start as zeros so that their strings are terminated and their masks empty before
    // anything is filled in.
    memset(&m_saved, 0, sizeof(m_saved));
    memset(&m_adjusted, 0, sizeof(m_adjusted));
}

const char* CQueuedInstrument::GetFilePath(bool saved) const
{
    return saved ? m_saved.szFilePath : m_adjusted.szFilePath;
}

const tLoaderTarget* CQueuedInstrument::FirstTarget()
{
    // The walk position lives in the item, so two walks over the same item's targets at one time
    // disturb each other.
    m_targetPos = 0;
    return NextTarget();
}

const tLoaderTarget* CQueuedInstrument::NextTarget()
{
    // The pointer leads into m_targets itself; adding a target may move the storage and leave the
    // pointer dangling.
    return m_targetPos < m_targets.size() ? &m_targets[m_targetPos++] : nullptr;
}

bool CQueuedInstrument::TargetsChannel(int port, int channel) const
{
    // The ranges are checked first because they guard both the array index and the shift, which is
    // undefined from 32 up. Channel -1, which QueueInstrument accepts, therefore matches nothing
    // here.
    return port >= 0 && port < 8 && channel >= 0 && channel < 32 &&
           (m_adjusted.nChannelMask[port] & (1u << channel));
}

bool CQueuedInstrument::HasAnyTarget() const
{
    // Looks at the masks, not at m_targets: an item queued with channel -1 has an entry there but
    // no mask bit.
    for (uint32_t mask : m_adjusted.nChannelMask)
        if (mask)
            return true;
    return false;
}

CQueuedStack::CQueuedStack(CXSLoader* loader) : QueuedItem(loader)
{
    memset(&m_saved, 0, sizeof(m_saved));
    memset(&m_adjusted, 0, sizeof(m_adjusted));
}

bool CQueuedStack::TargetsChannel(int port, int channel) const
{
    return port >= 0 && port < 8 && channel >= 0 && channel < 32 &&
           (m_adjusted.nChannelMask[port] & (1u << channel));
}

int32_t CQueuedStack::FindMemberPosition(const uint8_t id[16]) const
{
    // The stack state: a version word, the member count n, n entries of 48 bytes that
    // begin with the member's id. Only entries inside the state are looked at.
    constexpr uint32_t kEntry = 48;
    const uint32_t size = GetSavedStateSize();
    if (size < 8)
        return -1;
    int32_t n;
    memcpy(&n, m_state.data() + 4, 4);
    if (n <= 0)
        return -1;
    const uint32_t fit = (size - 8) / kEntry;
    // The stored count is capped by what the state can hold. A state of 104 bytes has room for
    // (104 - 8) / 48 = 2 entries, so a count of 5 is read as 2, and a match in the second entry,
    // at offset 56, returns 2.
    const uint32_t count = uint32_t(n) < fit ? uint32_t(n) : fit;
    for (uint32_t i = 0; i < count; ++i)
        if (memcmp(m_state.data() + 8 + i * kEntry, id, 16) == 0)
            return int32_t(i + 1);
    return -1;
}

// Expects the raw word of the buffer, not the result of UnpackVersion. Packed 0x0305 passes, while
// 0x0306, 0x0400 and 0x0205 fail. The unpacked 0x00030005 has zero in the byte tested as major and
// passes by the last comparison.
bool IsStateBufferVersionSupported(uint32_t word)
{
    const uint32_t major = (word >> 8) & 0xFF;
    if (major > 3)
        return false;
    if (major == 3)
        return (word & 0xFF) <= 5;
    return word >= 0x10000;
}

// ---------------------------------------------------------------------------------
// The loader

CXSLoader::CXSLoader(const tLoaderClientLink& link, CClientObjects* objects)
    : m_link(link), m_objects(objects), m_database(nullptr),
      m_stateVersion(0), m_fileToLoad{}, m_formerPath{}, m_targetChannel(0), m_targetPort(0), m_isXsi(0),
      m_adjust(0), m_forceReset(0), m_targetStackPos(-1), m_header{}, m_stackPos(0),
      m_instrumentPos(0), m_config{}, m_loadType(kInstrumentLoad), m_currentIndex(-1),
      m_currentItem(nullptr), m_currentPath{}, m_progressLock{}, m_log(nullptr),
      m_statusChanged(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_thread(nullptr)
{
    InitializeCriticalSection(&m_progressLock);
    tLumoraEngine* e = m_link.pEngine;
    // Without an engine, or with an in-process host, m_database stays null, which is why its uses
    // here are guarded by a test.
    if (e && !(e->dwHostOptions & kHostOptInProcess))
        m_database = new CObkInterface;
    // The log has to exist before Reset, which writes the load flags to it.
    m_log = new CLoaderLog(this);
    Reset(nullptr, nullptr);
}

uint32_t CXSLoader::Tell(LoaderNotice notice, uint32_t value, uint32_t* inOut) const
{
    // Without a callback every question is answered 0, so a loader without a client sees no stop,
    // no pause and no progress.
    return m_link.pfnNotify ? m_link.pfnNotify(m_link.pContext, notice, value, inOut) : 0;
}

CXSLoader::~CXSLoader()
{
    // The run must be over first: its thread may still use the log, the objects, the queue, the
    // event and the lock that are released below.
    FinishRun(true);
    delete m_database;
    delete m_log;
    ClearQueues();
    delete m_objects;
    if (m_statusChanged)
        CloseHandle(m_statusChanged);
    DeleteCriticalSection(&m_progressLock);
}

void CXSLoader::ClearQueues()
{
    for (CQueuedStack* s : m_stacks)
        delete s;
    for (CQueuedInstrument* i : m_instruments)
        delete i;
    m_stacks.clear();
    m_instruments.clear();
    // Pointers handed out by the First, Next and Find methods are dead from here on. The positions
    // go back to zero, so a Next call on the empty queue returns null.
    m_stackPos = m_instrumentPos = 0;
}

void CXSLoader::Reset(const char* path, const char* formerPath)
{
    // A run still going on its thread reads the queue about to be deleted.
    FinishRun(true);
    // The client is told after the old run has ended, so its fresh status and progress are not
    // overwritten by that run.
    Tell(kLoaderNoticeQueueReset);
    CopyField(m_fileToLoad, sizeof(m_fileToLoad), path);
    const size_t n = strlen(m_fileToLoad);
    // Only the last three characters are compared, in any letter case and without the dot. The
    // length test keeps the pointer inside the buffer for shorter names.
    m_isXsi = n >= 3 && _stricmp(m_fileToLoad + n - 3, "xsi") == 0;
    CopyField(m_formerPath, sizeof(m_formerPath), formerPath);
    m_loadType = kInstrumentLoad;
    m_forceReset = 0;
    memset(&m_config, 0, sizeof(m_config));
    memset(&m_header, 0, sizeof(m_header));
    ClearQueues();
    m_targetPort = m_targetChannel = 0;
    m_log->LogLoadFlags();
}

bool CXSLoader::Setup(int32_t type, const char* path, const char* formerPath, int32_t port, int32_t channel,
                      const tPerfConfiguration* config, bool forceReset, int32_t stackPos)
{
    // Reset comes first because it clears the load type, port, channel, reset flag and
    // configuration that are set below.
    Reset(path, formerPath);
    m_loadType = type;
    m_targetChannel = channel;
    m_targetPort = port;
    m_forceReset = forceReset;
    if (config) {
        m_config = *config;
    } else {
        memset(&m_config, 0, sizeof(m_config));
        DWORD size = sizeof(m_config);
        tPerfConfiguration stored{};
        // The setting is read into a local copy, so a failed read leaves m_config all zero rather
        // than partly filled.
        if (ReadSetting(SettingId::PerformanceConfiguration, &stored, &size))
            m_config = stored;
    }
    // A zeroed configuration turns adjusting on: its mask word is not 0xFFFFFFFF and bit 2 of the
    // first entry is clear. Reset leaves this flag and the stack position alone, so they last
    // until the next Setup, or for the flag until a version 2 buffer is parsed.
    m_adjust = m_config.ulComponentMasks != 0xFFFFFFFFu && !(m_config.ulComponentConfig[0] & 2);
    m_targetStackPos = stackPos;
    // Reset has already logged the cleared flags; this entry shows the values the load will use.
    m_log->LogLoadFlags();
    return true;
}

bool CXSLoader::GetResetBeforeLoadFlag() const
{
    if (m_forceReset)
        return true;
    // A plain instrument load resets only when forced. For other load types a zeroed configuration
    // resets, because bit 1 of the mask word is clear; with that bit set, bit 1 of the first entry
    // decides.
    return m_loadType != kInstrumentLoad &&
           (m_config.ulComponentMasks == 0xFFFFFFFFu || !(m_config.ulComponentMasks & 1) ||
            (m_config.ulComponentConfig[0] & 1));
}

bool CXSLoader::QueueInstrument(QueueRequest request)
{
    // A refused request queues nothing, whereas a missing file, further down, also returns false
    // but does leave an item in the queue. Channel -1 is allowed and means that no mask bit is
    // set.
    if (request.port < 0 || request.port >= 8 || request.channel < -1 || request.channel > 15)
        return false;
    CQueuedInstrument* item = new CQueuedInstrument(this);
    tLoaderInstrumentRecord& r = item->m_saved;
    // With a null or overlong path the record's path stays empty, so the item ends up marked as
    // not found.
    const bool pathFits = request.path && strlen(request.path) < sizeof(r.szFilePath);
    // A path too long for the record is not cut to the name of some other file.
    if (pathFits)
        strcpy(r.szFilePath, request.path);
    r.nInstrumentOffset = request.index;
    r.ulBank = request.bank;
    r.ulAssignedPatch = request.program;
    // Port 2 and channel 9 give nChannelMask[2] = 0x200.
    if (request.channel >= 0)
        r.nChannelMask[request.port] = 1u << request.channel;

    // The name: the file name without its extension, unless the file has its own.
    if (const char* slash = strrchr(r.szFilePath, '\\')) {
        CopyField(r.szInstrumentName, sizeof(r.szInstrumentName), slash + 1);
        // Only the last extension goes: "Grand.v2.vxa" becomes "Grand.v2". Everything from the dot
        // to the end of the field is zeroed.
        if (char* dot = strrchr(r.szInstrumentName, '.'))
            memset(dot, 0, sizeof(r.szInstrumentName) - size_t(dot - r.szInstrumentName));
    }
    if (pathFits) {
        CRiffFile file;
        if (file.Open(r.szFilePath, RIFF_FORM_DLS, RIFF_MODE_READ)) {
            // Gets to the wanted instrument by skipping those before it: index 2 skips two entries
            // and then enters the third. If a skip fails, the id stays zero and the name taken
            // from the path stands.
            bool good = file.Descend(kIdLins, TRUE) != 0;
            for (int32_t i = 0; good && i < request.index; ++i)
                good = file.SkipList(kIdIns) != 0;
            if (good && file.Descend(kIdIns, TRUE)) {
                uint8_t id[16];
                // Read into a local buffer first, so a failed read cannot leave half an id in the
                // record.
                if (file.ReadChunk(kIdDlid, id, sizeof(id), TRUE))
                    memcpy(r.guid, id, sizeof(id));
                if (file.Descend(kIdInfo, TRUE)) {
                    char name[260];
                    if (file.ReadChunk(kIdInam, name, sizeof(name), TRUE)) {
                        // The chunk may fill the buffer without a terminator of its own.
                        name[sizeof(name) - 1] = 0;
                        CopyField(r.szInstrumentName, sizeof(r.szInstrumentName), name);
                    }
                }
            }
            file.Close();
        }
    }
    // A direct request already names its real port and channel, so both records are equal and no
    // remapping takes place.
    item->m_adjusted = r;
    item->m_generalMidi = request.generalMidi;
    item->m_targets.push_back({request.port, request.channel, request.stackPos});
    if (!FileExists(item->m_adjusted.szFilePath)) {
        item->m_status = kCouldNotFind;
        item->m_problems |= kProblemFileNotFound;
    }
    m_log->LogItem(item);
    // The item is queued even when its file is missing, so that HasMissingItems and ListProblems
    // can report it.
    m_instruments.push_back(item);
    return int32_t(item->m_status) >= 0;
}

int CXSLoader::ParseStateBuffer(const void* buffer, uint32_t size, uint32_t)
{
    // The index is kept but the item is cleared, so GetProgress hands out no path while the queue
    // is being filled.
    PublishCurrent(nullptr, m_currentIndex);
    if (m_database)
        m_database->Begin(0);
    int result = kLoaderBadBuffer;
    if (buffer && size >= 4) {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        uint32_t word;
        memcpy(&word, bytes, 4);
        m_stateVersion = UnpackVersion(word);
        const uint32_t major = m_stateVersion >> 16;
        // The unpacked major version picks the layout, so 0x0205 and 0x00020005 both go to the
        // version 2 reader. Major 4 shares the version 3 reader, whose own test of the raw word
        // accepts 0x00040000 but refuses 0x0400. Any other major version returns kLoaderBadBuffer.
        // Parsed items are added behind those already queued.
        if (major == 2)
            result = ParseVersion2(bytes, size);
        else if (major == 3 || major == 4)
            result = ParseVersion3(bytes, size);
    }
    if (m_database)
        m_database->End();
    return result;
}

int CXSLoader::ParseVersion3(const uint8_t* buffer, uint32_t size)
{
    if (size < sizeof(tLoaderHeader))
        return kLoaderBadBuffer;
    // The header is stored and logged before the checks, so it describes the buffer even when that
    // is refused.
    memcpy(&m_header, buffer, sizeof(m_header));
    m_log->LogHeader();
    if (!IsStateBufferVersionSupported(m_header.dwVer))
        return kLoaderUnsupportedVersion;

    // Every record and its state must lie inside the buffer before anything is queued:
    // a damaged buffer queues nothing.
    struct tSpan
    {
        uint32_t record;
        uint32_t state;
        uint32_t stateSize;
    };
    std::vector<tSpan> stacks, instruments;
    uint32_t pos = sizeof(tLoaderHeader);
    auto walk = [&](uint32_t count, uint32_t recordSize, uint32_t sizeOffset, std::vector<tSpan>& out) {
        for (uint32_t i = 0; i < count; ++i) {
            // pos never exceeds size, so this unsigned subtraction cannot wrap.
            if (size - pos < recordSize)
                return false;
            int32_t stateSize;
            memcpy(&stateSize, buffer + pos + sizeOffset, 4);
            // Negative sizes are refused before the cast, and the room left is found by
            // subtracting, because adding a huge size to pos could overflow. With 300 bytes left
            // and a record of 200, a state of 100 is accepted and one of 101 is not.
            if (stateSize < 0 || uint32_t(stateSize) > size - pos - recordSize)
                return false;
            out.push_back({pos, pos + recordSize, uint32_t(stateSize)});
            pos += recordSize + uint32_t(stateSize);
        }
        return true;
    };
    // Stacks come before instruments in the buffer, the order in which SaveStates writes them.
    if (!walk(m_header.dwStackedElements, sizeof(tStackRecord), offsetof(tStackRecord, ulStateSize),
              stacks) ||
        !walk(m_header.dwElements, sizeof(tLoaderInstrumentRecord),
              offsetof(tLoaderInstrumentRecord, ulStateSize), instruments))
        return kLoaderBadBuffer;

    for (const tSpan& s : stacks) {
        tStackRecord record;
        // Copied out because states of any length come between the records, so a record can start
        // at an unaligned address.
        memcpy(&record, buffer + s.record, sizeof(record));
        QueueStack(record, buffer + s.state, s.stateSize);
    }
    for (const tSpan& s : instruments) {
        tLoaderInstrumentRecord record;
        memcpy(&record, buffer + s.record, sizeof(record));
        QueueSavedInstrument(record, buffer + s.state, s.stateSize);
    }
    return kLoaderOk;
}

int CXSLoader::ParseVersion2(const uint8_t* buffer, uint32_t size)
{
    // This older header supplies only version, count and size. The base port and channel are
    // zeroed and adjusting is switched off, as there is no saved base to move from.
    m_header.dwStackedElements = 0;
    m_header.dwBasePort = 0;
    m_header.dwBaseChan = 0;
    m_adjust = 0;
    if (size < sizeof(tLoaderHeaderV2))
        return kLoaderBadBuffer;
    tLoaderHeaderV2 h;
    memcpy(&h, buffer, sizeof(h));
    m_header.dwVer = h.dwVer;
    m_header.dwElements = h.dwElements;
    m_header.dwSize = h.dwSize;
    m_log->LogHeader();
    // Dividing the space left by the record size avoids a multiplication that a huge count could
    // overflow, and bounds the allocation below.
    const uint32_t room = (size - uint32_t(sizeof(h))) / uint32_t(sizeof(tLoaderInstrumentRecordV2));
    if (h.dwElements > room)
        return kLoaderBadBuffer;
    std::vector<tLoaderInstrumentRecord> records(h.dwElements);
    for (uint32_t i = 0; i < h.dwElements; ++i) {
        tLoaderInstrumentRecordV2 old;
        memcpy(&old, buffer + sizeof(h) + i * sizeof(old), sizeof(old));
        // The port indexes the eight masks, so it is checked before use. Nothing has been queued
        // yet, so one bad record rejects the whole buffer.
        if (old.dwPort >= 8)
            return kLoaderBadBuffer;
        tLoaderInstrumentRecord& r = records[i];
        memset(&r, 0, sizeof(r));
        memcpy(r.szFilePath, old.szFilePath, sizeof(r.szFilePath));
        memcpy(r.szInstrumentName, old.szInstrumentName, sizeof(r.szInstrumentName));
        memcpy(r.guid, old.guid, sizeof(r.guid));
        r.nInstrumentOffset = old.nInstrumentOffset;
        r.nChannelMask[old.dwPort] = old.dwChannelMask;
        r.ulBank = old.ulBank;
        r.ulAssignedPatch = 0xFFFFFFFFu;
        r.ulStateSize = 0;
    }
    // Queued in a second loop, only after every record has passed.
    for (const tLoaderInstrumentRecord& r : records)
        QueueSavedInstrument(r, nullptr, 0);
    return kLoaderOk;
}

void CXSLoader::QueueStack(const tStackRecord& record, const uint8_t* state, uint32_t stateSize)
{
    CQueuedStack* item = new CQueuedStack(this);
    item->m_state.assign(state, state + stateSize);
    item->m_saved = record;
    // The name comes straight from the buffer and may lack a terminator.
    item->m_saved.szInstrumentName[sizeof(record.szInstrumentName) - 1] = 0;
    item->m_adjusted = item->m_saved;
    // Only the adjusted masks are moved; m_saved keeps the ports and channels as they were stored.
    if (m_adjust)
        item->RemapChannelMasks(item->m_adjusted.nChannelMask);
    bool any = false;
    for (uint32_t mask : item->m_adjusted.nChannelMask)
        any = any || mask;
    // Judged after the remapping, on the masks the load will use.
    item->m_status = any ? 0u : uint32_t(kStackNotAttached);
    m_stacks.push_back(item);
}

void CXSLoader::QueueSavedInstrument(const tLoaderInstrumentRecord& record, const uint8_t* state,
                                     uint32_t stateSize)
{
    CQueuedInstrument* item = new CQueuedInstrument(this);
    // Without a state the vector stays empty and GetSavedState returns null.
    if (stateSize)
        item->m_state.assign(state, state + stateSize);
    item->m_saved = record;
    item->m_saved.szFilePath[sizeof(record.szFilePath) - 1] = 0;
    item->m_saved.szInstrumentName[sizeof(record.szInstrumentName) - 1] = 0;
    item->m_adjusted = item->m_saved;
    // LocateFile settles the adjusted record and the status, so it has to run before the item is
    // logged.
    item->LocateFile();
    m_log->LogItem(item);
    m_instruments.push_back(item);
}

uint32_t CXSLoader::GetStateSize()
{
    uint64_t total = sizeof(tLoaderHeader);
    for (CLXInstrument* i = m_objects->GetFirst(); i; i = m_objects->GetNext()) {
        tInstrumentFacts facts;
        // Type 3 is counted as a stack and type 2 as an instrument; other objects are left out
        // here and in SaveStates alike, so that both agree on the size.
        if (!m_objects->GetFacts(i, &facts) || (facts.type != 2 && facts.type != 3))
            continue;
        uint32_t stateSize = 0;
        m_objects->GetState(i, nullptr, &stateSize);
        total += (facts.type == 3 ? sizeof(tStackRecord) : sizeof(tLoaderInstrumentRecord)) + stateSize;
    }
    // The sum is kept in 64 bits and capped, since a wrapped total would pass for a small buffer.
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}

int CXSLoader::SaveStates(void* buffer, uint32_t* size)
{
    const uint32_t needed = GetStateSize();
    if (m_database)
        m_database->Begin(0);
    // The size is tested before the buffer, so a caller can pass a null buffer with *size = 0 to
    // learn the size, allocate, and call again. On success *size is left alone; the length written
    // is in the header's dwSize.
    if (!size || *size < needed) {
        if (size)
            *size = needed;
        if (m_database)
            m_database->End();
        return kLoaderBufferTooSmall;
    }
    if (!buffer) {
        if (m_database)
            m_database->End();
        return kLoaderBadBuffer;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    memset(out, 0, needed);
    tLoaderHeader h{};
    h.dwVer = kStateBufferVersion;
    h.dwSize = needed;
    // The bases start at 4 and 16 and are only ever lowered: if the lowest port in use is 6, the
    // base port stays 4.
    h.dwBasePort = 4;
    h.dwBaseChan = 16;
    uint32_t pos = sizeof(h);
    auto lowerBases = [&h](const tInstrumentFacts& f) {
        // The channel base comes from the mask of port 0 alone: 0x0120 gives channel 5. An empty
        // mask gives 32 and changes nothing.
        const uint32_t chan = LowestBit(f.nChannelMask[0] & 0xFFFF);
        if (chan < 32 && chan <= h.dwBaseChan)
            h.dwBaseChan = chan;
        const uint32_t port = LowestBit(f.dwPortMask & 0xFF);
        if (port < 32 && port <= h.dwBasePort)
            h.dwBasePort = port;
    };
    // Writes one object's state after its record; the state never runs past `needed`.
    auto writeState = [&](CLXInstrument* i, int32_t* stateSizeField, uint32_t recordSize) {
        // The size is asked for again because a state may have grown since GetStateSize. The
        // caller has checked that the record fits, so the subtraction below cannot wrap, and a
        // state that no longer fits is saved as empty.
        uint32_t stateSize = 0;
        m_objects->GetState(i, nullptr, &stateSize);
        if (stateSize > needed - pos - recordSize)
            stateSize = 0;
        uint32_t room = stateSize;
        // If the object delivers a different length than announced, the size is stored as 0 and
        // pos moves past the record only, so the next record overwrites the partial bytes.
        const uint32_t written = stateSize ? m_objects->GetState(i, out + pos + recordSize, &room) : 0;
        *stateSizeField = int32_t(written == stateSize ? stateSize : 0);
        return uint32_t(*stateSizeField);
    };
    // Two passes put all stacks (3) ahead of all instruments (2), as ParseVersion3 expects.
    for (int pass = 3; pass >= 2; --pass) {
        for (CLXInstrument* i = m_objects->GetFirst(); i; i = m_objects->GetNext()) {
            tInstrumentFacts f;
            if (!m_objects->GetFacts(i, &f) || f.type != pass)
                continue;
            const uint32_t recordSize = pass == 3 ? sizeof(tStackRecord) : sizeof(tLoaderInstrumentRecord);
            if (needed - pos < recordSize)
                break;
            lowerBases(f);
            if (pass == 3) {
                ++h.dwStackedElements;
                tStackRecord r{};
                CopyField(r.szInstrumentName, sizeof(r.szInstrumentName), f.szName);
                memcpy(r.guid, f.guid, 16);
                for (int port = 0; port < 8; ++port)
                    r.nChannelMask[port] = f.nChannelMask[port];
                r.ulAssignedPatch = f.ulProgram;
                // The state is written first because this call also fills in ulStateSize, which
                // must be in the record when it is copied out.
                const uint32_t stateSize = writeState(i, &r.ulStateSize, recordSize);
                memcpy(out + pos, &r, sizeof(r));
                pos += recordSize + stateSize;
            } else {
                ++h.dwElements;
                tLoaderInstrumentRecord r{};
                CopyField(r.szFilePath, sizeof(r.szFilePath), f.szFilePath);
                CopyField(r.szInstrumentName, sizeof(r.szInstrumentName), f.szName);
                memcpy(r.guid, f.guid, 16);
                r.nInstrumentOffset = f.nInstrumentOffset;
                for (int port = 0; port < 8; ++port)
                    r.nChannelMask[port] = f.nChannelMask[port];
                r.ulBank = f.ulBank;
                r.ulAssignedPatch = f.ulProgram;
                const uint32_t stateSize = writeState(i, &r.ulStateSize, recordSize);
                memcpy(out + pos, &r, sizeof(r));
                pos += recordSize + stateSize;
            }
        }
    }
    // The size describes the bytes written, should a state have shrunk meanwhile.
    h.dwSize = pos;
    // Written last, since the counts, bases and final size are known only after both passes.
    memcpy(out, &h, sizeof(h));
    if (m_database)
        m_database->End();
    return kLoaderOk;
}

void CXSLoader::FormatError(int code, char* text, uint32_t size)
{
    // Every other code gets this text, success and a too small buffer included.
    const char* source = "Unknown error";
    if (code == kLoaderBadBuffer)
        source = "Invalid buffer(stream) passed to the process method.";
    else if (code == kLoaderUnsupportedVersion)
        source = "This version of the software does not support this performance file. "
                 "Please update your software.";
    CopyCut(text, size, source);
}

uint32_t CXSLoader::GetProgress(char* pathOut, int32_t* lastIndex, uint32_t* lastProgress)
{
    // Asked before the lock is taken, so the client's callback does not run while it is held.
    const uint32_t result = Tell(kLoaderNoticeAskProgress, 0, lastProgress);
    if (!lastIndex)
        return result;
    // Held only for a copy of one path: the loader thread takes it once per item.
    EnterCriticalSection(&m_progressLock);
    const int32_t index = m_currentIndex;
    // *lastIndex advances only when an item is published, so a caller that polls between items
    // still gets the path at a later call. pathOut must really hold MAX_PATH bytes, as the copy
    // clears all of them.
    if (*lastIndex != index && m_currentItem) {
        if (pathOut)
            CopyField(pathOut, MAX_PATH, m_currentPath);
        *lastIndex = index;
    }
    LeaveCriticalSection(&m_progressLock);
    return result;
}

void CXSLoader::PublishCurrent(CQueuedInstrument* item, LONG index)
{
    EnterCriticalSection(&m_progressLock);
    m_currentItem = item;
    m_currentIndex = index;
    // The path is copied while the item is known to exist, and under the same lock as the index,
    // so a reader cannot see one item's index with another's path.
    CopyField(m_currentPath, sizeof(m_currentPath), item ? item->m_adjusted.szFilePath : "");
    LeaveCriticalSection(&m_progressLock);
}

void CXSLoader::Cancel(uint32_t word)
{
    // The status is set before the event is signalled, so a paused run that wakes finds the new
    // word.
    Tell(kLoaderNoticeSetStatus, word);
    // A stop also ends the file being read, not only the files after it.
    if (word == kLoadStop && m_objects && IsRunningOnThread())
        m_objects->StopFileLoad(true);
    if (m_statusChanged)
        SetEvent(m_statusChanged);
}

const char* CXSLoader::GetLogPath() const
{
    return m_log && m_log->GetFile() ? m_log->GetFile()->GetPath() : nullptr;
}

CQueuedInstrument* CXSLoader::FirstInstrument()
{
    // The position is a member of the loader, so a walk nested in another walk over the
    // instruments would cut the outer one short.
    m_instrumentPos = 0;
    return NextInstrument();
}

CQueuedInstrument* CXSLoader::NextInstrument()
{
    return m_instrumentPos < m_instruments.size() ? m_instruments[m_instrumentPos++] : nullptr;
}

CQueuedStack* CXSLoader::FirstStack()
{
    m_stackPos = 0;
    return NextStack();
}

CQueuedStack* CXSLoader::NextStack()
{
    return m_stackPos < m_stacks.size() ? m_stacks[m_stackPos++] : nullptr;
}

bool CXSLoader::HasMissingItems() const
{
    // Tests the sign bit of the status, for instruments only; stacks are not considered.
    // HasProblems looks at the problem bits instead and so also finds items that were located but
    // failed to load.
    for (const CQueuedInstrument* i : m_instruments)
        if (int32_t(i->m_status) < 0)
            return true;
    return false;
}

bool CXSLoader::HasProblems() const
{
    for (const CQueuedInstrument* i : m_instruments)
        if (i->m_problems)
            return true;
    return false;
}

std::vector<tLoadProblem> CXSLoader::ListProblems() const
{
    std::vector<tLoadProblem> problems;
    for (const CQueuedInstrument* i : m_instruments) {
        if (!i->m_problems)
            continue;
        const tLoaderInstrumentRecord& saved = i->m_saved;
        // Texts longer than 519 characters are cut by FormatProblems.
        char details[520] = {};
        i->FormatProblems(details, sizeof(details));
        // Name and path come from the saved record, so they show what was asked for and not where
        // the search ended. The strings are copies and outlive the items.
        problems.push_back(
            {std::string(saved.szInstrumentName,
                         strnlen(saved.szInstrumentName, sizeof(saved.szInstrumentName))),
             std::string(saved.szFilePath, strnlen(saved.szFilePath, sizeof(saved.szFilePath))), details});
    }
    return problems;
}

bool CXSLoader::TargetsChannel(int port, int channel) const
{
    // Uses the adjusted masks, so the answer is about the ports and channels being loaded to, not
    // the saved ones.
    for (const CQueuedInstrument* i : m_instruments)
        if (i->TargetsChannel(port, channel))
            return true;
    return false;
}

CQueuedInstrument* CXSLoader::FindQueuedSameFile(const CQueuedInstrument* item) const
{
    // A file can hold several instruments, so the position must match along with the path, which
    // is compared without regard to letter case. The item itself is skipped and the first match in
    // queue order wins.
    for (CQueuedInstrument* i : m_instruments)
        if (i != item && _stricmp(i->m_adjusted.szFilePath, item->m_adjusted.szFilePath) == 0 &&
            i->m_adjusted.nInstrumentOffset == item->m_adjusted.nInstrumentOffset)
            return i;
    return nullptr;
}

CQueuedInstrument* CXSLoader::FindQueuedMatch(CLXInstrument* loaded) const
{
    tInstrumentFacts f;
    if (!loaded || !m_objects->GetFacts(loaded, &f))
        return nullptr;
    // Matched by id rather than by path, so an instrument whose file was moved is still
    // recognised; the first match in queue order is returned.
    for (CQueuedInstrument* i : m_instruments)
        if (memcmp(i->m_adjusted.guid, f.guid, 16) == 0)
            return i;
    return nullptr;
}

CLXInstrument* CXSLoader::FindLoadedInstrument(const CQueuedInstrument* item) const
{
    // The reverse of FindQueuedMatch: from a queued item to the loaded object with the same id.
    return item ? m_objects->FindByGuid(item->m_adjusted.guid) : nullptr;
}

CQueuedStack* CXSLoader::FindStackTargeting(int port, int channel) const
{
    // If several stacks cover the same port and channel, the one queued first is returned.
    for (CQueuedStack* s : m_stacks)
        if (s->TargetsChannel(port, channel))
            return s;
    return nullptr;
}
