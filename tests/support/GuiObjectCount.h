// The GDI and USER objects a process holds, for tests and soaks that check that they do
// not grow. Windows answers GetGuiResources; Wine answers 0 there, so under Wine the
// objects are counted another way:
// - GDI objects by asking GetObjectType of every index of the process's GDI handle table
//   (Wine's table is the process's own, and a handle whose generation field is zero
//   names whatever object sits at its index);
// - windows by enumeration: the top-level windows of the process with all of their
//   descendants, and its message-only windows;
// - menus by asking IsMenu of every index of the USER handle table, as for GDI.
// Icons, cursors, hooks and accelerator tables are not counted under Wine.
#pragma once

#include <string>

struct tGuiObjectCount
{
    // GDI objects, and of them each kind GetObjectType names (OBJ_PEN 1 .. OBJ_COLORSPACE 14).
    int gdi = 0;
    int gdiByType[15] = {};
    // Windows of the process (enumerated), menus, and USER objects in all.
    int windows = 0;
    int menus = 0;
    int user = 0;
    // True when the totals are the system's own (GetGuiResources).
    bool fromSystem = false;

    // "gdi 120 (dc 4, bitmap 30, ...), user 61 (windows 58, menus 3)"
    std::string Describe() const;
    // What grew from `before` to this count, kind by kind ("bitmap +2, windows +1"), empty
    // when nothing did.
    std::string GrowthSince(const tGuiObjectCount& before) const;
};

// The objects of the calling process now.
tGuiObjectCount CountGuiObjects();
