/*
 * Finds the handler for a message, command or notification in linked tables. Each map holds an
 * entry array ended by a null invoke, plus a function giving the base class's map. Searches start
 * at the object's own map and move towards the base, so a derived class's entry is found before an
 * inherited one. OnCmdMsg does the search and the call for commands and notifications.
 */
#include "platform/mfc/CmdTarget.h"

namespace {

// Holds only the end marker, so the root map matches nothing.
const AfxMapEntry kNoEntries[] = {{AfxMapKind::Message, 0, 0, 0, 0, nullptr}};

bool Matches(const AfxMapEntry& e, AfxMapKind kind, UINT message, UINT code, UINT id)
{
    if (e.kind != kind)
        return false;
    switch (kind) {
    case AfxMapKind::Message:
        // A range entry (ON_MESSAGE_RANGE) names its last message; single entries leave it 0.
        if (e.idLast != 0)
            return message >= e.idFirst && message <= e.idLast;
        return e.message == message;
    case AfxMapKind::ReflectMessage:
        return e.message == message;
    case AfxMapKind::Command:
    case AfxMapKind::Notify:
        // Both ends of the id range belong to it. Reflected kinds below compare the code alone.
        return e.code == code && id >= e.idFirst && id <= e.idLast;
    case AfxMapKind::ReflectCommand:
    case AfxMapKind::ReflectNotify:
        return e.code == code;
    }
    return false;
}

} // namespace

const AfxMessageMap* CCmdTarget::GetThisMessageMap()
{
    // The null base ends the walk up the chain.
    static const AfxMessageMap map = {nullptr, kNoEntries};
    return &map;
}

const AfxMessageMap* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AfxMapEntry* CCmdTarget::FindMapEntry(AfxMapKind kind, UINT message, UINT code, UINT id) const
{
    for (const AfxMessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base != nullptr ? map->base() : nullptr) {
        for (const AfxMapEntry* e = map->entries; e->invoke != nullptr; ++e) {
            if (Matches(*e, kind, message, code, id))
                return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // The high word tells the two uses of nCode apart: 0x004EFFFE has WM_NOTIFY (0x004E) on top
    // and is a notification with low word 0xFFFE, the low half of NM_CLICK (-2). A command such as
    // BN_CLICKED (0) has a high word of 0.
    const bool notify = HIWORD(static_cast<DWORD>(nCode)) == WM_NOTIFY;
    if (notify) {
        // Notification codes are matched on their low word, as they travel here.
        for (const AfxMessageMap* map = GetMessageMap(); map != nullptr;
             map = map->base != nullptr ? map->base() : nullptr) {
            for (const AfxMapEntry* e = map->entries; e->invoke != nullptr; ++e) {
                if (e->kind != AfxMapKind::Notify || LOWORD(e->code) != LOWORD(static_cast<DWORD>(nCode)) ||
                    nID < e->idFirst || nID > e->idLast)
                    continue;
                // With pHandlerInfo given, the caller only asks whether a handler exists; nothing
                // is invoked or written to it.
                if (pHandlerInfo != nullptr)
                    return TRUE;
                auto* info = static_cast<AfxNotifyInfo*>(pExtra);
                LRESULT ignored = 0;
                if (info == nullptr)
                    return FALSE;
                // A handler returning false declines the notification, and the search goes on with
                // later entries and base maps.
                if (e->invoke(this, reinterpret_cast<WPARAM>(info->header), 0,
                              info->result != nullptr ? info->result : &ignored))
                    return TRUE;
            }
        }
        return FALSE;
    }
    const AfxMapEntry* e = FindMapEntry(AfxMapKind::Command, 0, static_cast<UINT>(nCode), nID);
    if (e == nullptr)
        return FALSE;
    if (pHandlerInfo != nullptr)
        return TRUE;
    LRESULT ignored = 0;
    // Unlike notifications, a command goes to the first match only; if that handler returns false,
    // no base map is tried.
    return e->invoke(this, nID, 0, &ignored);
}
