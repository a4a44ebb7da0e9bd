// sf2_compare: the renderer beside FluidSynth playing one SoundFont bank (run-sf2-compare.sh).
//   sf2_compare song <out.mid>                    writes the comparison song
//   sf2_compare compare <vxi.wav> <fluid.wav>     prints the figures per note and in sum
//   sf2_compare gm-song <out.mid>                 writes the General MIDI song
//   sf2_compare gm-compare <vxi.wav> <fluid.wav> [--check]
//                                                 prints its figures per event and in sum;
//                                                 with --check fails (exit 1) on a render
//                                                 that does not play the song as FluidSynth
// Levels are compared after taking out the mean difference of all notes (the two
// programs' output gains differ); the report states that offset.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bench/GeneralMidiSong.h"
#include "tools/bench/SoundCompare.h"

namespace {

int WriteSong(const char* path, const std::vector<uint8_t>& song)
{
    FILE* f = fopen(path, "wb");
    if (!f || fwrite(song.data(), 1, song.size(), f) != song.size()) {
        fprintf(stderr, "sf2_compare: cannot write %s\n", path);
        if (f)
            fclose(f);
        return 1;
    }
    fclose(f);
    return 0;
}

int Compare(const char* vxiPath, const char* fluidPath)
{
    std::vector<float> vxi, fluid;
    uint32_t vxiRate = 0, fluidRate = 0;
    std::string error;
    if (!ReadWavMono(vxiPath, vxi, vxiRate, error) || !ReadWavMono(fluidPath, fluid, fluidRate, error)) {
        fprintf(stderr, "sf2_compare: %s\n", error.c_str());
        return 1;
    }
    const std::vector<tCompareNote>& notes = CompareSongNotes();
    std::vector<tNoteFigures> a, b;
    double offset = 0.0;
    for (const tCompareNote& n : notes) {
        b.push_back(MeasureNote(fluid, fluidRate, n));
        a.push_back(MeasureNote(vxi, vxiRate, n, b.back().hz));
        offset += a.back().levelDb - b.back().levelDb;
    }
    offset /= double(notes.size());
    printf("%-14s %4s %9s %9s %9s %9s %8s %9s %9s %9s\n", "preset", "key", "fluid Hz", "vs key", "fluid dB",
           "cents", "onset ms", "level dB", "band dB", "sounded");
    double worstCents = 0, worstOnset = 0, worstLevel = 0, worstSpectrum = 0, sumSpectrum = 0;
    int silent = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const double cents = CentsBetween(a[i].hz, b[i].hz);
        const double onset = a[i].onsetMs - b[i].onsetMs;
        const double level = a[i].levelDb - b[i].levelDb - offset;
        const double spectrum = SpectralDistanceDb(a[i], b[i]);
        silent += !(a[i].sounded && b[i].sounded);
        worstCents = std::max(worstCents, std::fabs(cents));
        worstOnset = std::max(worstOnset, std::fabs(onset));
        worstLevel = std::max(worstLevel, std::fabs(level));
        worstSpectrum = std::max(worstSpectrum, spectrum);
        sumSpectrum += spectrum;
        const double keyHz = 440.0 * std::pow(2.0, (notes[i].key - 69) / 12.0);
        printf("%-14s %4d %9.2f %+9.2f %9.2f %+9.2f %+8.2f %+9.2f %9.2f %5s/%s\n", notes[i].preset,
               notes[i].key, b[i].hz, CentsBetween(b[i].hz, keyHz), b[i].levelDb, cents, onset, level,
               spectrum, a[i].sounded ? "yes" : "no", b[i].sounded ? "yes" : "no");
    }
    printf("notes %zu, silent in either %d; VXI level minus FluidSynth level, mean over notes: %+.2f dB\n",
           notes.size(), silent, offset);
    printf(
        "largest |pitch difference| %.2f cents; largest |onset difference| %.2f ms; largest |level "
        "difference| after the mean offset %.2f dB; spectral envelope distance mean %.2f dB, largest %.2f dB\n",
        worstCents, worstOnset, worstLevel, sumSpectrum / double(notes.size()), worstSpectrum);
    return 0;
}

bool ReadBoth(const char* vxiPath, const char* fluidPath, std::vector<float>& vxi, std::vector<float>& fluid,
              uint32_t& rate)
{
    uint32_t fluidRate = 0;
    std::string error;
    if (!ReadWavMono(vxiPath, vxi, rate, error) || !ReadWavMono(fluidPath, fluid, fluidRate, error)) {
        fprintf(stderr, "sf2_compare: %s\n", error.c_str());
        return false;
    }
    if (rate != fluidRate) {
        fprintf(stderr, "sf2_compare: the two renders have different rates\n");
        return false;
    }
    return true;
}

// The General MIDI song: the figures, and with `check` the smoke's bounds. The bounds
// leave room for the differences the import's own mapping makes (its attenuation scale,
// its halved release times and its second decay stage in place of a sustain of silence).
int CompareGeneralMidi(const char* vxiPath, const char* fluidPath, bool check)
{
    std::vector<float> vxi, fluid;
    uint32_t rate = 0;
    if (!ReadBoth(vxiPath, fluidPath, vxi, fluid, rate))
        return 1;
    const tGmComparison c = CompareGeneralMidiRenders(vxi, fluid, rate);
    printf("%s", c.table.c_str());
    printf("events %zu, silent in either %d; VXI level minus FluidSynth level, mean over the melodic events: "
           "%+.2f dB\n",
           GeneralMidiSongEvents().size(), c.silentEvents, c.meanLevelOffsetDb);
    printf("largest |pitch difference| %.2f cents; largest |onset difference| %.2f ms; largest |level "
           "difference| after the mean offset %.2f dB; largest |end difference| %.0f ms; loudness envelope "
           "correlation %.3f\n",
           c.worstPitchCents, c.worstOnsetMs, c.worstLevelDb, c.worstEndMs, c.envelopeCorrelation);
    if (!check)
        return 0;
    struct tBound
    {
        const char* what;
        double value, limit;
    };
    const tBound bounds[] = {
        {"events silent in either render", double(c.silentEvents), 0.0},
        {"largest pitch difference (cents)", c.worstPitchCents, 10.0},
        {"largest onset difference (ms)", c.worstOnsetMs, 15.0},
        {"largest level difference (dB)", c.worstLevelDb, 6.0},
        {"largest end difference (ms)", c.worstEndMs, 400.0},
        {"loudness envelope correlation below 0.95 (1 - r)", 1.0 - c.envelopeCorrelation, 0.05},
    };
    int failed = 0;
    for (const tBound& b : bounds)
        if (!(b.value <= b.limit)) {
            printf("FAILED: %s %.3f, at most %.3f\n", b.what, b.value, b.limit);
            ++failed;
        }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "song") == 0)
        return WriteSong(argv[2], BuildCompareSong());
    if (argc == 3 && strcmp(argv[1], "gm-song") == 0)
        return WriteSong(argv[2], BuildGeneralMidiSong());
    const bool check = argc == 5 && strcmp(argv[4], "--check") == 0;
    if ((argc == 4 || check) && strcmp(argv[1], "gm-compare") == 0)
        return CompareGeneralMidi(argv[2], argv[3], check);
    if (argc == 4 && strcmp(argv[1], "compare") == 0)
        return Compare(argv[2], argv[3]);
    fprintf(stderr, "usage: sf2_compare song|gm-song <out.mid> | sf2_compare compare <vxi.wav> <fluid.wav> | "
                    "sf2_compare gm-compare <vxi.wav> <fluid.wav> [--check]\n");
    return 2;
}
