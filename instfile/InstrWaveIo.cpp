// Bringing a wave's sample data in and out: .wav import, loading one wave of an
// instrument file, loading the data bytes, writing a wave (inside an instrument file or
// as a .wav file) with an optional mix to mono, temporary copies and the source refresh.
//
// Where the data lives: in the RIFF WAVE file at sourcePath when that is set (a .wav the
// user chose, or a temporary copy the wave owns), else at dataOffset in filePath. Every
// offset and size taken from a file is checked against that file before it is used.
#include "instfile/InstrWave.h"

#include <windows.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "instfile/Crc32.h"
#include "instfile/InstrFormatChecks.h"
#include "instfile/ReadLayout.h"
#include "instfile/TempFiles.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {
// Pieces in which data is copied: a whole number of 16-bit and 24-bit stereo frames.
constexpr uint32_t kCopyBlock = 36864;

void ShowText(const std::string& text)
{
    ShowMessageBoxStr(text, nullptr, MB_OK);
}

const CCrc32& Crc()
{
    // Built on the first call and then shared by every checksum computed here.
    static const CCrc32 crc;
    return crc;
}

// Last-write time of a file, 0 when it cannot be opened.
uint64_t LastWriteTime(const std::string& path)
{
    // Sharing for both reading and writing lets the time be read even while another program holds
    // the file open for writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME written;
    uint64_t time = 0;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    if (GetFileTime(file, nullptr, nullptr, &written))
        time = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    CloseHandle(file);
    return time;
}

// Opens a RIFF file for reading and checks that its form lies inside the file.
bool OpenForReading(CRiffFile& file, const std::string& path, int form)
{
    // On true the file stays open for the caller; on false it is closed or was never opened.
    if (path.empty() || !file.Open(path.c_str(), form, RIFF_MODE_READ))
        return false;
    if (FormFitsFile(file))
        return true;
    file.Close();
    return false;
}

int32_t Sample24(const uint8_t* p)
{
    // The three bytes go into the top of the word so that the shift back down extends the sign: FF
    // FF FF becomes 0xFFFFFF00 and then -1.
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

// Mixes interleaved stereo frames to mono in place; answers the mono bytes.
uint32_t MixToMono(uint8_t* data, uint32_t frames, int bytesPerSample, int mixFlags)
{
    // Working in place is possible because the write position never passes the read position, and
    // both samples of a frame are loaded before its output is stored.
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* in = data + size_t(f) * 2 * bytesPerSample;
        uint8_t* out = data + size_t(f) * bytesPerSample;
        int32_t left, right;
        if (bytesPerSample == 2) {
            left = int16_t(uint16_t(in[0] | in[1] << 8));
            right = int16_t(uint16_t(in[2] | in[3] << 8));
        } else {
            left = Sample24(in);
            right = Sample24(in + 3);
        }
        // The left flag wins over the right one; with neither, the two are averaged. The sum of
        // two 24-bit samples fits in 32 bits, and the shift rounds down: 3 and -4 give -1.
        int32_t v = (mixFlags & kMixLeft) ? left : (mixFlags & kMixRight) ? right : (left + right) >> 1;
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        if (bytesPerSample == 3)
            out[2] = uint8_t(v >> 16);
    }
    return frames * uint32_t(bytesPerSample);
}
}

// ---------------------------------------------------------------------------------------
// Accessors

void CInstrWave::SetSampleRate(uint32_t rate)
{
    m_format.sampleRate = rate;
    m_modified = 1;
}

// Only 16 and 24 bits have a kind of their own; other depths come out as kCodecKindOther, which
// ConvertFormat refuses with 6.
int CInstrWave::GetCodecKind() const
{
    if (m_format.bitsPerSample == 16)
        return IsAccelerated() ? kCodecKind16Accelerated : kCodecKind16;
    if (m_format.bitsPerSample == 24)
        return IsAccelerated() ? kCodecKind24Accelerated : kCodecKind24;
    return kCodecKindOther;
}

int CInstrWave::GetFineTuneCents() const
{
    // The stored value is a fraction of a semitone in units of 1/2^32, so 0x80000000 is 50 cents.
    // Rounding can answer 100 for values just below a full semitone.
    return int(std::lround(double(m_fineTune) * 100.0 / 4294967296.0));
}

