/*
 * Collects zones through chained calls and turns them into the bytes of an instrument file. The
 * setters only record values, so mistakes surface in Build, which writes a wave file for each
 * zone, imports it into a model, stages a region for it, and then writes the model out and reads
 * it back. Build leaves the zones as they are, so it can be called again. The temporary files have
 * to exist until the model has been written.
 */
#include "tests/support/instrument/TestInstrument.h"

#include <cmath>
#include <memory>

#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/DimRegion.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/demo/WaveFileBuilder.h"

CTestInstrument& CTestInstrument::Name(const std::string& name)
{
    m_name = name;
    return *this;
}

CTestInstrument& CTestInstrument::Program(uint32_t bank, uint32_t program)
{
    m_bank = bank;
    m_program = program;
    return *this;
}

CTestInstrument& CTestInstrument::Region(int keyLow, int keyHigh)
{
    // The new zone starts from the defaults; nothing carries over from the one before.
    tZone zone;
    zone.keyLow = keyLow;
    zone.keyHigh = keyHigh;
    m_zones.push_back(zone);
    return *this;
}

// Calls before the first Region() describe a zone over every key.
CTestInstrument::tZone& CTestInstrument::Current()
{
    // Velocity(0, 63).Region(36, 59) therefore makes two zones, the first over every key. If that
    // one gets no samples, Build fails with "zone 0 has no wave".
    if (m_zones.empty())
        m_zones.emplace_back();
    return m_zones.back();
}

CTestInstrument& CTestInstrument::Velocity(int low, int high)
{
    Current().velocityLow = low;
    Current().velocityHigh = high;
    return *this;
}

CTestInstrument& CTestInstrument::Sine(double hz, uint32_t frames, double amplitude)
{
    return Samples(SineSamples(hz, frames, amplitude));
}

CTestInstrument& CTestInstrument::Ramp(uint32_t frames, int16_t step)
{
    return Samples(RampSamples(frames, step));
}

CTestInstrument& CTestInstrument::Samples(const std::vector<int16_t>& samples)
{
    // Replaces what the zone had: of several Sine, Ramp and Samples calls the last one counts.
    Current().samples = samples;
    return *this;
}

CTestInstrument& CTestInstrument::Unity(int key)
{
    Current().unityKey = key;
    return *this;
}

CTestInstrument& CTestInstrument::Loop(uint32_t firstFrame, uint32_t length)
{
    Current().loopStart = firstFrame;
    Current().loopLength = length;
    return *this;
}

CTestInstrument& CTestInstrument::Release(double seconds)
{
    Current().release = seconds;
    return *this;
}

CTestInstrument& CTestInstrument::Packed()
{
    Current().packed = true;
    return *this;
}

std::vector<int16_t> CTestInstrument::SineSamples(double hz, uint32_t frames, double amplitude)
{
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<int16_t> out(frames);
    // At 441 Hz a period is 100 frames, so with amplitude 0.5 frame 25 is the peak: 16383.5,
    // rounded to 16384. An amplitude above 1.0 would not fit 16 bits.
    for (uint32_t i = 0; i < frames; ++i)
        out[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(kTwoPi * hz * i / kSampleRate)));
    return out;
}

std::vector<int16_t> CTestInstrument::RampSamples(uint32_t frames, int16_t step)
{
    std::vector<int16_t> out(frames);
    // The unsigned product wraps without signed overflow, for negative steps too: step 1000 gives
    // 33000 at frame 33, stored as -32536, and step -1 gives -2 at frame 2.
    for (uint32_t i = 0; i < frames; ++i)
        out[i] = int16_t(uint16_t(i * uint32_t(step)));
    return out;
}

std::vector<uint8_t> CTestInstrument::Build() const
{
    // m_error is mutable so that this const method can set it; clearing it first keeps an earlier
    // failure from showing after a success.
    m_error.clear();
    auto fail = [this](const std::string& why) {
        m_error = why;
        return std::vector<uint8_t>();
    };
    if (m_zones.empty())
        return fail("no zone");
    // The waves are imported from files that must outlive the model, which reads their
    // data only when it writes.
    CTempDir dir;
    // Declared after dir and so destroyed before it, on the early returns as well.
    CInstrFile model;
    auto instrument = std::make_unique<CInstrument>();
    instrument->SetName(m_name);
    instrument->SetBankProgram(m_bank, m_program);
    for (size_t i = 0; i < m_zones.size(); ++i) {
        const tZone& z = m_zones[i];
        const std::string label = "zone " + std::to_string(i);
        if (z.samples.empty())
            return fail(label + " has no wave");
        const std::string wavePath = dir.File("Zone" + std::to_string(i) + ".wav");
        if (!WriteBytesToFile(
                wavePath, BuildWaveFile(z.samples, 1, kSampleRate, z.unityKey, z.loopStart, z.loopLength)))
            return fail(label + ": the wave file cannot be written");
        auto wave = std::make_unique<CInstrWave>();
        if (wave->ImportWavFile(wavePath.c_str(), false, true) != 1)
            return fail(label + ": the wave was refused");
        bool changed = false;
        // Packing works on the imported wave, so it has to come after ImportWavFile and before the
        // wave is handed to the model.
        if (z.packed && wave->ConvertFormat(5, false, 0, false, &changed) != 1)
            return fail(label + ": the wave cannot be packed");
        wave->SetName("Zone " + std::to_string(i));
        // release() gives up ownership here; the index is what ties the staged region to its wave.
        const int index = model.AddWave(wave.release());

        // Staged as an import stages its regions: the instrument cuts and splits them.
        auto staged = std::make_unique<CInstrRegion>();
        staged->SetKeyRange(z.keyLow, z.keyHigh);
        staged->SetVelocityRange(z.velocityLow, z.velocityHigh);
        staged->SetDimRegionCount(1);
        staged->SetStagedWave(index);
        CDimRegion* dr = staged->GetDimRegion(0);
        // Unity key and loop are set on the region as well as in the wave file above.
        dr->unityNote = int16_t(z.unityKey);
        if (z.loopLength)
            dr->SetLoop(z.loopStart, z.loopLength, 0);
        // Release(0) is a real setting; only a negative value, such as the initial -1, leaves the
        // default in place.
        if (z.release >= 0)
            dr->params.eg1Release = z.release;
        instrument->AddStagedRegion(staged.release());
    }
    instrument->BuildRegionsFromStaged();
    // The pointer is given up before the call because an accepted instrument belongs to the model;
    // a refused one is still ours to delete.
    CInstrument* added = instrument.release();
    if (model.AddInstrument(added, false) != 1) {
        delete added;
        return fail("the instrument was refused");
    }

    // The writer asks the engine for the loading requirements the file carries.
    InstallLoadRequirementsProvider();
    const std::string path = dir.File("Inline.vxi");
    if (model.Write(path.c_str(), nullptr, nullptr) != 1)
        return fail("the writer failed");
    // Read into memory while dir is still in scope, so the result does not depend on the file.
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.empty())
        return fail("the written file cannot be read");
    return bytes;
}
