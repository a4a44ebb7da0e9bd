/*
 * Builds instruments that play plain wave files, and loads, swaps and frees the waves of their
 * keys. RunCommand reads the engine's load request, the constructor finds the instrument by its
 * id, and Run picks one action: close, build, free or load. An instrument either maps one wave to
 * each key or, in single mode, plays one wave that may also come from an instrument file. A wave
 * is held in two places, the slot array that owns it and the key's dimension region that plays it,
 * so loading fills the first before the second and freeing clears the second before the first.
 */
#include "engine/core/load/WaveFileHandler.h"

#include <cstring>

#include "engine/core/base/MemMgr.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/voice/VoiceTable.h"
#include "engine/core/base/DimRegionLayout.h"
#include "engine/core/base/InstrumentFields.h"
#include "utils/RiffFile.h"

namespace Dr = DimRegionLayout;

namespace {

// Memory the instrument record, and each key's region and dimension region, count for
// (the shipped record sizes, whatever this build's are).
constexpr uint32_t kKeyRecordBytes = kRegionRecordBytes + kDimRegionBytes;
// The 44 bytes before the articulation image and the 148 bytes of the image, as the saved state
// also lays the block out: 44 + 148 = 192.
constexpr uint32_t kDimParamBlockBytes = 192;
// The parameter-block word that names the key's slot in the wave array.
constexpr size_t kSlotWordAt = 8; // inside the head's reserved bytes

// The instrument parameters of these instruments: a bend range of 2 and the key word
// 9016, the rest 0.
constexpr uint16_t kDefaultBendRange = 2;
constexpr uint16_t kDefaultKeyWord = 9016;

// One 32-bit value and its byte offset in the articulation image.
struct tImageWord
{
    uint32_t at;
    uint32_t value;
};
// Bytes of the image that no entry covers stay 0. Each entry writes four bytes, so one for a
// shorter field also sets the bytes after it.
const tImageWord kDefaultImage[] = {
    {Dr::kLfo3Frequency, 0x0AE2504F},
    {Dr::kEg3Attack, 0x80000000},
    {Dr::kEg1Attack, 0x80000000},
    {Dr::kEg1Decay1, 0xDC2B5F61},
    {Dr::kEg1Sustain, 0x03E80000},
    {Dr::kEg1Release, 0xF7DBA42C},
    {Dr::kEnvelopeControls, 0x80000000},
    {Dr::kLfo1Frequency, 0x80000000},
    {Dr::kEg2Attack, 0x80000000},
    {Dr::kEg2Decay1, 0xDC2B5F61},
    {Dr::kEg2Sustain, 0x03E80000},
    {Dr::kEg2Release, 0x04B00000},
    {Dr::kLfo2ExternalDepth, 0x80000000},
    {Dr::kLfo2Frequency, 0x80000000},
    {Dr::kEg1Decay2, 0x7FFFFFFF},
    {Dr::kEg2Decay2, 0x7FFFFFFF},
    {Dr::kKeptValue100, 10},
    {Dr::kChannelWord, 2},
    {Dr::kHoldWord, 3},
    {Dr::kFilterWord1, 0x0014017F},
    {Dr::kFilterWord2, 0x00033C80},
};

// The id handed to the host is the low 32 bits of the record's translated address. The constructor
// compares ids made the same way, so both must use this function.
uint32_t IdWord(const tInstrumentRecord* record)
{
    return uint32_t(uintptr_t(record->pSelfK));
}

// Cuts text that is too long and always ends it with 0: "abcdef" into 4 bytes gives "abc". The
// size must be at least 1, because size - 1 would wrap at 0.
void CopyText(char* to, size_t size, const char* from)
{
    const size_t n = strlen(from) < size - 1 ? strlen(from) : size - 1;
    memcpy(to, from, n);
    to[n] = 0;
}

// Reads back the slot index SetUpKeys stored. A restored state overwrites these reserved bytes
// too, so callers compare the result with Slots() before using it as an index.
uint32_t SlotWord(const tParamBlock* params)
{
    uint32_t v;
    memcpy(&v, params->bReserved + kSlotWordAt, sizeof(v));
    return v;
}

} // namespace

