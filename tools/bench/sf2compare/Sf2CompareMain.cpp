// sf2_compare: the renderer beside FluidSynth playing one SoundFont bank (run-sf2-compare.sh).
//   sf2_compare song <out.mid>                    writes the comparison song
//   sf2_compare compare <vxi.wav> <fluid.wav>     prints the figures per note and in sum
// Levels are compared after taking out the mean difference of all notes (the two
// programs' output gains differ); the report states that offset.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bench/SoundCompare.h"

namespace {

int WriteSong(const char* path)
{
    const std::vector<uint8_t> song = BuildCompareSong();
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "song") == 0)
        return WriteSong(argv[2]);
    if (argc == 4 && strcmp(argv[1], "compare") == 0)
        return Compare(argv[2], argv[3]);
    fprintf(stderr, "usage: sf2_compare song <out.mid> | sf2_compare compare <vxi.wav> <fluid.wav>\n");
    return 2;
}
