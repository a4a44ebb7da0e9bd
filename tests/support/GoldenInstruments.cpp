#include "tests/support/GoldenInstruments.h"

#include <string>

#include "tests/support/RiffBuilder.h"

namespace {
typedef std::vector<uint8_t> Bytes;

// Bit-by-bit CRC-32 (reflected 0xEDB88320), kept apart from the product's table version.
uint32_t BitwiseCrc32(const Bytes& data)
{
    uint32_t reg = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        reg ^= byte;
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    uint32_t crc = ~reg;
    return crc == 0 ? 1 : crc;
}

Bytes MonoData()
{
    CByteWriter w;
    for (uint32_t i = 0; i < golden::kMonoFrames; ++i)
        w.I16(golden::MonoSample(i));
    return w.Data();
}

Bytes StereoData()
{
    CByteWriter w;
    for (uint32_t i = 0; i < golden::kStereoFrames; ++i)
        w.I16(golden::StereoSample(i, 0)).I16(golden::StereoSample(i, 1));
    return w.Data();
}

// LIST 'INFO' of the file: 17 fixed-width texts, 3340 bytes of list data.
Bytes FileInfoList(bool v3)
{
    struct
    {
        const char* id;
        size_t width;
        const char* text;
    } slots[17] = {
        {"IARL", 256, nullptr},
        {"IART", 128, "Qorvane Instrument Writer"},
        {"ICMS", 128, "Qorvane Instrument Writer"},
        {"ICMT", 1024, "Hand-built test file"},
        {"ICOP", 128, ""},
        {"ICRD", 128, ""},
        {"IENG", 128, ""},
        {"IGNR", 128, ""},
        {"IKEY", 128, ""},
        {"IMED", 128, ""},
        {"INAM", 128, golden::kFileName},
        {"IPRD", 128, ""},
        {"ISBJ", 128, ""},
        {"ISFT", 128, v3 ? "VexaStudio Instrument Editor 3.0" : "VexaStudio Instrument Editor 2.2"},
        {"ISRC", 128, ""},
        {"ISRF", 128, ""},
        {"ITCH", 128, ""},
    };
    std::vector<Bytes> chunks;
    for (const auto& s : slots) {
        CByteWriter w;
        if (s.text)
            w.Text(s.text, s.width);
        else
            w.Fill(' ', s.width); // 'IARL': blanks; bit 0 of the first byte (archive) clear
        chunks.push_back(MakeChunk(s.id, w));
    }
    return MakeList("INFO", chunks);
}

Bytes WaveList(const char* name, uint16_t channels, const Bytes& data, uint32_t unityNote,
               uint32_t pitchFraction, bool loop)
{
    CByteWriter fmt;
    fmt.U16(1)
        .U16(channels)
        .U32(golden::kSampleRate)
        .U32(golden::kSampleRate * 2 * channels)
        .U16(2 * channels)
        .U16(16);
    CByteWriter inam;
    inam.Text(name, 64);
    CByteWriter smpl;
    smpl.U32(0)
        .U32(0)
        .U32(22676) // 10^9 / 44100 rounded
        .U32(unityNote)
        .U32(pitchFraction)
        .U32(0)
        .U32(0)
        .U32(loop ? 1 : 0)
        .U32(0);
    if (loop)
        smpl.U32(0)
            .U32(0)
            .U32(golden::kMonoLoopStart)
            .U32(golden::kMonoLoopStart + golden::kMonoLoopLength - 1)
            .U32(0)
            .U32(0);
    else
        smpl.Zeros(24);
    CByteWriter group;
    group.U32(0);
    return MakeList("wave", {MakeChunk("fmt ", fmt), MakeList("INFO", {MakeChunk("INAM", inam)}),
                             MakeChunk("data", data), MakeChunk("smpl", smpl), MakeChunk("3gix", group)});
}

// 'wsmp' of 36 bytes.
Bytes WaveSample(uint16_t unityNote, int16_t fineTune, int32_t attenuation, bool loopCounted, bool loopRecord)
{
    CByteWriter w;
    w.U32(20).U16(unityNote).I16(fineTune).I32(attenuation).U32(0).U32(loopCounted ? 1 : 0);
    if (loopRecord)
        w.U32(16).U32(0).U32(golden::kMonoLoopStart).U32(golden::kMonoLoopLength);
    else if (loopCounted)
        w.U32(16).U32(0).U32(0).U32(0); // a region's mirror carries no loop fields
    else
        w.Zeros(16);
    return MakeChunk("wsmp", w);
}

struct tDimRegionFields
{
    int32_t eg1Attack; // log-cents seconds
    uint8_t panByte;
    uint16_t eg1ControlWord;
    uint8_t upperLimit0;      // zone upper limit of slot 0
    uint32_t velocityLimitV2; // offset 124 in format 2
};

// '3lxa': the defaults of a new dimension region except for the fields given.
Bytes DimRegionParams(bool v3, const tDimRegionFields& d)
{
    CByteWriter w;
    w.U32(v3 ? 148 : 140)
        .I32(182603855)  // 4   LFO3 5 Hz
        .U32(0x80000000) // 8   EG3 attack 0
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)                // 12-24 LFO depths
        .I32(d.eg1Attack)      // 28  EG1 attack
        .I32(-601137311)       // 32  EG1 decay 1: 0.005 s
        .I32(65536000)         // 36  EG1 sustain 100 %
        .I32(-136600532)       // 40  EG1 release 0.3 s
        .U16(d.eg1ControlWord) // 44  EG1 controller word
        .U16(0)                // 46  EG2 controller word
        .I32(124646522)        // 48  LFO1 3 Hz
        .U32(0x80000000)       // 52  EG2 attack 0
        .I32(-601137311)       // 56  EG2 decay 1: 0.005 s
        .I32(65536000)         // 60  EG2 sustain 100 %
        .I32(78643200)         // 64  EG2 release 2 s
        .U32(0)                // 68  LFO2 external depth
        .I32(124646522)        // 72  LFO2 3 Hz
        .U32(0)                // 76  LFO2 internal depth
        .U32(0x7FFFFFFF)       // 80  EG1 decay 2 infinite
        .U32(0)                // 84  EG1 pre-attack
        .U32(0x7FFFFFFF)       // 88  EG2 decay 2 infinite
        .U32(0)                // 92  EG2 pre-attack
        .U8(0)
        .U8(0)
        .U8(20)
        .U8(0)                           // 96 curves, velocity scaling 20, threshold
        .U32(10)                         // 100 kept value
        .U32(0)                          // 104 sample start
        .U32(uint32_t(d.panByte) << 8)   // 108 tracking word: pan
        .U32(0)                          // 112 LFO and filter-control word
        .U32(0)                          // 116 EG3 depth
        .U32(0)                          // 120 channel word
        .U32(v3 ? 0 : d.velocityLimitV2) // 124
        .U32(3)                          // 128 release trigger decay 3
        .U32(0x0014017F)                 // 132 cutoff 127, cutoff controller 1, minimum cutoff 20
        .U32(0x00033C80);                // 136 dynamic resonance off, breakpoint 60, velocity curve 3
    if (v3)
        w.U8(d.upperLimit0).Zeros(7); // 140 zone upper limits
    return MakeChunk("3lxa", w);
}

