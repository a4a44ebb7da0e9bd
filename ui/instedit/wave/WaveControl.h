// The waveform of the wave view: the shown range of the current wave drawn from a cache
// of pictures, the loop and sample-start markers, and over them one of six modulation
// graphs of the dimension region whose points the user drags. A strip at the right
// picks the graph.
//
// To the parent (wParam the control's id): UWM_SELECT_GRAPH (sent, lParam the graph),
// UWM_VALUE_EDIT_BEGIN (posted, lParam point << 16 | graph) when a point's drag starts,
// UWM_GRAPH_POINT_MOVED (posted, wParam point << 24 | graph << 16 | level in percent,
// lParam the point's time in milliseconds from the sample start) while it moves, and
// UWM_DECODE_WAVE (posted) when a packed wave is clicked.
#pragma once

#include "ui/instedit/wave/WaveOverlayGeometry.h"
#include "ui/instedit/wave/WaveViewLogic.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <cstdint>

class CWaveControl : public CXS3BaseWnd
{
public:
    static constexpr int kCacheSize = 10;
    static constexpr int kMaxPoints = 5;
    static constexpr int kGraphStripWidth = 36;
    static constexpr int kNameLength = 64; // with its terminator
    static constexpr Gdiplus::ARGB kBackground = 0xFF0A0A14;
    static constexpr Gdiplus::ARGB kLoopStartColour = 0xC000FF00;
    static constexpr Gdiplus::ARGB kLoopEndColour = 0xC0FF0000;

    struct tPoint
    {
        double time;  // seconds from the wave's first frame
        double level; // 0..1
    };

    CWaveControl(const tXS3WndStyle* style, int width, int height, const Gdiplus::Font* font);
    ~CWaveControl() override;
    CWaveControl(const CWaveControl&) = delete;
    CWaveControl& operator=(const CWaveControl&) = delete;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // data: interleaved 16-bit samples, or 24-bit samples of three bytes; none for a
    // packed wave. wave -1 means no wave. The name is cut to 63 characters.
    void SetWave(const uint8_t* data, int frames, bool stereo, bool packed, int rate, int wave,
                 const char* name, int bits);
    // What the wave belongs to (the instrument): pictures are kept per source, and a new
    // source drops every picture.
    void SetSource(const void* source);
    void ClearCache();
    // -1 for last means the last frame.
    void SetView(int first, int last);
    void SetMarkers(int loopStart, int loopEnd, int offset);
    // Times in seconds from the sample start, levels in percent; at most 5 points.
    void SetEnvelope(const double* times, const double* levels, int count, int graph);
    void SetLfo(double frequency, int graph);
    void SetMessage(const wchar_t* text);

    int GetGraph() const { return m_graph; }
    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }
    int GetFrames() const { return m_frames; }
    int GetWaveIndex() const { return m_waveIndex; }
    int GetSampleRate() const { return m_sampleRate; }
    const char* GetWaveName() const { return m_name; }
    const wchar_t* GetMessageText() const { return m_message; }
    int GetPointCount() const { return m_pointCount; }
    tPoint GetPoint(int i) const { return m_points[i]; }
    double GetLfoFrequency() const { return m_lfoFrequency; }
    // Where the overlay's points are drawn (the LFO graphs' handle as their one point).
    POINT GetPixelPoint(int i);
    // The x of a frame in the shown range.
    int XOfFrame(double frame) const;
    // Pictures of the wave rendered so far (each a scan of its frames).
    int GetRenderCount() const { return m_renderCount; }
    // The picture of the shown range: a cached one, else one rendered now; null without
    // wave data.
    Gdiplus::Bitmap* GetWavePicture();

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    struct tCacheEntry
    {
        int wave = -1;
        int first = 0;
        int last = 0;
        const uint8_t* data = nullptr;
        const void* source = nullptr;
        Gdiplus::Bitmap* bitmap = nullptr;
    };

    void RenderWave(Gdiplus::Bitmap* bitmap);
    void DrawChannel(Gdiplus::Graphics* graphics, int channel, int top, int height);
    void DrawOverlay(Gdiplus::Graphics* graphics);
    void DrawGraphStrip(Gdiplus::Graphics* graphics);
    void LayoutPoints();
    // Pixels per frame from the width and the shown range.
    void UpdateScale();
    double PixelsPerFrame() const { return m_pixelsPerFrame; }
    int ShownEnd() const;

    int m_width;
    int m_height;
    Gdiplus::Font* m_smallFont;
    Gdiplus::Font* m_largeFont;
    const uint8_t* m_data = nullptr;
    int m_frames = 0;
    bool m_stereo = false;
    bool m_packed = false;
    int m_sampleRate = 44100;
    int m_bits = 16;
    const void* m_source = nullptr;
    int m_waveIndex = -1;
    char m_name[kNameLength] = {};
    bool m_dragging = false;
    int m_dragPoint = -1;
    int m_graph = -1;
    double m_lfoFrequency = 0.0;
    int m_pointCount = 0;
    tPoint m_points[kMaxPoints] = {};
    POINT m_pixelPoints[kMaxPoints] = {};
    tPlotPoint m_plotPoints[kMaxPoints] = {}; // the same, unclamped, for drawing
    int m_first = -1;
    int m_last = -1;
    double m_pixelsPerFrame = 1.0;
    int m_offset = -1;
    int m_loopStart = -1;
    int m_loopEnd = -1;
    wchar_t m_message[64] = {};
    tCacheEntry m_cache[kCacheSize];
    int m_lastEntry = kCacheSize - 1;
    int m_renderCount = 0;
};
