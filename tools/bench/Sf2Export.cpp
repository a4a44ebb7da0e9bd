// instrument_to_sf2: writes the first instrument of an instrument file as a SoundFont 2
// bank, so that another sampler can play the same waves with the same key layout when
// the renderer's speed is compared with it (run-render-bench.sh).
//
// What is carried over: every region's key range, the wave of each dimension region
// (a stereo wave becomes a linked left/right pair panned hard), unity key, loop, and
// the amplitude envelope's attack, sustain and release. Only 16-bit PCM waves are
// exported; anything else is refused with a message.
//
//   instrument_to_sf2 <instrument file> <bank.sf2>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "instfile/DimRegion.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"

namespace {

// Generator numbers of the bank format.
enum : uint16_t
{
    kGenPan = 17,
    kGenAttackVolEnv = 34,
    kGenSustainVolEnv = 37,
    kGenReleaseVolEnv = 38,
    kGenInstrument = 41,
    kGenKeyRange = 43,
    kGenSampleId = 53,
    kGenSampleModes = 54,
    kGenRootKey = 58,
};
enum : uint16_t
{
    kMonoSample = 1,
    kRightSample = 2,
    kLeftSample = 4,
};
// Every sample is followed by this many zero samples, as the format asks.
constexpr uint32_t kSamplePad = 46;

// A growing little-endian byte buffer. Records, chunk bodies and the whole file are each built in
// one of these, and a chunk's size is written from its finished body, so no length has to be
// patched in later.
class CBytes
{
public:
    void U8(uint8_t v) { m_b.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    // Copies exactly four characters without a terminator, so the id must have at least four.
    void Id(const char* id) { m_b.insert(m_b.end(), id, id + 4); }
    void Name(const std::string& s, size_t width)
    {
        // The last byte of the field is zero even for a long name: with a width of 20, at most 19
        // characters are kept.
        for (size_t i = 0; i < width; ++i)
            U8(i < s.size() && i + 1 < width ? uint8_t(s[i]) : 0);
    }
    void Append(const std::vector<uint8_t>& o) { m_b.insert(m_b.end(), o.begin(), o.end()); }
    void Chunk(const char* id, const CBytes& body)
    {
        Id(id);
        U32(uint32_t(body.m_b.size()));
        Append(body.m_b);
        // The pad byte keeps the next chunk on an even offset and is not counted in the size
        // field: a 5-byte body writes size 5 and takes 14 bytes with its header.
        if (body.m_b.size() & 1)
            U8(0);
    }
    // The list type is part of the body, so its four bytes count in the size: 10 bytes of content
    // give a LIST of size 14.
    void List(const char* type, const CBytes& body)
    {
        CBytes inner;
        inner.Id(type);
        inner.Append(body.m_b);
        Chunk("LIST", inner);
    }
    const std::vector<uint8_t>& Data() const { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// Positions are sample indices into the shared m_pcm, not bytes, and both ends are exclusive. The
// link is the index in m_samples of the other channel, 0 for a mono wave.
struct tSample
{
    std::string name;
    uint32_t start, end, loopStart, loopEnd, rate;
    uint8_t rootKey;
    uint16_t link, type;
};

// The amount is a raw 16-bit field; signed values are stored in two's complement, so a pan of -500
// becomes 0xFE0C.
struct tGen
{
    uint16_t oper;
    uint16_t amount;
};

// Base-2 logarithm of the time in 1200ths of an octave: 1 s gives 0, 2 s gives 1200, 0.5 s gives
// -1200. Times up to 1 ms, zero and negative ones included, take the fixed -12000 and never reach
// the logarithm.
int16_t Timecents(double seconds)
{
    if (seconds <= 0.001)
        return -12000;
    return int16_t(std::lround(1200.0 * std::log2(seconds)));
}

// The low key goes in the low byte, which U16 writes first: keys 36 to 60 give 0x3C24.
uint16_t KeyRange(int low, int high)
{
    return uint16_t((low & 0x7F) | ((high & 0x7F) << 8));
}

// Collects sample data, sample records and zones, then writes them out in one go. The first three
// vectors are never cleared, so one object serves one Run.
class CExporter
{
public:
    bool Run(const char* inPath, const char* outPath, std::string& error);

private:
    // Adds the wave's channel(s) to the sample data; returns the first sample index.
    int AddWave(CInstrWave* wave, int rootKey, const WaveLoop& loop, std::string& error);
    void AddZone(const CInstrRegion* region, const CDimRegion* dr, int sample, int16_t pan);

    std::vector<int16_t> m_pcm;
    std::vector<tSample> m_samples;
    std::vector<std::vector<tGen>> m_zones;
    std::vector<int> m_waveSample; // first sample of each exported wave, -1 until used
};

// Both checks come before anything is appended, so a return of -1 leaves the sample tables
// unchanged and the reason in the error text.
int CExporter::AddWave(CInstrWave* wave, int rootKey, const WaveLoop& loop, std::string& error)
{
    if (wave->GetBitsPerSample() != 16 || wave->IsAccelerated()) {
        error = "wave \"" + wave->GetName() + "\" is not 16-bit PCM";
        return -1;
    }
    const std::vector<uint8_t>* data = wave->LoadData();
    const int channels = wave->IsStereo() ? 2 : 1;
    const uint32_t frames = wave->GetFrameCount();
    if (!data || data->size() < size_t(frames) * 2 * channels) {
        error = "wave \"" + wave->GetName() + "\" has no readable data";
        return -1;
    }
    // Taken before the loop because the links are counted from it: with first at 4, the left
    // channel is sample 4 linked to 5, and the right is 5 linked to 4.
    const int first = int(m_samples.size());
    for (int ch = 0; ch < channels; ++ch) {
        tSample s{};
        s.name = wave->GetName() + (channels == 2 ? (ch ? " R" : " L") : "");
        s.start = uint32_t(m_pcm.size());
        for (uint32_t i = 0; i < frames; ++i) {
            int16_t v;
            // Picks one channel out of the interleaved frames: the right channel of stereo frame 3
            // starts at byte (3 * 2 + 1) * 2 = 14.
            memcpy(&v, data->data() + (size_t(i) * channels + ch) * 2, 2);
            m_pcm.push_back(v);
        }
        s.end = uint32_t(m_pcm.size());
        m_pcm.insert(m_pcm.end(), kSamplePad, 0);
        // The loop is relative to the wave and is moved to the sample's place in m_pcm: start
        // 1000, first frame 200 and length 300 give 1200 to 1500. Without a usable loop the points
        // span the whole sample, which AddZone checks for.
        if (loop.length > 1 && loop.IsValidFor(frames)) {
            s.loopStart = s.start + loop.firstFrame;
            s.loopEnd = s.loopStart + loop.length;
        } else {
            s.loopStart = s.start;
            s.loopEnd = s.end;
        }
        s.rate = wave->GetSampleRate();
        s.rootKey = uint8_t(rootKey & 0x7F);
        s.type = channels == 2 ? (ch ? kRightSample : kLeftSample) : kMonoSample;
        s.link = uint16_t(channels == 2 ? first + (ch ? 0 : 1) : 0);
        m_samples.push_back(s);
    }
    wave->FreeData();
    return first;
}

void CExporter::AddZone(const CInstrRegion* region, const CDimRegion* dr, int sample, int16_t pan)
{
    const tSample& s = m_samples[size_t(sample)];
    std::vector<tGen> z;
    // The format wants the key range first in a zone and the sample id last, so new generators
    // belong between them.
    z.push_back({kGenKeyRange, KeyRange(region->GetKeyLow(), region->GetKeyHigh())});
    if (pan)
        z.push_back({kGenPan, uint16_t(pan)});
    z.push_back({kGenAttackVolEnv, uint16_t(Timecents(dr->params.eg1Attack))});
    // Sustain is an attenuation in centibels below full level.
    const double level = dr->params.eg1Sustain / 100.0;
    // Half level gives -200 * log10(0.5), about 60 centibels. Full level or more gives 0, and zero
    // or less gives 1440, as the logarithm has no value there.
    const int cb = level >= 1.0 ? 0 : (level <= 0.0 ? 1440 : int(std::lround(-200.0 * std::log10(level))));
    z.push_back({kGenSustainVolEnv, uint16_t(cb)});
    z.push_back({kGenReleaseVolEnv, uint16_t(Timecents(dr->params.eg1Release))});
    // A loop that ends on the sample's last frame leaves the same end point as no loop at all, so
    // HasLoop decides that case.
    z.push_back({kGenSampleModes, uint16_t(s.loopEnd != s.end || dr->HasLoop() ? 1 : 0)});
    z.push_back({kGenRootKey, s.rootKey});
    z.push_back({kGenSampleId, uint16_t(sample)});
    m_zones.push_back(z);
}

// Works in two passes: the regions are first turned into samples and zones, then all chunks are
// built in memory. The output is written last, so an earlier failure does not touch it.
bool CExporter::Run(const char* inPath, const char* outPath, std::string& error)
{
    CInstrFile model;
    if (model.Read(inPath, nullptr, nullptr) != 1 || model.GetInstrumentCount() < 1) {
        error = std::string("cannot read instrument file ") + inPath;
        return false;
    }
    const CInstrument* ins = model.GetInstrument(0);
    m_waveSample.assign(size_t(model.GetWaveCount()), -1);
    for (int r = 0; r < ins->GetRegionCount(); ++r) {
        const CInstrRegion* region = ins->GetRegion(r);
        // A region's dimension regions on one stereo wave are its two channels: one
        // zone per channel of the wave, not one per dimension region.
        for (int d = 0; d < region->GetDimRegionCount(); ++d) {
            const int32_t wi = region->GetWaveIndex(d);
            if (wi < 0 || wi >= model.GetWaveCount())
                continue;
            CInstrWave* wave = model.GetWave(wi);
            const CDimRegion* dr = region->GetDimRegion(d);
            const bool sharedStereo = wave->IsStereo() && d > 0 && region->GetWaveIndex(d - 1) == wi;
            if (sharedStereo)
                continue;
            // A wave used by several regions is stored once; later zones reuse its index, and with
            // it the root key and loop taken from the first use.
            if (m_waveSample[size_t(wi)] < 0) {
                const int first = AddWave(wave, dr->unityNote, dr->loop, error);
                if (first < 0)
                    return false;
                m_waveSample[size_t(wi)] = first;
            }
            const int first = m_waveSample[size_t(wi)];
            if (wave->IsStereo()) {
                AddZone(region, dr, first, -500);
                AddZone(region, dr, first + 1, 500);
            } else {
                AddZone(region, dr, first, 0);
            }
        }
    }
    if (m_zones.empty()) {
        error = "the instrument has no region with a wave";
        return false;
    }

    CBytes info, sdta, pdta, smpl;
    CBytes ifil, isng, inam;
    ifil.U16(2);
    ifil.U16(1);
    isng.Name("EMU8000", 8);
    inam.Name(ins->GetName().empty() ? "Exported" : ins->GetName(), 32);
    info.Chunk("ifil", ifil);
    info.Chunk("isng", isng);
    info.Chunk("INAM", inam);
    for (int16_t v : m_pcm)
        smpl.U16(uint16_t(v));
    sdta.Chunk("smpl", smpl);

    // One preset (bank 0, program 0) holding one global-less zone on the instrument.
    CBytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    phdr.Name(ins->GetName(), 20);
    phdr.U16(0);
    phdr.U16(0);
    phdr.U16(0);
    phdr.U32(0);
    phdr.U32(0);
    phdr.U32(0);
    // Each table ends in a terminal record whose index is one past the last real entry. A reader
    // finds a count by subtracting neighbours: here 1 - 0 gives one preset zone.
    phdr.Name("EOP", 20);
    phdr.U16(0);
    phdr.U16(0);
    phdr.U16(1);
    phdr.U32(0);
    phdr.U32(0);
    phdr.U32(0);
    pbag.U16(0);
    pbag.U16(0);
    pbag.U16(1);
    pbag.U16(0);
    for (int i = 0; i < 10; ++i)
        pmod.U8(0);
    pgen.U16(kGenInstrument);
    pgen.U16(0);
    pgen.U32(0);

    inst.Name(ins->GetName(), 20);
    inst.U16(0);
    inst.Name("EOI", 20);
    inst.U16(uint16_t(m_zones.size()));
    // Running index of each zone's first generator. A zone has 7 generators, or 8 with a pan, so a
    // mono zone followed by a stereo pair starts at 0, 7 and 15, and the terminal record holds 23.
    uint16_t genIndex = 0;
    for (const std::vector<tGen>& z : m_zones) {
        ibag.U16(genIndex);
        ibag.U16(0);
        for (const tGen& g : z) {
            igen.U16(g.oper);
            igen.U16(g.amount);
        }
        genIndex = uint16_t(genIndex + z.size());
    }
    ibag.U16(genIndex);
    ibag.U16(0);
    for (int i = 0; i < 10; ++i)
        imod.U8(0);
    igen.U32(0);

    for (const tSample& s : m_samples) {
        shdr.Name(s.name, 20);
        shdr.U32(s.start);
        shdr.U32(s.end);
        shdr.U32(s.loopStart);
        shdr.U32(s.loopEnd);
        shdr.U32(s.rate);
        shdr.U8(s.rootKey);
        shdr.U8(0);
        shdr.U16(s.link);
        shdr.U16(s.type);
    }
    // The terminal sample record has the full 46 bytes of the others: 20 of name and 26 zeros.
    shdr.Name("EOS", 20);
    for (int i = 0; i < 26; ++i)
        shdr.U8(0);

    // The format fixes the order of these nine chunks.
    pdta.Chunk("phdr", phdr);
    pdta.Chunk("pbag", pbag);
    pdta.Chunk("pmod", pmod);
    pdta.Chunk("pgen", pgen);
    pdta.Chunk("inst", inst);
    pdta.Chunk("ibag", ibag);
    pdta.Chunk("imod", imod);
    pdta.Chunk("igen", igen);
    pdta.Chunk("shdr", shdr);

    CBytes body, file;
    body.Id("sfbk");
    body.List("INFO", info);
    body.List("sdta", sdta);
    body.List("pdta", pdta);
    file.Chunk("RIFF", body);
    if (!WriteWholeFile(outPath, file.Data().data(), uint32_t(file.Data().size()))) {
        error = std::string("cannot write ") + outPath;
        return false;
    }
    return true;
}

} // namespace

// Exit status 2 means wrong usage, 1 a failed export with its reason on stderr, and 0 a written
// bank.
int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: instrument_to_sf2 <instrument file> <bank.sf2>\n");
        return 2;
    }
    CExporter exporter;
    std::string error;
    if (!exporter.Run(argv[1], argv[2], error)) {
        fprintf(stderr, "instrument_to_sf2: %s\n", error.c_str());
        return 1;
    }
    printf("wrote %s\n", argv[2]);
    return 0;
}