// An id of 0 skips the search and leaves no instrument, which is right for a build request. For an
// instrument that is found, its own flags decide the mode and the request's flag is ignored; one
// that is neither single-wave nor key-mapped sets the error that makes Run stop at once.
CWaveFileHandler::CWaveFileHandler(tLumoraEngine* engine, uint32_t instrumentId, const char* path)
    : CFileHandler(engine)
{
    for (auto* r = static_cast<tInstrumentRecord*>(engine->pFirstInstrument); r && instrumentId; r = r->pNext)
        if (IdWord(r) == instrumentId)
            m_instrument = r;
    const char* from = path ? path : (m_instrument ? m_instrument->szPath : "");
    CopyText(m_path, sizeof(m_path), from);
    if (m_instrument) {
        if (m_instrument->wFlags & kInstrSingleWave)
            m_single = true;
        else if (!(m_instrument->wFlags & kInstrKeyMapped))
            Fail(kReadErrBadFile);
    } else {
        m_single = (Request().dwLoadFlags & kLoadWaveSingle) != 0;
    }
    m_cur = m_instrument;
}

// Works on a copy of the path with a forced end, so an unterminated request cannot run past the
// buffer. An empty path is passed as null, which lets the constructor fall back on the
// instrument's own path.
uint16_t CWaveFileHandler::RunCommand(tLumoraEngine* e)
{
    const tLoadRequest& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
    char path[sizeof(req.szPath)];
    memcpy(path, req.szPath, sizeof(path));
    path[sizeof(path) - 1] = 0;
    CWaveFileHandler handler(e, req.dwWaveInstrumentId, path[0] ? path : nullptr);
    handler.Run(req.dwLoadFlags, false);
    return handler.GetError();
}

// The tests are ordered: close wins over the flags, and build wins over free. Build is the one
// action apart from close that may run without an instrument. The memory figure and the content
// flag are refreshed even when the action failed, since a failed build or load may have changed
// both.
bool CWaveFileHandler::Run(uint32_t flags, bool close)
{
    if (m_error)
        return false;
    const uint8_t key = Request().bChannel;
    if (close) {
        if (m_instrument) {
            CloseAllWaveFiles();
            FreeKeyWaveNames();
        }
    } else if (flags & kLoadWaveBuild) {
        BuildWaveInstrument();
    } else if (!m_instrument) {
        Fail(kReadErrBadFile);
    } else if (flags & kLoadWaveFree) {
        if (key < 128 || key == kFreeAllKeys)
            FreeKeyWave(key);
        else
            Fail(kReadErrBadFile);
    } else {
        LoadKeyWave(key);
    }
    CMemMgr(m_engine).UpdateFreePercent();
    m_engine->dwContentFlags = (m_engine->dwContentFlags & ~1u) | (m_engine->pFirstInstrument ? 1u : 0u);
    return m_error == 0;
}

// ---------------------------------------------------------------------------------
// Building

