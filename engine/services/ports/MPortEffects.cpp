// The effects an instrument file names for its instruments: read from the instrument's
// effect table when it is loaded and inserted on it through the mixer's effect host, and
// the effect-insert strip pair an instrument's effects play through when the engine puts
// channel effects on effect-insert strips. UI and loader threads only.
#include <cstring>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "engine/services/access/XSEngine.h"
#include "instfile/InstrFormat.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {

constexpr uint32_t kHostOptInsertMode = kHostOptStart400; // channel effects on effect-insert strips
// Channel value that stands for no channel. LoadInstrumentEffects then only marks the instrument
// as having effects, whatever the caller passed in apply.
constexpr int kNoChannel = 255;
constexpr int kMemberPairValue = 4;
constexpr uint32_t kMemberToInsertPair = 0x2;

// An effect entry names the effect types that may serve it, 16 bytes apiece from byte 4,
// before the effect's id at byte 84.
constexpr int kCandidateBytes = 16;
constexpr int kCandidateStart = 4;
// With effectId at byte 84, the space from byte 4 holds (84 - 4) / 16 = 5 candidates, so a larger
// count in the file cannot make the parser read into the id.
constexpr int kMostCandidates = (offsetof(InstrEffectEntry, effectId) - kCandidateStart) / kCandidateBytes;

// One table entry made ready for the module search. typeIds keeps the file's order, which is the
// order of preference, and the entry is a copy, so it outlives the table it came from.
struct tEffectCandidates
{
    InstrEffectEntry entry;
    std::vector<uint32_t> typeIds;
    int moduleList;
};

uint32_t Word(const void* at)
{
    // Copied byte by byte because the address comes from a raw byte pointer, which need not be
    // aligned for a 32-bit read.
    uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The entries of an instrument's effect table as read from the file: the entry count
// and each entry's candidate count are limited to what the bytes read hold.
std::vector<tEffectCandidates> ParseEffectTable(const InstrEffectTable& table, uint32_t bytes)
{
    std::vector<tEffectCandidates> out;
    if (bytes < sizeof(uint32_t))
        return out;
    // The leading count word is taken off first and the division drops a cut-off last entry: bytes
    // for two and a half entries give 2, even if the count says 10.
    const uint32_t whole = (bytes - uint32_t(sizeof(uint32_t))) / uint32_t(sizeof(InstrEffectEntry));
    const uint32_t count = table.count < whole ? table.count : whole;
    for (uint32_t i = 0; i < count && i < uint32_t(kMaxEffectEntries); ++i) {
        tEffectCandidates c{table.entries[i], {}, 0};
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&table.entries[i]);
        // The first word of an entry is its candidate count. Candidate k has its type id in the
        // first four bytes of its 16, so the ids lie at bytes 4, 20, 36, 52 and 68.
        const uint32_t candidates = Word(raw);
        for (uint32_t k = 0; k < candidates && k < uint32_t(kMostCandidates); ++k)
            c.typeIds.push_back(Word(raw + kCandidateStart + k * kCandidateBytes));
        c.moduleList = int(table.entries[i].value100);
        out.push_back(c);
    }
    return out;
}

// The effect table of instrument `index` of the file; false when the file, the
// instrument or its table cannot be read.
bool ReadEffectTable(const char* path, int index, InstrEffectTable& table, uint32_t& bytes)
{
    CRiffFile file;
    if (path == nullptr || index < 0 || !file.Open(path, RIFF_FORM_ANY, RIFF_MODE_READ))
        return false;
    if (!file.Descend(kIdLins, TRUE))
        return false;
    // Steps over the instrument lists before the wanted one, so that the next Descend enters
    // number `index`. Index 0 skips nothing, and an index past the last list fails here or at that
    // Descend.
    for (int i = 0; i < index; ++i)
        if (!file.SkipList(kIdIns))
            return false;
    uint32_t size = 0;
    if (!file.Descend(kIdIns, TRUE) || !file.Descend(kIdInfo, TRUE) || !file.Descend(kIdIeff, FALSE, &size))
        return false;
    // Cleared first so that a chunk shorter than the struct leaves zeros behind its data. `bytes`
    // is the smaller of chunk and struct size and tells ParseEffectTable how far it may trust the
    // count.
    std::memset(&table, 0, sizeof table);
    bytes = size < uint32_t(sizeof table) ? size : uint32_t(sizeof table);
    return file.Read(&table, sizeof table) != FALSE;
}

// An effect-insert strip whose engine chain is in use: effects in its slots or an
// instrument's effects playing through it.
bool HasEffectChain(const CMixerStrip* strip)
{
    return strip != nullptr && (strip->CountEffects() > 0 || strip->GetEffectUserCount() > 0);
}

} // namespace

