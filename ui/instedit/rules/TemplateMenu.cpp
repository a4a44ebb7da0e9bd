/*
 * Builds the template popup from a set that lives for one call, waits for a choice, applies it to
 * the rule and refreshes the caller's record. Item ids number the templates across the whole set,
 * so the top level and the submenus share one range and a choice needs no record of which menu it
 * came from.
 */
#include "ui/instedit/rules/TemplateMenu.h"

#include "engine/services/rules/RXRule.h"
#include "engine/services/rules/RuleTemplateSet.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "ui/toolkit/PopupAtCorner.h"

#include <cstring>

namespace {

// Adds the templates of `collection` that fit the rule (id = template index + 1);
// answers how many.
int AppendCompatible(CMenu& menu, CRuleTemplateSet& set, const char* collection, CRXRule* rule)
{
    int added = 0;
    for (int i = 0; i < set.GetTemplateCount(); ++i) {
        if (std::strcmp(set.GetTemplateCollection(i), collection) != 0 ||
            !set.CheckTemplate(i, rule, nullptr))
            continue;
        menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(i) + 1, set.GetTemplateName(i));
        ++added;
    }
    return added;
}

} // namespace

bool ShowTemplateMenu(CWnd* editor, CRXRule* rule, uint32_t code, void* record, CWnd* anchor, uint32_t scope)
{
    if (anchor == nullptr)
        return false;
    CRuleTemplateSet set;
    if (set.GetCollectionCount() == 0 || set.GetTemplateCount() == 0) {
        AfxMessageBox("No templates have been saved", MB_OK);
        return false;
    }
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return false;
    const int current = set.GetDefaultCollection();
    // Without a current collection the name is null and the menu holds submenus only.
    if (const char* name = set.GetCollectionName(current))
        AppendCompatible(menu, set, name, rule);
    for (int c = 0; c < set.GetCollectionCount(); ++c) {
        if (c == current)
            continue;
        CMenu sub;
        if (!sub.CreatePopupMenu())
            continue;
        if (AppendCompatible(sub, set, set.GetCollectionName(c), rule) == 0)
            sub.AppendMenu(MF_STRING | MF_GRAYED, 0, "No compatible templates");
        // Detach keeps the CMenu destructor from destroying the submenu, which belongs to the
        // parent menu from here on and is destroyed with it.
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), set.GetCollectionName(c));
    }

    const int chosen = TrackPopupAtCorner(menu, anchor, editor);
    if (chosen <= 0)
        return false;
    // Undoes the offset of the ids: item 5 is template 4.
    set.ApplyTemplate(chosen - 1, rule, scope);
    if (record != nullptr)
        rule->SendRuleData(code, record, false);
    return true;
}
