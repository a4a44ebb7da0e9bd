/*
 * Gives mixer strips, aux buses and hardware outputs objects that edit their records inside the
 * shared engine block and keep track of four insert slots. The constructor turns kind and index
 * into one record pointer, and typed getters hand it out only for the matching kind. Levels, pans,
 * mutes and links are written straight into the records, while routing, input sources and
 * controller bindings go through engine calls. Neighbours with indexes n and n ^ 1 form a pair,
 * and linking keeps their settings in step. For saving, the size query and the writer walk the
 * slots by the same rules.
 */
#include "engine/services/mixer/MixerStrip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/effects/BuiltinEffectState.h"

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/mixer/InputSource.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerState.h"
#include "utils/Settings.h"

namespace {

void ClearFaderParams(tFaderParam* left, tFaderParam* right)
{
    // Either pointer may be null. Both sides are reset before any is filled, so a side without a
    // fader comes back as a default value and not as leftovers.
    for (tFaderParam* p : {left, right})
        if (p)
            *p = tFaderParam{};
}

// Names the fader "<word> <number> <side>Fader"; `side` is empty or "Left " / "Right ".
void SetFaderParam(tFaderParam* out, tParamSlot* slot, const char* word, int number, const char* side = "")
{
    if (!out)
        return;
    out->pSlot = slot;
    // An empty side gives "Input 5 Fader", and "Left " gives "Aux 3 Left Fader"; the side brings
    // its own trailing space. A name too long for szName is cut and stays terminated.
    snprintf(out->szName, sizeof(out->szName), "%s %d %sFader", word, number, side);
}

} // namespace

// ---------------------------------------------------------------------------------
// CMixerStrip

CMixerStrip::CMixerStrip(CMixer* mixer, uint32_t kind, int index)
    : m_mixer(mixer), m_kind(kind), m_index(index)
{
    tLumoraEngine* e = mixer ? mixer->GetEngine() : nullptr;
    // Stays null for a missing engine, an index out of range or an unknown kind. The typed getters
    // pass that null on, and their callers test for it.
    m_record = nullptr;
    if (!e || index < 0)
        return;
    switch (kind) {
    case kMixStripInput:
        if (index < kMixInputStrips)
            m_record = &e->Strips[index];
        break;
    // Inputs, groups and FX inserts share the Strips array at different bases, while m_index
    // counts within the kind. Input 0 and group 0 therefore both have m_index 0 but different
    // records.
    case kMixStripFxInsert:
        if (index < kMixFxInsertStrips)
            m_record = &e->Strips[kMixFxInsertBase + index];
        break;
    case kMixStripGroup:
        if (index < kMixGroupStrips)
            m_record = &e->Strips[kMixInputStrips + index];
        break;
    case kMixStripAux:
        if (index < kMixAuxBuses)
            m_record = &e->AuxBuses[index];
        break;
    case kMixStripHwOut:
        if (index < kMixHwOutputs)
            m_record = &e->HwOutputs[index];
        break;
    default:
        break;
    }
}

tStripRecord* CMixerStrip::GetStripRecord() const
{
    // m_record is untyped, so the kind is what makes the cast valid. These three kinds are the
    // ones whose pointer was taken from Strips; the aux and output getters apply the same rule.
    const bool strip = m_kind == kMixStripInput || m_kind == kMixStripFxInsert || m_kind == kMixStripGroup;
    return strip ? static_cast<tStripRecord*>(m_record) : nullptr;
}

tAuxBusRecord* CMixerStrip::GetAuxRecord() const
{
    return m_kind == kMixStripAux ? static_cast<tAuxBusRecord*>(m_record) : nullptr;
}

tHwOutputRecord* CMixerStrip::GetHwOutputRecord() const
{
    return m_kind == kMixStripHwOut ? static_cast<tHwOutputRecord*>(m_record) : nullptr;
}

bool CMixerStrip::IsLinked() const
{
    if (const tStripRecord* r = GetStripRecord())
        return (r->dwFlags & kMixLinkedFlag) != 0;
    if (const tAuxBusRecord* a = GetAuxRecord())
        return (a->dwFlags & kMixLinkedFlag) != 0;
    if (const tHwOutputRecord* h = GetHwOutputRecord())
        return (h->dwFlags & kMixLinkedFlag) != 0;
    return false;
}

int CMixerStrip::SetOutputRouting(int value)
{
    // A hardware output has a fixed destination, given by its index, so there is nothing to set
    // and 0 is returned.
    if (!m_record || m_kind == kMixStripHwOut)
        return 0;
    uint32_t result = 0;
    EngineControl(m_mixer->GetEngine(), kCtlSetDestination, &result, uint32_t(m_index), m_kind,
                  uint32_t(value), m_mixer->GetRoutingBase());
    return int(result);
}

