// Removal of the maker's registry keys: whole subtrees, and keys left empty.
//
// Both walks stop as soon as a key cannot be deleted, instead of trying the same key
// again and again.
#pragma once

#include <windows.h>

class CRegistryTree
{
public:
    // Deletes the key with everything below it. 0 when the key is gone (or was never
    // there); otherwise the Win32 error of the key that could not be opened or deleted.
    static LONG Delete(HKEY root, const char* key);

    // Deletes the key when nothing under it holds a value: every subkey is pruned first,
    // and a key whose only value is the unnamed default value counts as empty. Keys that
    // hold a named value are kept, and with them every key above them.
    // 0 when the key is gone (or was never there), ERROR_DIR_NOT_EMPTY when it was kept
    // because something below holds a value, another Win32 error when a key could not
    // be read or deleted.
    static LONG Prune(HKEY root, const char* key);

    // True when key names the maker's key "SOFTWARE\KORVEL" or a key below it; the
    // helper prunes nothing else on a caller's word.
    static bool IsMakerKey(const char* key);

private:
    static LONG DeleteBelow(HKEY key);
    static LONG PruneKey(HKEY parent, const char* name);
    static bool HoldsNamedValue(HKEY key);
};
