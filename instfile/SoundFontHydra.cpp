// Reading a SoundFont 2 bank's records and checking them before anything is built.
#include "instfile/SoundFontHydra.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "instfile/ReadLayout.h"
#include "instfile/SoundFontParams.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {

// One hydra chunk: its id, record size, the name its size message uses, and whether a
// size of at most one record is accepted whatever it is (modulator lists).
struct tHydraChunk
{
    // Chunks are matched by this id alone, so their order in the list does not matter. When an id
    // turns up twice, the later chunk replaces the records of the earlier one.
    FOURCC id;
    uint32_t recordSize;
    const char* name;
    // A modulator list of, say, 4 bytes passes the size test and then reads as zero records, after
    // which KeepTerminals supplies the terminal one.
    bool smallAnySize;
};

// Reads only whole records: the division rounds down, so 80 bytes of 38-byte records give 2, and
// the 4 bytes left over are passed by when the caller ascends.
template <class T> bool ReadRecords(CRiffFile& file, uint32_t size, std::vector<T>& out)
{
    // The chunk lies inside the file, so its size bounds this allocation.
    const size_t count = size / sizeof(T);
    out.assign(count, T{});
    return count == 0 || file.Read(out.data(), uint32_t(count * sizeof(T)));
}

// A missing or empty array still holds its terminal record.
template <class T> void KeepTerminal(std::vector<T>& records)
{
    // The import finds where a header's zones end by reading the next header, so the arrays must
    // not be empty even when the bank lacks the chunk.
    if (records.empty())
        records.push_back(T{});
}

// Makes the start of a fault message, such as "preset 3 (Piano)". A name may fill all 20 bytes
// without a closing zero, hence the bounded length.
std::string Named(const char* kind, int index, const char (&name)[20])
{
    return std::string(kind) + " " + std::to_string(index) + " (" + std::string(name, strnlen(name, 20)) +
           ")";
}

// The zones [first, end) of one header: every zone's generator range must lie inside the
// generator array and ascend. `genBound` is the generator count.
std::string CheckZones(const std::vector<tSfBag>& bags, size_t genCount, uint32_t first, uint32_t end)
{
    // An empty answer means the zones are sound.
    if (first > end)
        return "its zones run backwards";
    // A header without zones never touches the bag array, so its index needs no check against the
    // array's size.
    if (first == end)
        return std::string();
    // Each zone's generators end where the next bag's begin.
    if (end >= bags.size())
        return "its zones lie past the zone list";
    // Bag `end` is read as the close of the last zone, so it must exist as well: with 5 bags,
    // `end` can be 4 at most.
    for (uint32_t z = first; z < end; ++z) {
        if (bags[z].genIndex > bags[z + 1].genIndex)
            return "a zone's generators run backwards";
        // Equal to the count is allowed, since this index is one past the zone's last generator.
        if (bags[z + 1].genIndex > genCount)
            return "a zone's generators lie past the generator list";
    }
    return std::string();
}

} // namespace

SoundFontHydra::SoundFontHydra()
    : m_smplPos(0), m_smplSize(0), m_romMessageShown(false), m_instrumentGlobal{}, m_presetGlobal{}
{
    // A bank without a 'pdta' list still passes through CheckStructure and the building loops,
    // which then find one terminal record per array and do nothing.
    KeepTerminals();
}

void SoundFontHydra::KeepTerminals()
{
    KeepTerminal(m_presets);
    KeepTerminal(m_presetBags);
    KeepTerminal(m_presetMods);
    KeepTerminal(m_presetGens);
    KeepTerminal(m_instruments);
    KeepTerminal(m_instrumentBags);
    KeepTerminal(m_instrumentMods);
    KeepTerminal(m_instrumentGens);
    KeepTerminal(m_samples);
}

bool SoundFontHydra::CheckVersion(int major, int minor)
{
    char text[128];
    // Only the major number decides; the minor one appears in the messages alone.
    if (major <= 1) {
        snprintf(text, sizeof(text), "Sorry, can't read SountFont version %d.%d format", major, minor);
        ShowMessageBox(text, nullptr, MB_OK);
        return false;
    }
    if (major == 2)
        return true;
    snprintf(text, sizeof(text), "SountFont format is version %d.%d (expected 2.x) - proceed anyway?", major,
             minor);
    return ShowMessageBox(text, "Warning", MB_YESNO) == IDYES;
}

void SoundFontHydra::ReadSampleChunk(CRiffFile& file)
{
    uint32_t size = 0;
    // Without the chunk the size stays 0, and CheckStructure then refuses every RAM sample whose
    // end is above 0.
    if (!file.Descend(kIdSmpl, FALSE, &size))
        return;
    // Only the place is kept, not the data: ImportSamples adds each sample's start to it to get an
    // offset in the bank file.
    m_smplPos = CurrentDataPos(file);
    m_smplSize = size;
    file.Ascend();
}

