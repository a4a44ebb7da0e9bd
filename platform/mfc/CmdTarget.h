// Objects that receive messages and commands through message maps.
//
// A message map is a static table per class, written with the macros of MessageMap.h.
// Every table names the table of its base class, so a look-up walks from the most
// derived class to CCmdTarget and the first entry that matches wins: a derived class
// handles a message before its base does.
#pragma once

#include <windows.h>

class CCmdTarget;

// Marks handler declarations in class bodies; it has no effect.
#define afx_msg

// What a map entry answers.
enum class AfxMapKind : UINT
{
    Message,        // a window message sent or posted to this window
    Command,        // WM_COMMAND with a control code and an id range
    Notify,         // WM_NOTIFY with a notification code and an id range
    ReflectMessage, // a message the parent reflected back to this control
    ReflectCommand, // the parent's WM_COMMAND about this control
    ReflectNotify   // the parent's WM_NOTIFY about this control
};

// One map entry. `invoke` unpacks the parameters, calls the handler and tells whether
// the message was handled (the _EX forms may decline). Command entries receive the id
// in wParam; notify entries the NMHDR in wParam.
struct AfxMapEntry
{
    AfxMapKind kind;
    UINT message;
    UINT code;
    UINT idFirst;
    UINT idLast;
    BOOL (*invoke)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

// A class's table and the way to its base class's table. The entry list ends with an
// entry whose `invoke` is null.
struct AfxMessageMap
{
    const AfxMessageMap* (*base)();
    const AfxMapEntry* entries;
};

// What OnCmdMsg carries in pExtra for a notification.
struct AfxNotifyInfo
{
    NMHDR* header;
    LRESULT* result;
};

// The code OnCmdMsg receives for a notification: the notification code in the low word,
// WM_NOTIFY in the high word. Command codes have a zero high word.
inline int AfxNotifyCode(UINT code)
{
    return static_cast<int>(MAKELONG(LOWORD(code), WM_NOTIFY));
}

class CCmdTarget
{
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Routes a command (nCode from WM_COMMAND) or notification (AfxNotifyCode) to this
    // object's map. With pHandlerInfo set it only answers whether a handler exists.
    // Overrides route to other targets first and then call the base.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

    // The first entry of the given kind in this object's map chain that matches.
    const AfxMapEntry* FindMapEntry(AfxMapKind kind, UINT message, UINT code, UINT id) const;

protected:
    static const AfxMessageMap* GetThisMessageMap();
    virtual const AfxMessageMap* GetMessageMap() const;
};
