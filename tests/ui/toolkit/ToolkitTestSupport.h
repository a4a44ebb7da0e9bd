// Pieces shared by the toolkit tests: GDI+ for the whole run, windows that fill
// themselves with one colour and record their draws and messages, and pixel probes of a
// buffer root's back buffer.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace tktest {

constexpr tXS3WndStyle Style(uint32_t windowFlags, uint32_t behaviourFlags = 0)
{
    return {20, windowFlags, behaviourFlags, 25, 0};
}

void Pump();
// A hidden top-level window to hold a test's window tree.
bool CreateHost(CWnd& host);

// Fills its client area with one colour and records each Draw.
class CFillWnd : public CXS3BaseWnd
{
public:
    struct DrawCall
    {
        bool clipped;
        RECT clip;
    };

    CFillWnd(const tXS3WndStyle* style, Gdiplus::ARGB fill) : CXS3BaseWnd(style), colour(fill) {}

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

// A buffer root width x height at the top left of a new hidden host window; null when
// either window could not be made.
template <typename T> std::unique_ptr<T> MakeRoot(CWnd& host, Gdiplus::ARGB colour, int width, int height)
{
    if (!CreateHost(host))
        return nullptr;
    const tXS3WndStyle style = Style(kWndBuffered);
    auto root = std::make_unique<T>(&style, colour);
    if (!root->Create(CRect(0, 0, width, height), &host, 1, nullptr))
        return nullptr;
    return root;
}

// The colour of a pixel of the root's back buffer, as 0xRRGGBB.
DWORD Probe(const CXS3BaseWnd& root, int x, int y);

// The box of the pixels of an area of the root that `isInk` (given 0xRRGGBB) accepts;
// empty (left not below right) when there are none.
template <typename TIsInk> RECT InkBox(const CXS3BaseWnd& root, const RECT& area, TIsInk isInk)
{
    RECT box{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (!isInk(Probe(root, x, y)))
                continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            box.right = std::max<LONG>(box.right, x + 1);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    }
    return box;
}

// Writes a PNG file of one colour (for loose image files).
bool WriteSolidPng(const std::wstring& path, int width, int height, Gdiplus::ARGB colour);
// Writes the root's back buffer as a PNG file, for a person to look at.
bool SaveBackBuffer(const CXS3BaseWnd& root, const std::wstring& path);
// Writes the root's back buffer to "<build>\\screenshots\\ui_toolkit\\<name>.png" for a
// person to look at (a test artefact, compared with nothing); answers the path, empty
// when it could not be written.
std::wstring SaveScreenshot(const CXS3BaseWnd& root, const std::wstring& name);
// The folder of the test program, without a trailing separator.
std::wstring ProgramFolder();

// A loose image file "<folder>\res\pngs\<name>", removed (with the folders it made)
// at the end of the scope.
class CLooseImage
{
public:
    CLooseImage(const std::wstring& folder, const std::wstring& name, int width, int height,
                Gdiplus::ARGB colour);
    ~CLooseImage();
    CLooseImage(const CLooseImage&) = delete;
    CLooseImage& operator=(const CLooseImage&) = delete;
    bool Written() const { return m_written; }

private:
    std::wstring m_folder;
    std::wstring m_file;
    bool m_madeRes = false;
    bool m_madePngs = false;
    bool m_written = false;
};

inline DWORD Rgb(Gdiplus::ARGB argb)
{
    return argb & 0xFFFFFF;
}

} // namespace tktest
