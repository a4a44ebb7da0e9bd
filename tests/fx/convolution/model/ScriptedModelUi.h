// The model's dialogs answered from a script, and the file menu's rows, for the tests
// of the file commands and tools.
#pragma once

#include <string>
#include <vector>

#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelUi.h"

// Answers the model's dialogs from a script and keeps what each was asked.
class CScriptedModelUi : public IVpModelUi
{
public:
    bool ChooseFile(bool save, const char* title, const char* filter, const char* extension,
                    std::string* path, int settingId) override
    {
        files.push_back(std::string(save ? "save " : "open ") + title + " <" + *path + ">");
        if (!chooseFile)
            return false;
        *path = chosenPath;
        return true;
    }
    bool EditPresetName(int mode, std::string* name, int32_t* factory) override
    {
        names.push_back(std::to_string(mode) + " " + *name + " " + std::to_string(*factory));
        if (!acceptName)
            return false;
        if (!typedName.empty())
            *name = typedName;
        return true;
    }

    int ChooseValidBank(const std::vector<std::string>& offered) override
    {
        banks.push_back(offered);
        return validBank;
    }

    bool chooseFile = true;
    std::string chosenPath;
    bool acceptName = true;
    std::string typedName;
    std::vector<std::string> files;
    std::vector<std::string> names;
    // The bank lists offered in the valid-bank choice, and the answer.
    std::vector<std::vector<std::string>> banks;
    int validBank = 0;
};

// The file menu's row of a command (-1 when no row has it).
inline int FileChoiceRow(int command)
{
    for (int i = 0; i < CVPulseUIData::kFileChoices; ++i) {
        if (CVPulseUIData::GetFileChoiceCommand(i) == command)
            return i;
    }
    return -1;
}