void CInstrWave::SetTuning(int note, int cents)
{
    // The stored fraction is unsigned, so negative cents borrow from the note: note 60 with -30
    // becomes 59 with 70. Note 0 has nothing below it and drops the cents instead.
    if (cents < 0) {
        if (note > 0) {
            note -= 1;
            cents += 100;
        } else
            cents = 0;
    }
    // Capping at 99 keeps the fraction below 2^32, which would wrap to 0 in the 32-bit field.
    // Cents still negative after one borrow, such as -130, end as 0.
    cents = cents < 0 ? 0 : (cents > 99 ? 99 : cents);
    m_unityNote = note < 0 ? 0 : (note > 127 ? 127 : note);
    m_fineTune = uint32_t(std::llround(cents / 100.0 * 4294967296.0));
    m_modified = 1;
}

void CInstrWave::AddLoop(const WaveLoop& loop)
{
    m_loops.push_back(loop);
    m_modified = 1;
}

void CInstrWave::SetLoopCount(int count)
{
    // Shrinking drops loops from the end, growing appends default ones, and a negative count
    // empties the list.
    m_loops.resize(size_t(count < 0 ? 0 : count));
    m_modified = 1;
}

void CInstrWave::CopyLoops(const CInstrWave& other)
{
    m_loops = other.m_loops;
    m_modified = 1;
}

// True means the wave had loops and none of them survived. A wave that had none to begin with, or
// an accelerated one, answers false and is left as it is.
bool CInstrWave::RemoveInvalidLoops()
{
    if (IsAccelerated() || m_loops.empty())
        return false;
    uint32_t frames = GetFrameCount();
    std::vector<WaveLoop> kept;
    for (const WaveLoop& loop : m_loops)
        if (loop.IsValidFor(frames))
            kept.push_back(loop);
    if (kept.size() != m_loops.size()) {
        m_loops = kept;
        m_modified = 1;
    }
    return m_loops.empty();
}

// ---------------------------------------------------------------------------------------
// Reading

