/*
 * Turns a plan of instruments, regions and waves into RIFF files in memory, and optionally writes
 * them to disk. Waves are packed into one pool list per file first, because the pool table needs
 * the offset of each wave inside its pool. The main file carries the instruments, the tables and
 * pool 0; each extension file carries just its own pool. Several plan fields override a count or
 * size without changing the data behind it, so a file can be made to contradict itself.
 */
#include "tests/engine/core/TestInstrumentFiles.h"

#include <cstring>

#include "tests/support/RiffBuilder.h"

typedef std::vector<uint8_t> Bytes;

// Samples are interleaved: channel 0 rises by one per frame and any other channel falls, so stereo
// frame 3 holds 3, -3. A sample's value thus tells its frame, up to 32767, where the 16-bit cast
// wraps.
std::vector<uint8_t> RampData(uint32_t frames, uint32_t channels)
{
    CByteWriter w;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            w.I16(int16_t(i * (c ? -1 : 1)));
    return w.Data();
}

tStoredWave RampWave(uint32_t frames)
{
    tStoredWave w;
    w.data = RampData(frames);
    return w;
}

namespace {

Bytes WaveList(const tStoredWave& w)
{
    CByteWriter fmt;
    fmt.U16(1)
        .U16(w.channels)
        .U32(44100)
        .U32(44100 * w.channels * w.bits / 8)
        .U16(w.channels * w.bits / 8)
        .U16(w.bits);
    if (w.fmtBytes >= 18)
        fmt.U16(0);
    Bytes fmtBytes = fmt.Data();
    // Cuts the format chunk short or pads it with zeros, so a plan can ask for any length, even
    // below the 16 bytes of the basic fields.
    fmtBytes.resize(w.fmtBytes);
    Bytes data = MakeChunk("data", w.data);
    // Patches only the size field, four bytes into the finished chunk. The data itself keeps its
    // length: 100 bytes with an extra of -10 are declared as 90.
    if (w.dataSizeExtra) {
        const uint32_t size = uint32_t(int64_t(w.data.size()) + w.dataSizeExtra);
        memcpy(&data[4], &size, 4);
    }
    std::vector<Bytes> children = {MakeChunk("fmt ", fmtBytes),
                                   MakeList("INFO", {MakeChunk("INAM", CByteWriter().Text("wave", 64))}),
                                   data};
    if (!w.lxav.empty())
        children.push_back(MakeChunk("lxav", w.lxav));
    return MakeList("wave", children);
}

Bytes RegionList(const tTestRegion& r, bool v3)
{
    const int defs = v3 ? 8 : 5;
    const int slots = v3 ? 256 : 32;
    uint32_t bitSum = 0;
    for (int i = 0; i < defs; ++i)
        bitSum += r.bits[i];
    // One dimension region per combination of the zone bits: bits of 1 and 2 give 1 << 3 = 8. A
    // sum of 16 or more gives none, which also keeps the shift in range.
    const uint32_t dims = bitSum < 16 ? 1u << bitSum : 0;

    CByteWriter rgnh;
    rgnh.U16(r.keyLow).U16(r.keyHigh).U16(0).U16(127).U16(0).U16(0);
    CByteWriter links;
    // A negative linkCount means the true count; any other value is written as it is, whatever the
    // program list holds.
    links.U32(r.linkCount < 0 ? dims : uint32_t(r.linkCount));
    for (int i = 0; i < defs; ++i)
        links.U8(r.types[i]).U8(r.bits[i]).Zeros(6);
    // The link table always has its full length. Slots past the given waves repeat the first one:
    // waves {4, 7} give 4, 7, 4, 4 and so on. With no waves, every slot is 0xFFFFFFFF.
    for (int i = 0; i < slots; ++i)
        links.U32(i < int(r.waves.size()) ? r.waves[i] : (r.waves.empty() ? 0xFFFFFFFFu : r.waves[0]));

    std::vector<Bytes> program;
    // Stops after 257 entries, so an oversized plan still exceeds 256 without the file growing
    // with it.
    for (uint32_t i = 0; i < dims && i <= 256; ++i) {
        CByteWriter wsmp;
        wsmp.U32(20).U16(60).I16(0).I32(0).U32(0).U32(r.loopCount);
        if (r.loopCount)
            wsmp.U32(16).U32(0).U32(r.loopStart).U32(r.loopLength);
        Bytes params = r.params;
        // The parameter block has a fixed length per format version; shorter input is filled with
        // zeros, longer input is cut.
        params.resize(v3 ? 148 : 140, 0);
        program.push_back(MakeList("3lxl", {MakeChunk("wsmp", wsmp), MakeChunk("3lxa", params)}));
    }
    std::vector<Bytes> children = {MakeChunk("rgnh", rgnh)};
    if (r.wlnk)
        children.push_back(MakeChunk("wlnk", CByteWriter().Zeros(12)));
    children.push_back(MakeChunk("3lnk", links));
    children.push_back(MakeList("3prg", program));
    return MakeList("rgn ", children);
}

Bytes InstrumentList(const tTestInstrument& ins, bool v3)
{
    std::vector<Bytes> regions;
    for (const tTestRegion& r : ins.regions)
        regions.push_back(RegionList(r, v3));
    std::vector<Bytes> children = {
        MakeList("INFO", {MakeChunk("INAM", CByteWriter().Text(ins.name.c_str(), 64))}),
        MakeChunk("dlid", CByteWriter().Bytes(ins.id, 16))};
    if (ins.insh)
        children.push_back(MakeChunk(
            "insh", CByteWriter().U32(uint32_t(ins.regions.size())).U32(ins.bank).U32(ins.program)));
    children.push_back(MakeList("lrgn", regions));
    if (ins.lart)
        children.push_back(
            MakeList("lart", {MakeChunk("3lxg", CByteWriter().U16(0).U32(0).U16(0).U16(2).Zeros(6))}));
    return MakeList("ins ", children);
}

// The pool list of one file and the offsets of its waves from the byte after 'wvpl'.
Bytes PoolList(const tTestFile& plan, uint32_t file, std::vector<uint32_t>& offsets)
{
    std::vector<Bytes> waves;
    uint32_t at = 0;
    // Indexed by the wave's place in the whole plan, not in this pool; waves of other files stay
    // at 0.
    offsets.assign(plan.waves.size(), 0);
    for (size_t i = 0; i < plan.waves.size(); ++i) {
        if (plan.waves[i].file != file)
            continue;
        waves.push_back(WaveList(plan.waves[i]));
        offsets[i] = at;
        at += uint32_t(waves.back().size());
    }
    return MakeList("wvpl", waves);
}

} // namespace

