/*
 * Collects samples, instruments and presets and lays them out as a SoundFont bank in Build. The
 * order of the Add calls fixes the record indexes. Build writes the points while it makes the
 * sample headers, which need their positions, and then WriteZones flattens the zones into shared
 * bag and generator arrays. Headers point to bags and bags to generators by running index, and
 * each range ends where the next begins. SfChunkData and HydraRecordOffset find places in the
 * finished bytes.
 */
#include "tests/support/SoundFontBuilder.h"

#include <cstring>

#include "tests/support/RiffBuilder.h"

int CSoundFontBuilder::AddSample(const tSfTestSample& sample)
{
    m_samples.push_back(sample);
    return int(m_samples.size()) - 1;
}

int CSoundFontBuilder::AddInstrument(const tSfTestHeader& instrument)
{
    m_instruments.push_back(instrument);
    return int(m_instruments.size()) - 1;
}

int CSoundFontBuilder::AddPreset(const tSfTestHeader& preset)
{
    m_presets.push_back(preset);
    return int(m_presets.size()) - 1;
}

namespace {

// Bags and generators of a list of headers; `headerBags` gets each header's first bag
// and, last, the terminal header's.
void WriteZones(const std::vector<tSfTestHeader>& headers, CByteWriter& bags, CByteWriter& gens,
                std::vector<uint16_t>& headerBags)
{
    uint16_t bag = 0, gen = 0;
    for (const tSfTestHeader& h : headers) {
        // Headers with 2 zones and 1 zone get first bags 0 and 2, and the terminal header gets 3.
        headerBags.push_back(bag);
        for (const tSfTestZone& zone : h.zones) {
            // Written before the zone's generators, while gen is still the index of its first one.
            // The second field is the modulator index, 0 because the zones have no modulators.
            bags.U16(gen).U16(0);
            ++bag;
            for (const auto& g : zone) {
                gens.U16(g.first).I16(g.second);
                ++gen;
            }
        }
    }
    headerBags.push_back(bag);
    // The terminal bag gives the last zone its end; the zero generator is the terminal record of
    // that array.
    bags.U16(gen).U16(0);
    gens.U32(0);
}

} // namespace

std::vector<uint8_t> CSoundFontBuilder::Build() const
{
    CByteWriter points, shdr;
    constexpr uint32_t kPad = 46;
    for (const tSfTestSample& s : m_samples) {
        // Positions are in 16-bit points, not bytes. After a first sample of 100 points and its 46
        // zeros, the next starts at 146.
        const uint32_t start = uint32_t(points.Size() / 2);
        const bool rom = s.type > 8;
        if (!rom) {
            for (int16_t p : s.points)
                points.I16(p);
            points.Zeros(kPad * 2);
        }
        const uint32_t end = rom ? 0 : start + uint32_t(s.points.size());
        // A record takes 46 bytes: 20 of name, five 32-bit fields, two bytes and two 16-bit
        // fields. The terminal record below matches with 20 + 26.
        shdr.Text(s.name.c_str(), 20)
            .U32(rom ? 0 : start)
            .U32(end)
            .U32(rom ? 0 : start + s.loopStart)
            .U32(rom ? 0 : start + s.loopEnd)
            .U32(s.rate)
            .U8(s.originalPitch)
            .U8(uint8_t(s.pitchCorrection))
            .U16(0)
            .U16(s.type);
    }
    shdr.Text("EOS", 20).Zeros(26);

    CByteWriter pbag, pgen, ibag, igen, phdr, inst;
    std::vector<uint16_t> presetBags, instrumentBags;
    WriteZones(m_presets, pbag, pgen, presetBags);
    WriteZones(m_instruments, ibag, igen, instrumentBags);
    for (size_t i = 0; i < m_presets.size(); ++i)
        phdr.Text(m_presets[i].name.c_str(), 20)
            .U16(m_presets[i].preset)
            .U16(m_presets[i].bank)
            .U16(presetBags[i])
            .Zeros(12);
    // Its bag index closes the last preset's zones. Each preset record is 20 + 6 + 12 = 38 bytes.
    phdr.Text("EOP", 20).U16(0).U16(0).U16(presetBags.back()).Zeros(12);
    for (size_t i = 0; i < m_instruments.size(); ++i)
        inst.Text(m_instruments[i].name.c_str(), 20).U16(instrumentBags[i]);
    inst.Text("EOI", 20).U16(instrumentBags.back());
    CByteWriter mod;
    // One zero record of 10 bytes, the terminal one, serves both pmod and imod.
    mod.Zeros(10);

    CByteWriter ifil;
    ifil.U16(uint32_t(m_major)).U16(uint32_t(m_minor));
    CByteWriter name;
    name.Chars("Test bank").Zeros(1);
    CRiffBuilder riff("sfbk");
    riff.BeginList("INFO").Chunk("ifil", ifil).Chunk("INAM", name).EndList();
    riff.BeginList("sdta").Chunk("smpl", points).EndList();
    riff.BeginList("pdta")
        .Chunk("phdr", phdr)
        .Chunk("pbag", pbag)
        .Chunk("pmod", mod)
        .Chunk("pgen", pgen)
        .Chunk("inst", inst)
        .Chunk("ibag", ibag)
        .Chunk("imod", mod)
        .Chunk("igen", igen)
        .Chunk("shdr", shdr)
        .EndList();
    return riff.Finish();
}

size_t SfChunkData(const std::vector<uint8_t>& bank, const char* id)
{
    for (size_t i = 12; i + 8 <= bank.size();) {
        if (memcmp(&bank[i], id, 4) == 0)
            return i + 8;
        if (memcmp(&bank[i], "LIST", 4) == 0) {
            // A list is matched by its type, which follows the id and size, so the answer is the
            // type's own offset.
            if (memcmp(&bank[i + 8], id, 4) == 0)
                return i + 8;
            i += 12; // into the list
            continue;
        }
        const uint32_t size = Dword(bank, i + 4);
        // The stored size leaves out the pad byte, so odd sizes step one further.
        i += 8 + size + (size & 1);
    }
    // The search starts at 12, so 0 cannot be a real match.
    return 0;
}

size_t HydraRecordOffset(const std::vector<uint8_t>& bank, const char* id, size_t recordSize, size_t index)
{
    // A chunk that is not found contributes 0, so the id has to be present in the bank.
    return SfChunkData(bank, id) + recordSize * index;
}
