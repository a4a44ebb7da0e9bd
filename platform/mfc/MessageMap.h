// The macros that write message maps.
//
//   class CMyWnd : public CWnd {
//       ...
//       afx_msg void OnPaint();
//       DECLARE_MESSAGE_MAP()
//   };
//
//   BEGIN_MESSAGE_MAP(CMyWnd, CWnd)
//       ON_WM_PAINT()
//       ON_MESSAGE(kMyMessage, OnMyMessage)
//   END_MESSAGE_MAP()
//
// Each entry is a small function that unpacks the message parameters into the handler's
// arguments; it runs with the class's own access, so handlers may be protected.
#pragma once

#include "platform/mfc/Wnd.h"

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AfxMessageMap* GetThisMessageMap();                                                         \
    const AfxMessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AfxMessageMap* theClass::GetMessageMap() const                                                     \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AfxMessageMap* theClass::GetThisMessageMap()                                                       \
    {                                                                                                        \
        [[maybe_unused]] typedef theClass ThisClass;                                                         \
        typedef baseClass TheBaseClass;                                                                      \
        static const AfxMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        AfxMapKind::Message, 0, 0, 0, 0, nullptr                                                             \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AfxMessageMap map = {&TheBaseClass::GetThisMessageMap, entries};                            \
    return &map;                                                                                             \
    }

// One entry; the body sees `self` (the object), `wParam`, `lParam` and `result`.
#define AFX_MAP_ENTRY(kind, message, code, idFirst, idLast, ...)                                             \
    {AfxMapKind::kind,                                                                                       \
     static_cast<UINT>(message),                                                                             \
     static_cast<UINT>(code),                                                                                \
     static_cast<UINT>(idFirst),                                                                             \
     static_cast<UINT>(idLast),                                                                              \
     [](CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result) -> BOOL {                         \
         ThisClass* self = static_cast<ThisClass*>(target);                                                  \
         __VA_ARGS__                                                                                         \
     }},

#define AFX_MSG_ENTRY(message, ...) AFX_MAP_ENTRY(Message, message, 0, 0, 0, __VA_ARGS__)

// Private and registered messages: LRESULT OnX(WPARAM, LPARAM).
#define ON_MESSAGE(message, fn) AFX_MSG_ENTRY(message, *result = self->fn(wParam, lParam); return TRUE;)
// Every message from first to last (both included): LRESULT OnX(WPARAM, LPARAM); the
// handler finds the message itself through GetCurrentMessage.
#define ON_MESSAGE_RANGE(first, last, fn)                                                                    \
    AFX_MAP_ENTRY(Message, first, 0, first, last, *result = self->fn(wParam, lParam); return TRUE;)

// Window messages with unpacked arguments.
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, self->OnPaint(); return TRUE;)
#define ON_WM_SIZE()                                                                                         \
    AFX_MSG_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));          \
                  return TRUE;)
#define ON_WM_ERASEBKGND()                                                                                   \
    AFX_MSG_ENTRY(WM_ERASEBKGND, CDC dc; dc.Attach(reinterpret_cast<HDC>(wParam));                           \
                  *result = self->OnEraseBkgnd(&dc); dc.Detach(); return TRUE;)
#define ON_WM_CREATE()                                                                                       \
    AFX_MSG_ENTRY(WM_CREATE, *result = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)); return TRUE;)
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, self->OnDestroy(); return TRUE;)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, self->OnClose(); return TRUE;)
#define AFX_KEY_ENTRY(message, fn)                                                                           \
    AFX_MSG_ENTRY(message, self->fn(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return TRUE;)
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SETFOCUS()                                                                                     \
    AFX_MSG_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));           \
                  return TRUE;)
#define ON_WM_KILLFOCUS()                                                                                    \
    AFX_MSG_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));         \
                  return TRUE;)
#define AFX_MOUSE_ENTRY(message, fn)                                                                         \
    AFX_MSG_ENTRY(message, self->fn(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSELEAVE() AFX_MSG_ENTRY(WM_MOUSELEAVE, self->OnMouseLeave(); return TRUE;)
// The wheel's point is in screen coordinates, as the message carries it.
#define ON_WM_MOUSEWHEEL()                                                                                   \
    AFX_MSG_ENTRY(WM_MOUSEWHEEL, *result = self->OnMouseWheel(                                               \
                                     LOWORD(wParam), static_cast<short>(HIWORD(wParam)), CPoint(lParam));    \
                  return TRUE;)
// void OnMenuRButtonUp(UINT item position, CMenu* menu): the right button released on
// an item of a menu tracked with TPM_RECURSE; the menu is a temporary wrapper.
#define ON_WM_MENURBUTTONUP()                                                                                \
    AFX_MSG_ENTRY(WM_MENURBUTTONUP,                                                                          \
                  self->OnMenuRButtonUp(static_cast<UINT>(wParam),                                           \
                                        CMenu::FromHandle(reinterpret_cast<HMENU>(lParam)));                 \
                  return TRUE;)
// BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT*); the sender's handle comes from
// another process as often as not, so it is only wrapped.
#define ON_WM_COPYDATA()                                                                                     \
    AFX_MSG_ENTRY(WM_COPYDATA, *result = self->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),  \
                                                          reinterpret_cast<COPYDATASTRUCT*>(lParam));        \
                  return TRUE;)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;)
