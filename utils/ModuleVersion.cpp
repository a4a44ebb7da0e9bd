/*
 * Loads a module's version resource into memory and looks up its string values there by numeric
 * id. Open must succeed before GetValue can return anything; opening again first drops the
 * previous module's data. The translation table is optional: it only decides which language and
 * code page GetValue puts in its query.
 */
#include "utils/ModuleVersion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by id minus kVersionComments, so the order must match the enum in the header.
const char* const kValueNames[] = {
    "Comments",        "CompanyName",    "FileDescription", "FileVersion",      "InternalName",
    "InternalVersion", "LegalCopyright", "LegalTrademarks", "OriginalFilename", "PrivateBuild",
    "ProductName",     "ProductVersion", "SpecialBuild",
};
constexpr int kFirstValueId = kVersionComments;
constexpr int kValueCount = int(sizeof(kValueNames) / sizeof(kValueNames[0]));

} // namespace

CModuleVersion::CModuleVersion() : m_block(nullptr), m_translations(nullptr), m_translationCount(0) {}

CModuleVersion::~CModuleVersion()
{
    free(m_block);
    free(m_translations);
}

bool CModuleVersion::Open(const char* modulePath)
{
    free(m_block);
    m_block = nullptr;
    free(m_translations);
    m_translations = nullptr;
    m_translationCount = 0;
    if (modulePath == nullptr)
        return false;

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(modulePath, &handle);
    if (size == 0)
        return false;
    m_block = static_cast<BYTE*>(calloc(1, size));
    if (m_block == nullptr)
        return false;
    // On failure the block is freed and nulled, which is the state GetValue tests to refuse a
    // lookup.
    if (!GetFileVersionInfoA(modulePath, 0, size, m_block)) {
        free(m_block);
        m_block = nullptr;
        return false;
    }

    void* table = nullptr;
    UINT length = 0;
    // The returned pointer refers into m_block, so the entries are copied out. A missing or too
    // short table leaves the count at 0 and Open still succeeds.
    if (VerQueryValueA(m_block, "\\VarFileInfo\\Translation", &table, &length) && table != nullptr &&
        length >= sizeof(tTranslation_tag)) {
        DWORD count = length / sizeof(tTranslation_tag);
        m_translations = static_cast<tTranslation_tag*>(malloc(count * sizeof(tTranslation_tag)));
        if (m_translations != nullptr) {
            memcpy(m_translations, table, count * sizeof(tTranslation_tag));
            m_translationCount = count;
        }
    }
    return true;
}

bool CModuleVersion::GetValue(int id, char* buffer, DWORD bufferSize) const
{
    if (m_block == nullptr || id < kFirstValueId || id >= kFirstValueId + kValueCount || buffer == nullptr ||
        bufferSize == 0)
        return false;

    char query[96];
    const char* name = kValueNames[id - kFirstValueId];
    // Both numbers are written as four hex digits: language 0x0409 with code page 0x04b0 gives
    // "040904b0".
    if (m_translationCount > 0)
        snprintf(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\%s", m_translations[0].wLanguage,
                 m_translations[0].wCodePage, name);
    else
        snprintf(query, sizeof(query), "\\StringFileInfo\\040904b0\\%s", name);

    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(m_block, query, &value, &length) || value == nullptr)
        return false;

    // The reported length may or may not count the terminating zero; the text ends at
    // whichever comes first.
    const char* text = static_cast<const char*>(value);
    size_t textLength = strnlen(text, length);
    size_t limit = bufferSize - 1;
    size_t copy = 0;
    while (copy < textLength) {
        size_t step = (IsDBCSLeadByte(BYTE(text[copy])) && copy + 1 < textLength) ? 2 : 1;
        // Stops before a character that does not fit whole. With a 5-byte buffer the limit is 4,
        // so three single-byte characters followed by a double-byte one copy 3 bytes.
        if (copy + step > limit)
            break;
        copy += step;
    }
    memcpy(buffer, text, copy);
    buffer[copy] = 0;
    return true;
}
