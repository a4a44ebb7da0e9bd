/*
 * Puts the model's requests to the user on screen as modal dialogs and hands back the answers.
 * Each call copies its input into local buffers, runs the dialog under the owner window and writes
 * to the caller's strings and flags only after OK. File choices also read a start folder from the
 * settings and can store the chosen one there for next time.
 */
#include "fx/convolution/editor/VipModelUi.h"

#include <cstring>

#include "fx/convolution/editor/PresetEditDlg.h"
#include "fx/convolution/editor/ValidBankSelectionDlg.h"
#include "platform/mfc/FileDialog.h"
#include "utils/Settings.h"

namespace {

// The folder a setting names, when it exists; "" otherwise.
std::string StartFolder(int settingId)
{
    char folder[MAX_PATH + 1] = {};
    // One less than the buffer holds, which leaves room for the terminator set below.
    DWORD size = MAX_PATH;
    if (!ReadSetting(settingId, folder, &size))
        return std::string();
    folder[MAX_PATH] = '\0';
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::string();
    return folder;
}

} // namespace

bool CVipModelUi::ChooseFile(bool save, const char* title, const char* filter, const char* extension,
                             std::string* path, int settingId)
{
    // The dialog may change the current folder; the process's is kept.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    // With -1 the dialog starts from the install directory setting, and the chosen folder is not
    // stored afterwards.
    const int setting = settingId == -1 ? SettingId::InstallDirectory19 : settingId;
    const std::string start = StartFolder(setting);
    // An open dialog proposes the file's name, a save dialog the whole path.
    std::string proposed = *path;
    if (!save && proposed.find_last_of('\\') != std::string::npos)
        proposed = proposed.substr(proposed.find_last_of('\\') + 1);
    CFileDialog dialog(save ? FALSE : TRUE, extension, proposed.c_str(),
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NONETWORKBUTTON,
                       filter, CWnd::FromHandle(m_owner));
    dialog.m_ofn.lpstrTitle = title;
    // The dialog structure holds only this pointer, so start has to outlive DoModal.
    if (!start.empty())
        dialog.m_ofn.lpstrInitialDir = start.c_str();
    const bool chosen = dialog.DoModal() == IDOK;
    if (chosen) {
        *path = dialog.GetPathName();
        const size_t slash = path->find_last_of('\\');
        if (settingId != -1 && slash != std::string::npos)
            WriteSettingString(settingId, path->substr(0, slash).c_str());
    }
    SetCurrentDirectoryA(current);
    return chosen;
}

bool CVipModelUi::EditPresetName(int mode, std::string* name, int32_t* factory)
{
    // The dialog works on this copy and on flag, so a cancelled edit leaves the caller's name and
    // factory value as they were.
    char buffer[CPresetEdit::kBufferChars] = {};
    strncpy(buffer, name->c_str(), sizeof buffer - 1);
    int32_t flag = *factory;
    CPresetEdit dialog(mode, buffer, &flag, CWnd::FromHandle(m_owner));
    if (dialog.DoModal() != IDOK)
        return false;
    *name = buffer;
    *factory = flag;
    return true;
}

int CVipModelUi::ChooseValidBank(const std::vector<std::string>& names)
{
    // The dialog reads the names from one block, each in a field of its own.
    std::vector<char> block(names.size() * CValidBankSelectionDlg::kNameBytes, '\0');
    // At most 259 characters are copied, so the last byte of each 260-byte field stays zero and
    // ends the name.
    for (size_t i = 0; i < names.size(); ++i)
        strncpy(block.data() + i * CValidBankSelectionDlg::kNameBytes, names[i].c_str(),
                CValidBankSelectionDlg::kNameBytes - 1);
    CValidBankSelectionDlg dialog(int(names.size()), block.data(), CWnd::FromHandle(m_owner));
    const INT_PTR chosen = dialog.DoModal();
    // A dialog that fails to open returns -1, which falls back to bank 0, as does an empty list.
    return chosen >= 0 && size_t(chosen) < names.size() ? int(chosen) : 0;
}
