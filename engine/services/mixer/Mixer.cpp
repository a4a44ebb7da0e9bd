/*
 * Builds and owns the strip objects bound to one engine struct, the input sources they draw on
 * and, when the options ask for it, a plug-in manager. The constructor fixes an order the other
 * methods lean on: sources, strips, the constructed mark, then the manager, which the destructor
 * deletes last. Strip lookups go through range-checked getters that answer null, also when there
 * is no engine. Routing fixes and resets act through the strip objects, while the strip pairs of
 * MIDI channels are corrected straight in the engine's ports. The first entry of the source list
 * is what the input strips start with.
 */
#include "engine/services/mixer/Mixer.h"

#include "engine/core/base/EngineRecords.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/mixer/InputSource.h"
#include "engine/services/fxhost/VPulseRegistration.h"
#include "engine/services/access/XSEngine.h"
#include "utils/Settings.h"

namespace {

// Mixers of the process that own a plug-in manager.
LONG s_managerCount = 0;

// Makes the strips of a kind in pairs and refreshes both of a pair once both exist.
template <typename T> void MakePairs(CMixer* mixer, T** strips, int count)
{
    // The step of two needs an even count, since an odd one would write one element past the
    // array. The callers pass 128, 32, 8 and 32.
    for (int n = 0; n < count; n += 2) {
        strips[n] = new T(mixer, n);
        strips[n + 1] = new T(mixer, n + 1);
        strips[n]->Refresh();
        strips[n + 1]->Refresh();
    }
}

} // namespace

CMixer::CMixer(CXSEngine* client, uint32_t options)
    : m_client(client), m_engine(client ? client->GetEngine() : nullptr), m_options(options)
{
    // The strip arrays and the manager keep their null initialisers here, so the getters answer
    // null and the destructor has nothing to delete.
    if (!m_engine)
        return;
    RebuildInputSources();
    MakePairs(this, m_inputs, kMixInputStrips);
    // Source 0 is the sampler, which RebuildInputSources puts in first; that is why the sources
    // are built before the strips. With kHostOptNoInputSources set the list is empty and the
    // strips are given null.
    for (CInputChannel* s : m_inputs)
        s->SetInputSource(GetSource(0));
    MakePairs(this, m_fxInserts, kMixFxInsertStrips);
    MakePairs(this, m_aux, kMixAuxBuses);
    MakePairs(this, m_groups, kMixGroupStrips);
    for (int n = 0; n < kMixHwOutputs; ++n) {
        m_outputs[n] = new CHwOutChannel(this, n);
        m_outputs[n]->UpdateNames();
        m_outputs[n]->SetOutputFlag(false);
    }
    // Set once the last strip exists and before the plug-in scan: from here on, methods that test
    // the mark go through the strip arrays without null checks.
    m_constructed = 1;
    if (m_options & kMixerOptEffects) {
        InterlockedIncrement(&s_managerCount);
        m_manager = new CFxPluginManager(this);
        // The built-in convolution effect registers during the scan, with the libraries.
        m_manager->SetBuiltinEffect(VPulseBuiltinEffect());
        m_manager->ScanPlugins();
        m_manager->StartCompanionModules();
    }
}

CMixer::~CMixer()
{
    // The effects go while the strips that hold them still exist.
    if (m_manager)
        m_manager->StopCompanionModules();
    for (CInputChannel*& s : m_inputs)
        delete s;
    for (CFXInsertChannel*& s : m_fxInserts)
        delete s;
    for (CAuxBus*& s : m_aux)
        delete s;
    for (CGrpChannel*& s : m_groups)
        delete s;
    for (CHwOutChannel*& s : m_outputs)
        delete s;
    // The sources go after the strips that were pointed at them, and the manager after both, so
    // strip destructors run while these objects still exist.
    ClearSources();
    if (m_manager) {
        // The count was raised under the same condition that made the manager, so testing the
        // pointer keeps the two in balance.
        InterlockedDecrement(&s_managerCount);
        delete m_manager;
        m_manager = nullptr;
    }
}

long CMixer::GetManagerCount()
{
    return s_managerCount;
}

float CMixer::GetEffectsLoad() const
{
    return m_manager ? float(m_manager->GetEffectsLoad()) : 0.0f;
}

CInputChannel* CMixer::GetInputStrip(int n) const
{
    return n >= 0 && n < kMixInputStrips ? m_inputs[n] : nullptr;
}

CFXInsertChannel* CMixer::GetFxInsertStrip(int n) const
{
    return n >= 0 && n < kMixFxInsertStrips ? m_fxInserts[n] : nullptr;
}