int CMixerStrip::GetOutputRouting() const
{
    if (!m_record)
        return -1;
    switch (m_kind) {
    case kMixStripInput:
    case kMixStripFxInsert: {
        const tStripRecord* r = GetStripRecord();
        // The record holds a group destination without the base, and the flag tells the two ranges
        // apart. If the base were 32, a stored 3 would read as 35 with kStripToGroup set and as 3
        // without it.
        const uint32_t base = (r->dwFlags & kStripToGroup) ? m_mixer->GetRoutingBase() : 0;
        return int(r->dwDestination + base);
    }
    case kMixStripGroup:
        return int(GetStripRecord()->dwDestination);
    case kMixStripAux:
        return int(GetAuxRecord()->dwDestination);
    case kMixStripHwOut:
        // Outputs are numbered in pairs here: 6 and 7 both give 3.
        return m_index / 2;
    default:
        return -1;
    }
}

int CMixerStrip::GetDestinationGroupStrip() const
{
    const tStripRecord* r = GetStripRecord();
    if (m_kind != kMixStripInput || !r || !(r->dwFlags & kStripToGroup))
        return -1;
    // Destinations count group pairs, and this returns the even strip of the pair: destination 3
    // gives group strip 6. Anything but an input strip routed to a group gives -1.
    return int(2 * r->dwDestination);
}

int CMixerStrip::SetInputSource(CInputSource* source)
{
    // The pointer is kept even when there is no record. A null source only clears it; the engine
    // is not told.
    m_source = source;
    if (source && m_record)
        EngineCtl::SetInputSource(m_mixer->GetEngine(), uint32_t(m_index), m_kind, source->GetKind(),
                                  source->GetSourceValue());
    return 1;
}

void CMixerStrip::SetInputSourceByIndex(uint32_t n)
{
    SetInputSource(m_mixer->GetSource(n));
}

bool CMixerStrip::SlotInEngine(const tParamSlot* slot) const
{
    const auto* base = reinterpret_cast<const uint8_t*>(m_mixer->GetEngine());
    const auto* p = reinterpret_cast<const uint8_t*>(slot);
    // The whole slot must lie inside the engine block, not just its first byte. A null slot fails
    // because its address is below the base, and a missing engine fails on the first test. The
    // binding methods rely on this before handing the pointer to the engine.
    return base && p >= base && p + sizeof(tParamSlot) <= base + sizeof(tLumoraEngine);
}

int CMixerStrip::BindController(tParamSlot* slot, uint32_t port, uint32_t channel, uint32_t controller,
                                uint32_t high, uint32_t low, uint32_t byte12, uint32_t option)
{
    if (!SlotInEngine(slot))
        return 0;
    uint32_t result = 0;
    EngineControl(m_mixer->GetEngine(), kCtlBindController2, &result, slot, port, channel, controller, high,
                  low, byte12, option);
    return int(result);
}

int CMixerStrip::UnbindController(tParamSlot* slot)
{
    if (!SlotInEngine(slot))
        return 0;
    uint32_t result = 0;
    EngineControl(m_mixer->GetEngine(), kCtlUnbindController, &result, slot);
    return int(result);
}

int CMixerStrip::IsControllerBound(tParamSlot* slot) const
{
    if (!SlotInEngine(slot))
        return 0;
    uint32_t result = 0;
    EngineControl(m_mixer->GetEngine(), kCtlIsBound, &result, slot);
    return int(result);
}

void CMixerStrip::RebindController(tParamSlot* slot)
{
    // Only a slot whose 0x80 bit is set is bound again; its own bytes then serve as the arguments.
    if (!SlotInEngine(slot) || !(slot->bBinding & 0x80))
        return;
    // Drops both top bits and keeps the six-bit port, so 0xC5 becomes 0x05 and port 5 is passed
    // on. The second port and channel share a byte: 0x2A is split into 2 and 10.
    slot->bBinding &= 0x3F;
    BindController(slot, slot->bBinding & 0x3Fu, slot->bChannel, slot->bController,
                   slot->bSecondPortChannel >> 4, slot->bSecondPortChannel & 0xFu, slot->bSecondController,
                   slot->bValue);
}

void CMixerStrip::MoveFaderBinding(tParamSlot* left, tParamSlot* right)
{
    // Despite the name, the left fader keeps its binding and the right one gets a copy, so one
    // controller drives both sides of a linked pair.
    if (IsControllerBound(left)) {
        uint32_t high = 0, low = 0, byte12 = 0, option = 0;
        // The second controller is carried over only when both bits are set. Otherwise the four
        // values stay 0 and the right side gets a plain binding.
        if ((left->bBinding & 0x40) && (left->bValue & 0x8)) {
            high = left->bSecondPortChannel >> 4;
            low = left->bSecondPortChannel & 0xFu;
            byte12 = left->bSecondController;
            option = 8;
        }
        BindController(right, left->bBinding & 0x3Fu, left->bChannel, left->bController, high, low, byte12,
                       option);
    } else if (IsControllerBound(right)) {
        // With only the right side bound, its binding is dropped; kept, it would move one side of
        // the linked pair alone.
        UnbindController(right);
    }
}

