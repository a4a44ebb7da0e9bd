// CEditModel's waves: the wave a region plays, read from the instrument's file on
// demand and decoded for the wave view.
#include "ui/instedit/model/EditModel.h"

#include "instfile/InstrFormatChecks.h"
#include "instfile/InstrWave.h"
#include "instfile/ReadLayout.h"
#include "instfile/SampleCodec.h"

namespace {

// The frames a wave holds: a packed wave's data is its coded stream, so its frames are
// the ones that stream decodes to (a 16-bit stream tells them only by its blocks).
uint32_t FramesOf(CInstrWave* wave)
{
    const int kind = wave->GetCodecKind();
    if (kind != kCodecKind24Accelerated && kind != kCodecKind16Accelerated)
        return wave->GetFrameCount();
    const bool wide = kind == kCodecKind24Accelerated;
    const std::vector<uint8_t>* stream = wide ? nullptr : wave->LoadData();
    uint32_t frames = 0;
    if (PackedFrames(wave->GetLxavData(), wide, stream && !stream->empty() ? stream->data() : nullptr,
                     stream ? stream->size() : 0, wave->GetFormat().channels, frames))
        return frames;
    return wave->GetFrameCount();
}

} // namespace

int CEditModel::GetRegionWave(int region, int dimRegion) const
{
    if (region < 0 || region >= kEditMaxRegions || dimRegion < 0)
        return -1;
    const auto& waves = m_regionWaves[region];
    if (size_t(dimRegion) >= waves.size())
        return -1;
    const int32_t w = waves[size_t(dimRegion)];
    return w >= 0 && w < m_waveCount ? w : -1;
}

int CEditModel::GetCurrentWave() const
{
    if (m_currentRegion < 0)
        return -1;
    return GetRegionWave(m_currentRegion, GetCurrentDimRegion());
}

void CEditModel::FreeWaves()
{
    for (auto& wave : m_waves)
        if (wave)
            wave->FreeData();
    m_waves.clear();
    m_wavePlaces.clear();
    m_filePath.clear();
    m_extensionFiles.clear();
    m_displayedWave = -1;
}

CInstrWave* CEditModel::ReadWave(int wave)
{
    if (wave < 0 || wave >= m_waveCount || !m_instrument)
        return nullptr;
    if (m_waves.size() < size_t(m_waveCount))
        m_waves.resize(size_t(m_waveCount));
    if (m_waves[size_t(wave)])
        return m_waves[size_t(wave)].get();
    auto made = std::make_unique<CInstrWave>();
    bool read = false;
    if (m_instrument->GetKind() == kEditKindWaveFiles) {
        std::string path;
        const int key = GetRegionLowKey(wave);
        read = key >= 0 && m_instrument->GetKeySampleName(key, &path) &&
               made->ImportWavFile(path.c_str(), true, true);
    } else if (size_t(wave) < m_wavePlaces.size()) {
        // The instrument file, or an extension file beside it named by a plain file name.
        const tEditFileData::tWavePlace& place = m_wavePlaces[size_t(wave)];
        std::string path = m_filePath;
        if (place.fileIndex != 0) {
            const size_t n = place.fileIndex - 1;
            path.clear();
            if (n >= m_extensionFiles.size() ||
                !IsPlainFileName(m_extensionFiles[n].c_str(), m_extensionFiles[n].size() + 1) ||
                !MakePathInFolderOf(path, m_filePath, m_extensionFiles[n].c_str()))
                path.clear();
        }
        read = !path.empty() && made->ReadFromInstrFile(path.c_str(), place.listPos);
    }
    if (!read)
        return nullptr;
    m_waves[size_t(wave)] = std::move(made);
    return m_waves[size_t(wave)].get();
}

bool CEditModel::GetWaveInfo(tEditWaveInfo* info)
{
    *info = tEditWaveInfo();
    const int w = GetCurrentWave();
    CInstrWave* wave = ReadWave(w);
    if (!wave)
        return false;
    if (m_displayedWave != w) {
        if (m_displayedWave >= 0 && size_t(m_displayedWave) < m_waves.size() &&
            m_waves[size_t(m_displayedWave)])
            m_waves[size_t(m_displayedWave)]->FreeData();
        m_displayedWave = w;
    }
    info->packed = wave->IsAccelerated();
    if (!info->packed) {
        const std::vector<uint8_t>* data = wave->LoadData();
        info->data = data && !data->empty() ? data->data() : nullptr;
    }
    // The ruler and the scroll bar of a packed wave need the frames it decodes to.
    info->frames = FramesOf(wave);
    info->stereo = wave->IsStereo();
    info->sampleRate = wave->GetSampleRate();
    info->bitsPerSample = wave->GetBitsPerSample();
    info->wave = w;
    info->name = wave->GetName();
    return true;
}

int CEditModel::DecodeDisplayedWave()
{
    CInstrWave* wave = m_displayedWave >= 0 && size_t(m_displayedWave) < m_waves.size()
                           ? m_waves[size_t(m_displayedWave)].get()
                           : nullptr;
    if (!wave || !wave->IsAccelerated())
        return 0;
    wave->SetCodecProgress(
        [](void* context, int percent) {
            auto* model = static_cast<CEditModel*>(context);
            if (model->m_decodeProgress)
                model->m_decodeProgress(percent);
        },
        this);
    bool changed = false;
    wave->ConvertFormat(4, false, 0, false, &changed);
    wave->SetCodecProgress(nullptr, nullptr);
    return 1;
}

uint32_t CEditModel::GetDisplayedWaveFrames() const
{
    if (m_displayedWave < 0 || size_t(m_displayedWave) >= m_waves.size() || !m_waves[size_t(m_displayedWave)])
        return 0;
    // The loop page's whole wave and its knobs' ranges: a packed wave's are the frames
    // it decodes to, before the decode as after it.
    return FramesOf(m_waves[size_t(m_displayedWave)].get());
}
