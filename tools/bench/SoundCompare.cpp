/*
 * Builds a test song, decodes WAV renders of it and reduces a note to figures that two renders can
 * be compared by. One list of notes drives both ends: BuildCompareSong writes it as MIDI, and
 * MeasureNote uses a note's start and length to find it in the samples, so the samples must begin
 * at the song's time zero. ReadWavMono supplies the samples and rate for that step, and the
 * figures then go to CentsBetween and SpectralDistanceDb. Figures that could not be measured keep
 * their defaults, which those two turn into 0 cents and 1e9 dB.
 */
#include "tools/bench/SoundCompare.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

#include "tools/bench/ComplexFft.h"
#include "tools/render/MidiFileWriter.h"

namespace {

// The 800 ms hold leaves 1200 ms of each slot for the release to fade. kSteadyToMs must stay below
// kNoteMs, or the release would enter the pitch and spectrum.
constexpr uint32_t kSlotMs = 2000;
constexpr uint32_t kNoteMs = 800;
// The steady part of a note: after its attack, before its release.
constexpr double kSteadyFromMs = 150.0;
constexpr double kSteadyToMs = 750.0;

std::vector<tCompareNote> MakeNotes()
{
    struct tPreset
    {
        int program;
        const char* name;
    };
    const tPreset presets[] = {{0, "Piano 1"}, {19, "Church Organ"}, {24, "Nylon Guitar"},
                               {40, "Violin"}, {56, "Trumpet"},      {73, "Flute"}};
    std::vector<tCompareNote> notes;
    // BuildCompareSong subtracts 200 ms from a start and MeasureNote 100 ms, so no note may start
    // before 200 ms.
    uint32_t at = 500;
    for (const tPreset& p : presets)
        for (int key : {55, 67, 79}) {
            notes.push_back({p.program, p.name, key, at, kNoteMs});
            at += kSlotMs;
        }
    return notes;
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Autocorrelation pitch of x: the shortest lag whose normalised correlation comes within
// 90 % of the best one between 40 Hz and 2.5 kHz (or within 3 % of the hint), refined by
// a parabola.
double AutocorrelationHz(const float* x, size_t n, uint32_t rate, double hintHz)
{
    // At 44.1 kHz a 440 Hz hint limits the lags to 97..104; without a hint they run from 17 to
    // 1102.
    const size_t minLag = hintHz > 0 ? size_t(rate / (hintHz * 1.03)) : rate / 2500;
    const size_t maxLag = hintHz > 0 ? size_t(rate / (hintHz * 0.97)) + 1 : rate / 40;
    if (minLag < 2)
        return 0.0;
    if (n < 2 * maxLag)
        return 0.0;
    const size_t span = n - maxLag;
    std::vector<double> r(maxLag + 2, 0.0);
    // One lag past maxLag is computed too, because the peak test and the parabola read both
    // neighbours of a candidate.
    for (size_t lag = minLag; lag <= maxLag + 1 && lag < n; ++lag) {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = 0; i < span; ++i) {
            s += double(x[i]) * x[i + lag];
            e0 += double(x[i]) * x[i];
            e1 += double(x[i + lag]) * x[i + lag];
        }
        r[lag] = e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0.0;
    }
    double best = 0.0;
    for (size_t lag = minLag + 1; lag <= maxLag; ++lag)
        best = std::max(best, r[lag]);
    for (size_t lag = minLag + 1; lag <= maxLag; ++lag) {
        // A tone with a period of 100 samples correlates almost equally well at 200 and 300.
        // Taking the first local peak near the best, not the best itself, keeps the result from
        // dropping an octave or more.
        if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1])
            continue;
        const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
        const double d = a - 2 * b + c;
        // With a = 0.90, b = 1.00 and c = 0.96 the shift is 0.5 * -0.06 / -0.14 = 0.21, so lag 100
        // becomes 100.21.
        const double shift = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
        return double(rate) / (double(lag) + shift);
    }
    return 0.0;
}

} // namespace

const std::vector<tCompareNote>& CompareSongNotes()
{
    static const std::vector<tCompareNote> notes = MakeNotes();
    return notes;
}

std::vector<uint8_t> BuildCompareSong()
{
    CMidiFileWriter writer(0, 500);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000); // 1 tick = 1 ms
    // Matches no preset, so the first note also gets its program change.
    int program = -1;
    for (const tCompareNote& n : CompareSongNotes()) {
        if (n.program != program)
            writer.AddMessage(0, n.startMs - 200, 0xC0, uint8_t(n.program));
        program = n.program;
        writer.AddNote(0, n.startMs, n.lengthMs, 0, uint8_t(n.key), 100);
    }
    return writer.Build();
}

