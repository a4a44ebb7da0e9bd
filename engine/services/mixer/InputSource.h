// An entry of the mixer's input-source list: where an input strip takes its signal
// from, the sampler itself or a hardware input of the wave driver, with the names the
// mixer shows for it.
#pragma once

#include <cstdint>

#include "utils/TString.h"

class CMixer;

enum : uint32_t
{
    kInputSourceSampler = 0,
    kInputSourceHardware = 3,
};

class CInputSource
{
public:
    CInputSource(CMixer* mixer, uint32_t kind, uint32_t argument);
    ~CInputSource();
    CInputSource(const CInputSource&) = delete;
    CInputSource& operator=(const CInputSource&) = delete;

    // The sampler's own names; 0 for another kind.
    int SetDefaultNames();
    // A hardware input from `firstChannel` (one channel when mono, else two), named
    // after the wave driver of setting 56; 0 for another kind.
    int SetHardwareInput(uint32_t firstChannel, uint32_t value, bool mono);

    bool IsMono() const { return m_mono; }
    // A hardware input's value, bit 31 set when mono; 0 for other kinds.
    uint32_t GetSourceValue() const;

    CMixer* GetMixer() const { return m_mixer; }
    uint32_t GetKind() const { return m_kind; }
    uint32_t GetArgument() const { return m_argument; }
    uint32_t GetFirstChannel() const { return m_firstChannel; }
    _tstring& ShortName() { return m_shortName; }
    _tstring& LongName() { return m_longName; }

private:
    static constexpr uint32_t kDriverNameBytes = 64;

    CMixer* m_mixer;
    uint32_t m_kind;
    uint32_t m_argument;
    _tstring m_shortName;
    _tstring m_longName;
    uint32_t m_firstChannel;
    uint32_t m_value;
    char* m_driverName; // made on first use
    bool m_mono;
};
