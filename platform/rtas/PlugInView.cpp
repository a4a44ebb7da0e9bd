/*
 * Keeps each static text added to a view; the first one starting with '!' whose name yields a
 * factory-made view supplies the custom view that Update redraws.
 */
#include "platform/rtas/PlugInView.h"

#include "platform/rtas/EffectGroup.h"

void CNoResourceView::AddStaticText(const char* text)
{
    m_texts.push_back(std::make_unique<CStaticTextView>(GetRect(), text));
    const std::string& t = m_texts.back()->GetText();
    if (t.size() < 2 || t[0] != '!' || m_custom)
        return;
    const size_t end = t.find('[');
    // "!Knob[3]" has its bracket at 5, giving "Knob".
    const std::string name = t.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    CEffectGroup* group = CEffectGroup::GetActiveGroup();
    PlugInViewFactory factory = group ? group->FindViewFactory(name.c_str()) : nullptr;
    if (factory)
        m_custom.reset(factory(GetRect()));
}

void CNoResourceView::Update()
{
    if (m_custom)
        m_custom->Update();
}
