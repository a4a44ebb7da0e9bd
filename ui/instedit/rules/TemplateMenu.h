// The menu behind the rule editors' "Load template" buttons: the templates of the
// current collection that fit the rule, then one submenu per other collection.
#pragma once

#include <cstdint>

class CRXRule;
class CWnd;

// Shows the menu at the top-right corner of `anchor` (required) for `editor`. On a choice the
// template is applied to the rule's target (the set tells the user when it does not
// fit) and the rule's data (`code`) is read again into `record`; the answer is true
// then, so that the editor refreshes its controls. `scope` is 0 for a stack rule and
// 1 << channel for a key map. Without any saved template the user is told so.
bool ShowTemplateMenu(CWnd* editor, CRXRule* rule, uint32_t code, void* record, CWnd* anchor, uint32_t scope);
