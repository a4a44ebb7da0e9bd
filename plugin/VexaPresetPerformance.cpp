/*
 * Turns the whole state of an instance into bytes a preset can carry, and puts such bytes back,
 * through a CVexaState that lives for one call. Saving asks it for a size first and then for the
 * bytes; restoring screens the version, lets SetState check and apply the buffer, and hands the
 * editor's records back to the caller. The UI buffer is borrowed from the caller while saving, but
 * is the state object's own copy while restoring.
 */
#include "plugin/VexaPresetPerformance.h"

#include "engine/services/access/XSEngine.h"
#include "plugin/PerfStateParser.h"
#include "plugin/VexaState.h"

#include <new>

bool CVexaPresetPerformance::SavePerformance(const void* ui, uint32_t uiSize, std::vector<uint8_t>& out)
{
    if (!m_engine || !m_engine->GetEngine())
        return false;
    CVexaState state(m_engine);
    if (ui && uiSize)
        state.SetUIStateBuffer(const_cast<void*>(ui), uiSize);
    uint32_t size = 0;
    state.GetState(nullptr, &size, true);
    bool ok = false;
    try {
        std::vector<uint8_t> bytes;
        // A second try covers a state that grew between measuring and writing.
        for (int attempt = 0; attempt < 2 && size != 0 && !ok; ++attempt) {
            bytes.assign(size, 0);
            uint32_t written = size;
            ok = state.GetState(bytes.data(), &written, true);
            // When the reported size is no larger than the one offered, room was not the problem
            // and a second try would not help.
            if (ok)
                bytes.resize(written);
            else if (written <= size)
                break;
            size = written;
        }
        if (ok)
            out.insert(out.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Detached, not released: the records are the caller's.
    state.SetUIStateBuffer(nullptr, 0);
    return ok;
}

PresetRestoreResult CVexaPresetPerformance::RestorePerformance(const void* state, uint32_t size,
                                                               std::vector<uint8_t>& ui)
{
    ui.clear();
    if (!m_engine || !m_engine->GetEngine())
        return kPresetStateRefused;
    CVexaState restorer(m_engine);
    if (!restorer.IsValidStateBuffer(state, size, true)) {
        // Pre-release states have a message of their own; SetState shows it.
        const uint32_t version = ReadPerfStateVersion(static_cast<const uint8_t*>(state), size);
        // 0x00030006 splits into major 3 and minor 6 and still counts as pre-release; 0x00030007
        // does not.
        const bool prerelease = version >> 16 == 3 && (version & 0xFFFF) <= 6;
        if (!prerelease)
            return kPresetStateRefused;
    }
    // SetState checks the whole buffer first and tells the user what it refuses.
    const bool restored = restorer.SetState(state, size, true);
    if (restored && restorer.GetUIStateBuffer() && restorer.GetUIStateBufferSize()) {
        const uint8_t* records = static_cast<const uint8_t*>(restorer.GetUIStateBuffer());
        ui.assign(records, records + restorer.GetUIStateBufferSize());
    }
    restorer.FinishRestoringPerformance();
    // The destructor frees only delayed components, so the copy made by RestoreUIState has to be
    // released here.
    restorer.ReleaseUIStateBuffer();
    return restored ? kPresetStateRestored : kPresetStateRefusedTold;
}
