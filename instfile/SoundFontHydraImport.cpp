// Building an instrument-file model from a SoundFont 2 bank: each preset becomes an
// instrument, each zone pair that names a sample a region with one dimension region,
// and each sample a wave whose data stay in the bank.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "instfile/DimRegion.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"
#include "instfile/ReadLayout.h"
#include "instfile/SoundFontHydra.h"
#include "instfile/SoundFontParams.h"
#include "instfile/TempFiles.h"
#include "utils/MessageBox.h"
#include "utils/RiffFile.h"

namespace {

// Text beyond 255 characters is cut off, which can happen with long wave names.
void DebugText(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    OutputDebugStringA(text);
}

// A name that fills its 20 bytes has no closing zero, so the length is bounded by the array.
std::string FixedName(const char (&name)[20])
{
    return std::string(name, strnlen(name, sizeof(name)));
}

// The chunk table of an import goes to the temporary folder under the bank's name, never
// beside the bank.
void StartDumpInTempFolder(CRiffFile& file, const char* bankPath)
{
    // The dump is optional: without a temporary folder, or with a path too long, the import goes
    // on without it.
    char folder[MAX_PATH];
    if (!GetTempFolder(folder, sizeof(folder)))
        return;
    // Ends up after the last separator, so "C:\banks\Piano.v2.sf2" gives "Piano.v2.sf2"; below,
    // only the last extension is dropped, which makes "Piano.v2.log".
    const char* name = bankPath;
    for (const char* p = bankPath; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    std::string stem(name);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    // The name is appended directly, so the folder text has to end in a separator.
    const std::string dump = std::string(folder) + stem + ".log";
    if (dump.size() < MAX_PATH)
        file.StartChunkDump(dump.c_str());
}

// After a top-level chunk of odd size whose pad byte is missing, the next LIST starts one
// byte earlier than the pad rule says.
void StepBackOverMissingPad(CRiffFile& file)
{
    // If the pad byte is missing, the position after the chunk is the second byte of "LIST", and
    // the next three bytes read "IST". Stepping back one byte puts the reader on the "L". In the
    // other case the seek undoes the three bytes read, also when the read failed at the end of the
    // file.
    const LONG at = file.Tell();
    char next[3] = {};
    const bool list = at > 0 && file.Read(next, sizeof(next)) && memcmp(next, "IST", 3) == 0;
    file.Seek(list ? at - 1 : at, RIFF_SEEK_SET);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The import as a whole

int CInstrFile::ImportSoundFont(const char* path)
{
    // Works in two halves: the loop reads the lists and records the first fault, and presets and
    // samples enter the model only after the structure check. A refusal therefore comes before any
    // of them is built.
    CRiffFile file;
    if (!file.Open(path, RIFF_FORM_SFBK, RIFF_MODE_READ) || !FormFitsFile(file)) {
        file.Close();
        ShowMessageBoxStr(std::string(path) + " could not be opened, or is not a valid SoundFont file.",
                          nullptr, MB_OK);
        return 0;
    }
    StartDumpInTempFolder(file, path);

    SoundFontHydra hydra;
    CReadLayout layout;
    std::string fault;
    FOURCC id;
    BOOL isList;
    uint32_t size;
    int r = kChunkEnd;
    while (fault.empty() && (r = EnterNextChunk(file, layout, &id, &isList, &size)) == kChunkEntered) {
        if (isList && id == kIdInfo) {
            // Two little-endian words, major then minor: bytes 02 00 04 00 mean 2.4. Starting from
            // zeros, a version that is not filled in counts as 0.0 and CheckVersion refuses it.
            uint8_t ifil[4] = {};
            if (!ReadInfo(file, layout, ifil))
                fault = "its INFO list is damaged";
            else if (!hydra.CheckVersion(ifil[0] | ifil[1] << 8, ifil[2] | ifil[3] << 8))
                return 0;
        } else if (isList && id == kIdSdta) {
            // The sample and preset lists may come in either order, since samples are compared
            // with the data size only after the loop.
            hydra.ReadSampleChunk(file);
        } else if (isList && id == kIdPdta) {
            if (!hydra.ReadHydra(file))
                fault = "its preset data are cut off";
        }
        file.Ascend();
        StepBackOverMissingPad(file);
    }
    // A fault found inside a list is more precise, so this general one is used only when there is
    // none.
    if (fault.empty() && (r == kChunkDamaged || layout.IsDamaged()))
        fault = "a chunk runs past the end of the file";
    if (fault.empty())
        fault = hydra.CheckStructure();
    if (!fault.empty()) {
        ShowMessageBoxStr(std::string(path) + " is a damaged SoundFont file and was not imported: " + fault +
                              ".",
                          nullptr, MB_OK);
        return 0;
    }

    // The order of the steps matters: regions are staged with the number of their sample header,
    // ImportSamples then makes wave i from header i, and FixUpRegions uses the number as the
    // wave's index. That holds only if the model has no waves before the import.
    for (int i = 0; i + 1 < hydra.PresetCount(); ++i)
        hydra.ImportPreset(*this, i);
    hydra.ImportSamples(*this, path);
    file.Close();
    hydra.FixUpRegions(*this);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Presets and instrument zones

bool SoundFontHydra::ApplyZone(tSfGeneratorSet& set, const std::vector<tSfBag>& bags,
                               const std::vector<tSfGenerator>& gens, int bag, int endOper)
{
    // Generators are applied in file order, so a repeated one overwrites the earlier value, and
    // any that follow `endOper` in the zone are ignored. The bag after `bag` gives the end, which
    // CheckStructure has confirmed to exist.
    for (uint32_t g = bags[size_t(bag)].genIndex; g < bags[size_t(bag) + 1].genIndex; ++g) {
        const tSfGenerator& gen = gens[g];
        // The set has room for numbers 0 to 58; a higher one would be written past its end.
        if (gen.oper >= kSfGeneratorCount)
            continue;
        set[gen.oper] = gen.amount;
        if (gen.oper == endOper)
            return true;
    }
    return false;
}

void SoundFontHydra::ImportPreset(CInstrFile& model, int index)
{
    const tSfPresetHeader& header = m_presets[size_t(index)];
    // Held here until the model accepts it, so a refused preset is freed on return.
    std::unique_ptr<CInstrument> instrument(new CInstrument());
    instrument->SetName(FixedName(header.name));
    instrument->SetBankProgram(header.bank, header.preset);
    // The wheel bends by the channel's sensitivity (a new instrument bends none).
    instrument->SetPitchBendRange(kSfBendRangeOfChannel);

    // Marks where this preset's regions begin in m_made. If the model refuses the instrument, its
    // regions are destroyed with it, and pointers left in the list would dangle in FixUpRegions.
    const size_t firstMade = m_made.size();
    // Reset for each preset, so that a global zone does not leak into the next one.
    SetSoundFontPresetDefaults(m_presetGlobal);
    const int first = header.bagIndex, end = m_presets[size_t(index) + 1].bagIndex;
    for (int zone = first; zone < end; ++zone) {
        // Each zone starts from a copy of the global values, so zones do not influence one
        // another.
        tSfGeneratorSet set = m_presetGlobal;
        // A zone that names an instrument yields regions. One that names none is the global zone
        // if it comes first and is ignored anywhere else.
        if (ApplyZone(set, m_presetBags, m_presetGens, zone, kSfInstrument))
            ImportInstrumentZones(instrument.get(), uint16_t(set[kSfInstrument]), set);
        else if (zone == first)
            m_presetGlobal = set;
    }
    if (!model.AddInstrument(instrument.get(), false)) {
        m_made.resize(firstMade); // its regions go with it
        return;
    }
    static_cast<void>(instrument.release()); // the model owns it now
}

void SoundFontHydra::ImportInstrumentZones(CInstrument* instrument, int header,
                                           const tSfGeneratorSet& presetSet)
{
    // Reset at each call, as several preset zones may name the same instrument and each must start
    // from the defaults.
    SetSoundFontInstrumentDefaults(m_instrumentGlobal);
    const int first = m_instruments[size_t(header)].bagIndex,
              end = m_instruments[size_t(header) + 1].bagIndex;
    bool sampleSeen = false;
    for (int zone = first; zone < end; ++zone) {
        tSfGeneratorSet set = m_instrumentGlobal;
        if (ApplyZone(set, m_instrumentBags, m_instrumentGens, zone, kSfSampleId) || sampleSeen) {
            sampleSeen = true;
            MakeRegion(instrument, set, presetSet);
        } else if (zone == first) {
            // Only the first zone can be global; its values then seed the sets of the zones after
            // it.
            m_instrumentGlobal = set;
        }
    }
}

void SoundFontHydra::MakeRegion(CInstrument* instrument, tSfGeneratorSet set,
                                const tSfGeneratorSet& presetSet)
{
    // The merge works on this function's own copy. It has to come first, because the key and
    // velocity ranges tested below are the overlap of both zones.
    MergeSoundFontSets(set, presetSet);
    // The amount is stored signed, so sample numbers above 32767 come out right only through the
    // unsigned cast.
    const uint16_t sample = uint16_t(set[kSfSampleId]);
    // The terminal record is no sample: with 3 headers only 0 and 1 are valid.
    if (size_t(sample) + 1 >= m_samples.size()) {
        DebugText("SF2LOADER: Bad sample index %08x\n", unsigned(sample));
        return;
    }
    if (m_samples[sample].sampleType > kSfLastRamSampleType) {
        // Shown once per import, however many regions refer to ROM.
        if (!m_romMessageShown)
            ShowMessageBox(
                "This file contains references to one or more ROM samples.  The corresponding regions "
                "have been deleted.",
                nullptr, MB_OK);
        m_romMessageShown = true;
        return;
    }
    // An instrument zone of keys 0-59 under a preset zone of 60-127 merges to low 60 and high 59,
    // and such an empty range makes no region.
    const int keyLow = set.RangeLow(kSfKeyRange), keyHigh = std::min(set.RangeHigh(kSfKeyRange), 127);
    const int velLow = set.RangeLow(kSfVelRange), velHigh = std::min(set.RangeHigh(kSfVelRange), 127);
    // Ranges that the preset and the instrument zone share no key or velocity of.
    if (keyLow > keyHigh || velLow > velHigh)
        return;

    CInstrRegion* region = new CInstrRegion();
    region->SetKeyRange(keyLow, keyHigh);
    region->SetVelocityRange(velLow, velHigh);
    region->SetKeyGroup(set[kSfExclusiveClass]);
    // For now this is the sample header's number; FixUpRegion sets it to -1 if no usable wave
    // stands behind it.
    region->SetStagedWave(sample);
    region->AddDimRegion(nullptr);
    TranslateSoundFontSet(set, *region->GetDimRegion(0));

    tMadeRegion made = {region, 0, 0};
    if (set[kSfSampleModes] > 0) {
        // The coarse part counts steps of 32768 frames: coarse 1 with fine -100 gives 32668. The
        // offsets wait in the list because the sample's own loop is known to the wave, which is
        // not made yet.
        made.loopStartOffset = set[kSfStartloopAddrsCoarseOffset] * 32768 + set[kSfStartloopAddrsOffset];
        made.loopEndOffset = set[kSfEndloopAddrsCoarseOffset] * 32768 + set[kSfEndloopAddrsOffset];
    }
    instrument->AddStagedRegion(region);
    m_made.push_back(made);
}

// ---------------------------------------------------------------------------------------
// Samples

void SoundFontHydra::ImportSamples(CInstrFile& model, const std::string& bankPath)
{
    model.AddSampleGroup("Default Sample Group");
    // A wave is made for every header, ROM samples included, so that wave numbers stay equal to
    // sample numbers.
    for (size_t i = 0; i + 1 < m_samples.size(); ++i) {
        const tSfSampleHeader& s = m_samples[i];
        std::unique_ptr<CInstrWave> wave(new CInstrWave());
        wave->SetGroup(0);
        wave->SetName(FixedName(s.name));
        // Mono 16-bit PCM, two bytes a frame: 44100 Hz gives 88200 bytes per second.
        tWaveFormat format = {1, 1, s.sampleRate, s.sampleRate * 2, 2, 16};
        wave->SetFormat(format);
        if (s.sampleType <= kSfLastRamSampleType) {
            // The sample lies inside the sample data (checked when the bank was read).
            wave->SetDataSize((s.end - s.start) * 2);
            wave->SetDataOffset(m_smplPos + s.start * 2);
            wave->SetFilePath(bankPath);
            wave->ComputeCrcFromFile();
            // The bank counts loop points from the start of all sample data, the wave from its own
            // first frame: start 1000 with a loop of 1200 to 1700 becomes first frame 200, length
            // 500. Points outside the sample leave the loop at its default.
            WaveLoop loop;
            if (s.loopStart >= s.start && s.loopEnd > s.loopStart && s.loopEnd <= s.end) {
                loop.firstFrame = s.loopStart - s.start;
                loop.length = s.loopEnd - s.loopStart;
            }
            wave->AddLoop(loop);
            // An unpitched sample (255) plays at middle C.
            wave->SetTuning(s.originalPitch > 127 ? 60 : s.originalPitch, -s.pitchCorrection);
        } else {
            // Keeps the ROM sample's place in the numbering; FixUpRegion unlinks regions from such
            // a wave.
            wave->SetNoData(true);
        }
        model.AddWave(wave.release());
    }
}

// ---------------------------------------------------------------------------------------
// Fix-up

void SoundFontHydra::FixUpRegion(CInstrFile& model, const tMadeRegion& made)
{
    CInstrRegion* region = made.region;
    const int32_t link = region->GetStagedWave();
    if (link >= model.GetWaveCount()) {
        DebugText("SF2LOADER: Bad pool index %08x\n", unsigned(link));
        region->SetStagedWave(-1);
        return;
    }
    const CInstrWave* wave = model.GetWave(link);
    if (wave->HasNoData()) {
        region->SetStagedWave(-1);
        return;
    }
    CDimRegion* dr = region->GetDimRegion(0);
    // A negative unity note means the zone gave no root key, so the sample's own is taken.
    // ImportSamples stored the pitch correction negated in the wave, hence the minus here and the
    // plus in the other branch: both add the correction.
    if (dr->unityNote < 0) {
        dr->unityNote = int16_t(wave->GetUnityNote());
        dr->fineTune = int16_t(dr->fineTune - wave->GetFineTuneCents());
    } else {
        // The sample's own correction holds for a zone's root key as well.
        dr->fineTune = int16_t(dr->fineTune + m_samples[size_t(link)].pitchCorrection);
    }
    if (dr->unityNote > 127)
        dr->unityNote = 60;

    WaveLoop loop;
    if (dr->sampleMode != 0) {
        const WaveLoop waveLoop = wave->GetLoops().empty() ? WaveLoop() : wave->GetLoops()[0];
        // Computed in 64 bits, since a negative offset could fall below zero. A wave loop at 200
        // of length 500 with offsets -50 and 10 runs from 150 to 710, a length of 560.
        const int64_t start = int64_t(waveLoop.firstFrame) + made.loopStartOffset;
        const int64_t end = int64_t(waveLoop.firstFrame) + waveLoop.length + made.loopEndOffset;
        if (start >= end)
            DebugText("SF2LOADER: Inverted loop points in %s\n", wave->GetName().c_str());
        else if (start < 0 || end > int64_t(wave->GetFrameCount()))
            DebugText("SF2LOADER: Loop points outside %s\n", wave->GetName().c_str());
        else {
            loop.firstFrame = uint32_t(start);
            loop.length = uint32_t(end - start);
        }
    }
    // A rejected loop is replaced by the default one, while the region itself stays.
    dr->SetLoop(loop);
}

void SoundFontHydra::FixUpRegions(CInstrFile& model)
{
    // Must run before the waves' loops and the sample records are cleared below, because it reads
    // both.
    for (const tMadeRegion& made : m_made)
        FixUpRegion(model, made);
    // Dropped before the staged regions are combined, so no pointer to them is kept past that
    // step.
    m_made.clear();
    for (int i = 0; i < model.GetWaveCount(); ++i) {
        CInstrWave* wave = model.GetWave(i);
        if (wave->GetLoops().empty() || wave->GetLoops()[0].length == 0)
            wave->SetLoops({});
    }

    // The records are not needed any more.
    m_presets.clear();
    m_presetBags.clear();
    m_presetMods.clear();
    m_presetGens.clear();
    m_instruments.clear();
    m_instrumentBags.clear();
    m_instrumentMods.clear();
    m_instrumentGens.clear();
    // The terminal records go as well, so no building step may be called on this object
    // afterwards.
    m_samples.clear();

    // Runs backwards because removing an instrument would shift the ones after it and make a
    // forward loop skip one.
    for (int i = model.GetInstrumentCount() - 1; i >= 0; --i) {
        CInstrument* instrument = model.GetInstrument(i);
        instrument->BuildRegionsFromStaged();
        if (instrument->GetRegionCount() == 0) {
            // Removal only takes the instrument out of the model; freeing it is left to the
            // caller.
            model.RemoveInstrument(instrument);
            delete instrument;
        }
    }
}
