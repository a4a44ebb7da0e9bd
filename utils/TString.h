// The string class that VXI.dll exports to host programs and uses for names that
// cross into the engine services: wide text, with a narrow copy made on demand.
#pragma once

#include <string>

// The class is part of VXI.dll's interface; whatever binary links its object exports
// its members. A program that links to VXI.dll defines VXI_TSTRING_IMPORT.
#if defined(VXI_TSTRING_IMPORT)
#define VXI_TSTRING_API __declspec(dllimport)
#else
#define VXI_TSTRING_API __declspec(dllexport)
#endif

class VXI_TSTRING_API _tstring
{
public:
    _tstring();
    _tstring(const _tstring& other); // copies the text; the narrow copy stays its own
    ~_tstring();

    _tstring& operator=(const wchar_t* text); // null assigns the empty text
    _tstring& operator=(const _tstring& other);

    // Replace the text by the formatted result (C runtime rules), cut at 259 characters.
    void Format(const char* format, ...);
    void Format(const wchar_t* format, ...);

    // The text converted to narrow characters with the C runtime's current locale; a
    // character the locale cannot convert becomes '?'. Valid until the next call or the
    // object's end.
    const char* GetString();
    const wchar_t* GetWideString() const;

private:
    char* m_narrow;
    size_t m_narrowCapacity;
    std::wstring m_wide;
};