int CInstrWave::ParseWaveChunks(CRiffFile& file, CReadLayout* layout, int flags, bool* hasFmt, bool* hasData)
{
    // A caller without a layout gets a throwaway one, so the parsing below can report irregular or
    // damaged chunks without testing for null.
    CReadLayout scratch;
    CReadLayout& lay = layout ? *layout : scratch;
    // Inside an instrument file a bad loop is a damaged file; in a .wav from elsewhere it
    // is only left out.
    bool strict = layout != nullptr;
    *hasFmt = *hasData = false;
    // Emptied first so that bytes from an earlier file do not remain when this one has no such
    // chunk.
    m_lxav.clear();

    // Counts the known chunks to check their order: format, INFO list, data, sampler, then the
    // optional lxav and 3gix. A chunk out of order is still read and only marks the layout
    // irregular.
    int entry = 0;
    bool sawLxav = false;
    bool haveLoops = false;
    std::vector<WaveLoop> loops;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while ((r = EnterNextChunk(file, lay, &id, &isList, &size)) == kChunkEntered) {
        bool bad = false;
        if (isList) {
            if (id == kIdInfo) {
                ++entry;
                if (entry != 2 || size != kSizeWaveInfoList)
                    lay.Irregular();
                if (flags & kParseNames) {
                    size_t width = strict ? kWaveNameWidth : 1024;
                    uint32_t nameSize;
                    int inner;
                    // This loop reuses id and isList but keeps its size apart. That is harmless
                    // because the outer branch is already chosen and the next outer pass fills all
                    // three again.
                    while ((inner = EnterNextChunk(file, lay, &id, &isList, &nameSize)) == kChunkEntered) {
                        bool found = !isList && id == kIdInam;
                        if (found) {
                            std::vector<char> name(width + 1);
                            file.ReadString(name.data(), uint32_t(name.size()));
                            m_name = name.data();
                        }
                        // The name chunk is left before breaking out; the Ascend at the end of the
                        // outer loop then leaves the list itself, which keeps the nesting
                        // balanced.
                        file.Ascend();
                        if (found)
                            break;
                    }
                    bad = inner == kChunkDamaged;
                }
            } else
                lay.Irregular();
        } else if (id == kIdFmt) {
            ++entry;
            if (entry != 1 || size != sizeof(tWaveFormat))
                lay.Irregular();
            tWaveFormat format;
            file.Read(&format, sizeof(format));
            if (format.bitsPerSample == 0)
                format.bitsPerSample = 16;
            if (format.channels == 0)
                format.channels = 1;
            // Must follow the two defaults above, as it is computed from them: 2 channels at 24
            // bits give 6 bytes per frame.
            if (format.blockAlign == 0)
                format.blockAlign = uint16_t(format.channels * format.bitsPerSample / 8);
            m_format = format;
            *hasFmt = true;
        } else if (id == kIdData) {
            ++entry;
            if (entry != 3)
                lay.Irregular();
            // Only the position and size are kept here; LoadData and Write fetch the bytes later
            // from the same place.
            m_dataOffset = CurrentDataPos(file);
            m_dataSize = size;
            *hasData = true;
            // The checksum reads through all the data, so it has to run while the file stands at
            // the start of this chunk.
            if (flags & kParseChecksum) {
                m_crc = Crc().ComputeRiff(file, size);
                m_crcValid = 1;
            }
        } else if (id == kIdSmpl) {
            ++entry;
            if (entry != 4 || size != sizeof(tSamplerChunk))
                lay.Irregular();
            // Of the nine header words, three are used: word 3 is the unity note, word 4 its
            // fraction and word 7 the loop count.
            uint32_t header[9];
            file.Read(header, sizeof(header));
            m_unityNote = int32_t(header[3] > 127 ? 127 : header[3]);
            m_fineTune = header[4];
            // Never more loops than the chunk holds.
            uint32_t room = SamplerLoopRoom(size);
            uint32_t count = header[7] < room ? header[7] : room;
            // A later loop-bearing chunk replaces the loops of an earlier one rather than adding
            // to them.
            loops.clear();
            haveLoops = true;
            for (uint32_t i = 0; i < count && !bad; ++i) {
                tSamplerLoop record;
                file.Read(&record, sizeof(record));
                // The last frame is inclusive, so 100 to 199 is a loop of 100 frames. A loop over
                // the entire 32-bit range is refused because its length, 2^32, would wrap to 0.
                if (record.lastFrame < record.firstFrame ||
                    record.lastFrame - record.firstFrame == 0xFFFFFFFFu)
                    bad = strict;
                else
                    loops.push_back(
                        WaveLoop{record.type, record.firstFrame, record.lastFrame - record.firstFrame + 1});
            }
        } else if (id == kIdWsmp && (flags & kParseWsmp)) {
            lay.Irregular();
            tWaveSampleHeader header;
            file.Read(&header, sizeof(header));
            // SetTuning folds negative cents into the note below and also marks the wave as
            // modified, unlike the sampler branch, which stores its fields directly.
            SetTuning(header.unityNote > 127 ? 127 : header.unityNote, header.fineTune);
            uint32_t room = WaveSampleLoopRoom(size);
            uint32_t count = header.loopCount < room ? header.loopCount : room;
            loops.clear();
            haveLoops = true;
            for (uint32_t i = 0; i < count && !bad; ++i) {
                tWaveSampleLoop record;
                file.Read(&record, sizeof(record));
                // The end of the loop must be expressible in 32 bits. A loop of zero length is
                // dropped without counting as damage, even in an instrument file.
                if (!LoopEndsWithin(record.firstFrame, record.length, 0xFFFFFFFFull))
                    bad = strict;
                else if (record.length > 0)
                    loops.push_back(WaveLoop{record.type, record.firstFrame, record.length});
            }
        } else if (id == kIdWsmp)
            lay.Irregular();
        else if (id == kIdLxav) {
            ++entry;
            if (entry != 5)
                lay.Irregular();
            sawLxav = true;
            // The bytes are kept uninterpreted so that Write can put them back as they were; a
            // failed read leaves none rather than a partly filled buffer.
            m_lxav.resize(size);
            if (size && !file.Read(m_lxav.data(), size))
                m_lxav.clear();
        } else if (id == kId3gix) {
            ++entry;
            // The expected place depends on whether the optional lxav chunk came before: sixth
            // with it, fifth without.
            if (size != 4 || entry != (sawLxav ? 6 : 5))
                lay.Irregular();
            file.Read(&m_group, 4);
        }
        file.Ascend();
        if (bad) {
            lay.Damaged();
            return 0;
        }
    }
    if (r == kChunkDamaged)
        return 0;
    // A file with neither kind of loop chunk leaves the loops the wave already had.
    if (haveLoops)
        m_loops = loops;
    // A loop of a plain wave in an instrument file must lie inside its data: the engine
    // plays it without further checks.
    if (strict && *hasFmt && *hasData && !IsAccelerated()) {
        uint32_t frames = GetFrameCount();
        for (const WaveLoop& loop : m_loops) {
            if (!LoopEndsWithin(loop.firstFrame, loop.length, frames)) {
                lay.Damaged();
                return 0;
            }
        }
    }
    return 1;
}