// ---------------------------------------------------------------------------------
// CInputChannel

CInputChannel::CInputChannel(CMixer* mixer, int index, uint32_t kind) : CMixerStrip(mixer, kind, index) {}

CInputChannel* CInputChannel::GetPairedStrip() const
{
    // Flipping the lowest bit pairs 0 with 1 and 6 with 7, and works from either side.
    return m_mixer->GetInputStrip(m_index ^ 1);
}

void CInputChannel::Refresh()
{
    CMixerStrip::Refresh();
    m_firstValue = 0;
    // Applied from the even strip only. In mode 1 SetChannelMode derives the partner's pan from
    // the strip it is called on, so running it on the odd strip as well would let the right pan
    // overwrite the left.
    if (!(m_index & 1))
        SetChannelMode(GetChannelMode());
    m_lastGain = int(kMixUnsetGain);
}

int CInputChannel::GetChannelMode() const
{
    const tStripRecord* r = GetStripRecord();
    const int mode = r ? (r->bMode & kMixModePanLink) : 0;
    // Both mode bits set at once is not a mode of its own and reads as 0.
    return mode == 3 ? 0 : mode;
}

int CInputChannel::EffectiveMode() const
{
    // The stored mode outlives unlinking but has no effect until the pair is linked again.
    return IsLinked() ? GetChannelMode() : 0;
}

void CInputChannel::SetChannelMode(int mode)
{
    tStripRecord* r = GetStripRecord();
    CInputChannel* partner = GetPairedStrip();
    if (!r || !partner || !partner->GetStripRecord())
        return;
    // Anything other than 1 or 2 is stored as 0, so the value 3 is not written from here.
    if (mode != 1 && mode != 2)
        mode = 0;
    tStripRecord* p = partner->GetStripRecord();
    // Both records get the same mode bits, and the other bits of bMode, the mute among them, are
    // left as they are.
    r->bMode = uint8_t((r->bMode & ~kMixModePanLink) | mode);
    p->bMode = uint8_t((p->bMode & ~kMixModePanLink) | mode);
    const int effective = EffectiveMode();
    if (effective == 1) {
        // Mirrors the pan within 0 to 16383, with this strip as the source: a pan of 4000 sets the
        // partner to 12383.
        p->Pan.dwValue = 16383 - r->Pan.dwValue;
    } else if (effective == 2) {
        // Mode 2 leaves the pans alone and derives two figures from them. Pans of 4000 here and
        // 10000 on the partner give a half width of 3000 and a centre of 7000. The signed casts
        // allow a negative difference.
        const float half = float(int32_t(p->Pan.dwValue) - int32_t(r->Pan.dwValue)) * 0.5f;
        const int centre = int(float(r->Pan.dwValue) + half);
        m_halfWidth = partner->m_halfWidth = int(half);
        m_panCentre = partner->m_panCentre = centre;
    }
}

int CInputChannel::GetPanValue()
{
    tStripRecord* r = GetStripRecord();
    if (!r)
        return 0;
    // Outside mode 2 this is simply the strip's own pan. In mode 2 the two strips of a pair answer
    // different questions: the even one gives the centre, the odd one the width.
    if (EffectiveMode() != 2)
        return int(r->Pan.dwValue);
    CInputChannel* left = (m_index & 1) ? GetPairedStrip() : this;
    CInputChannel* right = (m_index & 1) ? this : GetPairedStrip();
    if (!left || !right || !right->GetStripRecord())
        return int(r->Pan.dwValue);
    const int lp = int(left->GetStripRecord()->Pan.dwValue);
    const int rp = int(right->GetStripRecord()->Pan.dwValue);
    // Centre and width are worked out again only when a raw pan differs from the one last seen,
    // and the results go to both objects so either side can answer.
    if (lp != left->m_cachedPan || rp != right->m_cachedPan) {
        left->m_cachedPan = lp;
        right->m_cachedPan = rp;
        const float half = float(rp - lp) * 0.5f;
        left->m_halfWidth = right->m_halfWidth = int(half);
        left->m_panCentre = right->m_panCentre = int(float(lp) + half);
    }
    if (this == left)
        return m_panCentre;
    // Shifts the signed half width onto the pan scale, where 8191 means no width. Pans of 4000 and
    // 10000 return 11191 here and 7000 from the left strip.
    return int(float(m_halfWidth) + 8191.5f);
}

