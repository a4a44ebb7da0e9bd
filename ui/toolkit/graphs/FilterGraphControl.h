// A stylised frequency response of an instrument's filter: a filled curve whose shape
// depends on the filter type, placed at the cutoff on a logarithmic axis from 20 Hz to
// 20 kHz with a resonance peak, over a grid of decibel lines. The parameter panels feed
// it the type, cutoff and resonance as 0..127 values; it reacts to clicks only by
// taking the focus.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <cstdint>
#include <vector>

class CFilterGraphControl : public CXS3BaseWnd
{
public:
    enum FilterType
    {
        kOff = -1,
        kLowPass = 0,
        kBandPass = 1,
        kHighPass = 2,
        kBandReject = 3,
    };
    // Parameter codes of SetParameter.
    static constexpr int kTypeCode = 0x3A;
    static constexpr int kCutoffCode = 0x3E;
    static constexpr int kResonanceCode = 0x40;

    CFilterGraphControl(const tXS3WndStyle* style, int width, int height, const Gdiplus::Font* font);
    ~CFilterGraphControl() override;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Other codes change nothing; none of these redraws.
    void SetParameter(int code, int value);
    void SetCutoffFromMidi(int value);
    void SetResonanceFromMidi(int value);

    // The outline (x, dB) of the curve and its tension, for the current settings; no
    // points for a type the graph has no shape for.
    std::vector<Gdiplus::PointF> CurvePoints(float* tension) const;
    // Where the cutoff lies along the graph.
    int CutoffX() const;
    int GridX(int line) const { return m_gridX[line]; } // 0 100 Hz, 1 1 kHz, 2 10 kHz
    double GetPixelsPerOctave() const { return m_pixelsPerOctave; }

    int32_t m_filterType = kLowPass;
    double m_cutoff = 2500.0; // Hz
    double m_resonance = 0.0; // dB

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    int32_t m_graphWidth;
    int32_t m_graphHeight;
    int32_t m_gridX[3] = {};
    double m_pixelsPerOctave = 0.0;
    double m_pixelsPerLogUnit = 0.0;
    Gdiplus::Font* m_font = nullptr;
    bool m_tracking = false;
};
