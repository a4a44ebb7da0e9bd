// How a person reads a parameter panel's names and values: each label's text measured
// with its own font and set against the rectangles of the panel's controls, and looked
// for in the drawn pixels at both of its ends; each value text of a field or popup
// measured in the font it was drawn with against its box, and its drawn ink as wide as
// the whole text. A name cut by its rectangle, by its group's frame or by the drawing, one
// that runs into another name or control, and a value shown in part are faults.
#pragma once

#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/instedit/editpage/EditPanel.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/LabelControl.h"

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace editpagetest {

// One name on the screen, in the client coordinates of the buffer root that draws it.
struct tPanelLabel
{
    std::wstring text;
    RECT box{};     // where its text is drawn
    RECT control{}; // the control it names
    int index = 0;  // of the control in the panel
};

inline RECT MapToRoot(const CWnd& from, const RECT& rect, const CXS3BaseWnd& root)
{
    RECT mapped = rect;
    ::MapWindowPoints(from.m_hWnd, root.m_hWnd, reinterpret_cast<POINT*>(&mapped), 2);
    return mapped;
}

// The width of a text in a font, as drawn on one line.
inline int TextWidth(const std::wstring& text, const Gdiplus::Font* font, HWND wnd)
{
    HDC dc = ::GetDC(wnd);
    Gdiplus::RectF box;
    {
        Gdiplus::Graphics graphics(dc);
        Gdiplus::StringFormat format;
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
        graphics.MeasureString(text.c_str(), -1, font, Gdiplus::PointF(0, 0), &format, &box);
    }
    ::ReleaseDC(wnd, dc);
    return static_cast<int>(std::ceil(box.Width));
}

// The names of a drawn panel: the label adornments of its knobs, sliders and popups and
// its label controls (the texts of the buttons among them), trimmed to their texts.
inline std::vector<tPanelLabel> PanelLabels(const CEditPanel& panel, const CXS3BaseWnd& root,
                                            std::vector<std::string>* faults)
{
    std::vector<tPanelLabel> labels;
    for (int i = 0; i < panel.GetControlCount(); ++i) {
        CXS3BaseWnd* wnd = panel.GetControl(i).wnd;
        RECT client;
        wnd->GetClientRect(&client);
        const RECT control = MapToRoot(*wnd, client, root);
        if (auto* label = dynamic_cast<CLabelControl*>(wnd)) {
            const int width = TextWidth(label->m_text, label->GetFont(), wnd->m_hWnd);
            if (width >= client.right)
                faults->push_back("label control " + std::to_string(i) + " is " +
                                  std::to_string(client.right) + " wide for a text of " +
                                  std::to_string(width));
            RECT box = control;
            const int used = std::min<int>(width, client.right);
            if (label->m_alignment == Gdiplus::StringAlignmentNear)
                box.right = box.left + used;
            else if (label->m_alignment == Gdiplus::StringAlignmentCenter)
                ::InflateRect(&box, -(client.right - used) / 2, 0);
            else
                box.left = box.right - used;
            labels.push_back({label->m_text, box, control, i});
            continue;
        }
        for (CAdornment* adornment : wnd->m_underAdornments) {
            auto* name = dynamic_cast<CLabelAdornment*>(adornment);
            RECT bounds;
            if (name == nullptr || name->GetText().empty())
                continue;
            if (!name->GetBounds(&bounds)) {
                faults->push_back("the name of control " + std::to_string(i) + " was never drawn");
                continue;
            }
            labels.push_back({name->GetText(), MapToRoot(*wnd, bounds, root), control, i});
            // Inside the group or panel that holds it: nothing of it is cut off.
            CWnd* parent = wnd->GetParent();
            RECT parentClient;
            parent->GetClientRect(&parentClient);
            RECT inParent = bounds;
            ::MapWindowPoints(wnd->m_hWnd, parent->m_hWnd, reinterpret_cast<POINT*>(&inParent), 2);
            RECT inside;
            ::IntersectRect(&inside, &inParent, &parentClient);
            if (!::EqualRect(&inside, &inParent))
                faults->push_back("the name of control " + std::to_string(i) + " runs out of its group");
        }
    }
    return labels;
}

inline bool IsInk(DWORD colour)
{
    // The panels' names are drawn in light grey on the dark shade.
    return (colour & 0xFF) >= 0xA0 && ((colour >> 8) & 0xFF) >= 0xA0 && ((colour >> 16) & 0xFF) >= 0xA0;
}

// Whether the root's pixels hold some of the text between two columns of its box.
inline bool HasInk(const CXS3BaseWnd& root, const RECT& box, int left, int right)
{
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = left; x < right; ++x)
            if (IsInk(tktest::Probe(root, x, y)))
                return true;
    return false;
}

inline int Brightness(DWORD colour)
{
    return static_cast<int>((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF));
}