int CInputChannel::GetGain()
{
    tStripRecord* r = GetStripRecord();
    if (!r)
        return 0;
    // A muted strip has 0 in its record, so the level to report is the one saved at muting. When
    // not muted, the saved level is refreshed from the record, which picks up changes made there
    // directly.
    if (IsMuted())
        return m_savedGain;
    m_savedGain = int(r->Fader.dwValue);
    return m_savedGain;
}

void CInputChannel::SetGain(int gain)
{
    tStripRecord* r = GetStripRecord();
    if (!r)
        return;
    CInputChannel* partner = GetPairedStrip();
    if (IsLinked() && m_linkFollowsFader && partner && partner->GetStripRecord()) {
        partner->m_savedGain = partner->m_lastGain = gain;
        // A muted partner takes the new level only into m_savedGain; writing the record would make
        // it audible. SetMute restores that level later.
        if (!partner->IsMuted())
            partner->GetStripRecord()->Fader.dwValue = uint32_t(gain);
    }
    m_savedGain = m_lastGain = gain;
    if (!IsMuted())
        r->Fader.dwValue = uint32_t(gain);
}

bool CInputChannel::IsMuted() const
{
    const tStripRecord* r = GetStripRecord();
    return r && (r->bMode & kMixModeMuted) != 0;
}

void CInputChannel::SetMute(bool muted)
{
    tStripRecord* r = GetStripRecord();
    // Nothing happens when this strip is already in the state asked for, whatever the partner's
    // state is.
    if (!r || muted == IsMuted())
        return;
    // Only a linked pair mutes as one; an unlinked partner keeps its own mute and level.
    CInputChannel* partner = IsLinked() ? GetPairedStrip() : nullptr;
    if (partner && !partner->GetStripRecord())
        partner = nullptr;
    for (CInputChannel* s : {static_cast<CInputChannel*>(this), partner}) {
        if (!s)
            continue;
        tStripRecord* sr = s->GetStripRecord();
        // Each strip is tested on its own, because the two may differ while a link is being set
        // up. Muting a muted strip again would save its 0 as the level and lose the real one. A
        // fader at 9000 is saved, set to 0, and comes back as 9000.
        if (muted && !(sr->bMode & kMixModeMuted)) {
            s->m_savedGain = int(sr->Fader.dwValue);
            sr->Fader.dwValue = 0;
            sr->bMode |= kMixModeMuted;
        } else if (!muted && (sr->bMode & kMixModeMuted)) {
            sr->Fader.dwValue = uint32_t(s->m_savedGain);
            sr->bMode &= uint8_t(~kMixModeMuted);
        }
    }
}

void CInputChannel::SetLinked(bool on)
{
    tStripRecord* r = GetStripRecord();
    CInputChannel* partner = GetPairedStrip();
    if (!r || !partner || !partner->GetStripRecord())
        return;
    tStripRecord* p = partner->GetStripRecord();
    if (on) {
        // The flags go in first because SetMute and SetGain ask IsLinked.
        r->dwFlags |= kMixLinkedFlag;
        p->dwFlags |= kMixLinkedFlag;
        // The strip this is called on supplies mute and level for both. A partner that is muted
        // while this one is not gets unmuted, then takes over this strip's level.
        partner->SetMute(IsMuted());
        partner->SetGain(GetGain());
        CInputChannel* left = (m_index & 1) ? partner : this;
        CInputChannel* right = (m_index & 1) ? this : partner;
        // Unlike mute and level, the controller binding goes from left to right, whichever side
        // the call came from.
        MoveFaderBinding(&left->GetStripRecord()->Fader, &right->GetStripRecord()->Fader);
    } else {
        // Unlinking clears only the flags; levels, mutes and controller bindings stay as the link
        // left them.
        r->dwFlags &= ~kMixLinkedFlag;
        p->dwFlags &= ~kMixLinkedFlag;
    }
    // Applies the stored mode under the new link state: a pair just linked in mode 1 is mirrored
    // at once, while an unlinked one has effective mode 0 and keeps its pans.
    SetChannelMode(GetChannelMode());
}

CInputChannel* CFXInsertChannel::GetPairedStrip() const
{
    // The pairing rule is that of the input strips, but the neighbour has to come from the FX
    // insert list, since m_index counts within the kind.
    return m_mixer->GetFxInsertStrip(m_index ^ 1);
}

CGrpChannel::CGrpChannel(CMixer* mixer, int index) : CInputChannel(mixer, index, kMixStripGroup)
{
    // Makes GetFaderParams label the fader "Group" instead of "Input".
    m_inputKind = 0;
}

CInputChannel* CGrpChannel::GetPairedStrip() const
{
    return m_mixer->GetGroupStrip(m_index ^ 1);
}

// ---------------------------------------------------------------------------------
// CAuxBus