bool CWaveFileHandler::BuildWaveInstrument()
{
    // Allocates record, pool and wave slots, charges their memory, and then sets up the keys.
    tLumoraEngine* e = m_engine;
    CMemMgr mem(e);
    const uint32_t slots = Slots();
    // The heap holds the record and a region and a dimension region per slot in this
    // build's sizes; memory is counted in the shipped ones.
    const uint64_t heap =
        sizeof(tInstrumentRecord) +
        uint64_t(slots) * (sizeof(tRegionRecord) + sizeof(tDimRegionRecord) + sizeof(tParamBlock));
    // For 128 slots the table figure is 128 x 8 bytes plus the fixed pool record size.
    const uint32_t cache = slots * kKeyRecordBytes + kInstrumentRecordBytes;
    const uint32_t table = slots * uint32_t(sizeof(uint32_t) * 2) + kPoolRecordBytes;
    e->dwPoolCount = slots;
    // OpenInstrumentRecord takes its heap size from the entry bHeapIndex selects, so index and
    // size are set just before the call.
    e->bHeapIndex = 0;
    e->dwHeapSize[0] = uint32_t(heap);
    tInstrumentRecord* rec = mem.OpenInstrumentRecord(nullptr, 0, slots);
    e->dwPoolCount = 0;
    if (!rec)
        return Fail(mem.GetError() ? mem.GetError() : uint16_t(kEngineErrNoMemory));

    auto* pool = static_cast<tWavePoolFile*>(mem.AllocTagged(sizeof(tWavePoolFile), MakeTag("Ptbl")));
    auto* waves =
        static_cast<tWaveSlot*>(mem.AllocTagged(uint32_t(slots * sizeof(tWaveSlot)), MakeTag("Deck")));
    if (!pool || !waves) {
        mem.FreeTagged(pool);
        mem.FreeTagged(waves);
        // Nothing has been added to dwMemUsed yet. With the count at 0 the release subtracts
        // nothing, and as pPool is still null it leaves the pools alone.
        rec->dwCacheSize = 0;
        mem.ReleaseInstrumentRecord(rec);
        return Fail(kEngineErrNoMemory);
    }
    // The pool has no path: no instrument file load may take it for its own.
    pool->pWaves = waves;
    pool->dwPoolCount = slots;
    pool->dwTableBytes = table;
    // This instrument is the pool's only user, so releasing it brings the count to 0 and frees the
    // pool with all its waves.
    pool->wUseCount = 1;
    mem.AppendWaveFile(pool);
    rec->pWaves = waves;
    rec->pPool = pool;
    // The whole amount is charged here at once, before the keys exist.
    rec->dwCacheSize = cache;
    e->dwMemUsed += cache + table;
    m_instrument = m_cur = rec;

    Request().dwRegionRecBytes = kRegionRecordBytes;
    Request().dwDimParamBytes = kDimParamBlockBytes;
    bool good = SetUpKeys(rec);
    if (good && m_single) {
        good = MakeKeyWave(0, 2, 0xFFFFFFFF, 16) != nullptr;
        rec->dwWaveState = 0;
    }
    if (good && !m_single)
        good = MakeKeyWaveNames();
    // SetUpKeys has raised dwCacheSize again through AllocRegionParams and AllocDimRegion. Setting
    // it back makes a later release subtract exactly what was charged above; this has to come
    // before the failure branch.
    rec->dwCacheSize = cache;
    if (!good) {
        // The names are freed first because ReleaseInstrumentRecord does not free them, and the
        // record that points to them goes with it.
        FreeKeyWaveNames();
        mem.ReleaseInstrumentRecord(rec);
        m_instrument = m_cur = nullptr;
        return Fail(kEngineErrNoMemory);
    }
    memset(Request().dwLoadedIds, 0, sizeof(Request().dwLoadedIds));
    Request().dwLoadedIds[0] = IdWord(rec);
    // Sets the bit atomically, so bits that another thread changes in the same word at that moment
    // are not lost.
    InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(0x800));
    return true;
}

