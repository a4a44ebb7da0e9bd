// One wave of an instrument file's wave pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instfile/InstrFormat.h"
#include "instfile/SampleCodec.h"

class CRiffFile;
class CReadLayout;

// Mix flags of the wave writers: bit 0 writes a stereo wave as mono, averaging the
// channels unless bit 1 (left channel) or bit 2 (right channel) picks one.
enum
{
    kMixToMono = 1,
    kMixLeft = 2,
    kMixRight = 4,
};

// Codec kinds of a wave (GetCodecKind).
enum
{
    kCodecKindOther = -1,
    kCodecKind24 = 0,
    kCodecKind24Accelerated = 1,
    kCodecKind16 = 4,
    kCodecKind16Accelerated = 5,
};

// A loop of a wave or a dimension region; all zero when new.
struct WaveLoop
{
    uint32_t type = 0;
    uint32_t firstFrame = 0;
    uint32_t length = 0; // frames

    // Valid for a wave of `frames` frames: it ends inside the wave and is longer than 1.
    bool IsValidFor(uint32_t frames) const { return length > 1 && uint64_t(firstFrame) + length <= frames; }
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
    uint32_t GetSampleRate() const { return m_format.sampleRate; }
    void SetSampleRate(uint32_t rate);
    bool IsStereo() const { return m_format.channels > 1; }
    int GetBitsPerSample() const { return m_format.bitsPerSample; }
    bool HasLxavChunk() const { return IsAccelerated(); }
    int GetCodecKind() const;
    // Fine tune in cents (raw x 100 / 2^32, rounded).
    int GetFineTuneCents() const;
    // Unity note and fine tune in cents: negative cents lower the note by one and add
    // 100 (at note 0 the cents become 0).
    void SetTuning(int note, int cents);
    void AddLoop(const WaveLoop& loop);
    // Surplus loops are deleted, new ones are zero.
    void SetLoopCount(int count);
    void CopyLoops(const CInstrWave& other);
    // Deletes loops that do not fit the frames (accelerated waves keep theirs). True when
    // the wave had loops and none is left.
    bool RemoveInvalidLoops();

    // Bytes the wave takes in an instrument file (0 without data).
    uint64_t EstimateSize() const;

    // --- Bringing data in
    // A RIFF WAVE file becomes the wave's source (not owned). 32-bit and floating-point
    // samples are refused. 1 on success; messages unless quiet.
    int ImportWavFile(const char* path, bool skipChecksum, bool quiet);
    // The LIST 'wave' at (or after) `listPos` of an instrument or extension file.
    int ReadFromInstrFile(const char* path, uint32_t listPos);
    // Inside a WAVE form or LIST 'wave': 'fmt ', 'data', 'smpl', 'lxav', '3gix' and,
    // with allowNames, the name of LIST 'INFO'. 1 with 'fmt ' and 'data'.
    int ReadWaveChunks(CRiffFile& file, bool skipChecksum, bool allowNames = false);
    // The data bytes, loaded once and kept; null when they cannot be read.
    const std::vector<uint8_t>* LoadData();
    void FreeData() { std::vector<uint8_t>().swap(m_dataBuffer); }

