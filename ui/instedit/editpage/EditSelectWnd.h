// The edit selection bar: the top strip of the edit page. A popup names the instrument
// being edited and lists the instruments that can be edited; the Undo and Redo buttons
// step through the edit model's histories, and a right click on either opens its
// history to undo or redo several steps at once.
//
// To the editor window: UWM_SELECT_INSTRUMENT with wParam the chosen instrument and
// lParam the channel of port 0 it plays on (the lowest).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CButtonControl;
class CEditModel;
class CPopupMenuButtonControl;

// An instrument of the engine's list as the bar offers it.
struct tEditableInstrument
{
    void* instrument = nullptr; // handed to the editor window as it is
    int number = 0;
    std::string name;
    bool stack = false;
    uint16_t port0Channels = 0; // channels of port 0 that play it
    bool current = false;       // the one being edited
};

class CEditSelectWnd : public CXS3BaseWnd
{
public:
    enum : UINT
    {
        kInstrumentId = 1000,
        kUndoId = 1001,
        kRedoId = 1002,
    };
    static constexpr int kPopupWidth = 288;
    static constexpr int kButtonWidth = 36;

    // `instruments` lists the engine's instruments in its order.
    CEditSelectWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd,
                   std::function<std::vector<tEditableInstrument>()> instruments);
    ~CEditSelectWnd() override;
    CEditSelectWnd(const CEditSelectWnd&) = delete;
    CEditSelectWnd& operator=(const CEditSelectWnd&) = delete;

    // "EditSelectWnd", a visible child tab stop, with its three controls.
    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // The edit page's update codes (EditUpdate.h): a new instrument, or new histories.
    void OnUpdate(int code);
    // The menus; each answers whether a choice was made.
    bool ShowInstrumentMenu();
    bool ShowUndoHistory();
    bool ShowRedoHistory();
    // What the instrument menu offers: those playing on port 0 that are not stacks.
    static std::vector<tEditableInstrument> Offered(const std::vector<tEditableInstrument>& all);

    CPopupMenuButtonControl* GetInstrumentPopup() const { return m_instrument; }
    CButtonControl* GetUndoButton() const { return m_undo; }
    CButtonControl* GetRedoButton() const { return m_redo; }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void Layout(int width, int height);
    void UpdateButtons();
    // n steps from the newest history entry; answers whether a step was chosen.
    bool ShowHistory(bool undo);
    int TrackAt(HMENU menu, CWnd* at);

    CEditModel* m_model;
    CWnd* m_editorWnd;
    std::function<std::vector<tEditableInstrument>()> m_instruments;
    CPopupMenuButtonControl* m_instrument = nullptr;
    CButtonControl* m_undo = nullptr;
    CButtonControl* m_redo = nullptr;
    Gdiplus::Font* m_popupFont = nullptr;
    Gdiplus::Font* m_buttonFont = nullptr;
};