// Passes no layout, so both callers get the lenient treatment of bad loops, and no flag for wsmp,
// so that chunk is not interpreted. Format and data must both be present.
int CInstrWave::ReadWaveChunks(CRiffFile& file, bool skipChecksum, bool allowNames)
{
    bool hasFmt = false, hasData = false;
    int flags = (allowNames ? kParseNames : 0) | (skipChecksum ? 0 : kParseChecksum);
    if (!ParseWaveChunks(file, nullptr, flags, &hasFmt, &hasData) || !hasFmt || !hasData) {
        ShowText("The .wav file has an invalid format.");
        return 0;
    }
    return 1;
}

int CInstrWave::ImportWavFile(const char* path, bool skipChecksum, bool quiet)
{
    std::string source(path ? path : "");
    // The cut also bounds the messages built below in a buffer of MAX_PATH + 80 characters.
    if (source.size() > MAX_PATH)
        source.resize(MAX_PATH);
    CRiffFile file;
    if (!OpenForReading(file, source, RIFF_FORM_WAVE)) {
        if (!quiet)
            ShowText(source + " could not be opened, or is not a valid WAV file.");
        return 0;
    }
    SetSourcePath(source, false);
    // -1 stands for "no unity note given" and survives unless the file has a sampler chunk.
    // RefreshFromSource and WriteSampler both test for it.
    m_unityNote = -1;
    int result = ReadWaveChunks(file, skipChecksum, false);
    file.Close();

    char text[MAX_PATH + 80];
    if (result && m_format.bitsPerSample == 32) {
        snprintf(text, sizeof(text), "Sorry, 32-bit samples are not supported (%s).", source.c_str());
        if (!quiet)
            ShowText(text);
        result = 0;
    } else if (result && m_format.bitsPerSample == 24 &&
               (m_format.blockAlign == 4 || m_format.blockAlign == 8)) {
        // Packed 24-bit frames take 3 bytes in mono and 6 in stereo; 4 or 8 means that each sample
        // fills four bytes, a layout the rest of this code does not handle.
        snprintf(text, sizeof(text), "Sorry, floating-point samples are not supported (%s).", source.c_str());
        if (!quiet)
            ShowText(text);
        result = 0;
    }
    // Loops that do not fit the data would be stored and played as they are.
    if (result)
        RemoveInvalidLoops();

    // The name comes from the file name without folder and last extension: "C:\snd\kick.01.wav"
    // gives "kick.01".
    if (m_name.empty()) {
        size_t start = source.find_last_of("\\/:");
        std::string name = source.substr(start == std::string::npos ? 0 : start + 1);
        size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name.resize(dot);
        m_name = name;
    }
    // SourceChanged compares against this time to tell whether the file was written again since
    // the import.
    m_sourceTime = LastWriteTime(source);
    return result;
}

int CInstrWave::ReadFromInstrFile(const char* path, uint32_t listPos)
{
    std::string file_path(path ? path : "");
    CRiffFile file;
    if (!OpenForReading(file, file_path, RIFF_FORM_DLS)) {
        ShowText(file_path + " could not be opened, or is not a valid .vxa file.");
        return 0;
    }
    // The position must fit a signed LONG, and the seek counts only if it lands exactly there.
    if (listPos > uint32_t(LONG_MAX) || file.Seek(LONG(listPos), RIFF_SEEK_SET) != LONG(listPos)) {
        ShowText("Seek error in " + file_path);
        return 0;
    }
    // Taken before descending, because afterwards the current chunk is the wave list and no longer
    // the form that has to contain it.
    uint32_t formEnd = CurrentDataEnd(file);
    if (!file.Descend(kIdWave, TRUE) || CurrentDataEnd(file) > formEnd) {
        ShowText("Wave not found in " + file_path);
        return 0;
    }
    uint32_t listStart = CurrentDataPos(file) - kChunkHeaderBytes;
    if (!ReadWaveChunks(file, false, true))
        return 0;
    // Stored only once the chunks are parsed, so a failed read keeps the earlier position and
    // path.
    m_listPos = listStart;
    m_filePath = file_path;
    return 1;
}

int CInstrWave::OpenDataFile(CRiffFile& file, bool quiet)
{
    // A source file takes precedence over the instrument file and must be a WAVE form, while the
    // instrument file is opened with any form. On success the file is left positioned at the first
    // data byte.
    const std::string& path = m_sourcePath.empty() ? m_filePath : m_sourcePath;
    bool opened = OpenForReading(file, path, m_sourcePath.empty() ? RIFF_FORM_ANY : RIFF_FORM_WAVE);
    // The data must lie inside the file's form, wherever the offset came from.
    if (opened &&
        (m_dataOffset < CurrentDataPos(file) || uint64_t(m_dataOffset) + m_dataSize > CurrentDataEnd(file) ||
         file.Seek(LONG(m_dataOffset), RIFF_SEEK_SET) != LONG(m_dataOffset))) {
        file.Close();
        opened = false;
    }
    if (!opened && !quiet)
        ShowText(path + " could not be opened, or is not a valid .wav file.");
    return opened ? 1 : 0;
}