CAuxBus* CMixer::GetAuxBus(int n) const
{
    return n >= 0 && n < kMixAuxBuses ? m_aux[n] : nullptr;
}

CGrpChannel* CMixer::GetGroupStrip(int n) const
{
    return n >= 0 && n < kMixGroupStrips ? m_groups[n] : nullptr;
}

CHwOutChannel* CMixer::GetHwOutput(int n) const
{
    return n >= 0 && n < kMixHwOutputs ? m_outputs[n] : nullptr;
}

CMixerStrip* CMixer::GetRelatedStrip(const CMixerStrip* strip, int offset) const
{
    if (!strip || !m_constructed)
        return nullptr;
    // With 32 input strips in use, strip 30 and offset 4 give 34, which is held at strip 31; strip
    // 2 and offset -3 give -1 and so null. A strip that itself lies past the count is held too: 40
    // with offset -2 also ends at 31.
    const int index = strip->GetIndex();
    const int count = strip->GetKindStripCount();
    // Hardware outputs (count 0) and a zero offset stay on the strip itself.
    if (offset == 0 || count <= 0)
        return StripOfKind(strip->GetKind(), index);
    const int n = index + offset;
    if (n < 0)
        return nullptr;
    // Past the last strip of the kind in use the last one answers.
    return StripOfKind(strip->GetKind(), n < count ? n : count - 1);
}

CMixerStrip* CMixer::StripOfKind(uint32_t kind, int n) const
{
    // The range checks are left to the getters, so an index out of range and an unknown kind both
    // come back as null.
    switch (kind) {
    case kMixStripInput:
        return GetInputStrip(n);
    case kMixStripFxInsert:
        return GetFxInsertStrip(n);
    case kMixStripAux:
        return GetAuxBus(n);
    case kMixStripGroup:
        return GetGroupStrip(n);
    case kMixStripHwOut:
        return GetHwOutput(n);
    default:
        return nullptr;
    }
}

int CMixer::GetAuxBusCount() const
{
    return m_engine ? int(m_engine->dwAuxCount) : 0;
}

int CMixer::GetGroupStripCount() const
{
    return m_engine ? int(m_engine->dwGroupCount) : 0;
}

uint32_t CMixer::GetRoutingBase() const
{
    if (!m_engine)
        return 0;
    // Only mode 1 reads the setting; other modes use the engine's own count. The halving drops an
    // odd output: 5 active outputs make 2 pairs.
    if (m_client && m_client->IsPluginMode() == 1)
        return ReadSettingDword(SettingId::NActiveOuts50, 2) / 2;
    return m_engine->dwOutputPairs;
}

void CMixer::ValidateRouting()
{
    if (!m_constructed)
        return;
    // Two strips make a pair, so an engine with 64 strips has pairs 0 to 31 and a channel stored
    // with pair 32 goes back to 0.
    const uint32_t stripPairs = m_engine->dwStripCount / 2;
    for (tEnginePort& p : m_engine->Ports) {
        for (uint8_t& pair : p.bChannelStrip)
            if (pair >= stripPairs)
                pair = 0;
    }
    const uint32_t pairs = m_engine->dwOutputPairs;
    for (int n = 0; n < GetFxInsertCount(); ++n) {
        const tStripRecord* r = m_inputs[n]->GetStripRecord();
        // Destinations from the output pair count upwards stand for group pairs and are valid when
        // kStripToGroup is set. With 4 output pairs, destination 5 stays on a flagged strip and
        // becomes 0 on another.
        if (r->dwDestination >= pairs && !(r->dwFlags & kStripToGroup))
            m_inputs[n]->SetOutputRouting(0);
    }
    for (CAuxBus* a : m_aux) {
        const tAuxBusRecord* r = a->GetAuxRecord();
        if (r->dwDestination >= pairs && !(r->dwFlags & kStripToGroup))
            a->SetOutputRouting(0);
    }
    for (CGrpChannel* g : m_groups) {
        // A group strip gets no such exception: its destination has to be an output pair.
        if (g->GetStripRecord()->dwDestination >= pairs)
            g->SetOutputRouting(0);
    }
}

void CMixer::ClearSources()
{
    for (CInputSource* s : m_sources)
        delete s;
    m_sources.clear();
}

void CMixer::ClearSources(uint32_t kind)
{
    std::vector<CInputSource*> kept;
    for (CInputSource* s : m_sources) {
        if (s->GetKind() == kind)
            delete s;
        else
            kept.push_back(s);
    }
    // The kept sources hold their order, so the sampler stays at index 0 when the hardware sources
    // are replaced.
    m_sources.swap(kept);
}

