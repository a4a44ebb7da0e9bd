// The settings of the built-in three-band EQ drawn as three level bars on a frequency
// axis from 16 Hz to 16 kHz with a scale of +/-18 dB: a low band from the left edge to a
// movable split, a mid band from the split to 70 % of the width and a high band to the
// right edge. Each setter repaints the plot at once.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <cstdint>

class CQfxEqGraph : public CXS3BaseWnd
{
public:
    explicit CQfxEqGraph(const tXS3WndStyle* style);

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Each stores its value within 0..127 and repaints the plot (once the window exists).
    void SetLowGain(int value);
    void SetMidGain(int value);
    void SetHighGain(int value);
    void SetSplitFrequency(int value);

    int GetLowGain() const { return m_low; }
    int GetMidGain() const { return m_mid; }
    int GetHighGain() const { return m_high; }
    int GetSplit() const { return m_split; }
    const RECT& GetPlot() const { return m_plot; }
    // The mid/high and low/mid boundaries, and the top of a band's bar.
    int MidHighEdge() const;
    int LowMidEdge() const;
    int BarTop(int level) const;

private:
    void Store(int32_t* field, int value);
    // The plot's axes, ticks and labels, outside the plot but for its bottom and right edges.
    void DrawAxes(Gdiplus::Graphics* graphics, int w, int h);

    int32_t m_low = 32;
    int32_t m_mid = 96;
    int32_t m_high = 64;
    int32_t m_split = 10;
    RECT m_plot{};
};