struct tRegionFields
{
    uint16_t keyLow, keyHigh, keyGroup;
    uint8_t dimType; // one 1-bit dimension in slot 0
    const char* dimName;
    const char* zoneNames[2];
    uint32_t wave;
    uint16_t unityNote;
    bool loop;
    tDimRegionFields dimRegions[2];
    int16_t fineTune[2];
    int32_t attenuation[2];
};

Bytes RegionList(bool v3, const tRegionFields& r)
{
    CByteWriter rgnh;
    rgnh.U16(r.keyLow).U16(r.keyHigh).U16(0).U16(127).U16(1).U16(r.keyGroup);
    CByteWriter wlnk;
    wlnk.U16(0).U16(0).U32(0).U32(r.wave);

    CByteWriter links;
    links.U32(2); // dimension regions: 2 to the power of 1 bit
    links.U8(r.dimType).U8(1).U8(0).U8(1).U8(2).Zeros(3);
    links.Zeros(8 * ((v3 ? 8 : 5) - 1));
    links.U32(r.wave).U32(r.wave);
    links.Fill(0xFF, 4 * ((v3 ? 256 : 32) - 2));

    std::vector<Bytes> program;
    for (int i = 0; i < 2; ++i)
        program.push_back(
            MakeList("3lxl", {WaveSample(r.unityNote, r.fineTune[i], r.attenuation[i], r.loop, r.loop),
                              DimRegionParams(v3, r.dimRegions[i])}));

    CByteWriter names;
    Bytes namesList;
    if (v3) {
        names.Text(r.dimName, 32).Text(r.zoneNames[0], 12).Text(r.zoneNames[1], 12);
        namesList = MakeList("3dnm", {MakeChunk("nam0", names)});
    } else {
        // Format 2: the names one after the other, each with its terminating zero.
        names.Chars(r.dimName).U8(0).Chars(r.zoneNames[0]).U8(0).Chars(r.zoneNames[1]).U8(0);
        namesList = MakeList("3dnl", {MakeChunk("nam0", names)});
    }
    CByteWriter order;
    order.Fill(0xFF, v3 ? 16 : 10); // no slot order numbers (stereo and velocity take none)

    return MakeList("rgn ", {MakeChunk("rgnh", rgnh), WaveSample(r.unityNote, 0, 0, r.loop, false),
                             MakeChunk("wlnk", wlnk), MakeChunk("3lnk", links), MakeList("3prg", program),
                             namesList, MakeChunk("3ddp", order)});
}

