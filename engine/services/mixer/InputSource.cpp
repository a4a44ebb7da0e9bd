/*
 * Fills one input-source entry with names and channel data according to its kind; the constructor
 * fixes the kind, and a setter meant for another kind returns 0 and changes nothing.
 */
#include "engine/services/mixer/InputSource.h"

#include <cstring>

#include "utils/Settings.h"

CInputSource::CInputSource(CMixer* mixer, uint32_t kind, uint32_t argument)
    : m_mixer(mixer), m_kind(kind), m_argument(argument), m_firstChannel(0), m_value(0),
      m_driverName(nullptr), m_mono(false)
{}

CInputSource::~CInputSource()
{
    delete[] m_driverName;
}

int CInputSource::SetDefaultNames()
{
    if (m_kind != kInputSourceSampler)
        return 0;
    m_shortName.Format("Vexa");
    m_longName.Format("VexaStudio Sampler");
    return 1;
}

int CInputSource::SetHardwareInput(uint32_t firstChannel, uint32_t value, bool mono)
{
    if (m_kind != kInputSourceHardware)
        return 0;
    if (!m_driverName)
        m_driverName = new char[kDriverNameBytes + 1];
    // The buffer is one byte longer than the size passed on, leaving room for a terminator after
    // 64 characters.
    memset(m_driverName, 0, kDriverNameBytes + 1);
    DWORD size = kDriverNameBytes;
    ReadSetting(SettingId::WaveOutDrv56, m_driverName, &size);
    m_driverName[kDriverNameBytes] = 0;
    m_firstChannel = firstChannel;
    m_value = value;
    m_mono = mono;
    // Channels count from 0 but are shown from 1: stereo from channel 2 reads "Hw  3, 4".
    const int first = int(firstChannel) + 1;
    if (mono) {
        m_longName.Format("%s %2d (mono)", m_driverName, first);
        m_shortName.Format("Hw %2d", first);
    } else {
        m_longName.Format("%s %2d,%2d", m_driverName, first, first + 1);
        m_shortName.Format("Hw %2d,%2d", first, first + 1);
    }
    return 1;
}

uint32_t CInputSource::GetSourceValue() const
{
    if (m_kind != kInputSourceHardware)
        return 0;
    return m_mono ? (m_value | 0x80000000u) : m_value;
}