bool ReadWavMono(const std::string& path, std::vector<float>& samples, uint32_t& rate, std::string& error)
{
    samples.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(f);
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 ||
        memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = U32(&bytes[at + 4]);
        const size_t data = at + 8;
        // Stops at a chunk that claims more than the file holds; the loop condition guarantees
        // data <= bytes.size(), so the subtraction cannot wrap.
        if (size > bytes.size() - data)
            break;
        if (memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            format = uint16_t(bytes[data] | bytes[data + 1] << 8);
            channels = uint16_t(bytes[data + 2] | bytes[data + 3] << 8);
            rate = U32(&bytes[data + 4]);
            bits = uint16_t(bytes[data + 14] | bytes[data + 15] << 8);
            // The extensible format keeps the real format code in the first two bytes of its
            // subformat field, 24 bytes into the chunk.
            if (format == 0xFFFE && size >= 26)
                format = uint16_t(bytes[data + 24] | bytes[data + 25] << 8);
        } else if (memcmp(&bytes[at], "data", 4) == 0 && channels > 0) {
            const bool pcm16 = format == 1 && bits == 16, float32 = format == 3 && bits == 32;
            if (!pcm16 && !float32)
                break;
            const size_t frameBytes = size_t(channels) * (bits / 8);
            // An incomplete frame at the end of the data is dropped.
            for (size_t i = data; i + frameBytes <= data + size; i += frameBytes) {
                double sum = 0.0;
                for (size_t c = 0; c < channels; ++c) {
                    const uint8_t* p = &bytes[i + c * (bits / 8)];
                    if (pcm16)
                        sum += int16_t(uint16_t(p[0] | p[1] << 8)) / 32768.0;
                    else {
                        float v;
                        memcpy(&v, p, 4);
                        sum += v;
                    }
                }
                samples.push_back(float(sum / channels));
            }
            return true;
        }
        // RIFF chunks are padded to an even length, and the size field leaves out the pad byte.
        at = data + size + (size & 1);
    }
    error = path + ": no 16-bit or float data";
    return false;
}

tNoteFigures MeasureNote(const std::vector<float>& samples, uint32_t rate, const tCompareNote& note,
                         double hintHz)
{
    tNoteFigures f;
    const auto at = [rate](double ms) { return size_t(ms * rate / 1000.0); };
    // The window opens 100 ms early so that a render that starts ahead of time still shows its
    // true onset.
    const size_t from = at(note.startMs - 100.0),
                 to = std::min(samples.size(), at(note.startMs + note.lengthMs));
    if (to <= from)
        return f;
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    // A peak below -80 dBFS counts as silence, and sounded stays false.
    if (peak < 1e-4f)
        return f;
    size_t onset = from;
    while (onset < to && std::fabs(samples[onset]) < 0.01f * peak)
        ++onset;
    f.sounded = true;
    f.onsetMs = double(onset) * 1000.0 / rate;

    const size_t steady = at(note.startMs + kSteadyFromMs),
                 steadyEnd = std::min(to, at(note.startMs + kSteadyToMs));
    if (steadyEnd <= steady)
        return f;
    f.hz = AutocorrelationHz(samples.data() + steady, steadyEnd - steady, rate, hintHz);
    double energy = 0.0;
    // Counting from the onset keeps a late start from lowering the level.
    for (size_t i = onset; i < to; ++i)
        energy += double(samples[i]) * samples[i];
    f.levelDb = 10.0 * std::log10(std::max(energy / double(to - onset), 1e-20));

    // Averaged power spectrum of Hann-windowed frames of the steady part.
    constexpr size_t kFft = 4096;
    std::vector<double> power(kFft / 2, 0.0);
    // Frames overlap by half; 600 ms at 44.1 kHz gives 11 of them. Their sum is not divided by the
    // count, since the bands are taken relative to the total.
    for (size_t start = steady; start + kFft <= steadyEnd; start += kFft / 2) {
        std::vector<std::complex<double>> frame(kFft);
        for (size_t i = 0; i < kFft; ++i)
            frame[i] = samples[start + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / kFft));
        ComplexFft(frame);
        for (size_t k = 0; k < kFft / 2; ++k)
            power[k] += std::norm(frame[k]);
    }
    double total = 0.0;
    for (double p : power)
        total += p;
    // Third-octave bands from 100 Hz to 10 kHz.
    for (int third = 0; third <= 20; ++third) {
        const double centre = 100.0 * std::exp2(third / 3.0);
        // The edges lie a sixth of an octave either side, so neighbouring bands meet. The lowest
        // spans 89.1 to 112.2 Hz, which is just bins 9 and 10 at 44.1 kHz.
        const double low = centre / std::pow(2.0, 1.0 / 6.0), high = centre * std::pow(2.0, 1.0 / 6.0);
        double band = 0.0;
        for (size_t k = 1; k < power.size(); ++k) {
            const double hz = double(k) * rate / kFft;
            if (hz >= low && hz < high)
                band += power[k];
        }
        // The floors keep the logarithm finite: an empty band reads -120 dB.
        f.bandsDb.push_back(10.0 * std::log10(std::max(band / std::max(total, 1e-30), 1e-12)));
    }
    return f;
}

double CentsBetween(double a, double b)
{
    // An unknown pitch gives 0, the same as a perfect match, so callers must check hz to tell them
    // apart.
    return a > 0.0 && b > 0.0 ? 1200.0 * std::log2(a / b) : 0.0;
}

double SpectralDistanceDb(const tNoteFigures& a, const tNoteFigures& b)
{
    if (a.bandsDb.size() != b.bandsDb.size() || a.bandsDb.empty())
        return 1e9;
    const double topA = *std::max_element(a.bandsDb.begin(), a.bandsDb.end());
    const double topB = *std::max_element(b.bandsDb.begin(), b.bandsDb.end());
    double sum = 0.0;
    int n = 0;
    for (size_t i = 0; i < a.bandsDb.size(); ++i) {
        // Skipped only when faint in both notes; a band that one note has and the other lacks must
        // count.
        if (a.bandsDb[i] < topA - 50.0 && b.bandsDb[i] < topB - 50.0)
            continue;
        // A band far below the strongest counts as 50 dB below it.
        const double x = std::max(a.bandsDb[i], topA - 50.0), y = std::max(b.bandsDb[i], topB - 50.0);
        sum += (x - y) * (x - y);
        ++n;
    }
    return n ? std::sqrt(sum / n) : 0.0;
}