bool SoundFontHydra::ReadHydra(CRiffFile& file)
{
    static const tHydraChunk kChunks[] = {
        {kIdPhdr, sizeof(tSfPresetHeader), "PHDR", false}, {kIdPbag, sizeof(tSfBag), "PBAG", false},
        {kIdPmod, sizeof(tSfModulator), "PMOD", true},     {kIdPgen, sizeof(tSfGenerator), "PGEN", false},
        {kIdInst, sizeof(tSfInstHeader), "INST", false},   {kIdIbag, sizeof(tSfBag), "IBAG", false},
        {kIdImod, sizeof(tSfModulator), "IMOD", true},     {kIdIgen, sizeof(tSfGenerator), "IGEN", false},
        {kIdShdr, sizeof(tSfSampleHeader), "SHDR", false},
    };
    CReadLayout layout;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    bool stop = false;
    while (!stop && (r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        for (const tHydraChunk& c : kChunks) {
            // A LIST is passed over even if its type equals one of the ids, and so is a chunk that
            // matches no entry.
            if (isList || c.id != id)
                continue;
            if (size % c.recordSize != 0 && !(c.smallAnySize && size <= c.recordSize)) {
                ShowMessageBoxStr(std::string("File is corrupt: bad ") + c.name + " size", nullptr, MB_OK);
                // This ends the outer loop only. The whole records of the present chunk are still
                // read below, and the list does not count as cut off.
                stop = true;
            }
            bool read = true;
            switch (id) {
            case kIdPhdr:
                read = ReadRecords(file, size, m_presets);
                break;
            case kIdPbag:
                read = ReadRecords(file, size, m_presetBags);
                break;
            case kIdPmod:
                read = ReadRecords(file, size, m_presetMods);
                break;
            case kIdPgen:
                read = ReadRecords(file, size, m_presetGens);
                break;
            case kIdInst:
                read = ReadRecords(file, size, m_instruments);
                break;
            case kIdIbag:
                read = ReadRecords(file, size, m_instrumentBags);
                break;
            case kIdImod:
                read = ReadRecords(file, size, m_instrumentMods);
                break;
            case kIdIgen:
                read = ReadRecords(file, size, m_instrumentGens);
                break;
            // Only 'shdr' can arrive here, because the id has already matched an entry of the
            // table.
            default:
                read = ReadRecords(file, size, m_samples);
                break;
            }
            if (!read)
                return false;
            break;
        }
        file.Ascend();
    }
    // Bytes left in the list that hold no whole chunk: the hydra was cut off.
    const bool cut =
        !stop && r == kChunkEnd && file.Tell() >= 0 && uint32_t(file.Tell()) + 1 < CurrentDataEnd(file);
    // Needed again after the constructor's call, because a chunk with no whole record leaves its
    // array empty. One stray byte at the end of the list is tolerated by the test above.
    KeepTerminals();
    return !layout.IsDamaged() && !cut;
}

// Stops at the first fault, going through presets, instruments and samples in turn. Sample numbers
// named by instrument zones are not checked here: MakeRegion drops the regions whose number is out
// of range.
std::string SoundFontHydra::CheckStructure() const
{
    // The last record is the terminal one; it is no preset, but its bag index closes the zones of
    // the preset before it.
    for (size_t i = 0; i + 1 < m_presets.size(); ++i) {
        const std::string fault =
            CheckZones(m_presetBags, m_presetGens.size(), m_presets[i].bagIndex, m_presets[i + 1].bagIndex);
        if (!fault.empty())
            return Named("preset", int(i), m_presets[i].name) + ": " + fault;
        // These loops index bags and generators directly, which only the CheckZones call above
        // makes possible. With 4 instrument records, numbers 0 to 2 pass and 3, the terminal
        // record, is refused.
        for (uint32_t z = m_presets[i].bagIndex; z < m_presets[i + 1].bagIndex; ++z)
            for (uint32_t g = m_presetBags[z].genIndex; g < m_presetBags[z + 1].genIndex; ++g)
                if (m_presetGens[g].oper == kSfInstrument &&
                    uint16_t(m_presetGens[g].amount) + 1u >= m_instruments.size())
                    return Named("preset", int(i), m_presets[i].name) + ": it names instrument " +
                           std::to_string(uint16_t(m_presetGens[g].amount)) + ", which is not in the bank";
    }
    for (size_t i = 0; i + 1 < m_instruments.size(); ++i) {
        const std::string fault = CheckZones(m_instrumentBags, m_instrumentGens.size(),
                                             m_instruments[i].bagIndex, m_instruments[i + 1].bagIndex);
        if (!fault.empty())
            return Named("instrument", int(i), m_instruments[i].name) + ": " + fault;
    }
    for (size_t i = 0; i + 1 < m_samples.size(); ++i) {
        const tSfSampleHeader& s = m_samples[i];
        // The positions of a ROM sample do not refer to this file's data, so they cannot be held
        // against its size.
        if (s.sampleType > kSfLastRamSampleType)
            continue;
        if (s.end < s.start)
            return Named("sample", int(i), s.name) + ": it ends before it starts";
        // Positions count 16-bit frames and the size counts bytes. The product is taken in 64 bits
        // because an end of 0x80000000 would double to 0 in 32.
        if (uint64_t(s.end) * 2 > m_smplSize)
            return Named("sample", int(i), s.name) + ": it runs past the sample data";
        if (s.sampleRate == 0)
            return Named("sample", int(i), s.name) + ": it has no sample rate";
    }
    return std::string();
}