int CMixer::RebuildInputSources()
{
    ClearSources();
    if (!m_engine || (m_engine->dwHostOptions & kHostOptNoInputSources))
        return 0;
    auto* sampler = new CInputSource(this, kInputSourceSampler, 0);
    sampler->SetDefaultNames();
    m_sources.push_back(sampler);
    m_hardwareInputs = uint32_t(RebuildHardwareSources());
    return int(m_sources.size());
}

int CMixer::RebuildHardwareSources()
{
    if (!m_engine)
        return 0;
    // Applied before dwInputPairs is read below, so the list is built from the count that holds
    // after the settings.
    if (m_client)
        m_client->ApplyOutputSettings(m_client->IsPluginMode());
    ClearSources(kInputSourceHardware);
    constexpr uint32_t kEnableEntries = 16;
    uint32_t map[32] = {};
    DWORD size = sizeof(map);
    if (!ReadSetting(SettingId::InputEnableMap71, map, &size))
        size = 0;
    uint32_t enabled[kEnableEntries] = {};
    // The size comes back in bytes and a partly filled entry is not used: 10 bytes give entries 0
    // and 1. A failed read leaves each input disabled, so no hardware source is made.
    for (uint32_t i = 0; i < kEnableEntries && (i + 1) * 4 <= size; ++i)
        enabled[i] = map[i];
    const uint32_t count = m_engine->dwInputPairs;
    auto nextEnabled = [&](uint32_t i) {
        while (i < kEnableEntries && !enabled[i])
            ++i;
        return i;
    };
    uint32_t i = 0, j = 0;
    // Here i walks the entries of the map while j numbers the enabled ones without gaps. With
    // entries 0 and 2 enabled and 4 input pairs, the stereo sources get (0, 0) and (4, 2).
    for (uint32_t k = 0; k < count; ++k) {
        i = nextEnabled(i);
        if (i >= kEnableEntries)
            break;
        auto* s = new CInputSource(this, kInputSourceHardware, 0);
        s->SetHardwareInput(2 * i, j, false);
        m_sources.push_back(s);
        i += 1;
        j += 2;
    }
    i = 0;
    j = 0;
    // The mono pass splits each enabled pair in two: the same map gives (0, 0), (1, 1), (4, 2) and
    // (5, 3). Running i past the last entry is harmless because nextEnabled tests the bound before
    // it reads the map.
    for (uint32_t k = 0; k < count; ++k) {
        i = nextEnabled(i);
        if (i < kEnableEntries) {
            for (uint32_t c = 0; c < 2; ++c) {
                auto* s = new CInputSource(this, kInputSourceHardware, 0);
                s->SetHardwareInput(2 * i + c, j + c, true);
                m_sources.push_back(s);
            }
            j += 2;
        }
        i += 1;
    }
    // This is the engine's number of input pairs, not the number of sources made: the example
    // above makes 6 sources and returns 4. RebuildInputSources keeps it, and RestoreState doubles
    // it to get the range of input channels.
    return int(count);
}

void CMixer::SetRewireMode(int mode)
{
    if (!m_constructed)
        return;
    if (m_client)
        m_client->ApplyOutputSettings(mode);
    for (CHwOutChannel* out : m_outputs)
        out->UpdateNames();
    // Hosted effects take the block size and rate of the mode too.
    if (m_manager)
        m_manager->SetRewireMode(mode != 0 ? 1u : 0u);
}

void CMixer::Reset(uint32_t flags)
{
    if (!m_constructed)
        return;
    // The bits are independent and can be combined: 0x30000 empties the effect-insert, input and
    // aux strips in one call.
    if (flags & 0x10000) {
        for (CFXInsertChannel* s : m_fxInserts) {
            s->RemoveAllEffects();
            s->Refresh();
        }
        for (CInputChannel* s : m_inputs) {
            s->RemoveAllEffects();
            s->Refresh();
            s->SetInputSource(GetSource(0));
        }
    }
    if (flags & 0x20000) {
        for (CAuxBus* s : m_aux) {
            s->RemoveAllEffects();
            s->Refresh();
        }
    }
    if (flags & 0x8000000) {
        for (CGrpChannel* s : m_groups) {
            s->RemoveAllEffects();
            s->Refresh();
        }
    }
    if (flags & 0x40000000) {
        for (CHwOutChannel* s : m_outputs)
            s->SetOutputFlag(false);
    }
    if (flags & 0x2000000)
        m_resetValue = 0;
}