// The bytes stay cached until FreeData, and the pointer refers to that member, so it must not be
// used after the buffer is freed. Null means failure; a wave with zero data bytes answers a
// pointer to an empty buffer.
const std::vector<uint8_t>* CInstrWave::LoadData()
{
    if (!m_dataBuffer.empty())
        return &m_dataBuffer;
    if (m_sourcePath.empty() && m_filePath.empty())
        return nullptr;
    CRiffFile file;
    if (!OpenDataFile(file, false))
        return nullptr;
    // The size was checked against the file, so this allocation is bounded by it.
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(m_dataSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (m_dataSize && !file.Read(buffer.data(), m_dataSize))
        return nullptr;
    // Reading into a local buffer first means that a failed read leaves no half-filled cache to be
    // taken for good data by the next call.
    m_dataBuffer.swap(buffer);
    return &m_dataBuffer;
}

// ---------------------------------------------------------------------------------------
// Writing

int CInstrWave::CopyData(CRiffFile& dest, CRiffFile& source, int mixFlags)
{
    // For a wave that is not stereo the mix flag has no effect and the bytes are copied unchanged.
    bool mixing = (mixFlags & kMixToMono) && m_format.channels == 2;
    int bytesPerSample = m_format.bitsPerSample / 8;
    if (mixing &&
        !((bytesPerSample == 2 || bytesPerSample == 3) && m_format.blockAlign == 2 * bytesPerSample))
        return 0; // only interleaved 16-bit and 24-bit stereo can be mixed

    std::vector<uint8_t> block(kCopyBlock);
    uint32_t left = m_dataSize;
    uint32_t written = 0;
    while (left > 0) {
        uint32_t n = left < kCopyBlock ? left : kCopyBlock;
        if (!source.Read(block.data(), n))
            return 0;
        uint32_t out = n;
        // A full block holds 9216 16-bit or 6144 24-bit stereo frames and shrinks to 18432 bytes.
        // An incomplete frame at the very end is dropped: 10 bytes of 16-bit stereo are 2 frames
        // and give 4 bytes.
        if (mixing)
            out = MixToMono(block.data(), n / m_format.blockAlign, bytesPerSample, mixFlags);
        if (out && !dest.Write(block.data(), out))
            return 0;
        written += out;
        left -= n;
    }
    if (mixing) {
        // The wave itself now describes the mono data. This has to wait until the loop is done,
        // since each pass divides by the stereo blockAlign.
        m_dataSize = written;
        m_format.bytesPerSecond /= 2;
        m_format.blockAlign = uint16_t(m_format.blockAlign / 2);
        m_format.channels = 1;
        m_modified = 1;
    }
    return 1;
}

// Answers the position of the data bytes in the written file, or 0 on failure. A mix changes the
// wave's own format and size through CopyData, so the wave must then be pointed at the new data.
uint32_t CInstrWave::Write(CRiffFile& file, bool insideInstrFile, int mixFlags)
{
    // 1. The data's file, positioned at the data.
    CRiffFile source;
    if (!m_sourcePath.empty()) {
        if (!OpenForReading(source, m_sourcePath, RIFF_FORM_WAVE)) {
            ShowText("Error opening original copy of " + m_sourcePath);
            return 0;
        }
        uint32_t formEnd = CurrentDataEnd(source);
        uint32_t size = 0;
        // In a source file the data chunk is looked up afresh instead of relying on the stored
        // offset, and its size replaces the stored one before CopyData counts by it.
        if (!source.Descend(kIdData, FALSE, &size) || CurrentDataEnd(source) > formEnd) {
            ShowText("Can't find data chunk in " + m_sourcePath);
            return 0;
        }
        m_dataSize = size;
    } else {
        if (!OpenForReading(source, m_filePath, RIFF_FORM_ANY)) {
            ShowText("Error opening original copy of " + m_filePath);
            return 0;
        }
        if (m_dataOffset < CurrentDataPos(source) ||
            uint64_t(m_dataOffset) + m_dataSize > CurrentDataEnd(source) ||
            source.Seek(LONG(m_dataOffset), RIFF_SEEK_SET) != LONG(m_dataOffset)) {
            ShowText("Seek error in source file.");
            return 0;
        }
    }

    // 2. The format, as it will be after a mix.
    tWaveFormat format = m_format;
    // Done on a local copy because the format chunk precedes the data, while CopyData changes
    // m_format only after reading the stereo frames.
    if ((mixFlags & kMixToMono) && format.channels == 2) {
        format.bytesPerSecond /= 2;
        format.blockAlign = uint16_t(format.blockAlign / 2);
        format.channels = 1;
    }
    if (!file.WriteChunk(kIdFmt, &format, sizeof(format)))
        return 0;

    // 3. The name.
    if (!file.CreateList(kIdInfo))
        return 0;
    BOOL named = insideInstrFile
                     ? file.WriteChunk(kIdInam, m_name.data(), uint32_t(m_name.size()), kWaveNameWidth)
                     : file.WriteStringChunk(kIdInam, m_name.c_str());
    if (!named || !file.Ascend())
        return 0;

    // 4. The data.
    if (!file.CreateChunk(kIdData))
        return 0;
    // Right after the chunk is created the file stands at its first data byte, which is the
    // position to answer.
    LONG dataPos = file.Tell();
    if (dataPos <= 0 || !CopyData(file, source, mixFlags) || !file.Ascend())
        return 0;
    // Only a write into an instrument file moves the wave's offset here. After saving to a .wav,
    // MakeTempCopy and MakeMonoCopy set it themselves from the answer.
    if (insideInstrFile)
        m_dataOffset = uint32_t(dataPos);

    // 5. Tuning and loops.
    if (!WriteSampler(file, insideInstrFile))
        return 0;

    // 6. The accelerated-format directory and the group.
    if (!m_lxav.empty() && !file.WriteChunk(kIdLxav, m_lxav.data(), uint32_t(m_lxav.size())))
        return 0;
    if (insideInstrFile && !file.WriteChunk(kId3gix, &m_group, 4))
        return 0;
    return uint32_t(dataPos);
}

// A wave imported without 'smpl' has no unity note of its own; it is stored as middle C
// rather than as a number no reader can use.
bool CInstrWave::WriteSampler(CRiffFile& file, bool insideInstrFile) const
{
    uint32_t rate = m_format.sampleRate;
    int32_t note = m_unityNote < 0 ? 60 : (m_unityNote > 127 ? 127 : m_unityNote);
    // The third word is the sample period in nanoseconds, rounded to nearest: 44100 Hz gives
    // 22676. A rate of 0 is stored as 0 to avoid the division.
    uint32_t header[9] = {
        0, 0, rate ? uint32_t((1000000000ull + rate / 2) / rate) : 0, uint32_t(note), m_fineTune, 0, 0, 0, 0};
    // A loop without frames has no last frame to store.
    std::vector<WaveLoop> loops;
    for (const WaveLoop& loop : m_loops)
        if (loop.length > 0)
            loops.push_back(loop);
    std::vector<tSamplerLoop> records;
    // An instrument file gets one loop record in every case, zeroed when there is no loop, so the
    // chunk has a fixed size and the count word tells whether the record is used. Loops after the
    // first are not stored there.
    if (insideInstrFile) {
        header[7] = loops.empty() ? 0 : 1;
        tSamplerLoop record = {};
        if (!loops.empty())
            record = {0, loops[0].type, loops[0].firstFrame, loops[0].firstFrame + loops[0].length - 1, 0, 0};
        records.push_back(record);
    } else {
        header[7] = uint32_t(loops.size());
        // The stored end is inclusive, the reverse of the sum in ParseWaveChunks: first frame 100
        // with 50 frames ends at 149.
        for (size_t i = 0; i < loops.size(); ++i)
            records.push_back({uint32_t(i), loops[i].type, loops[i].firstFrame,
                               loops[i].firstFrame + loops[i].length - 1, 0, 0});
    }
    return file.CreateChunk(kIdSmpl) && file.Write(header, sizeof(header)) &&
           (records.empty() || file.Write(records.data(), uint32_t(records.size() * sizeof(tSamplerLoop)))) &&
           file.Ascend();
}

// Answers 0 on success, unlike most methods here; 10 means the file could not be created and 5
// that writing it failed.
int CInstrWave::Write16As24(const char* path)
{
    CRiffFile file;
    if (!path || !file.Open(path, RIFF_FORM_WAVE, RIFF_MODE_CREATE))
        return 10;
    // The written file is 24-bit; the wave itself keeps the format of its 16-bit data.
    tWaveFormat format = m_format;
    // Three bytes replace two, so 176400 bytes per second become 264600 and a 4-byte frame becomes
    // 6. The product is taken in 64 bits because times three could overflow 32.
    format.bytesPerSecond = uint32_t(uint64_t(format.bytesPerSecond) * 3 / 2);
    format.blockAlign = uint16_t(format.blockAlign * 3 / 2);
    format.bitsPerSample = 24;
    // Any depth but 16 bits leaves this null, which fails the whole chain below and ends with the
    // new file deleted.
    const std::vector<uint8_t>* data = m_format.bitsPerSample == 16 ? LoadData() : nullptr;
    bool good = data && file.WriteChunk(kIdFmt, &format, sizeof(format)) && file.CreateList(kIdInfo) &&
                file.WriteStringChunk(kIdInam, m_name.c_str()) && file.Ascend() && file.CreateChunk(kIdData);
    if (good) {
        std::vector<uint8_t> block;
        const size_t samples = data->size() / 2;
        // Each pass takes up to 12288 samples, which widen to exactly one block of 36864 bytes.
        for (size_t at = 0; good && at < samples; at += kCopyBlock / 3) {
            const size_t n = samples - at < kCopyBlock / 3 ? samples - at : kCopyBlock / 3;
            block.resize(n * 3);
            for (size_t i = 0; i < n; ++i) {
                // The new low byte is zero and the old bytes move up, so the value is multiplied
                // by 256: 0x1234 is stored as 00 34 12.
                block[3 * i] = 0;
                block[3 * i + 1] = (*data)[2 * (at + i)];
                block[3 * i + 2] = (*data)[2 * (at + i) + 1];
            }
            good = file.Write(block.data(), uint32_t(block.size()));
        }
        good = good && file.Ascend() && WriteSampler(file, false);
    }
    // From here on data points at a freed buffer and must not be used. The cache is dropped on
    // failure as well.
    FreeData();
    // Closing comes before the delete, since Windows would not remove a file still held open this
    // way, and a failed close also counts as a failed write.
    if (!file.Close())
        good = false;
    if (!good) {
        DeleteFileA(path);
        return 5;
    }
    return 0;
}

uint32_t CInstrWave::SaveAsWavFile(const char* path, int mixFlags)
{
    CRiffFile file;
    if (!path || !file.Open(path, RIFF_FORM_WAVE, RIFF_MODE_CREATE)) {
        ShowText(std::string("Error opening ") + (path ? path : ""));
        return 0;
    }
    // The position is only good once Close has succeeded too; otherwise it is reset to 0 and the
    // file removed.
    uint32_t position = Write(file, false, mixFlags);
    if (!file.Close())
        position = 0;
    // A half-written file is no use to anyone.
    if (!position)
        DeleteFileA(path);
    return position;
}

int CInstrWave::MakeTempCopy()
{
    // A source the wave owns already serves as its temporary copy.
    if (m_ownsSource)
        return 1;
    char name[MAX_PATH];
    if (!MakeTempName(name, sizeof(name), IsAccelerated() ? "dxl" : "wav")) {
        ShowText("Unable to find a name for the temp file.");
        return 0;
    }
    // The name comes as an empty file of ours: the copy goes over it.
    if (!m_sourcePath.empty()) {
        // FALSE lets the copy overwrite the existing empty file; with TRUE it would fail.
        if (!CopyFileA(m_sourcePath.c_str(), name, FALSE)) {
            DeleteFileA(name);
            ShowText("Failed to copy to temporary file.");
            return 0;
        }
        // CopyFileA carries the attributes over, so a read-only original would give a copy that
        // could be neither rewritten nor deleted.
        DWORD attributes = GetFileAttributesA(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(name, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        // Recording the copy's own write time keeps SourceChanged from reporting the fresh copy as
        // changed.
        SetSourcePath(name, true, LastWriteTime(name));
        m_filePath.clear();
        return 1;
    }
    uint32_t position = SaveAsWavFile(name, 0);
    if (!position) {
        // SaveAsWavFile removes what it failed to write, but not a file it could not open; this
        // covers that case.
        DeleteFileA(name);
        ShowText("Failed to store to temp file.");
        return 0;
    }
    // The saved file has its data at another offset than the instrument file, and Write does not
    // store it for a .wav.
    m_dataOffset = position;
    SetSourcePath(name, true, LastWriteTime(name));
    m_filePath.clear();
    return 1;
}

// Answers 0 when the wave is not stereo, 1 when it was mixed, 5 when the new file could not be
// made and 6 for accelerated data.
int CInstrWave::MakeMonoCopy(int choice)
{
    if (m_format.channels != 2)
        return 0;
    bool changed = false;
    // Comes first because the source may have been rewritten, and the mix must go by the format it
    // has now.
    RefreshFromSource(&changed);
    if (IsAccelerated())
        return 6;
    char name[MAX_PATH];
    if (!MakeTempName(name, sizeof(name), "wav"))
        return 5;
    // Choice 1 keeps the left channel, 2 the right one, and other values average both.
    int flags = choice == 1 ? kMixToMono | kMixLeft : (choice == 2 ? kMixToMono | kMixRight : kMixToMono);
    uint32_t position = SaveAsWavFile(name, flags);
    if (!position) {
        DeleteFileA(name);
        return 5;
    }
    m_dataOffset = position;
    SetSourcePath(name, true, LastWriteTime(name));
    // The cached bytes are still stereo and have to go. The checksum follows last because it reads
    // through the new path, offset and size.
    FreeData();
    ComputeCrcFromFile();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Source file

int CInstrWave::SourceChanged() const
{
    uint64_t time = LastWriteTime(m_sourcePath);
    // A time of 0 means the file could not be read and counts as changed, so a vanished source
    // leads RefreshFromSource to try the import and report it.
    return time != 0 && time == m_sourceTime ? 0 : 1;
}

void CInstrWave::DeleteTempFile()
{
    if (!m_ownsSource || m_sourcePath.empty())
        return;
    // A file that is already gone is no error; the message appears only when it still exists after
    // the failed delete. The wave gives up the path either way.
    if (!DeleteFileA(m_sourcePath.c_str()) &&
        GetFileAttributesA(m_sourcePath.c_str()) != INVALID_FILE_ATTRIBUTES)
        ShowText("An error occurred while deleting the temporary file " + m_sourcePath);
    m_sourcePath.clear();
    m_ownsSource = false;
}

// Answers 1 whenever the source was found changed, even if it could not be read again, and 0 when
// there was nothing to do. After a failed import m_noData stops further attempts.
int CInstrWave::RefreshFromSource(bool* changed)
{
    if (changed)
        *changed = false;
    if (m_noData || m_sourcePath.empty() || !SourceChanged())
        return 0;
    m_modified = 1;
    // Importing into a separate wave keeps the current fields intact if the file turns out
    // unreadable. It takes the path as not owned, so the file still belongs to this wave.
    CInstrWave fresh;
    if (!fresh.ImportWavFile(m_sourcePath.c_str(), false, false)) {
        ShowText(m_name + " was written to the file " + m_sourcePath +
                 ", but cannot now be opened.  It will be omitted from the output file.");
        m_structureChanged = true;
        m_noData = true;
        if (changed)
            *changed = true;
        return 1;
    }
    // Only a different data size or lxav size is reported as a change of structure; edited samples
    // of the same length refresh the wave without setting the flag.
    if (fresh.m_dataSize != m_dataSize || fresh.m_lxav.size() != m_lxav.size()) {
        m_structureChanged = true;
        if (changed)
            *changed = true;
    }
    // Cached bytes are kept only when a valid earlier checksum matches the new one.
    if (fresh.m_crc != m_crc || !m_crcValid)
        FreeData();
    m_format = fresh.m_format;
    m_dataOffset = fresh.m_dataOffset;
    m_dataSize = fresh.m_dataSize;
    m_fineTune = fresh.m_fineTune;
    m_crc = fresh.m_crc;
    m_crcValid = fresh.m_crcValid;
    // A source without a unity note must not erase the one the wave already has.
    if (fresh.m_unityNote != -1)
        m_unityNote = fresh.m_unityNote;
    m_loops = fresh.m_loops;
    m_lxav = fresh.m_lxav;
    // The source as read now is the one the wave holds.
    m_sourceTime = fresh.m_sourceTime;
    RemoveInvalidLoops();
    return 1;
}

int CInstrWave::ComputeCrc(CRiffFile& file)
{
    LONG at = LONG(m_dataOffset);
    const MMCKINFO& chunk = file.GetCurrentChunk();
    // The range is checked against the current chunk, which after OpenDataFile is the form around
    // the data. The sum is made in 64 bits so that a large offset and size cannot wrap, and a
    // failure leaves the old checksum as it was.
    if (m_dataOffset < chunk.dwDataOffset ||
        uint64_t(m_dataOffset) + m_dataSize > uint64_t(chunk.dwDataOffset) + chunk.cksize ||
        file.Seek(at, RIFF_SEEK_SET) != at)
        return 0;
    m_crc = Crc().ComputeRiff(file, m_dataSize);
    m_crcValid = 1;
    return 1;
}

int CInstrWave::ComputeCrcFromFile()
{
    CRiffFile file;
    if (!OpenDataFile(file, true))
        return 0;
    return ComputeCrc(file);
}
