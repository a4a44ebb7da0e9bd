// Views of a plug-in's window: a rectangle the host shows, hides and asks to redraw.
// A no-resource view is the frame a process builds without a layout resource; it holds
// static texts, and a text of the form "!Name[(args)]" stands for a custom view made by
// the view factory registered under Name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtas/PlugInTypes.h"

class CPlugInView
{
public:
    explicit CPlugInView(const tPlugInRect& rect) : m_rect(rect) {}
    virtual ~CPlugInView() = default;

    const tPlugInRect& GetRect() const { return m_rect; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    // The host's request to redraw the view.
    virtual void Update() {}

private:
    tPlugInRect m_rect;
    bool m_visible = false;
};

class CStaticTextView : public CPlugInView
{
public:
    CStaticTextView(const tPlugInRect& rect, const char* text) : CPlugInView(rect), m_text(text ? text : "")
    {}
    const std::string& GetText() const { return m_text; }

private:
    std::string m_text;
};

// A view whose drawing belongs to the plug-in.
class CCustomView : public CPlugInView
{
public:
    using CPlugInView::CPlugInView;
};

typedef CCustomView* (*PlugInViewFactory)(const tPlugInRect& rect);

class CNoResourceView : public CPlugInView
{
public:
    using CPlugInView::CPlugInView;

    // A static text over the whole frame; a "!Name[...]" text is made into the custom
    // view of the factory Name (none when no such factory is registered).
    void AddStaticText(const char* text);
    // The custom view made from a "!Name" text; null when there is none.
    CCustomView* GetCustomView() const { return m_custom.get(); }
    const std::vector<std::unique_ptr<CStaticTextView>>& GetTexts() const { return m_texts; }
    // Redraws the frame and what it holds.
    void Update() override;

private:
    std::vector<std::unique_ptr<CStaticTextView>> m_texts;
    std::unique_ptr<CCustomView> m_custom;
};