// Gives the new record its flags, names, bank and default parameters, then one region with one
// dimension region per slot. It may return false halfway; the keys made so far stay linked, and
// the caller releases the whole record.
bool CWaveFileHandler::SetUpKeys(tInstrumentRecord* rec)
{
    tLumoraEngine* e = m_engine;
    CMemMgr mem(e);
    rec->wFlags = uint16_t(kInstrCreated | (e->wOptions & 0xC));
    if (e->wOptions & 0x4)
        e->dwStreamQuantumShift = 32;
    CopyText(rec->szPath, sizeof(rec->szPath), m_path);
    CopyText(rec->szName, sizeof(rec->szName), m_path);
    if (m_single) {
        // The new record is already in the open list and must be left out of the count. With two
        // other single-wave instruments open the bank becomes kSingleWaveBank + 2. Closing an
        // earlier one can make a number come up twice, hence the clash test below.
        uint32_t open = 0;
        for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; r = r->pNext)
            if (r != rec && (r->wFlags & kInstrSingleWave))
                ++open;
        rec->wFlags |= kInstrSingleWave;
        rec->dwBank = kSingleWaveBank + open;
        rec->dwProgram = kSingleWaveProgram;
        memset(rec->bId, 0xFF, sizeof(rec->bId));
    } else {
        rec->wFlags |= kInstrKeyMapped;
        memset(rec->bId, 0xFF, 14);
        // The count already includes this record and goes in high byte first: 300 gives 0x01 and
        // 0x2C.
        rec->bId[14] = uint8_t(e->wInstrumentCount >> 8);
        rec->bId[15] = uint8_t(e->wInstrumentCount);
    }
    rec->wFlags |= kInstrCurrentFormat | kInstrListRead;
    rec->dwRegionCount = Slots();
    if (BankProgramClash(rec))
        FindFreeBankProgram(rec);
    memset(rec->Params, 0, sizeof(rec->Params));
    memcpy(rec->Params + InstrumentFields::kImageBendRange, &kDefaultBendRange, 2);
    memcpy(rec->Params + InstrumentFields::kImageKeyRangeWord, &kDefaultKeyWord, 2);

    for (uint32_t i = 0; i < Slots(); ++i) {
        const uint32_t k = FirstKey() + i;
        tDimRegionRecord* dim = mem.AllocRegionParams(rec);
        tRegionRecord* region = dim ? mem.AllocDimRegion(rec, uint32_t(sizeof(tRegionRecord))) : nullptr;
        if (!region)
            return false;
        tParamBlock* params = dim->pParams;
        params->dwLoopCount = 0;
        // The root note equals the key, so each key plays its wave at the recorded pitch.
        params->wUnityNote = uint16_t(k);
        // Ties the key to its place in the wave array; FreeKeyWave needs it to find a wave that is
        // not linked to the dimension region.
        memcpy(params->bReserved + kSlotWordAt, &i, sizeof(i));
        dim->wKeyLow = dim->wKeyHigh = uint16_t(k);
        dim->wVelLow = 0;
        dim->wVelHigh = 127;
        SetWaveNeeded(rec, i);
        DefaultWaveParams(params);
        region->dwDimRegionCount = 1;
        memset(&region->Dims[0], 0, sizeof(region->Dims[0]));
        region->Slots[0].pUser = dim;
        region->Slots[0].pKernel = static_cast<tDimRegionRecord*>(mem.TranslateAddress(dim));
        rec->pKeyRegions[k] = region;
        rec->pKeyRegionsK[k] = static_cast<tRegionRecord*>(mem.TranslateAddress(region));
    }
    return true;
}

void CWaveFileHandler::DefaultWaveParams(tParamBlock* params)
{
    memset(params->Image, 0, sizeof(params->Image));
    for (const tImageWord& w : kDefaultImage)
        memcpy(params->Image + w.at, &w.value, sizeof(w.value));
}

// Looks at slot 0 only. That is enough here, because the second slot of a stereo key names the
// same record. Returns null for a key out of range or without a region.
tDimRegionRecord* CWaveFileHandler::KeyDimRegion(const tInstrumentRecord* rec, uint32_t key)
{
    if (!rec || key >= 128 || !rec->pKeyRegions[key])
        return nullptr;
    return rec->pKeyRegions[key]->Slots[0].pUser;
}

