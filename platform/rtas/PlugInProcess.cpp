/*
 * Implements the state a plug-in process keeps between host calls: controls, chunk list, output
 * stems, MIDI nodes and the ready flag. Control indexes count from 1, while chunks, stems and
 * nodes count from 0, and lookups out of range answer null, false or an error code. Host figures
 * and stem formats must be in place before EffectInit, which checks them. The chunk operations
 * here refuse every id, so a derived process overrides them for the chunks it defines.
 */
#include "platform/rtas/PlugInProcess.h"

#include <algorithm>
#include <cstring>

int32_t StemFormatChannels(int32_t format)
{
    // An unlisted format counts as 0 channels: as an input that means no inputs, as a main output
    // it makes EffectInit fail.
    switch (format) {
    case kStemFormatMono:
        return 1;
    case kStemFormatStereo:
    case kStemFormatStereoAux:
        return 2;
    default:
        return 0;
    }
}

// ---- CProcess ------------------------------------------------------------------------

CProcess::CProcess() = default;

CProcess::~CProcess() = default;

int32_t CProcess::AddControl(CPlugInControl* control)
{
    m_controls.emplace_back(control);
    return int32_t(m_controls.size());
}

CPlugInControl* CProcess::GetControl(int32_t index) const
{
    if (index < 1 || index > int32_t(m_controls.size()))
        return nullptr;
    return m_controls[size_t(index - 1)].get();
}

ComponentResult CProcess::SetControlValue(int32_t index, double value)
{
    CPlugInControl* control = GetControl(index);
    if (control == nullptr || !control->SetValue(value))
        return kPlugInErrBadParam;
    // The value is read back from the control, so the process hears what the control holds after
    // SetValue, not the raw argument.
    UpdateControlValue(index, control->GetValue());
    // Valid indexes start at 1, so the default bypass index 0 never matches. A value of 0.5
    // switches bypass on, 0.49 off.
    if (index == m_bypassIndex)
        SetOption(kProcessOptionBypass, control->GetValue() >= 0.5 ? 1 : 0);
    return kPlugInNoErr;
}

ComponentResult CProcess::GetControlValue(int32_t index, double* value) const
{
    const CPlugInControl* control = GetControl(index);
    if (control == nullptr || value == nullptr)
        return kPlugInErrBadParam;
    *value = control->GetValue();
    return kPlugInNoErr;
}

void CProcess::DefineChunk(OSType id, const char* name)
{
    m_chunks.push_back({id, name ? name : ""});
}

bool CProcess::GetChunkInfo(int32_t index, OSType* id, std::string* name) const
{
    if (index < 0 || index >= int32_t(m_chunks.size()))
        return false;
    if (id)
        *id = m_chunks[size_t(index)].id;
    if (name)
        *name = m_chunks[size_t(index)].name;
    return true;
}

ComponentResult CProcess::GetChunkSize(OSType id, int32_t* size)
{
    return kPlugInErrUnknownChunk;
}

ComponentResult CProcess::GetChunk(OSType id, tPlugInChunkHeader* record, int32_t capacity)
{
    return kPlugInErrUnknownChunk;
}

ComponentResult CProcess::SetChunk(OSType id, const tPlugInChunkHeader* record, int32_t length)
{
    return kPlugInErrUnknownChunk;
}

void CProcess::GetViewRect(tPlugInRect* rect)
{
    if (rect)
        *rect = tPlugInRect{};
}

void CProcess::RefreshViews()
{
    if (m_view)
        m_view->Update();
}

int32_t CProcess::HandleViewEvent(int32_t type, int32_t x, int32_t y)
{
    return 0;
}

HINSTANCE CProcess::GetModuleInstance()
{
    HMODULE module = nullptr;
    // The address of a function in this module identifies the plug-in file itself, not the host
    // executable. The reference count stays unchanged, so callers must not free the handle.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&StemFormatChannels), &module);
    return module;
}

// ---- CDSPProcess ---------------------------------------------------------------------

void CDSPProcess::SetHostFigures(double sampleRate, int32_t blockSize)
{
    m_sampleRate = sampleRate;
    m_blockSize = blockSize;
}

void CDSPProcess::SetStemFormats(int32_t inputFormat, int32_t outputFormat)
{
    m_inputFormat = inputFormat;
    m_outputFormat = outputFormat;
}

void CDSPProcess::AddAuxOutputStem(int32_t kind, int32_t channel, const char* name, int32_t visible)
{
    // Other kinds are dropped silently and add no outputs. With a stereo main output, two accepted
    // stems give 2 + 2 * 2 = 6 outputs.
    if (kind != 1)
        return;
    m_stems.push_back({channel, name ? name : ""});
}

bool CDSPProcess::GetAuxStem(int32_t index, int32_t* channel, std::string* name) const
{
    if (index < 0 || index >= int32_t(m_stems.size()))
        return false;
    if (channel)
        *channel = m_stems[size_t(index)].channel;
    if (name)
        *name = m_stems[size_t(index)].name;
    return true;
}

// ---- CEffectProcess ------------------------------------------------------------------

ComponentResult CEffectProcess::EffectInit()
{
    // The negated comparison also rejects a NaN sample rate, which a plain <= 0.0 test would let
    // through.
    if (!(GetSampleRate() > 0.0) || GetBlockSize() < 1 || GetMainOutputChannels() < 1)
        return kPlugInErrBadParam;
    m_initialized = true;
    return kPlugInNoErr;
}

// ---- CEffectProcessMIDI --------------------------------------------------------------

CEffectProcessMIDI::~CEffectProcessMIDI()
{
    for (CBufferedMidiNode* node : m_nodes)
        delete node;
}

void CEffectProcessMIDI::AddMidiNode(CBufferedMidiNode* node)
{
    if (node)
        m_nodes.push_back(node);
}

void CEffectProcessMIDI::RemoveMidiNode(CBufferedMidiNode* node)
{
    // A node that is not in the list is left alone and not deleted. After a removal the caller's
    // pointer is dead and later nodes move down one index.
    auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    if (it == m_nodes.end())
        return;
    m_nodes.erase(it);
    delete node;
}

CBufferedMidiNode* CEffectProcessMIDI::GetMidiNode(int32_t index) const
{
    if (index < 0 || index >= int32_t(m_nodes.size()))
        return nullptr;
    return m_nodes[size_t(index)];
}