int CAuxBus::GetLevel(bool right) const
{
    const tAuxBusRecord* a = GetAuxRecord();
    if (!a)
        return 0;
    return int(right ? a->Right.dwValue : a->Left.dwValue);
}

void CAuxBus::SetLevel(bool right, int level)
{
    tAuxBusRecord* a = GetAuxRecord();
    if (!a)
        return;
    // One aux record holds both sides, so no partner object is involved. When linked, both
    // conditions hold and both sides are written; otherwise only the side asked for is.
    if (IsLinked() || !right)
        a->Left.dwValue = uint32_t(level);
    if (IsLinked() || right)
        a->Right.dwValue = uint32_t(level);
}

void CAuxBus::SetLinked(bool on)
{
    tAuxBusRecord* a = GetAuxRecord();
    if (!a)
        return;
    if (on) {
        a->dwFlags |= kMixLinkedFlag;
        // Since the flag is already set, this call writes both sides, and the left level becomes
        // the common one.
        SetLevel(true, GetLevel(false));
        MoveFaderBinding(&a->Left, &a->Right);
    } else {
        a->dwFlags &= ~kMixLinkedFlag;
    }
}

// ---------------------------------------------------------------------------------
// CHwOutChannel

CHwOutChannel* CHwOutChannel::GetPartner() const
{
    return m_mixer->GetHwOutput(m_index ^ 1);
}

int CHwOutChannel::GetLevel() const
{
    const tHwOutputRecord* h = GetHwOutputRecord();
    return h ? int(h->Fader.dwValue) : 0;
}

void CHwOutChannel::SetLevel(int value)
{
    tHwOutputRecord* h = GetHwOutputRecord();
    if (!h)
        return;
    h->Fader.dwValue = uint32_t(value);
    CHwOutChannel* partner = GetPartner();
    // No mute is kept for outputs, so the partner's record is written directly.
    if (IsLinked() && partner && partner->GetHwOutputRecord())
        partner->GetHwOutputRecord()->Fader.dwValue = uint32_t(value);
}

int CHwOutChannel::GetDeviceChannel() const
{
    const tHwOutputRecord* h = GetHwOutputRecord();
    return h ? h->bDeviceChannel : 0;
}

void CHwOutChannel::SetOutputFlag(bool on)
{
    if (tHwOutputRecord* h = GetHwOutputRecord())
        h->dwFlags = on ? (h->dwFlags | 0x200u) : (h->dwFlags & ~0x200u);
}

void CInputChannel::GetFaderParams(tFaderParam* left, tFaderParam* right) const
{
    ClearFaderParams(left, right);
    tStripRecord* r = GetStripRecord();
    if (!r)
        return;
    const char* word = m_inputKind ? "Input" : "Group";
    const bool odd = (m_index & 1) != 0;
    // An odd strip is the right side of its pair. Unlinked strip 5 fills only `right`, as "Input 6
    // Fader", and leaves `left` at its default; linked, the partner fills the other side.
    SetFaderParam(odd ? right : left, &r->Fader, word, m_index + 1);
    CInputChannel* partner = GetPairedStrip();
    if (IsLinked() && m_linkFollowsFader && partner && partner->GetStripRecord())
        SetFaderParam(odd ? left : right, &partner->GetStripRecord()->Fader, word, partner->GetIndex() + 1);
}

void CAuxBus::GetFaderParams(bool askRight, tFaderParam* left, tFaderParam* right) const
{
    ClearFaderParams(left, right);
    tAuxBusRecord* a = GetAuxRecord();
    if (!a)
        return;
    const bool linked = IsLinked();
    // The side asked for matters only when the bus is not linked; a linked bus reports both.
    if (linked || !askRight)
        SetFaderParam(left, &a->Left, "Aux", m_index + 1, "Left ");
    if (linked || askRight)
        SetFaderParam(right, &a->Right, "Aux", m_index + 1, "Right ");
}

void CHwOutChannel::GetFaderParams(tFaderParam* left, tFaderParam* right) const
{
    ClearFaderParams(left, right);
    tHwOutputRecord* h = GetHwOutputRecord();
    if (!h)
        return;
    const bool odd = (m_index & 1) != 0;
    SetFaderParam(odd ? right : left, &h->Fader, "Master", m_index + 1);
    CHwOutChannel* partner = GetPartner();
    if (IsLinked() && partner && partner->GetHwOutputRecord())
        SetFaderParam(odd ? left : right, &partner->GetHwOutputRecord()->Fader, "Master",
                      partner->GetIndex() + 1);
}