// Returns kLoadMissingEffect when at least one entry found no module. 0 does not prove that
// effects were inserted: it also comes back when there is no mixer, the table cannot be read, the
// instrument is not in the list, or apply is 0.
uint16_t CMPort::LoadInstrumentEffects(const char* path, int index, int channel, void* engineInstrument,
                                       int apply, uint32_t* stripPairOut)
{
    CMixer* mixer = m_client ? m_client->GetMixerIfMade() : nullptr;
    CFxPluginManager* manager = mixer ? mixer->GetPluginManager() : nullptr;
    if (manager == nullptr)
        return 0;
    if (channel == kNoChannel)
        apply = 0;
    InstrEffectTable table;
    uint32_t bytes = 0;
    if (!ReadEffectTable(path, index, table, bytes))
        return 0;
    CLXInstrument* instrument =
        m_instrumentList ? m_instrumentList->FindByEngineData(engineInstrument) : nullptr;
    if (instrument == nullptr)
        return 0;
    // Without apply the instrument is only marked. ApplyInstrumentEffects tests that mark later
    // and calls back here with apply set once the instrument plays on a channel.
    if (!apply) {
        instrument->SetHasEffects(true);
        return 0;
    }
    uint16_t result = 0;
    uint32_t pair = stripPairOut ? *stripPairOut : 0;
    bool assigned = false;
    for (tEffectCandidates& c : ParseEffectTable(table, bytes)) {
        bool inserted = false;
        for (uint32_t typeId : c.typeIds) {
            // The pair is requested at most once per call, so all entries of the instrument share
            // it, and not before an entry with a candidate turns up. A table without candidates
            // therefore takes no pair.
            if (!assigned) {
                AssignFxInsertPair(engineInstrument, channel, &pair);
                assigned = true;
            }
            // Candidates are tried in file order and the first one with a module wins. With ids A,
            // B and C where only B and C are installed, B is inserted and C is never looked up.
            CFxPluginModule* module = manager->FindModuleByTypeId(typeId, c.moduleList);
            if (module == nullptr)
                continue;
            // The effect keeps its own copy of what it needs from the entry.
            manager->InsertEffectOnInstrument(module, instrument, &c.entry, uint32_t(m_port),
                                              uint32_t(channel), pair);
            inserted = true;
            break;
        }
        // An entry without a module marks the result but does not stop the loop, so the remaining
        // entries still get their effects.
        if (!inserted)
            result = kLoadMissingEffect;
    }
    if (stripPairOut)
        *stripPairOut = pair;
    return result;
}

// Works in two passes: the first collects the instrument ids from the file, the second matches
// them to loaded instruments and lets LoadInstrumentEffects open the file again for each match.
uint16_t CMPort::LoadAllInstrumentEffects(const char* path, int channel)
{
    CRiffFile file;
    if (path == nullptr || m_instrumentList == nullptr || !file.Open(path, RIFF_FORM_ANY, RIFF_MODE_READ))
        return 0;
    // Stays 0 when the count chunk cannot be read, and then no instrument is visited.
    int32_t count = 0;
    file.ReadChunk(kIdColh, &count, sizeof count, TRUE);
    if (!file.Descend(kIdLins, TRUE))
        return 0;
    std::vector<std::vector<uint8_t>> ids;
    for (int32_t i = 0; i < count && file.Descend(kIdIns, TRUE); ++i) {
        // An id is pushed even when its chunk is absent, because the position in `ids` serves as
        // the instrument's index in the file during the second pass.
        std::vector<uint8_t> id(16, 0);
        file.ReadChunk(kIdDlid, id.data(), uint32_t(id.size()), TRUE);
        ids.push_back(id);
        // Leaves the instrument's list again so that the next Descend finds the following one
        // instead of searching inside this one.
        file.Ascend();
    }
    file.Close();
    uint16_t result = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        CLXInstrument* loaded = m_instrumentList->FindByGuid(ids[i].data());
        if (loaded == nullptr)
            continue;
        // Only the file's first instrument is applied to the channel. The others pass apply 0 and
        // are just marked as having effects.
        result = LoadInstrumentEffects(path, int(i), channel, loaded->GetHandle(), i == 0 ? 1 : 0, nullptr);
    }
    return result;
}

