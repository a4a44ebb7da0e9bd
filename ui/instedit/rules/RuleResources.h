// Resource and control ids of the rule editors and the rule template dialogs; the
// templates are in resources/editor/EditorDialogs.rc, the bitmaps and cursors are drawn
// by resources/editor/make_editor_art.py.
#pragma once

enum : unsigned
{
    // Dialog templates.
    IDD_RULE_HOST = 217,
    IDD_SAVE_TEMPLATE = 218,
    IDD_EDIT_TEMPLATES = 460,
    IDD_TEMPLATE_PROPERTIES = 461,

    // Bitmaps: the key map editor's tool buttons (up and down) and the template list's
    // four valid-on icons (16 x 16 each, side by side).
    IDB_KEYMAP_SILENCE_UP = 219,
    IDB_KEYMAP_REMAP_UP = 220,
    IDB_KEYMAP_REVERT_UP = 221,
    IDB_KEYMAP_REVERT_DOWN = 222,
    IDB_KEYMAP_REMAP_DOWN = 223,
    IDB_KEYMAP_SILENCE_DOWN = 224,
    IDB_TEMPLATE_ICONS = 225,

    // Controls of the template dialogs.
    IDC_TEMPLATE_COLLECTION = 1170,
    IDC_TEMPLATE_NAME_LIST = 1172,
    IDC_TEMPLATE_DESCRIPTION = 1080,
    IDC_TEMPLATE_NAME = 1036,
    IDC_TEMPLATE_LIST = 1180,
    IDC_TEMPLATE_PROPERTIES = 1179,
    IDC_TEMPLATE_DELETE = 1178,
};