#define AFX_SCROLL_ENTRY(message, fn)                                                                        \
    AFX_MSG_ENTRY(message,                                                                                   \
                  self->fn(LOWORD(wParam), HIWORD(wParam), AfxScrollBarOf(reinterpret_cast<HWND>(lParam)));  \
                  return TRUE;)
#define ON_WM_HSCROLL() AFX_SCROLL_ENTRY(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() AFX_SCROLL_ENTRY(WM_VSCROLL, OnVScroll)
// void OnParentNotify(UINT message, LPARAM lParam): the event in wParam's low word (its
// high word, the child's id, is left to the handler through GetCurrentMessage).
#define ON_WM_PARENTNOTIFY()                                                                                 \
    AFX_MSG_ENTRY(WM_PARENTNOTIFY, self->OnParentNotify(LOWORD(wParam), lParam); return TRUE;)
// BOOL OnSetCursor(CWnd* window under the mouse, UINT hit test, UINT mouse message).
#define ON_WM_SETCURSOR()                                                                                    \
    AFX_MSG_ENTRY(WM_SETCURSOR,                                                                              \
                  *result = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),              \
                                              LOWORD(lParam), HIWORD(lParam));                               \
                  return TRUE;)
// void OnMoving(UINT side, LPRECT rect) and void OnSizing(UINT edge, LPRECT rect): the
// window's rectangle in screen coordinates, which the handler may change.
#define ON_WM_MOVING()                                                                                       \
    AFX_MSG_ENTRY(WM_MOVING, self->OnMoving(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam));    \
                  *result = TRUE; return TRUE;)
#define ON_WM_SIZING()                                                                                       \
    AFX_MSG_ENTRY(WM_SIZING, self->OnSizing(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam));    \
                  *result = TRUE; return TRUE;)
#define ON_WM_GETMINMAXINFO()                                                                                \
    AFX_MSG_ENTRY(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));            \
                  return TRUE;)
#define ON_WM_GETDLGCODE() AFX_MSG_ENTRY(WM_GETDLGCODE, *result = self->OnGetDlgCode(); return TRUE;)

// WM_CTLCOLOR* at the parent: HBRUSH OnCtlColor(CDC*, CWnd* control, UINT type).
#define ON_WM_CTLCOLOR()                                                                                     \
    AFX_MSG_ENTRY(kAfxCtlColor, const auto* args = reinterpret_cast<const AfxCtlColorArgs*>(wParam); CDC dc; \
                  dc.Attach(args->dc); *result = reinterpret_cast<LRESULT>(self->OnCtlColor(                 \
                                           &dc, CWnd::FromHandle(args->control), args->type));               \
                  dc.Detach(); return TRUE;)
// WM_CTLCOLOR* reflected to the control: HBRUSH CtlColor(CDC*, UINT type); a null brush
// leaves the message to the parent's default handling.
#define ON_WM_CTLCOLOR_REFLECT()                                                                             \
    AFX_MAP_ENTRY(ReflectMessage, kAfxCtlColor, 0, 0, 0,                                                     \
                  const auto* args = reinterpret_cast<const AfxCtlColorArgs*>(wParam);                       \
                  CDC dc; dc.Attach(args->dc); HBRUSH brush = self->CtlColor(&dc, args->type); dc.Detach();  \
                  if (brush == nullptr) return FALSE; *result = reinterpret_cast<LRESULT>(brush);            \
                  return TRUE;)

// WM_DRAWITEM reflected to the owner-drawn control: void DrawItem(LPDRAWITEMSTRUCT).
#define ON_WM_DRAWITEM_REFLECT()                                                                             \
    AFX_MAP_ENTRY(ReflectMessage, WM_DRAWITEM, 0, 0, 0,                                                      \
                  self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));                                \
                  *result = TRUE; return TRUE;)

// Commands: void OnX(); the range form void OnX(UINT id).
#define ON_COMMAND(id, fn) AFX_MAP_ENTRY(Command, 0, 0, id, id, self->fn(); return TRUE;)
#define ON_COMMAND_RANGE(idFirst, idLast, fn)                                                                \
    AFX_MAP_ENTRY(Command, 0, 0, idFirst, idLast, self->fn(static_cast<UINT>(wParam)); return TRUE;)
#define ON_CONTROL(code, id, fn) AFX_MAP_ENTRY(Command, 0, code, id, id, self->fn(); return TRUE;)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
// A control's own command code, reflected from its parent: void OnX().
#define ON_CONTROL_REFLECT(code, fn) AFX_MAP_ENTRY(ReflectCommand, 0, code, 0, 0, self->fn(); return TRUE;)

// Notifications: void OnX(NMHDR*, LRESULT*).
#define ON_NOTIFY(code, id, fn)                                                                              \
    AFX_MAP_ENTRY(Notify, 0, code, id, id, self->fn(reinterpret_cast<NMHDR*>(wParam), result); return TRUE;)
#define ON_NOTIFY_RANGE(code, idFirst, idLast, fn)                                                           \
    AFX_MAP_ENTRY(Notify, 0, code, idFirst, idLast,                                                          \
                  self->fn(static_cast<UINT>(reinterpret_cast<NMHDR*>(wParam)->idFrom),                      \
                           reinterpret_cast<NMHDR*>(wParam), result);                                        \
                  return TRUE;)
#define ON_NOTIFY_REFLECT(code, fn)                                                                          \
    AFX_MAP_ENTRY(ReflectNotify, 0, code, 0, 0, self->fn(reinterpret_cast<NMHDR*>(wParam), result);          \
                  return TRUE;)
