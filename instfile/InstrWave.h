// One wave of an instrument file's wave pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instfile/InstrFormat.h"

// A loop of a wave or a dimension region; all zero when new.
struct WaveLoop
{
    uint32_t type = 0;
    uint32_t firstFrame = 0;
    uint32_t length = 0;  // frames

    // Valid for a wave of `frames` frames: it ends inside the wave and is longer than 1.
    bool IsValidFor(uint32_t frames) const
    {
        return length > 1 && uint64_t(firstFrame) + length <= frames;
    }
};

class CInstrWave
{
public:
    CInstrWave();
    // Deletes the source file when it is a temporary copy that belongs to the wave.
    ~CInstrWave();
    CInstrWave(const CInstrWave&) = delete;
    CInstrWave& operator=(const CInstrWave&) = delete;

    // The setters mark the wave modified.
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name);
    const tWaveFormat& GetFormat() const { return m_format; }
    void SetFormat(const tWaveFormat& format);
    int32_t GetUnityNote() const { return m_unityNote; }
    void SetUnityNote(int32_t note);
    uint32_t GetFineTune() const { return m_fineTune; }
    void SetFineTune(uint32_t fraction);
    uint32_t GetGroup() const { return m_group; }
    void SetGroup(uint32_t group);
    uint32_t GetDataOffset() const { return m_dataOffset; }
    void SetDataOffset(uint32_t offset);
    uint32_t GetDataSize() const { return m_dataSize; }
    void SetDataSize(uint32_t size);
    uint32_t GetListPos() const { return m_listPos; }
    void SetListPos(uint32_t pos);
    const std::vector<WaveLoop>& GetLoops() const { return m_loops; }
    void SetLoops(const std::vector<WaveLoop>& loops);
    const std::vector<uint8_t>& GetLxavData() const { return m_lxav; }
    void SetLxavData(const void* data, uint32_t size);
    bool IsAccelerated() const { return !m_lxav.empty(); }
    bool HasNoData() const { return m_noData; }
    void SetNoData(bool noData);

    // Frames of the data (0 without a block align).
    uint32_t GetFrameCount() const;

    bool IsCrcValid() const { return m_crcValid != 0; }
    uint32_t GetCrc() const { return m_crc; }
    void SetCrc(bool valid, uint32_t crc) { m_crcValid = valid ? 1 : 0; m_crc = crc; }

    const std::string& GetSourcePath() const { return m_sourcePath; }
    void SetSourcePath(const std::string& path, bool ownsSource, uint64_t sourceTime = 0);
    bool OwnsSource() const { return m_ownsSource; }
    uint64_t GetSourceTime() const { return m_sourceTime; }
    const std::string& GetFilePath() const { return m_filePath; }
    void SetFilePath(const std::string& path) { m_filePath = path; }
    uint32_t GetPoolOffset() const { return m_poolOffset; }
    void SetPoolOffset(uint32_t offset) { m_poolOffset = offset; }
    int32_t GetFileIndex() const { return m_fileIndex; }
    void SetFileIndex(int32_t index) { m_fileIndex = index; }
    int32_t GetTargetFileIndex() const { return m_targetFileIndex; }
    void SetTargetFileIndex(int32_t index) { m_targetFileIndex = index; }

    // Loaded data bytes; empty until loaded.
    std::vector<uint8_t>& DataBuffer() { return m_dataBuffer; }
    const std::vector<uint8_t>& DataBuffer() const { return m_dataBuffer; }

    bool IsModified() const { return m_modified != 0; }
    // Clearing the flag also clears the structure-changed flag.
    void SetModified(bool modified);
    bool IsStructureChanged() const { return m_structureChanged; }
    void SetStructureChanged(bool changed) { m_structureChanged = changed; }
    bool IsRetunePending() const { return m_retunePending; }
    void SetRetunePending(bool pending) { m_retunePending = pending; }

private:
    std::string m_name;
    tWaveFormat m_format;
    int32_t m_unityNote;      // -1 while an import found no 'smpl'
    uint32_t m_fineTune;      // 2^32 = one semitone up
    std::vector<WaveLoop> m_loops;
    std::vector<uint8_t> m_lxav;
    uint32_t m_crcValid;
    uint32_t m_crc;
    std::string m_sourcePath;
    std::string m_filePath;
    uint32_t m_listPos;
    uint32_t m_dataOffset;
    uint32_t m_dataSize;
    uint32_t m_poolOffset;
    uint32_t m_group;
    int32_t m_fileIndex;
    int32_t m_targetFileIndex;
    std::vector<uint8_t> m_dataBuffer;
    uint64_t m_sourceTime;
    bool m_noData;
    uint32_t m_modified;
    bool m_structureChanged;
    bool m_ownsSource;
    bool m_retunePending;
};