std::vector<std::vector<uint8_t>> BuildTestFiles(const tTestFile& plan)
{
    // The major version is in the upper 16 bits, so 0x00030000 selects the version 3 layout.
    const bool v3 = (plan.version >> 16) >= 3;
    std::vector<std::vector<uint8_t>> files;

    std::vector<Bytes> instruments;
    for (const tTestInstrument& ins : plan.instruments)
        instruments.push_back(InstrumentList(ins, v3));
    std::vector<uint32_t> offsets(plan.waves.size(), 0);
    std::vector<Bytes> pools;
    // File 0 is the main file and file n belongs to extensions[n - 1], hence the inclusive bound.
    for (uint32_t f = 0; f <= plan.extensions.size(); ++f) {
        std::vector<uint32_t> o;
        pools.push_back(PoolList(plan, f, o));
        for (size_t i = 0; i < plan.waves.size(); ++i)
            if (plan.waves[i].file == f)
                offsets[i] = o[i];
    }

    CByteWriter ptbl;
    // Overrides just the stated count; the entries written below don't change with it.
    const uint32_t count = plan.poolCount < 0 ? uint32_t(plan.waves.size()) : uint32_t(plan.poolCount);
    ptbl.U32(8).U32(count);
    // Given cues replace the computed entries entirely. Before version 3 an entry is the offset
    // alone, and the file number is dropped.
    if (!plan.cues.empty()) {
        for (auto& c : plan.cues)
            v3 ? ptbl.U32(c.first).U32(c.second) : ptbl.U32(c.second);
    } else {
        for (size_t i = 0; i < plan.waves.size(); ++i)
            v3 ? ptbl.U32(plan.waves[i].file).U32(offsets[i]) : ptbl.U32(offsets[i]);
    }

    CRiffBuilder file("DLS ");
    file.Chunk("vers", CByteWriter().U32(plan.version).U32(20030331))
        .Chunk("colh",
               CByteWriter().U32(plan.colh < 0 ? uint32_t(plan.instruments.size()) : uint32_t(plan.colh)))
        .Raw(MakeList("lins", instruments));
    if (!plan.extensions.empty()) {
        CByteWriter xfil;
        xfil.U32(uint32_t(plan.extensions.size()));
        for (const std::string& name : plan.extensions) {
            Bytes entry(144, 0);
            // A name of 144 bytes or more fills its entry and leaves no terminating zero.
            memcpy(entry.data(), name.data(), name.size() < 144 ? name.size() : 144);
            xfil.Bytes(entry);
        }
        file.Chunk("xfil", xfil);
    }
    file.Chunk("ptbl", ptbl).Raw(pools[0]);
    if (plan.einf)
        file.Chunk("einf", CByteWriter().Zeros(49));
    files.push_back(file.Finish());
    for (size_t n = 1; n < pools.size(); ++n)
        files.push_back(MakeForm("DLS ", {pools[n]}));
    return files;
}

std::string WriteTestFiles(const std::string& folder, const std::string& base, const tTestFile& plan)
{
    auto files = BuildTestFiles(plan);
    const std::string main = folder + "\\" + base + ".vxi";
    WriteBytesToFile(main, files[0]);
    for (size_t n = 1; n < files.size(); ++n) {
        // A skipped name gets no file on disk, yet the main file still lists it.
        const std::string& name = plan.extensions[n - 1];
        // Names that try to leave the folder are still written inside it.
        if (name.find('\\') == std::string::npos && name.find('/') == std::string::npos && name.size() < 128)
            WriteBytesToFile(folder + "\\" + name, files[n]);
    }
    return main;
}