    // --- Writing
    // 'fmt ', LIST 'INFO', 'data', 'smpl', 'lxav' and (inside an instrument file) '3gix'
    // into the open file. The position of the data, 0 on failure.
    uint32_t Write(CRiffFile& file, bool insideInstrFile, int mixFlags);
    // Copies the data from the source (positioned at it) to the destination, mixing to
    // mono by the flags. 1 when every byte was copied.
    int CopyData(CRiffFile& dest, CRiffFile& source, int mixFlags);
    // A RIFF WAVE file of the wave; the data position, 0 on failure.
    uint32_t SaveAsWavFile(const char* path, int mixFlags);
    // --- Format conversions through the sample codec
    // Operation 0 plain 24-bit, 1/2/3 accelerated 24/20/18-bit, 4 plain 16-bit, 5
    // accelerated 16-bit; `mono` makes a stereo wave mono by the channel choice on the
    // way, `extra` asks the 24-to-16-bit step for dither. 0 nothing to do, 1 converted,
    // 2 refused for a looped wave, 5 no temporary copy, 6 unsupported, 7 a 16-bit wave
    // cannot become 24-bit, 9 a codec failure out of range, else the codec's own code.
    // `changed` is set when the wave's data or channel count changed.
    int ConvertFormat(int operation, bool mono, int choice, bool extra, bool* changed);
    // Told how far the decoding steps of the conversions have come (percent); none by
    // default.
    void SetCodecProgress(void (*fn)(void* context, int percent), void* context)
    {
        m_codecProgress = {fn, context};
    }
    // Runs one codec operation by name ("W2416", "W1624", "WDXL24", "DXLW24", "WDXL16",
    // "DXLW16") on a temporary copy of the wave's data, whose result becomes the wave's
    // owned source. `type` is the accelerated width (24, 20 or 18) of "WDXL24". 1 done;
    // 5 no temporary copy; 6 unknown name or width; the codec's 1-13; 9 otherwise.
    int RunCodec(const char* name, bool extra, int type);
    // A 24-bit RIFF WAVE file of a 16-bit wave, each sample below a zero byte: 0; 10
    // when the file cannot be created; 5 when it cannot be written (no file is left).
    int Write16As24(const char* path);
    // The wave owns a temporary copy of its data afterwards: 1, else 0.
    int MakeTempCopy();
    // Channel choice 1 left, 2 right, else the average: 1 made, 0 not stereo, 5 failed,
    // 6 accelerated wave.
    int MakeMonoCopy(int choice);

    // --- Source file
    // Reads a changed source again; 1 when it was read (or found unreadable, which
    // leaves the wave without data), 0 when nothing was to do.
    int RefreshFromSource(bool* changed);
    // Deletes an owned source file and empties the source path.
    void DeleteTempFile();
    // 0 when the source's last-write time is the one taken, else 1.
    int SourceChanged() const;
    // CRC-32 of the data: from an open file of the data (positioned anywhere), or by
    // opening the data's file. 1 on success.
    int ComputeCrc(CRiffFile& file);
    int ComputeCrcFromFile();

    // The parser shared by the readers: `layout` (may be null) counts the entries of a
    // LIST 'wave' against the writer's layout; 0 for a damaged chunk or loop.
    enum
    {
        kParseNames = 1,    // take the name from LIST 'INFO'
        kParseChecksum = 2, // compute the CRC of the data
        kParseWsmp = 4,     // take tuning and loops from a 'wsmp' as well
    };
    int ParseWaveChunks(CRiffFile& file, CReadLayout* layout, int flags, bool* hasFmt, bool* hasData);

    bool IsCrcValid() const { return m_crcValid != 0; }
    uint32_t GetCrc() const { return m_crc; }
    void SetCrc(bool valid, uint32_t crc)
    {
        m_crcValid = valid ? 1 : 0;
        m_crc = crc;
    }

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
    // 'smpl': tuning, and every loop (one record, the first loop, inside an instrument file).
    bool WriteSampler(CRiffFile& file, bool insideInstrFile) const;
    // Opens the data's file positioned at the data: the source's 'data' chunk, or the
    // instrument file at dataOffset. 0 after showing the message.
    int OpenDataFile(CRiffFile& file, bool quiet);

    std::string m_name;
    tWaveFormat m_format;
    int32_t m_unityNote; // -1 while an import found no 'smpl'
    uint32_t m_fineTune; // 2^32 = one semitone up
    std::vector<WaveLoop> m_loops;
    std::vector<uint8_t> m_lxav;
    uint32_t m_crcValid;
    uint32_t m_crc;
    std::string m_sourcePath;
    tCodecProgress m_codecProgress;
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