// Allocates one block with the sample heads in front and the wave record behind them, and enters
// it in the slot array. The slot must be empty, since an earlier wave there would be overwritten
// without being freed. A data size of 0xFFFFFFFF means that the length is not known and goes on to
// the head calculation unchanged.
tWaveRecord* CWaveFileHandler::MakeKeyWave(uint32_t slot, uint32_t channels, uint32_t dataBytes,
                                           uint32_t bits)
{
    tLumoraEngine* e = m_engine;
    CMemMgr mem(e);
    if (!m_instrument || slot >= Slots() || (channels != 1 && channels != 2)) {
        Fail(kReadErrBadFile);
        return nullptr;
    }
    // The head is sized from the samples as they lie in memory: 24-bit samples take
    // four bytes there.
    uint32_t perChannel = dataBytes;
    if (dataBytes != 0xFFFFFFFF) {
        perChannel = dataBytes / channels;
        // Stereo 24-bit data of 600,000 bytes is 300,000 per channel in the file and 300,000 / 3 x
        // 4 = 400,000 in memory. The product is formed in 64 bits.
        if (bits > 16)
            perChannel = uint32_t(uint64_t(perChannel) / 3 * 4);
    }
    const uint32_t head = HeadBytesPerChannel(perChannel, e->dwSampleHeadBytes, false);
    // The sum is 64 bits wide and is compared with the block limit before it is narrowed for the
    // allocator.
    const uint64_t bytes = uint64_t(head) * channels + sizeof(tWaveRecord);
    auto* block = bytes < kMaxEngineBlockBytes
                      ? static_cast<uint8_t*>(mem.AllocTagged(uint32_t(bytes), MakeTag("Deck")))
                      : nullptr;
    if (!block) {
        Fail(kEngineErrNoMemory);
        return nullptr;
    }
    e->dwMemUsed += head * channels + kWaveRecordBytes;
    auto* wave = reinterpret_cast<tWaveRecord*>(block + uint64_t(head) * channels);
    memset(wave, 0, sizeof(*wave));
    wave->dwHeadBytes = head;
    wave->dwOverlapBytes = kStreamOverlapBytes;
    // This is also the address of the whole block; ReleaseWave frees through it, so it must not be
    // moved.
    wave->pHeadLeft = block;
    wave->pHeadLeftK = static_cast<uint8_t*>(mem.TranslateAddress(block));
    if (channels == 2) {
        wave->wFlags |= kWaveStereo;
        wave->pHeadRight = block + head;
        wave->pHeadRightK = static_cast<uint8_t*>(mem.TranslateAddress(block + head));
    }
    wave->dwPoolIndex = slot;
    m_instrument->pWaves[slot].dwUseCount = 1;
    m_instrument->pWaves[slot].pWave = wave;
    return wave;
}

// ---------------------------------------------------------------------------------
// Loading and freeing key waves

bool CWaveFileHandler::IsWaveFile(const char* path)
{
    CRiffFile file;
    if (!path || !*path || !file.Open(path, RIFF_FORM_WAVE, RIFF_MODE_READ))
        return false;
    file.Close();
    return true;
}

// Replaces the wave of one key, or the only wave in single mode, where the key passed in is
// ignored. A path that is not a wave file is an error for a key, but in single mode it is opened
// as an instrument file.
bool CWaveFileHandler::LoadKeyWave(uint32_t key)
{
    tInstrumentRecord* rec = m_instrument;
    if (!rec)
        return Fail(kReadErrBadFile);
    if (!m_single && key >= 128)
        return Fail(kReadErrBadFile);
    const uint32_t slotKey = m_single ? kSingleWaveKey : key;
    if (!IsWaveFile(m_path)) {
        if (!m_single)
            return Fail(kReadErrNotWave);
        CloseAllWaveFiles();
        rec->dwWaveState |= kWaveStateRun | kWaveStateSource;
        CopyText(rec->szPath, sizeof(rec->szPath), m_path);
        return OpenSourceInstrumentFile(rec, m_path);
    }

    // Nothing changes until the whole file has been checked: a damaged file leaves the
    // wave the key plays now.
    CRiffFile file;
    if (!file.Open(m_path, RIFF_FORM_WAVE, RIFF_MODE_READ, true))
        return Fail(kReadErrBadFile);
    // The handle outlives `file`: it goes into the record and the wave, and from then on
    // CloseWaveHandle or CloseAllWaveFiles closes it.
    const HMMIO handle = file.GetHandle();
    tWaveFileLayout layout;
    if (!ReadWaveFileLayout(handle, layout)) {
        file.Close();
        return Fail(kReadErrBadFile);
    }
    if (m_single) {
        CloseAllWaveFiles();
        rec->dwWaveState |= kWaveStateRun;
    }

    // The key's wave gives way to the new one: its voices stop and its file closes.
    FreeKeyWave(slotKey);
    tWaveRecord* wave = m_single
                            ? MakeKeyWave(0, layout.wChannels, 0xFFFFFFFF, layout.wBitsPerSample)
                            : MakeKeyWave(key, layout.wChannels, layout.dwDataBytes, layout.wBitsPerSample);
    if (!wave) {
        CloseMmioHandle(handle);
        return false;
    }
    // Set only after the old wave is gone, and before AttachKeyWave, which copies it into the new
    // wave. With several keys loaded it names just the latest file; the earlier handles live in
    // their waves.
    rec->hWaveFile = handle;
    if (m_single)
        rec->dwWaveState |= kWaveStateFile;
    if (!AttachKeyWave(wave, slotKey, layout)) {
        FreeKeyWave(slotKey);
        return false;
    }
    if (!m_single && rec->pKeyWaveNames)
        CopyText(rec->pKeyWaveNames + uint64_t(key) * kKeyWaveNameBytes, kKeyWaveNameBytes, m_path);
    return true;
}

