// The dialogs the model's file commands ask the user through: the common open and save
// dialogs and the preset name dialog. The editor window installs its own; without one
// every dialog counts as cancelled, so a command never blocks on a window nobody sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IVpModelUi
{
public:
    // An open (save false) or save dialog. `filter` lists name and pattern pairs
    // separated by "|"; *path proposes the file and receives the one chosen; settingId
    // names the setting that keeps the start folder (-1: the installation folder). False
    // when cancelled.
    virtual bool ChooseFile(bool save, const char* title, const char* filter, const char* extension,
                            std::string* path, int settingId) = 0;
    // The preset name dialog: mode 1 a new preset, 0 an update. *factory in: the initial
    // state of the factory box (-1 hides it), out: the choice. False when cancelled
    // (nothing written back).
    virtual bool EditPresetName(int mode, std::string* name, int32_t* factory) = 0;
    // Which of several banks an older preset was made with: `names` lists them; the
    // index of the one chosen (the dialog does not end without a choice).
    virtual int ChooseValidBank(const std::vector<std::string>& names) = 0;

protected:
    ~IVpModelUi() = default;
};
