// Microphone-model sets: microphone models with polar patterns and low-frequency
// filters, each a pair of filter impulses. The base class answers "no models"; the
// INI-plus-data class gives the operations their real bodies.
#pragma once

#include <cstdint>
#include <string>

#include "fx/convolution/files/IisFile.h"

// Kind of a microphone-model set object.
enum EMicSetKind
{
    kMicSetIni = 0,
    kMicSetIis = 1,
};
// Which models a set supplies.
enum EMicModelKind
{
    kMicModelsOriginal = 1,
    kMicModelsReplacement = 2,
};
// The code handed back for a pattern or filter that no model offers.
constexpr int kMicCodeNone = 99;

class CMapsFileIO_Mic
{
public:
    CMapsFileIO_Mic(const std::string& path, int kind) : m_path(path), m_kind(kind) {}
    virtual ~CMapsFileIO_Mic() = default;
    CMapsFileIO_Mic(const CMapsFileIO_Mic&) = delete;
    CMapsFileIO_Mic& operator=(const CMapsFileIO_Mic&) = delete;

    virtual int Reload() { return 0; }
    virtual int GetMicModelCount() { return 0; }
    virtual int GetPatternCount(int model) { return 0; }
    virtual int GetDefaultPattern(int model) { return -1; }
    virtual int GetFilterCount(int model) { return 0; }
    virtual int GetDefaultFilter(int model) { return -1; }
    virtual std::string& GetFileName(std::string& out)
    {
        out.clear();
        return out;
    }
    virtual std::string& GetMicModelName(std::string& out, int model)
    {
        out = "UnknownMic";
        return out;
    }
    virtual std::string& GetPatternName(std::string& out, int model, int pattern, int* code)
    {
        return Unknown(out, "UnknownMicPattern", code);
    }
    virtual std::string& GetFilterName(std::string& out, int model, int filter, int* code)
    {
        return Unknown(out, "UnknownMicFilter", code);
    }
    virtual std::string& GetPatternBitmap(std::string& out, int model, int pattern, int* code)
    {
        return Unknown(out, "", code);
    }
    virtual std::string& GetFilterBitmap(std::string& out, int model, int filter, int* code)
    {
        return Unknown(out, "", code);
    }
    virtual uint32_t GetFilterLength(int model, int pattern, int filter, int channel) { return 0; }
    virtual void GetFilterHeader(int model, int pattern, int filter, int channel, void* destination,
                                 uint32_t length)
    {}
    virtual void ReadFilter(int model, int pattern, int filter, int channel, void* destination,
                            uint32_t count)
    {}
    virtual int GetKind() { return m_kind; }

protected:
    static std::string& Unknown(std::string& out, const char* text, int* code)
    {
        out = text;
        if (code)
            *code = kMicCodeNone;
        return out;
    }

    std::string m_path;
    int m_kind;
};

// The microphone-model side of an IIS file: such files carry no models.
class CMapsFileIO_Mic_IIS : public CMapsFileIO_Mic
{
public:
    CMapsFileIO_Mic_IIS(const std::string& path, int modelKind)
        : CMapsFileIO_Mic(path, kMicSetIis), m_modelKind(modelKind)
    {}
    int GetModelKind() const { return m_modelKind; }

private:
    _tagIISFile_ m_file;
    int m_modelKind;
};