Bytes InstrumentList(bool v3)
{
    CByteWriter inam;
    inam.Text(golden::kInstrumentName, 64);
    CByteWriter isft;
    isft.Chars("Lumora");
    CByteWriter dlid;
    dlid.Bytes(golden::kInstrumentGuid, 16);
    CByteWriter insh;
    insh.U32(2).U32(golden::kBank).U32(golden::kProgram);

    const uint16_t noControl = 0;
    const uint16_t modWheelAttack = 0x0001 | 1 << 1 | 2 << 9; // present, row 1, attack 2
    tRegionFields mono = {0,
                          59,
                          0,
                          130,
                          "Velocity",
                          {"soft", "hard"},
                          0,
                          60,
                          true,
                          {{-78643200 /* 0.5 s */, 73 /* pan -10 */, modWheelAttack, 63, 63},
                           {int32_t(0x80000000), 0, noControl, 127, 127}},
                          {0, 5},
                          {0, 6 * 655360}};
    tRegionFields stereo = {
        60,       127,
        1,        128,
        "Stereo", {"left", "right"},
        1,        64,
        false,    {{int32_t(0x80000000), 0, noControl, 63, 0}, {int32_t(0x80000000), 0, noControl, 127, 0}},
        {0, 0},   {0, 0}};

    CByteWriter params;
    params.U16(0)
        .U32(0)
        .U16(0)
        .U16(2)                  // 8  pitch-bend range
        .U16(28 << 1 | 35 << 8); // 10 key-switch range 28-35, piano release off
    if (v3)
        params.Zeros(4)
            .U32(0)
            .Zeros(8)
            .U8(0x80 | 7)
            .U8(100) // 28 initial controller 7 = 100
            .U8(0)
            .U8(0) // 30 no second controller
            .Zeros(16384);

    return MakeList("ins ", {MakeList("INFO", {MakeChunk("INAM", inam), MakeChunk("ISFT", isft)}),
                             MakeChunk("dlid", dlid), MakeChunk("insh", insh),
                             MakeList("lrgn", {RegionList(v3, mono), RegionList(v3, stereo)}),
                             MakeList("lart", {MakeChunk("3lxg", params)})});
}