void CMPort::ApplyInstrumentEffects(CLXInstrument* instrument, int channel)
{
    CMixer* mixer = m_client ? m_client->GetMixerIfMade() : nullptr;
    if (instrument == nullptr || mixer == nullptr || !m_engine)
        return;
    const bool insertMode = (m_engine->dwHostOptions & kHostOptInsertMode) != 0;
    size_t at = 0;
    for (CLXInstrument* member = instrument->GetFirstStackMember(&at); member;
         member = instrument->GetNextStackMember(&at)) {
        if (!member->HasEffects())
            continue;
        // Null for a plain instrument, so the mixer calls below ask for the channel's pair and not
        // for that of a stack member.
        CLXInstrument* stackMember = instrument->IsStack() ? member : nullptr;
        if (insertMode) {
            // A member whose first effect already sits on an effect-insert strip keeps that pair
            // and the channel is pointed at it: strip 6 or 7 gives pair 3. Only a member without
            // effects has them loaded, which also picks a free pair.
            CEffectsPlugin* first = member->FindFirstEffect(-1, -1);
            const CMixerStrip* strip = first ? first->GetStrip() : nullptr;
            if (strip != nullptr && strip->GetKind() == kMixStripFxInsert) {
                SetChannelMixerValue(channel, 1, uint32_t(strip->GetIndex() / 2), stackMember);
            } else if (first == nullptr) {
                uint32_t pair = 0;
                LoadInstrumentEffects(member->GetFilePath(), int(member->GetFileIndex()), channel,
                                      member->GetHandle(), 1, &pair);
            }
            continue;
        }
        // Another channel already playing the member into the same strip pair carries its
        // effects already.
        uint32_t insert = 0;
        // The pair number alone is ambiguous, since input strips and effect-insert strips are both
        // numbered from 0. The insert flag has to match as well before two channels count as
        // sharing a pair.
        const uint32_t pair = mixer->GetChannelStripPair(m_port, channel, &insert, instrument, stackMember);
        bool served = false;
        for (int port = 0; port < kEnginePorts && !served; ++port) {
            const uint16_t mask = member->GetChannelMask(port);
            for (int c = 0; c < kMidiChannels && !served; ++c) {
                // Bit c of the mask stands for channel c, so 0x0005 means channels 0 and 2. The
                // channel being applied is left out, as it would match itself and the effects
                // would never load.
                if (!((mask >> c) & 1u) || (port == m_port && c == channel))
                    continue;
                uint32_t otherInsert = 0;
                served = mixer->GetChannelStripPair(port, c, &otherInsert, instrument, stackMember) == pair &&
                         otherInsert == insert;
            }
        }
        if (served)
            continue;
        uint32_t memberPair = 0;
        if (stackMember != nullptr)
            instrument->GetStackMemberValue(stackMember, kMemberPairValue, &memberPair);
        LoadInstrumentEffects(member->GetFilePath(), int(member->GetFileIndex()), channel,
                              member->GetHandle(), 1, &memberPair);
    }
}

// Returns true without touching anything when insert mode is off, so the caller's pair passes
// through unchanged. False means that there is no mixer or no free pair.
bool CMPort::AssignFxInsertPair(void* engineInstrument, int channel, uint32_t* stripPairOut)
{
    if (!m_engine || !(m_engine->dwHostOptions & kHostOptInsertMode))
        return true;
    CMixer* mixer = m_client ? m_client->GetMixerIfMade() : nullptr;
    if (mixer == nullptr)
        return false;
    int pair = -1;
    // Takes the lowest pair whose even strip has no chain; the odd strip is not looked at.
    for (int p = 0; p < kMixFxInsertStrips / 2 && pair < 0; ++p)
        if (!HasEffectChain(mixer->GetFxInsertStrip(2 * p)))
            pair = p;
    if (pair < 0) {
        ShowMessageBox("We have run out of valid FX insert channel, please free up some instruments.",
                       nullptr, MB_OK);
        return false;
    }
    // The pair plays to where the channel played before.
    uint32_t insert = 0;
    // Read before the new pair is stored below; afterwards the mixer would report the new pair and
    // the old routing would be lost.
    const uint32_t now = mixer->GetChannelStripPair(m_port, channel, &insert);
    const CMixerStrip* current = insert ? static_cast<CMixerStrip*>(mixer->GetFxInsertStrip(int(2 * now)))
                                        : static_cast<CMixerStrip*>(mixer->GetInputStrip(int(2 * now)));
    const int routing = current ? current->GetOutputRouting() : 0;
    CLXInstrument* held = GetChannelInstrument(channel);
    // An empty channel, or one holding this very instrument, moves to the pair as a whole.
    // Otherwise the instrument is a member of the held stack, and the pair is recorded for that
    // member alone so the other members stay where they are.
    if (held == nullptr || held->GetHandle() == engineInstrument) {
        SetChannelFlags(channel, kChannelInsertPair, true);
        mixer->StoreChannelStripPair(m_port, channel, uint32_t(pair));
        if (stripPairOut)
            *stripPairOut = 0;
    } else {
        CLXInstrument* member =
            m_instrumentList ? m_instrumentList->FindByEngineData(engineInstrument) : nullptr;
        if (member != nullptr) {
            held->SetStackMemberFlags(member, kMemberToInsertPair, true);
            held->SetStackMemberValue(member, kMemberPairValue, uint32_t(pair));
        }
        // Handed out as the index of the pair's first strip, not as the pair number: pair 3 gives
        // 6.
        if (stripPairOut)
            *stripPairOut = uint32_t(2 * pair);
    }
    // Both strips of the pair get the old routing, and a negative one becomes 0.
    for (int k = 0; k < 2; ++k)
        if (CFXInsertChannel* strip = mixer->GetFxInsertStrip(2 * pair + k))
            strip->SetOutputRouting(routing < 0 ? 0 : routing);
    return true;
}
