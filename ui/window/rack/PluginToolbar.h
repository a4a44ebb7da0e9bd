// The toolbar across the top of the editor window: drawn items that switch the four
// views, open the loaded-instruments window, and open the Load/Save, Unload, Reset and
// Help menus. Every command ends in an operation of the editor window, of the content
// manager or of the instrument list, reached through IToolbarHost and the rack's engine
// interface; the toolbar keeps only its item table and which item is under the mouse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/window/rack/RackEngine.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/XS3BaseWnd.h"

class CVexaTooltip;
namespace Gdiplus {
class Font;
class Bitmap;
}

// A preset as the Load/Save menu lists it.
struct tToolbarPreset
{
    int index; // in the content manager's factory or user list
    std::string name;
    std::string bank; // the group or bank, empty for none
};

// The editor window as the toolbar sees it.
class IToolbarHost
{
public:
    virtual CWnd* GetEditorWnd() = 0;
    virtual int GetView() = 0;
    virtual int GetSelectedChannel() = 0;
    virtual tRackItem* GetCurrentItem() = 0;
    virtual int SetBusy(int busy) = 0;
    // Views and windows: 0 rack, 1 edit page, 2 effects, 3 the convolution editor (at a
    // screen point, where its chooser opens).
    virtual void ShowView(int view, POINT screen) = 0;
    virtual void ShowLoaderWnd() = 0;
    virtual void SavePreset() = 0;
    virtual void ShowPresetsWnd() = 0;
    virtual void ExportPerformance() = 0;
    virtual void ResetSampler() = 0;
    virtual void ResetMidiControllers() = 0;
    virtual void ResetSliderAssignments() = 0;
    // Forgets the effect whose editor the editor shows (its instrument is going).
    virtual void ForgetOpenEffect() = 0;
    virtual void SetPresetNames(const char* name, const char* bank) = 0;
    // The presets in the content manager's order (factory: the groups').
    virtual std::vector<tToolbarPreset> ListPresets(bool factory) = 0;
    // Loads a preset, once the user has answered the save question of unsaved work: not
    // at all (the question cancelled, or the preset refused), whole, or without the
    // instruments that did not come back (the user has been told which). The load's own
    // notifications have been handled when this returns.
    enum class PresetLoad
    {
        NotLoaded,
        Whole,
        Partly,
    };
    virtual PresetLoad LoadPreset(int index, bool factory) = 0;
    virtual bool DeletePreset(int index) = 0;

protected:
    ~IToolbarHost() = default;
};

// The toolbar's items. The first four show the view of their distance from
// kToolbarItemRack (IToolbarHost::ShowView).
enum : int
{
    kToolbarItemRack = 1000,
    kToolbarItemEdit = 1001,
    kToolbarItemFx = 1002,
    kToolbarItemEffect = 1003, // the convolution editor
    kToolbarItemLoadSave = 1004,
    kToolbarItemUnload = 1005,
    kToolbarItemReset = 1006,
    kToolbarItemLoader = 1007,
    kToolbarItemHelp = 1008,
};

struct tToolbarItem
{
    int id;
    const wchar_t* caption; // null for none
    int x, y, width, height;
    const wchar_t* imagePath; // null for none
    Gdiplus::Bitmap* image;   // loaded by the toolbar; null when it could not be
    bool enabled;
    bool active;
    bool dropDown;
};

// Commands of the toolbar's menus.
enum : UINT
{
    kToolbarResetSampler = 1,
    kToolbarResetControllers = 2,
    kToolbarResetSliders = 3,
    kToolbarUnloadAll = 4,
    kToolbarUnloadAllUnused = 5,
    kToolbarSavePreset = 6,
    kToolbarOrganizePresets = 7,
    kToolbarExport = 8,
    kToolbarUnloadOne = 9,       // + position in the list of loaded instruments
    kToolbarUnloadFile = 2010,   // + position in the list of files
    kToolbarUnloadUnused = 4011, // + position in the list of unused instruments
    kToolbarGroupPreset = 6012,  // + index in the factory list
    kToolbarUserPreset = 16013,  // + index in the user list
    kToolbarHelpTopics = 1,
    kToolbarAbout = 2,
    kToolbarDelete = 1,
};

class CPluginToolbar : public CXS3BaseWnd
{
public:
    static constexpr int kItemCount = 10;
    static constexpr int kSeparatorId = 1009;

    CPluginToolbar(const tXS3WndStyle* style, IToolbarHost* host, IRackEngine* engine);
    ~CPluginToolbar() override;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    // After a change of view or of the current instrument (codes 0 to 2).
    void UpdateItems(int code);
    int HitTest(int x, int y) const;
    int FindItem(int id) const;
    int GetItemId(int index) const;
    const tToolbarItem& GetItem(int index) const { return m_items[static_cast<size_t>(index)]; }
    int GetHotItem() const { return m_hot; }
    bool IsPressed() const { return m_pressed; }
    void OnItemClick(int id, int x, int y);

    void ShowPresetsMenu(int x, int y);
    void ShowUnloadMenu(int x, int y);
    void ShowResetMenu(int x, int y);
    void ShowHelpMenu(int x, int y);

    // The Unload menu's lists: loaded instruments a user loaded (neither built-ins nor
    // stacks), those no channel of the first port holds, and one per instrument file.
    struct tUnloadLists
    {
        std::vector<tRackItem*> all;
        std::vector<tRackItem*> unused;
        std::vector<tRackItem*> files;
    };
    tUnloadLists BuildUnloadLists() const;
    // The help file's path from the installation folder setting; empty without one.
    static std::string HelpFilePath();

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnMenuRButtonUp(UINT position, CMenu* menu);
    afx_msg LRESULT OnItemHover(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void PlaceTip(CPoint point);
    void UnloadAll(const std::vector<tRackItem*>& items, bool forgetEffect);

    IToolbarHost* m_host;
    IRackEngine* m_engine;
    std::vector<tToolbarItem> m_items;
    std::vector<std::unique_ptr<CBitmapResLoader>> m_images; // the items' pictures
    int m_hot = -1;
    bool m_pressed = false;
    bool m_leavePending = false;
    Gdiplus::Font* m_font = nullptr;
    CVexaTooltip* m_tip = nullptr;
    // The open Load/Save menu, while it is tracked: a right click on a user preset in it
    // offers "Delete".
    HMENU m_presetsMenu = nullptr;
    int m_userPresetCount = 0;
};