// Describes the file in the wave record, fills the head and, as the last step, links the wave to
// the key. If filling fails the wave is in its slot but not linked, a state FreeKeyWave can clean
// up.
bool CWaveFileHandler::AttachKeyWave(tWaveRecord* wave, uint32_t key, const tWaveFileLayout& layout)
{
    tLumoraEngine* e = m_engine;
    tInstrumentRecord* rec = m_instrument;
    tDimRegionRecord* dim = KeyDimRegion(rec, key);
    if (!dim)
        return Fail(kReadErrBadFile);
    const bool stereo = layout.wChannels == 2;
    wave->dwSampleRate = layout.dwSampleRate;
    // Keeps only the stereo bit of the old flags and sets the 24-bit one from the file.
    wave->wFlags = uint16_t((wave->wFlags & kWaveStereo) | (layout.wBitsPerSample > 16 ? kWave24Bit : 0));
    if (!stereo) {
        // A mono file in a head made for two channels plays from the left head.
        wave->wFlags &= ~kWaveStereo;
    }
    wave->dwDataOffset = wave->dwReadPos = layout.dwDataOffset;
    wave->dwDataBytes = layout.dwDataBytes;
    wave->dwLengthPerChannel = layout.dwDataBytes / layout.wChannels;
    memset(wave->bPacked, 0, sizeof(wave->bPacked));
    memset(&wave->Decoder, 0, sizeof(wave->Decoder));
    wave->dwPackedStart = 0;
    wave->dwBlocksLeft = 0;
    wave->hFile = rec->hWaveFile;

    // The head is filled before anything that the audio thread reads names the wave.
    if (!FillSampleHead(wave))
        return Fail(kReadErrBadFile);
    if (wave->wFlags & kWaveInHead) {
        // Silence after the sample, to the end of each head.
        const uint32_t b = (wave->wFlags & kWave24Bit) ? 4 : 2;
        // 1,000 frames of 16 bits use 2,000 bytes of each head, and 1,000 frames of 24 bits use
        // 4,000, as they are widened to four bytes.
        const uint64_t used = uint64_t(layout.dwFrames) * b;
        if (used < wave->dwHeadBytes) {
            memset(wave->pHeadLeft + used, 0, size_t(wave->dwHeadBytes - used));
            if (wave->pHeadRight && stereo)
                memset(wave->pHeadRight + used, 0, size_t(wave->dwHeadBytes - used));
        }
    }

    // Link, dimension type, slots and count change under one hold, so no tick sees a count of 2
    // while the second slot is still empty.
    CRenderHold hold(e);
    if (!LinkWave(dim, wave))
        return false;
    tRegionRecord* region = rec->pKeyRegions[key];
    memset(&region->Dims[0], 0, sizeof(region->Dims[0]));
    if (stereo) {
        // One dimension region for each channel, both the same record.
        region->Dims[0].bType = kDimStereo;
        // One bit selects between two dimension regions, which matches the count of 2 below.
        region->Dims[0].bBits = 1;
        region->Dims[0].bKept[1] = 1;
        region->Slots[1] = region->Slots[0];
        region->dwDimRegionCount = 2;
        rec->wFlags |= kInstrStereoDim;
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwHostFlags), LONG(kHostFlagVoicePairs));
    } else {
        region->Slots[1].pUser = region->Slots[1].pKernel = nullptr;
        region->dwDimRegionCount = 1;
    }
    return true;
}

