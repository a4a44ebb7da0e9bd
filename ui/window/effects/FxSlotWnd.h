// A slot panel: one effect inside an effects bus strip. The panels of the four built-in
// effects are small control surfaces (an on/off switch, a remove button, two level knobs
// and four sliders) whose values go straight into the effect's parameter block, read
// and written in place: nothing is cached, every change is written at once and Refresh
// reloads the controls from the block. The delay adds four tap buttons that choose the
// tap its sliders work on; the EQ adds a response graph.
//
// A panel asks its strip to remove its effect by posting UWM_REMOVE_FX_SLOT (the panel,
// its insert index). An effect that an instrument brings (insert index -1) cannot be
// removed here.
//
// The mixer deletes effects behind the panel's back (an unload, a reset, a restored
// mixer, a removal from the host's side): a panel never touches its effect through the
// pointer it was made with alone. Each use first finds the effect again at the panel's
// place (its strip and slot, or among the effects the strip's instruments bring), and a
// panel whose effect is gone reads and writes nothing until the window rebuilds it.
//
// UI thread only; the engine's audio thread reads the bytes while they are written, and
// single-byte writes need no lock.
#pragma once

#include <vector>

#include "ui/window/effects/FxEngine.h"
#include "ui/window/effects/FxSlotKinds.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CButtonControl;
class CKnobControl;
class CQfxEqGraph;
class CSliderControl;

// Draws the part of a panel or strip under one of its controls again and shows it.
void RedrawChildArea(CXS3BaseWnd* wnd, CWnd* control);

class CFxSlotWnd : public CXS3BaseWnd
{
public:
    CFxSlotWnd(const tXS3WndStyle* style, int kind, IFxEngine* engine, IFxHost* host, int insertIndex,
               tFxEffectItem* effect);
    ~CFxSlotWnd() override;
    CFxSlotWnd(const CFxSlotWnd&) = delete;
    CFxSlotWnd& operator=(const CFxSlotWnd&) = delete;

    // Makes the panel "FxSlotWnd" with its controls; typed panels add theirs after it.
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    // Sets the controls from the parameter block, then the on/off button from the
    // effect's bypass state.
    virtual void Refresh();
    // Only the bus's last panel shows its remove button; a convolution panel never does.
    virtual void SetLast(bool last);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    int GetKind() const { return m_kind; }
    int GetInsertIndex() const { return m_insertIndex; }
    tFxEffectItem* GetEffect() const { return m_effect; }
    bool IsLast() const { return m_last; }
    CWnd* GetControl(UINT id) const;
    CButtonControl* GetOnOffButton() const { return m_onOff; }
    CButtonControl* GetRemoveButton() const { return m_remove; }
    CSliderControl* GetSlider(int index) const { return m_sliders[index]; }
    CKnobControl* GetKnob(int index) const { return m_knobs[index]; }
    // The tap the sliders work on (the delay's; 0 for the others).
    virtual int GetTap() const { return 0; }

    static constexpr int kTitleHeight = 12;

    // Makes a panel of the class for an effect type on the mixer's effect-insert strip
    // `stripIndex`; null for a type without one.
    static CFxSlotWnd* Make(uint32_t typeId, IFxEngine* engine, IFxHost* host, int stripIndex,
                            int insertIndex, tFxEffectItem* effect);

    // `effect` when the mixer still holds it where this panel shows it (at the panel's
    // insert index; anywhere on the strip for `kAnyPlace`) and it is of the panel's kind;
    // null once it is gone.
    static constexpr int kAnyPlace = -2;
    tFxEffectItem* Reach(tFxEffectItem* effect, int insertIndex) const;
    tFxEffectItem* Reach() const { return Reach(m_effect, m_insertIndex); }

protected:
    virtual void CreateControls();
    // The value a control shows from its field (-1 when it has none).
    int ReadField(UINT control) const;
    // Stores a value the control shows into its field; false when it has none.
    bool WriteField(UINT control, int shown);
    // A control's value has been written: the EQ passes it to its graph.
    virtual void OnFieldWritten(UINT control, int shown) {}
    virtual void OnButton(UINT id, LPARAM state);
    void RedrawControl(CWnd* control);
    void ApplyBypassState();
    // Keeps a control for destruction with the panel.
    template <typename T> T* Own(T* control)
    {
        m_controls.push_back(control);
        return control;
    }

    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    int m_kind;
    IFxEngine* m_engine;
    IFxHost* m_host;
    int m_stripIndex = 0;
    int m_insertIndex;
    tFxEffectItem* m_effect;
    bool m_last = false;
    Gdiplus::Font* m_captionFont = nullptr;
    Gdiplus::Font* m_titleFont = nullptr;
    CButtonControl* m_onOff = nullptr;
    CButtonControl* m_remove = nullptr;
    CKnobControl* m_knobs[2] = {};
    CSliderControl* m_sliders[kFxSlotSliderCount] = {};
    std::vector<CWnd*> m_controls; // every control above and the typed panels' own
};

class CFxSlotReverbWnd : public CFxSlotWnd
{
public:
    CFxSlotReverbWnd(const tXS3WndStyle* style, IFxEngine* engine, IFxHost* host, int insertIndex,
                     tFxEffectItem* effect)
        : CFxSlotWnd(style, kFxSlotReverb, engine, host, insertIndex, effect)
    {}
};

class CFxSlotChorusWnd : public CFxSlotWnd
{
public:
    CFxSlotChorusWnd(const tXS3WndStyle* style, IFxEngine* engine, IFxHost* host, int insertIndex,
                     tFxEffectItem* effect)
        : CFxSlotWnd(style, kFxSlotChorus, engine, host, insertIndex, effect)
    {}
};

class CFxSlotDelayWnd : public CFxSlotWnd
{
public:
    CFxSlotDelayWnd(const tXS3WndStyle* style, IFxEngine* engine, IFxHost* host, int insertIndex,
                    tFxEffectItem* effect)
        : CFxSlotWnd(style, kFxSlotDelay, engine, host, insertIndex, effect)
    {}
    BOOL Create(const RECT& rect, CWnd* parent, UINT id) override;
    int GetTap() const override { return m_tap; }
    CButtonControl* GetTapButton(int tap) const { return m_taps[tap]; }

protected:
    // Tap buttons choose the tap; the sliders then show it, and nothing is written.
    void OnButton(UINT id, LPARAM state) override;

private:
    void LightTaps();

    int m_tap = 0;
    CButtonControl* m_taps[kFxSlotTapCount] = {};
};

class CFxSlotEqWnd : public CFxSlotWnd
{
public:
    CFxSlotEqWnd(const tXS3WndStyle* style, IFxEngine* engine, IFxHost* host, int insertIndex,
                 tFxEffectItem* effect)
        : CFxSlotWnd(style, kFxSlotEq, engine, host, insertIndex, effect)
    {}
    BOOL Create(const RECT& rect, CWnd* parent, UINT id) override;
    void Refresh() override;
    CQfxEqGraph* GetGraph() const { return m_graph; }

protected:
    void OnFieldWritten(UINT control, int shown) override;

private:
    CQfxEqGraph* m_graph = nullptr;
};
