/*
 * Fills a caller's product-information block by copying the library's own resource over a zeroed
 * record and then setting the engine version words.
 */
#include "plugin/ProductInfo.h"

#include <windows.h>
#include <cstring>

namespace {

// The module that holds this code: the instrument library, not the host program.
HMODULE OwnModule()
{
    HMODULE module = nullptr;
    // The look-up goes by an address inside this code, so it finds the library in whatever process
    // loaded it. The reference count stays unchanged, so no FreeLibrary is owed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &module);
    return module;
}

} // namespace

extern "C" int __cdecl __productInfo(void* block)
{
    if (!block)
        return 0;
    auto* info = static_cast<tProductInfo*>(block);
    memset(info, 0, sizeof(tProductInfo));

    HMODULE module = OwnModule();
    if (HRSRC res = FindResourceA(module, "BLOCK_DATA", "BINARY")) {
        DWORD size = SizeofResource(module, res);
        HGLOBAL loaded = LoadResource(module, res);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (data)
            memcpy(info, data, size < sizeof(tProductInfo) ? size : sizeof(tProductInfo));
    }
    // Set after the copy, so they replace whatever the resource holds in these words.
    info->dwEngineVersion[0] = kEngineVersionWord1;
    info->dwEngineVersion[1] = kEngineVersionWord2;
    info->dwEngineVersion[2] = kEngineVersionWord3;
    info->dwEngineVersion[3] = kEngineVersionWord4;
    return 1;
}

int GetProductInfo(tProductInfo* block)
{
    return __productInfo(block);
}