// Takes a wave, or with null every wave, away from the instrument's keys and resets the voices
// that may be playing it. Each key returns to the mono layout with one slot. The wave's memory and
// file stay; the caller deals with those afterwards.
void CWaveFileHandler::UnlinkWave(const tWaveRecord* wave)
{
    tLumoraEngine* e = m_engine;
    tInstrumentRecord* rec = m_instrument;
    CRenderHold hold(e);
    for (uint32_t k = 0; k < 128; ++k) {
        tDimRegionRecord* dim = KeyDimRegion(rec, k);
        if (!dim || !dim->pWave || (wave && dim->pWave != wave))
            continue;
        dim->pWave = dim->pWaveK = nullptr;
        tRegionRecord* region = rec->pKeyRegions[k];
        memset(&region->Dims[0], 0, sizeof(region->Dims[0]));
        region->Slots[1].pUser = region->Slots[1].pKernel = nullptr;
        region->dwDimRegionCount = 1;
    }
    const void* waveK = wave ? CMemMgr(e).TranslateAddress(wave) : nullptr;
    for (uint32_t i = 0; e->pVoiceTableUser && i < e->dwVoiceTableCount; ++i) {
        const tVoiceRecord& v = e->pVoiceTableUser[i];
        if (v.pInstrument != rec && v.pInstrument != rec->pSelfK)
            continue;
        const tStreamRecord* s = v.pStreamRecordUser;
        // A voice is spared only if its stream clearly names another wave. Without a stream record
        // or a wave in it the voice is reset, since it might use the one that goes.
        if (wave && s && s->pWave && s->pWave != wave && s->pWave != waveK)
            continue;
        ResetVoiceRecord(e, i, e->wBufVoiceCount);
    }
}

// Clears both copies of the handle along with closing it, so the same file is not closed twice.
// Does nothing for a wave without a handle.
void CWaveFileHandler::CloseWaveHandle(tWaveRecord* wave)
{
    tInstrumentRecord* rec = m_instrument;
    if (!wave->hFile)
        return;
    // The instrument's handle names the file opened last: it is the same file.
    if (rec->hWaveFile == wave->hFile) {
        rec->hWaveFile = nullptr;
        rec->dwWaveState &= ~kWaveStateFile;
    }
    CloseMmioHandle(wave->hFile);
    wave->hFile = nullptr;
}

// Frees the wave of one key, or of all keys for kFreeAllKeys. Each wave is unlinked, its file
// closed, its slot emptied and its memory released, in that order: voices have to stop before the
// file and the heads go away. Keys without a wave are skipped.
void CWaveFileHandler::FreeKeyWave(uint32_t key)
{
    tInstrumentRecord* rec = m_instrument;
    if (!rec)
        return;
    CMemMgr mem(m_engine);
    const uint32_t first = key == kFreeAllKeys ? 0 : key;
    const uint32_t last = key == kFreeAllKeys ? 127 : key;
    for (uint32_t k = first; k <= last && k < 128; ++k) {
        tDimRegionRecord* dim = KeyDimRegion(rec, k);
        if (!dim)
            continue;
        const uint32_t slot = SlotWord(dim->pParams);
        tWaveRecord* wave = dim->pWave;
        if (!wave && slot < Slots())
            wave = rec->pWaves[slot].pWave; // made, not yet linked
        if (!wave)
            continue;
        UnlinkWave(wave);
        CloseWaveHandle(wave);
        // An empty name marks the key as having no file.
        if (!m_single && rec->pKeyWaveNames)
            rec->pKeyWaveNames[uint64_t(k) * kKeyWaveNameBytes] = 0;
        if (slot < Slots() && rec->pWaves[slot].pWave == wave) {
            rec->pWaves[slot].pWave = nullptr;
            rec->pWaves[slot].dwUseCount = 0;
        }
        mem.ReleaseWave(wave);
    }
}

