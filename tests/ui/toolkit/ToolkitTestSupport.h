// Pieces shared by the toolkit tests: GDI+ for the whole run, windows that fill
// themselves with one colour and record their draws and messages, and pixel probes of a
// buffer root's back buffer.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <vector>

namespace tktest {

constexpr tXS3WndStyle Style(uint32_t windowFlags, uint32_t behaviourFlags = 0)
{
    return {20, windowFlags, behaviourFlags, 25, 0};
}

void Pump();

// Fills its client area with one colour and records each Draw.
class CFillWnd : public CXS3BaseWnd
{
public:
    struct DrawCall
    {
        bool clipped;
        RECT clip;
    };

    CFillWnd(const tXS3WndStyle* style, Gdiplus::ARGB colour) : CXS3BaseWnd(style), colour(colour) {}

    // Created as the toolkit's controls are: a visible child of the default class.
    bool Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    Gdiplus::ARGB colour;
    std::vector<DrawCall> draws;
};

// Records the messages it is given (as sent or as posted, by whether the queue was
// being read) and answers UWM_BUTTON_STATE with a scripted reply.
class CRecordingWnd : public CFillWnd
{
public:
    struct Seen
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        UINT nmCode; // for WM_NOTIFY
    };

    using CFillWnd::CFillWnd;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    std::vector<Seen> Take(UINT message);

    bool answers = false; // answer UWM_BUTTON_STATE here instead of passing it on
    LRESULT reply = 0;
    std::vector<Seen> seen;
};

// The colour of a pixel of the root's back buffer, as 0xRRGGBB.
DWORD Probe(const CXS3BaseWnd& root, int x, int y);

inline DWORD Rgb(Gdiplus::ARGB argb)
{
    return argb & 0xFFFFFF;
}

} // namespace tktest
