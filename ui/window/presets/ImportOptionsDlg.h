// The question an import of a preset bundle asks: replace every user preset with the
// bundle's, or merge them in, and then whether a preset of the same name is overwritten
// (which only merging can ask, so its box is enabled only while merge is chosen).
#pragma once

#include "platform/mfc/Dialog.h"

#include <string>

// The template's controls.
enum : int
{
    IDC_IMPORT_REPLACE = 1018,
    IDC_IMPORT_MERGE = 1019,
    IDC_IMPORT_OVERWRITE = 1020,
    IDC_IMPORT_MESSAGE = 1021,
};

class CImportOptionsDlg : public CDialog
{
public:
    // `caption` becomes the window's caption, `message` the text above the choices.
    CImportOptionsDlg(const char* caption, const char* message, CWnd* parent = nullptr);

    // 0 replace, 1 merge; read after IDOK.
    int m_nMode = 1;
    BOOL m_bOverwrite = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnModeClicked();
    DECLARE_MESSAGE_MAP()

private:
    std::string m_caption;
    std::string m_message;
};