void CHwOutChannel::UpdateNames()
{
    CXSEngine* client = m_mixer ? m_mixer->GetClient() : nullptr;
    if (client && client->IsPluginMode() == 1) {
        // The name covers this output and the next one, so index 0 reads "Rewire 1:2".
        m_defaultLong.Format("Rewire %d:%d", m_index + 1, m_index + 2);
        m_defaultShort.Format("R %d:%d", m_index + 1, m_index + 2);
    } else {
        // The name is cut at 64 characters; a longer stored one is read whole first.
        constexpr int kDriverNameChars = 64;
        // The buffer is one character larger than the size passed in, which leaves room for a
        // terminator.
        char driver[kSettingLocationChars + 1] = {};
        DWORD size = kSettingLocationChars;
        // A setting that cannot be read gives an empty driver name, and the channel numbers still
        // follow it.
        if (!ReadSetting(SettingId::WaveOutDrv56, driver, &size))
            driver[0] = 0;
        driver[kDriverNameChars] = 0;
        const int d = GetDeviceChannel() + 1;
        m_defaultLong.Format("%s %d:%d", driver, d, d + 1);
        m_defaultShort.Format("H %d:%d", d, d + 1);
    }
    // The defaults are renewed on each call, but fixed names are not replaced by them.
    if (!m_namesFixed) {
        m_shortName = m_defaultShort;
        m_longName = m_defaultLong;
    }
}

void CHwOutChannel::SetLinked(bool on)
{
    tHwOutputRecord* h = GetHwOutputRecord();
    CHwOutChannel* partner = GetPartner();
    if (!h || !partner || !partner->GetHwOutputRecord())
        return;
    tHwOutputRecord* p = partner->GetHwOutputRecord();
    if (on) {
        // The output this is called on gives its level to the partner, whereas the controller
        // binding below goes from left to right.
        p->Fader.dwValue = h->Fader.dwValue;
        h->dwFlags |= kMixLinkedFlag;
        p->dwFlags |= kMixLinkedFlag;
        tHwOutputRecord* left = (m_index & 1) ? p : h;
        tHwOutputRecord* right = (m_index & 1) ? h : p;
        MoveFaderBinding(&left->Fader, &right->Fader);
    } else {
        h->dwFlags &= ~kMixLinkedFlag;
        p->dwFlags &= ~kMixLinkedFlag;
    }
}

// ---------------------------------------------------------------------------------
// Insert slots and their saved effects

tEffectSlot* CMixerStrip::GetSlots() const
{
    if (tStripRecord* r = GetStripRecord())
        return r->Inserts;
    if (tAuxBusRecord* a = GetAuxRecord())
        return a->Inserts;
    // Hardware outputs and strips without a record have no slots. The effect methods test for this
    // null before indexing.
    return nullptr;
}

namespace {

// The engine type of a slot holding a built-in effect, null for an empty slot or a
// ring insert (hosted effects are not saved here).
const tEffectType* SavedType(tLumoraEngine* e, tEffectSlot* slot)
{
    const uint32_t flags = EngineCtl::GetSlotFlags(e, slot);
    if (!(flags & kSlotHoldsEffect) || (flags & kSlotRingInsert))
        return nullptr;
    const uint32_t index = flags & kSlotTypeMask;
    // The index comes from slot flags, so it is held against both the engine's count and the
    // array's fixed size before it is used.
    return index < e->dwEffectTypeCount && index < uint32_t(kEffectTypes) ? &e->EffectTypes[index] : nullptr;
}

} // namespace

void CMixerStrip::Refresh()
{
    CFxPluginManager* manager = m_mixer->GetPluginManager();
    tEffectSlot* slots = GetSlots();
    if (!manager || !slots)
        return;
    tLumoraEngine* e = m_mixer->GetEngine();
    for (uint32_t k = 0; k < 4; ++k) {
        CEffectsPlugin* effect = m_effects[k];
        // Without an effect object the flags are 0, so the test below ends before it would call
        // through the null pointer.
        const uint32_t flags = effect ? EngineCtl::GetSlotFlags(e, &slots[k]) : 0;
        // A module still listed stays: another of its type would be another library.
        if (!flags || manager->IsListed(effect->GetModule()))
            continue;
        // The old module stays in place when the manager finds no replacement.
        if (CFxPluginModule* module = manager->FindSlotModule(flags, effect))
            effect->SetModule(module);
    }
}

int CMixerStrip::RemoveAllEffects()
{
    tEffectSlot* slots = GetSlots();
    if (!slots)
        return 1;
    int result = 1;
    tLumoraEngine* e = m_mixer->GetEngine();
    for (uint32_t k = 0; k < 4; ++k) {
        // Effects with an object here are removed through the manager. A slot the engine reports
        // as filled without such an object is emptied by a direct engine call. The result is that
        // of the last removal, or 1 if there was none.
        if (m_effects[k])
            result = RemoveEffect(k);
        else if (EngineCtl::GetSlotFlags(e, &slots[k]) & kSlotHoldsEffect)
            result = int(EngineCtl::RemoveEffect(e, &slots[k]));
    }
    return result;
}

