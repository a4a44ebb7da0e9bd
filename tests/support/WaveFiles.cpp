/*
 * Builds WAVE files in memory for tests, chunk by chunk as the description asks, and packs sample
 * values into PCM bytes for their data.
 */
#include "tests/support/WaveFiles.h"

#include "tests/support/RiffBuilder.h"

std::vector<uint8_t> BuildWaveFile(const tTestWave& wave)
{
    CRiffBuilder file("WAVE");
    if (wave.withFmt) {
        // A block alignment of 0 is worked out: 2 channels of 16 bits give 4 bytes.
        uint16_t align = wave.blockAlign ? wave.blockAlign : uint16_t(wave.channels * wave.bitsPerSample / 8);
        CByteWriter fmt;
        fmt.U16(wave.formatTag)
            .U16(wave.channels)
            .U32(wave.sampleRate)
            .U32(wave.sampleRate * align)
            .U16(align)
            .U16(wave.bitsPerSample);
        // A larger format chunk is padded with zeros after its 16 basic bytes.
        if (wave.fmtSize > 16)
            fmt.Zeros(wave.fmtSize - 16);
        file.Chunk("fmt ", fmt);
    }
    if (!wave.name.empty()) {
        CByteWriter name;
        name.Chars(wave.name.c_str());
        file.BeginList("INFO").Chunk("INAM", name).EndList();
    }
    if (wave.withData)
        file.Chunk("data", wave.data);
    if (wave.withSmpl) {
        CByteWriter smpl;
        // The third field is the sample period in nanoseconds, rounded to the nearest: 44100 Hz
        // gives 22676, where plain division would give 22675. A rate of 0 gives 0.
        smpl.U32(0)
            .U32(0)
            .U32(wave.sampleRate ? (1000000000u + wave.sampleRate / 2) / wave.sampleRate : 0)
            .U32(wave.unityNote)
            .U32(wave.pitchFraction)
            .U32(0)
            .U32(0)
            .U32(uint32_t(wave.loops.size()))
            .U32(0);
        for (size_t i = 0; i < wave.loops.size(); ++i)
            smpl.U32(uint32_t(i)).U32(0).U32(wave.loops[i].first).U32(wave.loops[i].last).U32(0).U32(0);
        file.Chunk("smpl", smpl);
    }
    return file.Finish();
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples)
{
    CByteWriter w;
    for (int16_t s : samples)
        w.I16(s);
    return w.Data();
}

std::vector<uint8_t> Pcm24(const std::vector<int32_t>& samples)
{
    CByteWriter w;
    // Lowest byte first; -2 becomes FE FF FF.
    for (int32_t s : samples)
        w.U8(uint32_t(s)).U8(uint32_t(s) >> 8).U8(uint32_t(s) >> 16);
    return w.Data();
}