// The value texts of a drawn panel's fields and popups (dark text on their light faces):
// each fits the box it is laid out in, in the font it is drawn with, and its ink spans
// most of the whole text's width, so that a text trimmed to its first characters fails.
inline void AddValueFaults(const CEditPanel& panel, const CXS3BaseWnd& root, std::vector<std::string>* faults)
{
    for (int i = 0; i < panel.GetControlCount(); ++i) {
        const CEditPanel::tControl& control = panel.GetControl(i);
        if (control.kind != kRowEditText && control.kind != kRowPopup)
            continue;
        auto* field = static_cast<CButtonControl*>(control.wnd);
        const std::wstring& text = field->GetCaption();
        const std::string name =
            '"' + std::string(text.begin(), text.end()) + "\" (control " + std::to_string(i) + ")";
        if (text.empty())
            continue;
        const Gdiplus::RectF box = field->GetCaptionBox();
        if (field->GetDrawnCaptionSize() <= 0 || box.Width <= 0) {
            faults->push_back("the value " + name + " was never drawn");
            continue;
        }
        Gdiplus::FontFamily family;
        field->GetFont()->GetFamily(&family);
        const Gdiplus::Font drawn(&family, field->GetDrawnCaptionSize(), field->GetFont()->GetStyle(),
                                  field->GetFont()->GetUnit());
        HDC dc = ::GetDC(field->m_hWnd);
        Gdiplus::RectF laid;
        Gdiplus::RectF tight;
        {
            Gdiplus::Graphics graphics(dc);
            Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap |
                                         Gdiplus::StringFormatFlagsLineLimit);
            graphics.MeasureString(text.c_str(), -1, &drawn, Gdiplus::PointF(0, 0), &format, &laid);
            graphics.MeasureString(text.c_str(), -1, &drawn, Gdiplus::PointF(0, 0),
                                   Gdiplus::StringFormat::GenericTypographic(), &tight);
        }
        ::ReleaseDC(field->m_hWnd, dc);
        if (laid.Width > box.Width + 1.0F)
            faults->push_back("the value " + name + " needs " + std::to_string(static_cast<int>(laid.Width)) +
                              " pixels in a box of " + std::to_string(static_cast<int>(box.Width)));
        // The columns of the box that hold ink.
        RECT rect{static_cast<LONG>(box.X), static_cast<LONG>(box.Y), static_cast<LONG>(box.X + box.Width),
                  static_cast<LONG>(box.Y + box.Height)};
        ::MapWindowPoints(field->m_hWnd, root.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        int first = -1;
        int last = -1;
        for (int x = rect.left; x < rect.right; ++x)
            for (int y = rect.top; y < rect.bottom; ++y)
                if (Brightness(tktest::Probe(root, x, y)) < 3 * 0x70) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        const int ink = first < 0 ? 0 : last - first + 1;
        if (ink < static_cast<int>(0.8F * tight.Width))
            faults->push_back("the value " + name + " is drawn " + std::to_string(ink) +
                              " pixels wide; whole it is " + std::to_string(static_cast<int>(tight.Width)));
    }
}

// Every fault a person would see in the names and values of a drawn panel; empty when all
// read whole.
inline std::vector<std::string> PanelLabelFaults(CEditPanel& panel)
{
    std::vector<std::string> faults;
    const CXS3BaseWnd* drawn = panel.FindBufferRoot();
    if (drawn == nullptr)
        return {"the panel draws into no buffer"};
    const CXS3BaseWnd& root = *drawn;
    const std::vector<tPanelLabel> labels = PanelLabels(panel, root, &faults);
    AddValueFaults(panel, root, &faults);
    auto fault = [&faults](const tPanelLabel& l, const char* what, const std::string& more = {}) {
        std::ostringstream text;
        text << '"' << std::string(l.text.begin(), l.text.end()) << "\" " << what << more;
        faults.push_back(text.str());
    };
    for (size_t a = 0; a < labels.size(); ++a) {
        const tPanelLabel& l = labels[a];
        RECT met;
        for (size_t b = a + 1; b < labels.size(); ++b)
            if (::IntersectRect(&met, &l.box, &labels[b].box))
                fault(l, "overlaps ", std::string(labels[b].text.begin(), labels[b].text.end()));
        // Another control under a name hides a part of it.
        for (int i = 0; i < panel.GetControlCount(); ++i) {
            const CEditPanel::tControl& other = panel.GetControl(i);
            if (i == l.index || other.kind == kRowGroup)
                continue;
            RECT client;
            other.wnd->GetClientRect(&client);
            const RECT rect = MapToRoot(*other.wnd, client, root);
            // A button's text lies beside the button it belongs to.
            if (other.id == panel.GetControl(l.index).id && other.kind == kRowButton)
                continue;
            if (::IntersectRect(&met, &l.box, &rect) && !::EqualRect(&rect, &l.control))
                fault(l, "runs into control ", std::to_string(i));
        }
        // Both ends of the text are drawn.
        const int quarter = std::max<int>(2, (l.box.right - l.box.left) / 4);
        if (!HasInk(root, l.box, l.box.left, l.box.left + quarter))
            fault(l, "is cut at its left end");
        if (!HasInk(root, l.box, l.box.right - quarter, l.box.right))
            fault(l, "is cut at its right end");
    }
    return faults;
}

} // namespace editpagetest
