// Encoding the current configuration into an instrument file: the checks that come
// before the outside library is asked.
#include <windows.h>

#include <algorithm>

#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpPathText.h"
#include "utils/MessageBox.h"

bool CVPulseUIData::IsMultiPlacement(int* first)
{
    int found = 0; // the engine's placements are 1-based, 0 none
    bool several = false;
    if (m_engine != nullptr) {
        const int mics = std::min(GetMicCount(), kVpModelMics);
        for (int mic = 0; mic < mics && !several; ++mic) {
            const int placement = m_engine->GetMicPlacement(mic);
            if (placement <= 0)
                continue;
            if (found == 0)
                found = placement;
            else if (placement != found)
                several = true;
        }
    }
    if (first != nullptr)
        *first = found != 0 ? found - 1 : -2;
    return several;
}

int CVPulseUIData::EncodeToInstrumentPreset()
{
    if (IsMultiPlacement(nullptr)) {
        ShowMessageBox(
            "The current configuration is using more than 1 source placement.\r\n\r\nPlease use\r\n     "
            "'Render Current Cfg to a Single Source Placement'\r\nfirst, or\r\n     'Render Current Cfg "
            "to a Vxa Instrument Preset'\r\ninstead.",
            "VexaPulse", MB_OK | MB_ICONERROR | MB_TOPMOST | MB_TASKMODAL);
        return ERROR_INVALID_DATA;
    }
    const std::string path = m_files != nullptr ? m_files->GetImpulsePath() : std::string();
    const std::string extension = PathExtension(path);
    // An INI set whatever the case of its extension.
    if (m_files == nullptr || (extension.size() == 4 && CompareNoCase(extension, ".ini") == 0))
        return ERROR_INVALID_DATA;
    // The encoding itself (the outside library's encoder) is not built yet.
    return ERROR_NOT_SUPPORTED;
}
