// The preset name dialog of the convolution editor (template 1016): the name of a new or
// updated preset (at most 27 characters) and whether it is a factory preset, whose box
// is hidden where a factory preset makes no sense.
#pragma once

#include <cstdint>

#include "platform/mfc/Mfc.h"

class CPresetEdit : public CDialog
{
public:
    enum : int
    {
        kTemplateId = 1016,
        kNameId = 1305,
        kFactoryId = 1306,
        kNameLimit = 27,
    };
    // The caller's name buffer holds at least kBufferChars characters.
    static constexpr int kBufferChars = 260;

    // Mode 1 a new preset ("New Preset"), 0 an update ("Update Preset"). A factory flag
    // of -1 hides the box. OK writes the name and the flag back; Cancel writes nothing.
    CPresetEdit(int mode, char* name, int32_t* factory, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    const CString& GetCaption() const { return m_caption; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CString m_caption;
    CString m_name;
    char* m_buffer;
    int32_t* m_factory;
    int m_check;
    int32_t m_initialFlag;
};
