// The meter bridge: a small floating tool window titled "Output levels" with a pair of
// level meters for every pair of the instrument's host outputs, labelled 1/2, 3/4 and so
// on. The editor opens and closes it on UWM_SHOW_METER_BRIDGE, sizes it with
// GetWindowSize and places it (see MeterBridgePlacement.h); the window asks the editor to
// close it and saves its place in setting 139 when it is destroyed.
//
// CMeterBridgeControl, the window's only child, holds and draws the meters. The meters
// start at 0: no source of output levels is wired to them; one would set them with
// CMeterControl::SetLevel (0 to 127) and redraw the control.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

class CMeterControl;
class CXSInstance;

namespace Gdiplus {
class Font;
}

class CMeterBridgeControl : public CXS3BaseWnd
{
public:
    static constexpr int kFirstCentre = 30; // x of pair 0's centre
    static constexpr int kPairSpacing = 30;
    static constexpr int kMeterTop = 10;
    static constexpr int kMeterStyle = 1; // the 110-pixel vertical meter with a hold lamp
    static constexpr float kMaxLevel = 127.0F;
    static constexpr UINT kFirstMeterId = 1000; // 1000 + 2 i left, 1001 + 2 i right
    static constexpr int kLabelWidth = 40;
    static constexpr int kLabelHeight = 20;
    static constexpr uint32_t kFlatFill = 0xFF949695;
    // The shade over the texture: edge colour, middle colour.
    static constexpr uint32_t kShadeEdge = 0x58000201;
    static constexpr uint32_t kShadeMiddle = 0x18000501;
    // Without the texture: a plain shade from the edges to the middle.
    static constexpr uint32_t kPlainEdge = 0xFF787A79;
    static constexpr uint32_t kPlainMiddle = 0xFF9FA4A0;
    static constexpr uint32_t kDarkLabel = 0xFF000000;
    static constexpr uint32_t kLightLabel = 0xFFE8ECF4;

    CMeterBridgeControl(const tXS3WndStyle* style, int pairs, CXSInstance* context);
    ~CMeterBridgeControl() override;
    CMeterBridgeControl(const CMeterBridgeControl&) = delete;
    CMeterBridgeControl& operator=(const CMeterBridgeControl&) = delete;

    using CXS3BaseWnd::Create;
    // The window "MeterBridgeControl" (visible child, tab stop) and its meters.
    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    int GetPairCount() const { return m_pairs; }
    // Meter 2 i is pair i's left meter, 2 i + 1 its right one; null outside.
    CMeterControl* GetMeter(int index) const;
    // The centre x of a pair.
    static int PairCentre(int pair) { return kFirstCentre + kPairSpacing * pair; }
    // "1/2" for pair 0, "3/4" for pair 1, ...
    static std::wstring LabelOf(int pair);

protected:
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void CreateMeters();
    void DrawBackground(Gdiplus::Graphics* graphics, int width, int height);
    void DrawLabels(Gdiplus::Graphics* graphics, int height);
    // The labels' font, made at the first drawing.
    Gdiplus::Font* LabelFont(Gdiplus::Graphics* graphics);

    int m_pairs;
    CXSInstance* m_context;
    std::vector<CMeterControl*> m_meters;
    CSharedImagesUser m_texture;
    Gdiplus::Font* m_labelFont = nullptr;
};

class CMeterBridgeWnd : public CWnd
{
public:
    static constexpr const char* kTitle = "Output levels";
    static constexpr UINT kControlId = 1000;
    // The control's height; the window adds its caption and frame.
    static constexpr int kControlHeight = 148;

    // One pair of meters per pair of the engine client's outputs.
    explicit CMeterBridgeWnd(CXSInstance* context);
    // A window of `pairs` pairs whatever the engine has.
    CMeterBridgeWnd(CXSInstance* context, int pairs);
    ~CMeterBridgeWnd() override;
    CMeterBridgeWnd(const CMeterBridgeWnd&) = delete;
    CMeterBridgeWnd& operator=(const CMeterBridgeWnd&) = delete;

    // The number of output pairs of the instance's engine client (0 without one).
    static int OutputPairsOf(CXSInstance* context);

    // The window's outer size for its pairs.
    void GetWindowSize(int* width, int* height) const;
    using CWnd::Create;
    // The tool window at `rect` (screen coordinates), owned by `editor`, which it asks to
    // close it; makes the control over the whole client area and shows the window.
    BOOL Create(const RECT& rect, CWnd* editor);

    int GetPairCount() const { return m_pairs; }
    CMeterBridgeControl* GetControl() const { return m_control; }

protected:
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CXSInstance* m_context;
    int m_pairs;
    HWND m_editor = nullptr;
    CMeterBridgeControl* m_control = nullptr;
};