// Closes the files but keeps the wave records and their heads in the slots, unlinked from the
// keys. FreeKeyWave or the release of the instrument frees that memory later.
void CWaveFileHandler::CloseAllWaveFiles()
{
    tInstrumentRecord* rec = m_instrument;
    if (!rec)
        return;
    // No voice may stream from a file that closes.
    UnlinkWave(nullptr);
    if (m_single) {
        if (!(rec->dwWaveState & kWaveStateRun))
            return;
        tWaveRecord* wave = rec->pWaves[0].pWave;
        if (rec->dwWaveState & kWaveStateSource) {
            // The source file's tables go back to the reader, which frees them and
            // closes its files.
            m_engine->pPoolTable = rec->pSourcePool;
            m_engine->dwPoolCount = rec->dwSourcePoolCount;
            m_files = rec->pFileTable;
            m_fileCount = rec->wFileCount;
            m_filesShared = m_filesKept = false;
            ReleaseFile();
            // The tables now belong to the reader and are gone after ReleaseFile, so the record
            // must forget them; its own release would otherwise free them again.
            rec->pFileTable = nullptr;
            rec->wFileCount = 0;
            rec->pSourcePool = nullptr;
            rec->dwSourcePoolCount = 0;
            rec->hWaveFile = nullptr;
            // The wave's handle is only cleared here, not closed, because it came from the files
            // just released.
            if (wave)
                wave->hFile = nullptr;
            rec->dwWaveState &= ~kWaveStateSource;
        } else if (rec->dwWaveState & kWaveStateFile) {
            if (wave && wave->hFile == rec->hWaveFile)
                wave->hFile = nullptr;
            CloseMmioHandle(rec->hWaveFile);
            rec->hWaveFile = nullptr;
            rec->dwWaveState &= ~kWaveStateFile;
        }
        rec->dwWaveState &= ~kWaveStateRun;
        return;
    }
    for (uint32_t i = 0; i < Slots(); ++i)
        if (tWaveRecord* wave = rec->pWaves[i].pWave)
            CloseWaveHandle(wave);
    rec->hWaveFile = nullptr;
}

// One block with kKeyWaveNameBytes for each of the 128 keys; the name of key k starts at k x
// kKeyWaveNameBytes.
bool CWaveFileHandler::MakeKeyWaveNames()
{
    constexpr uint32_t bytes = 128 * kKeyWaveNameBytes;
    m_instrument->pKeyWaveNames = static_cast<char*>(CMemMgr(m_engine).AllocTagged(bytes, MakeTag("Name")));
    if (!m_instrument->pKeyWaveNames)
        return false;
    m_engine->dwMemUsed += bytes;
    return true;
}

// May be called when there are no names, as after a failed build. It subtracts exactly what
// MakeKeyWaveNames added.
void CWaveFileHandler::FreeKeyWaveNames()
{
    if (!m_instrument || !m_instrument->pKeyWaveNames)
        return;
    CMemMgr(m_engine).FreeTagged(m_instrument->pKeyWaveNames);
    m_instrument->pKeyWaveNames = nullptr;
    m_engine->dwMemUsed -= 128 * kKeyWaveNameBytes;
}

// Opens an instrument file as the source of the single wave and moves the reader's tables into the
// record. CloseAllWaveFiles makes the opposite move, so a table added on one side needs its
// counterpart on the other.
bool CWaveFileHandler::OpenSourceInstrumentFile(tInstrumentRecord* rec, const char* path)
{
    if (!CheckFile(path))
        return false;
    CopyText(m_path, sizeof(m_path), path);
    m_playback = false;
    if (!PrepareFile(0, false))
        return false;
    // The record keeps the file's tables; the reader lets go of them.
    CMemMgr mem(m_engine);
    // Frees the table the record still has, the one from its creation; LoadKeyWave has already
    // closed an earlier source.
    mem.Free(kMemGlobal, rec->pFileTable);
    rec->pFileTable = m_files;
    rec->wFileCount = uint16_t(m_fileCount);
    rec->pSourcePool = m_engine->pPoolTable;
    rec->dwSourcePoolCount = m_engine->dwPoolCount;
    // Each table must have one owner: if these stayed set, the reader could free what the record
    // now holds.
    m_files = nullptr;
    m_fileCount = 0;
    m_engine->pPoolTable = nullptr;
    m_engine->dwPoolCount = 0;
    mem.Free(kMemGlobal, m_engine->pWaveMask);
    m_engine->pWaveMask = nullptr;
    return true;
}
