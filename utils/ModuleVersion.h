// Reads the string values of a module's version resource.
#pragma once

#include <windows.h>

// Value ids for CModuleVersion::GetValue.
enum
{
    kVersionComments = 1000,
    kVersionCompanyName,
    kVersionFileDescription,
    kVersionFileVersion,
    kVersionInternalName,
    kVersionInternalVersion,
    kVersionLegalCopyright,
    kVersionLegalTrademarks,
    kVersionOriginalFilename,
    kVersionPrivateBuild,
    kVersionProductName,
    kVersionProductVersion,
    kVersionSpecialBuild,
};

class CModuleVersion
{
public:
    CModuleVersion();
    virtual ~CModuleVersion();
    CModuleVersion(const CModuleVersion&) = delete;
    CModuleVersion& operator=(const CModuleVersion&) = delete;

    // Loads the version block of the module file and its translation table.
    bool Open(const char* modulePath);
    // Copies the value (kVersionComments .. kVersionSpecialBuild) of the first
    // translation, or of US English / Unicode (040904b0) when the module lists none;
    // a value longer than the buffer is cut, never inside a double-byte character.
    bool GetValue(int id, char* buffer, DWORD bufferSize) const;

private:
    struct tTranslation_tag
    {
        WORD wLanguage;
        WORD wCodePage;
    };
    static_assert(sizeof(tTranslation_tag) == 4, "translation entries are 4 bytes");

    BYTE* m_block;
    tTranslation_tag* m_translations;
    DWORD m_translationCount;
};