CEffectsPlugin* CMixerStrip::InsertEffect(CFxPluginModule* module, uint32_t slot)
{
    CFxPluginManager* manager = m_mixer->GetPluginManager();
    if (!manager || slot >= 4 || !GetSlots())
        return nullptr;
    CEffectsPlugin* effect = manager->InsertEffectOnStrip(module, this, slot);
    // A failed insert leaves the slot's pointer as it was.
    if (effect)
        m_effects[slot] = effect;
    return effect;
}

int CMixerStrip::RemoveEffect(uint32_t slot)
{
    if (slot >= 4 || !m_effects[slot])
        return 0;
    CEffectsPlugin* effect = m_effects[slot];
    // Cleared before the manager is called, so anything that looks at this strip during the
    // removal finds the slot already empty.
    m_effects[slot] = nullptr;
    if (CFxPluginManager* manager = m_mixer->GetPluginManager())
        manager->RemoveEffect(effect);
    return 1;
}

void CMixerStrip::ForgetEffect(const CEffectsPlugin* effect)
{
    // Only drops this strip's references, both in the slots and in the user list; neither the
    // engine slot nor the effect object is touched.
    for (CEffectsPlugin*& slot : m_effects)
        if (slot == effect)
            slot = nullptr;
    RemoveEffectUser(const_cast<CEffectsPlugin*>(effect));
}

int CMixerStrip::CountEffects() const
{
    int n = 0;
    for (CEffectsPlugin* effect : m_effects)
        n += effect ? 1 : 0;
    return n;
}

int32_t CMixerStrip::GetPrecedingEffectRing(int slot) const
{
    // Looks backwards for the nearest filled slot before `slot`. With effects in slots 0 and 2,
    // asking for slot 2 starts at 1 and returns the ring of slot 0. Values above 4 count as 4, and
    // 0 or less gives -1.
    for (int k = (slot > 4 ? 4 : slot) - 1; k >= 0; --k)
        if (m_effects[k])
            return m_effects[k]->GetRing();
    return -1;
}

void CMixerStrip::AddEffectUser(CEffectsPlugin* effect)
{
    if (effect)
        m_effectUsers.push_back(effect);
}

void CMixerStrip::RemoveEffectUser(CEffectsPlugin* effect)
{
    if (!effect || m_effectUsers.empty())
        return;
    m_effectUsers.erase(std::remove(m_effectUsers.begin(), m_effectUsers.end(), effect), m_effectUsers.end());
    // Keeps the walk position within the shortened list.
    if (m_effectUserPos > m_effectUsers.size())
        m_effectUserPos = m_effectUsers.size();
}

CEffectsPlugin* CMixerStrip::FirstEffectUser()
{
    // The position belongs to the strip, not to the caller, so a second walk started inside the
    // first one moves the first one too.
    m_effectUserPos = 0;
    return NextEffectUser();
}

CEffectsPlugin* CMixerStrip::NextEffectUser()
{
    return m_effectUserPos < m_effectUsers.size() ? m_effectUsers[m_effectUserPos++] : nullptr;
}

int CMixerStrip::GetKindStripCount() const
{
    const tLumoraEngine* e = m_mixer->GetEngine();
    switch (m_kind) {
    case kMixStripInput:
    case kMixStripFxInsert:
        return CMixer::GetFxInsertCount();
    case kMixStripAux:
        return e ? int(e->dwAuxCount) : 0;
    case kMixStripGroup:
        return e ? int(e->dwGroupCount) : 0;
    default:
        return 0;
    }
}

CMixerStrip* CMixerStrip::GetLinkedStrip(int offset) const
{
    return m_mixer->GetRelatedStrip(this, offset);
}

uint32_t CMixerStrip::GetEffectsStateSize() const
{
    tEffectSlot* slots = GetSlots();
    uint32_t bytes = 0;
    for (int k = 0; slots && k < 4; ++k) {
        // The choice of slots and the sizes must match SaveEffectsState, which writes without a
        // limit of its own. A built-in effect with 100 bytes of state counts as 112, including its
        // head.
        if (m_effects[k] && m_effects[k]->IsVst())
            bytes += kMixEffectHeadBytes + m_effects[k]->GetChunkSize();
        else if (const tEffectType* t = SavedType(m_mixer->GetEngine(), &slots[k]))
            bytes += kMixEffectHeadBytes + t->dwSavedStateSize;
    }
    return bytes;
}

bool CMixerStrip::SavesEffect(uint32_t slot) const
{
    tEffectSlot* slots = GetSlots();
    if (!slots || slot >= 4)
        return false;
    // Follows the same choice as the size query and the writer, so a change to which effects are
    // saved has to be made in all three.
    return (m_effects[slot] && m_effects[slot]->IsVst()) || SavedType(m_mixer->GetEngine(), &slots[slot]);
}

