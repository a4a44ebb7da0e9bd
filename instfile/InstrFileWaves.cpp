// The model's side of the wave operations: the dimension regions that play a wave follow
// its tuning and loops, and every wave is refreshed from its source before a save.
#include "instfile/InstrFile.h"

namespace {
// Calls fn(dimRegion) for every dimension region linked to pool index `index`.
template <typename Fn> void ForEachLinkedDimRegion(const CInstrFile& file, int index, Fn fn)
{
    for (int i = 0; i < file.GetInstrumentCount(); ++i) {
        CInstrument* instrument = file.GetInstrument(i);
        for (int r = 0; r < instrument->GetRegionCount(); ++r) {
            CInstrRegion* region = instrument->GetRegion(r);
            for (int d = 0; d < region->GetDimRegionCount(); ++d)
                if (region->GetWaveIndex(d) == index)
                    fn(*region->GetDimRegion(d));
        }
    }
}
}

int CInstrFile::FindWaveIndex(const CInstrWave* wave) const
{
    for (size_t i = 0; i < m_waves.size(); ++i)
        if (m_waves[i].get() == wave)
            return int(i);
    return -1;
}

void CInstrFile::ApplyWaveTuning(const CInstrWave* wave, int flags)
{
    int index = FindWaveIndex(wave);
    if (index < 0)
        return;
    int cents = wave->GetFineTuneCents();
    // A wave more than half a semitone sharp is taken as the next note, flat.
    int note = wave->GetUnityNote() < 0 ? 60 : wave->GetUnityNote();
    if (cents > 50)
        ++note;
    if (note > 127)
        note = 127;
    int correction = cents > 50 ? cents - 100 : cents;
    ForEachLinkedDimRegion(*this, index, [&](CDimRegion& dr) {
        if (flags & 1)
            dr.unityNote = int16_t(note);
        if (flags & 2)
            dr.fineTune = int16_t(-correction);
        if (flags & 4) {
            if (wave->GetLoops().empty())
                dr.SetLoop(WaveLoop());
            else
                dr.SetLoop(wave->GetLoops()[0]);
        }
        dr.PushToEngine();
    });
    m_modified = 1;
}

bool CInstrFile::FixLoopsForWave(int index)
{
    const CInstrWave* wave = GetWave(index);
    if (!wave)
        return false;
    uint32_t frames = wave->GetFrameCount();
    bool changed = false;
    ForEachLinkedDimRegion(*this, index, [&](CDimRegion& dr) {
        if (!dr.HasLoop() || uint64_t(dr.loop.firstFrame) + dr.loop.length <= frames)
            return;
        dr.SetLoop(wave->GetLoops().empty() ? WaveLoop() : wave->GetLoops()[0]);
        dr.PushToEngine();
        changed = true;
    });
    if (changed)
        m_modified = 1;
    return changed;
}

void CInstrFile::RefreshWaves(PFN_INSTR_PROGRESS progress, void* context)
{
    int count = GetWaveCount();
    for (int i = 0; i < count; ++i) {
        CInstrWave* wave = GetWave(i);
        if (progress)
            progress(i * 100 / count, "Gathering wave pool info", context);
        bool changed = false;
        if (wave->RefreshFromSource(&changed) == 1) {
            SetModified(changed);
            if (wave->IsRetunePending()) {
                ApplyWaveTuning(wave, 7);
                wave->SetRetunePending(false);
            } else
                FixLoopsForWave(i);
        }
        if (wave->GetListPos() == 0)
            m_fullSaveRequired = 1;
    }
}