Bytes LoadRequirements(int32_t index, uint32_t head, uint32_t total)
{
    CByteWriter w;
    w.U32(48 + 2 / 8 + 1) // record and a one-byte bitmap
        .U32(golden::kEinfChannels)
        .U32(2) // channels, waves
        .U32(1)
        .U32(2)
        .U32(4)
        .U32(2) // instruments, regions, dimension regions, loops
        .U32(head)
        .U32(total)
        .I32(index)
        .U32(2)    // pool count
        .U32(0)    // the bitmap's address in memory: none on disk
        .U8(0x03); // both waves needed
    return w.Data();
}

Bytes BuildFile(bool v3)
{
    Bytes mono = MonoData();
    Bytes stereo = StereoData();
    Bytes wave0 = WaveList(golden::kMonoWaveName, 1, mono, 60, 0, true);
    Bytes wave1 = WaveList(golden::kStereoWaveName, 2, stereo, 64, 0x40000000, false);

    CByteWriter vers;
    vers.U32(v3 ? 0x00030000 : 0x00020002).U32(v3 ? 20030331 : 19980628);
    CByteWriter colh;
    colh.U32(1);
    CByteWriter dlid;
    dlid.Bytes(golden::kFileGuid, 16);

    std::vector<Bytes> groups;
    CByteWriter group;
    group.Text(golden::kGroupName, 64);
    groups.push_back(MakeChunk("3gnm", group));
    if (v3)
        for (int i = 1; i < 128; ++i)
            groups.push_back(MakeChunk("3gnm", Bytes(64, 0))); // padding up to 128

    // Offsets count from the byte after 'wvpl' to each wave's "LIST".
    CByteWriter ptbl;
    ptbl.U32(8).U32(2);
    if (v3)
        ptbl.U32(0).U32(0).U32(0).U32(uint32_t(wave0.size()));
    else
        ptbl.U32(0).U32(uint32_t(wave0.size()));

    CByteWriter crc;
    crc.U32(1).U32(BitwiseCrc32(mono)).U32(1).U32(BitwiseCrc32(stereo));

    uint32_t head = v3 ? golden::kEinfHeadBytes : golden::kEinfHeadBytesV2;
    uint32_t total = v3 ? golden::kEinfTotalBytes : golden::kEinfTotalBytesV2;
    CByteWriter einf;
    einf.Bytes(LoadRequirements(-1, head, total)).Bytes(LoadRequirements(0, head, total));

    CRiffBuilder file("DLS ");
    file.Raw(FileInfoList(v3))
        .Chunk("vers", vers)
        .Chunk("colh", colh)
        .Chunk("dlid", dlid)
        .Raw(MakeList("lins", {InstrumentList(v3)}))
        .Raw(MakeList("3gri", {MakeList("3gnl", groups)}))
        .Chunk("ptbl", ptbl)
        .Raw(MakeList("wvpl", {wave0, wave1}))
        .Chunk("3crc", crc)
        .Chunk("einf", einf);
    return file.Finish();
}
}

namespace golden {
int16_t MonoSample(uint32_t frame)
{
    return int16_t(int32_t(frame % 250) * 200 - 25000);
}

int16_t StereoSample(uint32_t frame, int channel)
{
    int32_t left = int32_t(frame) * 50 - 15000;
    return int16_t(channel == 0 ? left : -left / 2);
}
}

std::vector<uint8_t> BuildGoldenInstrumentFile()
{
    return BuildFile(true);
}

std::vector<uint8_t> BuildGoldenInstrumentFileV2()
{
    return BuildFile(false);
}