uint8_t* CMixerStrip::SaveEffectsState(uint8_t* cursor) const
{
    tEffectSlot* slots = GetSlots();
    tLumoraEngine* e = m_mixer->GetEngine();
    // Slots are written in rising order without a slot number in the head; the reader matches them
    // to the slot flag words by that order. An empty slot therefore writes nothing.
    for (int k = 0; slots && k < 4; ++k) {
        if (CEffectsPlugin* hosted = m_effects[k]; hosted && hosted->IsVst()) {
            // A hosted effect saves the state its plug-in hands out.
            const uint32_t size = hosted->GetChunkSize();
            WriteMixEffectHead(cursor, size, kMixModuleVst, uint16_t(hosted->IsBypassed(nullptr)),
                               hosted->GetTypeId());
            // The caller's buffer was zero-filled at the size asked for: a plug-in
            // whose state changed size since leaves zeros.
            if (size)
                hosted->GetState(cursor + kMixEffectHeadBytes, size);
            cursor += kMixEffectHeadBytes + size;
            continue;
        }
        const tEffectType* t = SavedType(e, &slots[k]);
        if (!t)
            continue;
        const uint32_t size = t->dwSavedStateSize;
        // An inserted effect switched to bypass stays enabled in its slot and is held
        // out of the chain: it saves as bypassed all the same.
        CEffectsPlugin* own = m_effects[k];
        const bool enabled = (EngineCtl::GetSlotFlags(e, &slots[k]) & kSlotEnabled) != 0;
        // The word is 0 only for an enabled slot whose effect object, if there is one, is not
        // bypassed. A disabled slot saves 1 even when it has no object.
        const uint16_t bypass = enabled && !(own && own->IsBypassed(nullptr)) ? 0 : 1;
        WriteMixEffectHead(cursor, size, kMixModuleLibrary, bypass, t->dwTypeId);
        // The built-in convolution effect keeps its state in its instance, which hands
        // it out itself.
        if (own && own->GetModule() && own->GetModule()->IsBuiltIn())
            own->GetState(cursor + kMixEffectHeadBytes, size);
        else
            SaveBuiltinEffectState(e, &slots[k], cursor + kMixEffectHeadBytes, size);
        // Moves on by the size named in the head, however much the state writer filled in, because
        // the reader steps by that number.
        cursor += kMixEffectHeadBytes + size;
    }
    return cursor;
}

int CMixerStrip::GetParamSlots(tParamSlot** out, int max) const
{
    int n = 0;
    auto add = [&](tParamSlot* s) {
        // Slots beyond `max` are dropped without a sign, so a returned count equal to `max` may
        // mean the list was cut.
        if (n < max)
            out[n++] = s;
    };
    if (tStripRecord* r = GetStripRecord()) {
        add(&r->Fader);
        add(&r->Pan);
        for (tParamSlot& s : r->Sends)
            add(&s);
        for (tParamSlot& s : r->DynamicsParams)
            add(&s);
        for (tParamSlot& s : r->EqParams)
            add(&s);
    } else if (tAuxBusRecord* a = GetAuxRecord()) {
        add(&a->Left);
        add(&a->Right);
    } else if (tHwOutputRecord* h = GetHwOutputRecord()) {
        add(&h->Fader);
    }
    return n;
}

bool CMixerStrip::HasEffectChain() const
{
    const tStripRecord* r = GetStripRecord();
    return r != nullptr && r->dwChainHead != 0;
}

bool CMixerStrip::IsActive() const
{
    // Aux buses and hardware outputs have no strip record and so are not active by this test,
    // whatever effects they hold.
    return GetStripRecord() != nullptr && (CountEffects() > 0 || HasEffectChain());
}

void CInputChannel::Update()
{
    const tStripRecord* r = GetStripRecord();
    if (!r)
        return;
    if (!(m_index & 1))
        SetChannelMode(GetChannelMode());
    // Group and FX insert strips stop here, after the pan mode has been applied again; only inputs
    // have their source looked up.
    if (m_kind != kMixStripInput)
        return;
    const CMixer* m = m_mixer;
    uint32_t n = 0;
    // Turns the record into a source list index. Entry 0 stands for no input, then come the
    // hardware inputs, then the mono sources. With 8 hardware inputs, a stored 5 gives 1 + 5 / 2 =
    // 3, or 1 + 8 + 5 = 14 when it is mono.
    if (r->dwFlags & kStripHasInput)
        n = (r->dwFlags & kStripMonoSource) ? 1 + m->GetHardwareInputCount() + r->dwInputSource
                                            : 1 + r->dwInputSource / 2;
    // An index beyond the list leaves the present source in place.
    if (n < m->GetSourceCount())
        SetInputSource(m->GetSource(n));
}
