// The editor's keyboard strip: the toolkit's keyboard panel at the bottom of the editor
// window, with what the instrument editor adds to it. Notes played with the mouse go to
// the selected instrument; keys light while the engine plays them and stay lit a few
// idle ticks after; keys are coloured by the current instrument's key map or, in edit
// mode, by the edit model's regions and selection, with a zone bar above the keys that
// shows and selects the regions; the keyboard-dimension range and a stack's keyswitch
// range are marked; and with follow key on, a played key makes its region current.
//
// What the strip reads of the engine and the editor window comes through
// IKeyboardStripSource; the editor window gives the engine's, tests their own.
//
// Sent or posted to the parent (the editor window): UWM_EDIT_SELECTION_CHANGED, wParam
// the strip's id, lParam 1 when the new current region's dimension layout differs from
// the one before.
#pragma once

#include <cstdint>

#include "ui/toolkit/keyboard/KeyboardWnd.h"

class CEditModel;
class CKeyboardSplitControl;

// A stack's keyswitch as the strip shows it.
struct tStackKeyswitch
{
    bool keyswitchRule = false; // the stack's rule picks members by keyswitch
    int low = 0;                // the keyswitch range
    int high = -1;
    int memberPosition = -1; // the shown instrument's place in the stack, -1 the stack itself
};

class IKeyboardStripSource
{
public:
    virtual ~IKeyboardStripSource() = default;
    // The engine's per-key activity: an event stamp that changes with every note-on and
    // note-off, and the velocity of the last note-on (0 once released). Null without an
    // engine.
    virtual const uint8_t* GetKeyEvents() = 0;
    virtual const uint8_t* GetKeyVelocities() = 0;
    // The current instrument's key map (bit 0: the key plays a region); false without
    // an instrument.
    virtual bool GetKeyMap(uint8_t map[128]) = 0;
    // The stack rule of the current instrument's stack (or of the stack itself); false
    // without a stack. Read when the keys are recoloured.
    virtual bool GetStackKeyswitch(tStackKeyswitch* keyswitch) = 0;
    // While that stack is keyswitching: the member the engine has switched to, counted
    // from the keyswitch range's low key; -1 otherwise. Read on every idle tick.
    virtual int GetKeyswitchSelection() = 0;
    // Plays a note on the editor's selected channel.
    virtual void SendNoteEvent(int key, int velocity, bool on) = 0;
};

class CPluginKeyboardWnd : public CKeyboardWnd
{
public:
    static constexpr UINT kZoneBarId = 1000;
    static constexpr int kZoneBarHeight = 13;
    static constexpr int kZoneBarTop = 5;
    static constexpr int kDefaultDecay = 3;
    // Key colours.
    static constexpr Gdiplus::ARGB kDefaultZoneColour = 0xC0888880;
    static constexpr Gdiplus::ARGB kCurrentRegionColour = 0x70FFFF00;
    static constexpr Gdiplus::ARGB kSelectedRegionColour = 0x30FFFF00;
    static constexpr Gdiplus::ARGB kKeyDimColour = 0x4080FF80;
    static constexpr Gdiplus::ARGB kKeyswitchColour = 0x405050FF;
    static constexpr Gdiplus::ARGB kOwnKeyswitchColour = 0x805050FF;

    // The source is not owned and must outlive the window.
    CPluginKeyboardWnd(const tXS3WndStyle* style, CEditModel* model, IKeyboardStripSource* source);
    ~CPluginKeyboardWnd() override;
    CPluginKeyboardWnd(const CPluginKeyboardWnd&) = delete;
    CPluginKeyboardWnd& operator=(const CPluginKeyboardWnd&) = delete;

    // A child panel with the clip-siblings style and the zone bar.
    BOOL Create(bool topLevel, int sizeStyle, const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner,
                bool drawNow) override;
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    void SetEditMode(bool on);
    bool IsEditMode() const { return m_editMode; }
    // The editor's update codes: the instrument changed (every key released), or the keys
    // recolour; the others change nothing here.
    enum : int
    {
        kUpdateRecolour = 0,
        kUpdateInstrumentChanged = 2,
        kUpdateSelectionChanged = 3,
        kUpdateTypeChanged = 6,
        kUpdateStackChanged = 7,
    };
    void OnEditorUpdate(int code);
    // Called on idle: follows the engine's key activity.
    void RefreshKeys();
    // Clamped to 20..250 ms; keys stay lit 100 ms (at least one tick) after release.
    void SetIdlePeriod(int milliseconds);
    int GetIdlePeriod() const { return m_idlePeriod; }
    int GetDecayCount() const { return m_decay; }
    void GetVelocity(int* velocity, bool* automatic) const;
    void SetVelocity(int velocity, bool automatic);
    void SetSizeStyle(int sizeStyle, bool resize);

    void Recolour();
    void RefreshZones();
    CKeyboardSplitControl* GetZoneBar() const { return m_zoneBar; }
    int GetMarkedPlayedKey() const { return m_markedPlayedKey; }
    int GetMarkedKeyswitchKey() const { return m_markedKeyswitchKey; }

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNoteOn(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNoteOff(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnZoneSelect(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void CreateChildren();
    void LayoutZoneBar();
    void ShowZoneBar();
    void ReleaseAllKeys();
    // Moves a key mark; true when it moved.
    bool MoveMark(int32_t* marked, int key);
    // Tells the editor window that another region is current.
    void NotifySelection(bool layoutDiffers);
    bool HasKeyDimension() const;
    int AddZone(const wchar_t* text, Gdiplus::ARGB colour, bool hatch);
    void ColourRegions();
    void ColourKeyMap();
    void ColourKeyswitch();

    CEditModel* m_model;
    IKeyboardStripSource* m_source;
    CKeyboardSplitControl* m_zoneBar = nullptr;
    bool m_editMode = false;
    int32_t m_outsideZone = -1;
    bool m_keyDimension = false;
    int32_t m_keyDimZone = -1;
    int32_t m_markedPlayedKey = -1;
    int32_t m_markedKeyswitchKey = -1;
    tStackKeyswitch m_keyswitch; // as the last recolouring found it
    bool m_firstRefresh = true;
    uint8_t m_lastEvents[128] = {};
    uint8_t m_lastVelocities[128] = {};
    uint8_t m_countdown[128] = {};
    bool m_lit[128] = {}; // keys the strip pressed for the engine
    int32_t m_decay = kDefaultDecay;
    int32_t m_idlePeriod = 100;
};
