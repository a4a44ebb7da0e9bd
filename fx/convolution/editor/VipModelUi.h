// The dialogs of the convolution model's file commands as the editor shows them: the
// common open and save dialogs, starting in the folder a setting keeps, and the preset
// name dialog.
#pragma once

#include "fx/convolution/model/VpModelUi.h"

#include <windows.h>

class CVipModelUi : public IVpModelUi
{
public:
    // The dialogs' owner window (none: they have no owner).
    void SetOwner(HWND owner) { m_owner = owner; }
    bool ChooseFile(bool save, const char* title, const char* filter, const char* extension,
                    std::string* path, int settingId) override;
    bool EditPresetName(int mode, std::string* name, int32_t* factory) override;
    int ChooseValidBank(const std::vector<std::string>& names) override;

private:
    HWND m_owner = nullptr;
};
