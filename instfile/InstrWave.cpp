/*
 * Holds the state of one wave: format, tuning, loops, and where its sample data lies. The value
 * setters here store what they get and raise the modified flag, which stays up until
 * SetModified(false). Ownership of a source file is taken or given up in SetSourcePath, and the
 * destructor deletes a file that is still owned. Format and data size are set separately, yet the
 * frame count depends on both.
 */
#include "instfile/InstrWave.h"

#include <windows.h>
#include <cstring>

CInstrWave::CInstrWave()
    : m_unityNote(60), m_fineTune(0), m_crcValid(0), m_crc(0), m_listPos(0), m_dataOffset(0), m_dataSize(0),
      m_poolOffset(0), m_group(0), m_fileIndex(-1), m_targetFileIndex(-1), m_sourceTime(0), m_noData(false),
      m_modified(0), m_structureChanged(false), m_ownsSource(false), m_retunePending(false)
{
    // The zeroed block align makes GetFrameCount return 0 until a format is set.
    memset(&m_format, 0, sizeof(m_format));
}

CInstrWave::~CInstrWave()
{
    if (m_ownsSource && !m_sourcePath.empty())
        DeleteFileA(m_sourcePath.c_str());
}

void CInstrWave::SetName(const std::string& name)
{
    m_name = name;
    m_modified = 1;
}
void CInstrWave::SetFormat(const tWaveFormat& format)
{
    m_format = format;
    m_modified = 1;
}
void CInstrWave::SetUnityNote(int32_t note)
{
    m_unityNote = note;
    m_modified = 1;
}
void CInstrWave::SetFineTune(uint32_t fraction)
{
    m_fineTune = fraction;
    m_modified = 1;
}
void CInstrWave::SetGroup(uint32_t group)
{
    m_group = group;
    m_modified = 1;
}
void CInstrWave::SetDataOffset(uint32_t offset)
{
    m_dataOffset = offset;
    m_modified = 1;
}
void CInstrWave::SetDataSize(uint32_t size)
{
    m_dataSize = size;
    m_modified = 1;
}
void CInstrWave::SetListPos(uint32_t pos)
{
    m_listPos = pos;
    m_modified = 1;
}
void CInstrWave::SetLoops(const std::vector<WaveLoop>& loops)
{
    m_loops = loops;
    m_modified = 1;
}
void CInstrWave::SetNoData(bool noData)
{
    m_noData = noData;
    m_modified = 1;
}

void CInstrWave::SetLxavData(const void* data, uint32_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Null or zero-size data empties the buffer, so IsAccelerated turns false.
    if (p && size)
        m_lxav.assign(p, p + size);
    else
        m_lxav.clear();
    m_modified = 1;
}

uint32_t CInstrWave::GetFrameCount() const
{
    // An incomplete last frame is dropped: 1002 bytes with block align 4 give 250 frames.
    return m_format.blockAlign ? m_dataSize / m_format.blockAlign : 0;
}

void CInstrWave::SetSourcePath(const std::string& path, bool ownsSource, uint64_t sourceTime)
{
    // A temporary copy that is replaced goes with the old path.
    if (m_ownsSource && !m_sourcePath.empty() && m_sourcePath != path)
        DeleteFileA(m_sourcePath.c_str());
    // Must follow the deletion above, which needs the old path. Passing the same path again keeps
    // the file and only updates ownership and time.
    m_sourcePath = path;
    m_ownsSource = ownsSource && !path.empty();
    m_sourceTime = sourceTime;
    m_modified = 1;
}

void CInstrWave::SetModified(bool modified)
{
    m_modified = modified ? 1 : 0;
    if (!modified)
        m_structureChanged = false;
}

uint64_t CInstrWave::EstimateSize() const
{
    if (m_noData)
        return 0;
    // Fallback for a wave without a source path or with an unreadable one: 1000 data bytes end as
    // 1000 + 32 + 164 = 1196. Otherwise the whole source file's size replaces it, so a 5000-byte
    // source gives 5164.
    uint64_t size = uint64_t(m_dataSize) + 32;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!m_sourcePath.empty() &&
        GetFileAttributesExA(m_sourcePath.c_str(), GetFileExInfoStandard, &attributes))
        size = uint64_t(attributes.nFileSizeHigh) << 32 | attributes.nFileSizeLow;
    size += 164;
    // The extra 8 bytes are the RIFF chunk header, id and size.
    if (IsAccelerated())
        size += m_lxav.size() + 8;
    return size;
}
