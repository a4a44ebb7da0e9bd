/*
 * Decides by version whether a stored mixer block may be read and, if so, maps it: the result is a
 * set of offsets into the caller's bytes plus a list of saved effects. ParseMixerState puts the
 * version through the gate first, then hands the oldest layout to its own reader or walks the
 * newer one itself. Either walk uses one forward cursor, because the place of an effect is known
 * only once the effects before it have been measured. A Damaged result can leave the layout partly
 * filled, so its offsets count only after Ok.
 */
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/mixer/MixerState.h"

const char* const kMixStateCaption = "Mixer Setting warning";
const char* const kMixStateBetaText =
    "The mixer config. changed during Beta. Please re-save the current performance.";

namespace {

const char* const kPrereleaseText =
    "You have a performance that was built with a prereleased version of the "
    "software. \r\n Please rebuild the performance. The loading of the mixer has "
    "been abortted.";
const char* const kIncompatibleText =
    "The mixer configuration is incompatible with current version of the software.";

// Copied through memcpy because fields can lie at unaligned addresses; old strip entries, for one,
// are 125 bytes apart. There is no bounds check here, so a cursor must already have covered the
// four bytes.
uint32_t Word(const uint8_t* p)
{
    uint32_t v = 0;
    memcpy(&v, p, 4);
    return v;
}

uint16_t Half(const uint8_t* p)
{
    uint16_t v = 0;
    memcpy(&v, p, 2);
    return v;
}

// Walks a block with bounds: every read is checked against the end.
class CBlockCursor
{
public:
    CBlockCursor(const uint8_t* data, uint32_t size, uint32_t at) : m_data(data), m_size(size), m_at(at) {}
    // Compares with the bytes left instead of adding, so a huge size from the block cannot wrap.
    // With m_size 100 and m_at 90, a request for 0xFFFFFFF0 is held against 10 and fails, while
    // the sum would have wrapped to 74. The first test covers a start offset already past the end.
    bool Has(uint32_t bytes) const { return m_at <= m_size && bytes <= m_size - m_at; }
    // A failed skip leaves the cursor where it was.
    bool Skip(uint32_t bytes)
    {
        if (!Has(bytes))
            return false;
        m_at += bytes;
        return true;
    }
    uint32_t At() const { return m_at; }
    const uint8_t* Here() const { return m_data + m_at; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_at;
};

// The effects of one strip whose four slot flag words are at `slots`.
bool ReadEffects(CBlockCursor& c, const uint8_t* slots, uint32_t position, tMixStateLayout* out)
{
    for (uint32_t k = 0; k < 4; ++k) {
        // An empty slot takes no bytes in the effects part, so these flag words, stored earlier in
        // the block, decide how many heads the cursor meets.
        if (!(Word(slots + 4 * k) & kSlotHoldsEffect))
            continue;
        if (!c.Has(kMixEffectHeadBytes))
            return false;
        tMixSavedEffect fx = {};
        fx.position = position;
        fx.slot = k;
        fx.stateBytes = Word(c.Here() + kMixEffectHeadSize);
        fx.moduleKind = Half(c.Here() + kMixEffectHeadKind);
        fx.bypass = Half(c.Here() + kMixEffectHeadBypass);
        fx.typeId = Word(c.Here() + kMixEffectHeadType);
        c.Skip(kMixEffectHeadBytes);
        fx.stateOffset = c.At();
        // The size comes from the block itself, and this is the check that keeps the state inside
        // it. A size of 0 passes and the effect is still listed.
        if (!c.Skip(fx.stateBytes))
            return false;
        out->effects.push_back(fx);
    }
    return true;
}

// The effects of one strip of an old block, whose slot words are `kMixOldSlotStride`
// apart at `slots`: no heads, each state as long as its type saves.
bool ReadOldEffects(CBlockCursor& c, const uint8_t* slots, uint32_t position, const tMixTypeInfo* types,
                    uint32_t typeCount, tMixStateLayout* out)
{
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t word = Word(slots + kMixOldSlotStride * k);
        if (!(word & kSlotHoldsEffect))
            continue;
        const uint32_t index = word & kSlotTypeMask;
        // Without a head, the type table is the only source of the state's length. An unknown
        // index would leave the start of everything after it unknown, so the whole block fails.
        if (!types || index >= typeCount)
            return false;
        tMixSavedEffect fx = {};
        fx.position = position;
        fx.slot = k;
        fx.moduleKind = kMixModuleLibrary;
        fx.typeId = types[index].typeId;
        fx.stateBytes = types[index].savedBytes;
        fx.stateOffset = c.At();
        if (!c.Skip(fx.stateBytes))
            return false;
        out->effects.push_back(fx);
    }
    return true;
}

// After the effects: one unused byte, the hardware output fader positions (read from
// old blocks only), the port count and the port rows.
bool ReadFadersAndPorts(CBlockCursor& c, tMixStateLayout* out)
{
    static_assert(1 + kMixOldFaders == kMixReservedBytes);
    if (!c.Skip(1))
        return false;
    // The 64 bytes are stepped over for either layout, but only an old block has their place
    // recorded; fadersAt stays 0 otherwise.
    if (out->old)
        out->fadersAt = c.At();
    if (!c.Skip(kMixOldFaders) || !c.Has(1))
        return false;
    out->portCount = *c.Here();
    c.Skip(1);
    out->portsAt = c.At();
    // The count is one byte, so the product is at most 255 * 16 = 4080 and cannot overflow.
    return c.Skip(out->portCount * 16);
}

EMixStateResult ParseOldMixerState(const uint8_t* data, uint32_t size, tMixStateLayout* out,
                                   const tMixTypeInfo* types, uint32_t typeCount)
{
    out->old = true;
    CBlockCursor c(data, size, kMixStateOldHeaderBytes);
    if (!c.Skip(8)) // strip and aux counts, ignored
        return EMixStateResult::Damaged;
    out->stripsAt = c.At();
    if (!c.Skip(kMixOldStrips * kMixOldStripEntryBytes))
        return EMixStateResult::Damaged;
    out->auxAt = c.At();
    if (!c.Skip(kMixAux * kMixOldAuxEntryBytes))
        return EMixStateResult::Damaged;
    // The slot words read here lie in the entries skipped above, so they are within the block.
    // With strips at offset 12, strip 1 has its first slot word at 12 + 125 + 89 = 226.
    for (uint32_t n = 0; n < kMixOldStrips; ++n)
        if (!ReadOldEffects(c, data + out->stripsAt + n * kMixOldStripEntryBytes + kMixOldStripSlots, n,
                            types, typeCount, out))
            return EMixStateResult::Damaged;
    // Aux buses take positions from 160 on, as in the newer layouts, although an old block has no
    // groups.
    for (uint32_t n = 0; n < kMixAux; ++n)
        if (!ReadOldEffects(c, data + out->auxAt + n * kMixOldAuxEntryBytes + kMixOldAuxSlots,
                            kMixStrips + kMixGroups + n, types, typeCount, out))
            return EMixStateResult::Damaged;
    // The gate set this flag for minor version 0. The fader and port fields then keep their zeros
    // from the reset.
    if (out->beta)
        return EMixStateResult::Ok;
    return ReadFadersAndPorts(c, out) ? EMixStateResult::Ok : EMixStateResult::Damaged;
}

} // namespace

