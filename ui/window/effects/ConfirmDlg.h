// The yes/no question the effects window asks before it removes an effect or a bus, with
// a "Don't ask this again" box. The boxes' answers are kept as bits of the VxiFlags
// setting: once a question's bit is set it is not asked again.
#pragma once

#include <cstdint>

#include "platform/mfc/Mfc.h"

// Bits of the VxiFlags setting.
enum : uint32_t
{
    kVxiFlagNoAskRemoveEffect = 0x1,
    kVxiFlagNoAskRemoveBus = 0x2,
};

class CConfirmDlg : public CDialog
{
public:
    enum : int
    {
        kMessageId = 1021,
        kDontAskId = 1022,
    };

    explicit CConfirmDlg(const char* message, CWnd* parent = nullptr);

    // Whether "Don't ask this again" was ticked when the dialog closed.
    bool DontAskAgain() const { return m_dontAsk; }
    const CString& GetMessage() const { return m_message; }

    // Asks `message` unless `flag` is set in VxiFlags (then the answer is yes); a yes with
    // the box ticked sets the flag. True for yes.
    static bool Confirm(const char* message, uint32_t flag, CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CString m_message;
    bool m_dontAsk = false;
};