const char* MixerStateRefusal(uint32_t version, bool* beta)
{
    if (beta)
        *beta = false;
    const uint32_t major = version >> 16;
    const uint32_t middle = (version >> 8) & 0xFF;
    const uint32_t low = version & 0xFF;
    if (major == 2) {
        if (beta)
            *beta = (version & 0xFFFF) == 0;
        return nullptr;
    }
    if (major >= 3 && major <= 5) {
        // Traced for major 5: 0x51001 has middle 16 and low 1 and is accepted, 0x51000 is refused
        // as a prerelease, and 0x51100 has middle 17 and is refused as incompatible.
        if (middle == 0 || (middle == 16 && low == 0))
            return kPrereleaseText;
        if (middle > 16)
            return kIncompatibleText;
        return nullptr;
    }
    return kIncompatibleText;
}

EMixStateResult ParseMixerState(const uint8_t* data, uint32_t size, tMixStateLayout* out,
                                const tMixTypeInfo* types, uint32_t typeCount)
{
    *out = tMixStateLayout();
    // The layout was reset before this test, so even a null or short block leaves nothing of an
    // earlier parse behind.
    if (!data || size < 4)
        return EMixStateResult::Damaged;
    out->version = Word(data);
    out->major = out->version >> 16;
    if (MixerStateRefusal(out->version, &out->beta))
        return EMixStateResult::Refused;
    if (out->major == kMixOldMajor)
        return ParseOldMixerState(data, size, out, types, typeCount);
    // Majors 3 and 4 have only the version before the two counts, so their strips start at 12;
    // major 5 has the two extra words and starts at 20.
    const uint32_t header = out->major >= 5 ? kMixStateHeaderBytes : kMixStateOldHeaderBytes;
    CBlockCursor c(data, size, header);
    if (!c.Skip(8)) // strip and aux counts, ignored
        return EMixStateResult::Damaged;
    out->stripsAt = c.At();
    // A flag, not an offset like its neighbours: strip entries of these versions carry the tail.
    out->stripTail = 1;
    if (!c.Skip(kMixStrips * kMixStripEntryBytes))
        return EMixStateResult::Damaged;
    out->auxAt = c.At();
    if (!c.Skip(kMixAux * kMixAuxEntryBytes))
        return EMixStateResult::Damaged;
    out->groupsAt = c.At();
    // Major 3 group entries stop where the tail would begin, so they are 349 bytes apart instead
    // of 1024. The slot words at 329 to 344 fit in either size.
    out->groupEntryBytes = out->major == 3 ? kMixEntryTail : kMixStripEntryBytes;
    if (!c.Skip(kMixGroups * out->groupEntryBytes))
        return EMixStateResult::Damaged;

    for (uint32_t n = 0; n < kMixStrips; ++n)
        if (!ReadEffects(c, data + out->stripsAt + n * kMixStripEntryBytes + kMixEntrySlots, n, out))
            return EMixStateResult::Damaged;
    // Effects run strips, groups, aux, while the entries run strips, aux, groups. Swapping these
    // loops would assign states to the wrong owners.
    for (uint32_t n = 0; n < kMixGroups; ++n)
        if (!ReadEffects(c, data + out->groupsAt + n * out->groupEntryBytes + kMixEntrySlots, kMixStrips + n,
                         out))
            return EMixStateResult::Damaged;
    for (uint32_t n = 0; n < kMixAux; ++n)
        if (!ReadEffects(c, data + out->auxAt + n * kMixAuxEntryBytes + kMixAuxHeadBytes,
                         kMixStrips + kMixGroups + n, out))
            return EMixStateResult::Damaged;

    if (!ReadFadersAndPorts(c, out) || !c.Has(4))
        return EMixStateResult::Damaged;
    const uint32_t outputs = Word(c.Here());
    c.Skip(4);
    // The count only decides whether records are read: any value up to 64 walks 64 records, and a
    // larger one leaves outputsAt at 0 with the result still Ok.
    if (outputs <= kMixOutputs) {
        // Hardware output records have no insert slots: no effects follow them.
        for (uint32_t n = 0; n < kMixOutputs; ++n) {
            out->outputEntries[n] = c.At();
            if (!c.Skip(kMixOutputRecordBytes))
                return EMixStateResult::Damaged;
        }
        out->outputsAt = out->outputEntries[0];
    }
    return EMixStateResult::Ok;
}
