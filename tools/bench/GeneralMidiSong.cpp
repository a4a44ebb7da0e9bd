#include "tools/bench/GeneralMidiSong.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/render/MidiFileWriter.h"

namespace {

constexpr uint8_t kPiano = 0, kStrings = 1, kFlute = 2, kDrums = 9;
constexpr uint16_t kBendCentre = 8192, kBendTop = 16383;
// After the last event the song holds on this long for its sound to die away.
constexpr uint32_t kLastSlotMs = 2000;

double KeyHz(int key, double semitones = 0.0)
{
    return 440.0 * std::pow(2.0, (key - 69 + semitones) / 12.0);
}

std::vector<tGmEvent> MakeEvents()
{
    const double c4 = KeyHz(60), g4 = KeyHz(67);
    return {
        {"piano", kPiano, {60, 0, 0}, 100, 500, 800, 800, kBendCentre, false, c4},
        {"piano soft", kPiano, {60, 0, 0}, 40, 2500, 800, 800, kBendCentre, false, c4},
        {"piano chord", kPiano, {60, 64, 67}, 100, 4500, 800, 800, kBendCentre, false, 0.0},
        // Released after 300 ms while the pedal holds it until 1200 ms.
        {"piano pedal", kPiano, {67, 0, 0}, 100, 6500, 300, 1200, kBendCentre, true, g4},
        {"strings", kStrings, {55, 0, 0}, 100, 9000, 800, 800, kBendCentre, false, KeyHz(55)},
        {"strings high", kStrings, {67, 0, 0}, 100, 11500, 800, 800, kBendCentre, false, g4},
        {"flute", kFlute, {72, 0, 0}, 100, 14000, 800, 800, kBendCentre, false, KeyHz(72)},
        // The whole wheel up: two semitones, the General MIDI bend range.
        {"flute bent",
         kFlute,
         {69, 0, 0},
         100,
         16000,
         800,
         800,
         kBendTop,
         false,
         KeyHz(69, 2.0 * 8191 / 8192)},
        {"kick", kDrums, {36, 0, 0}, 100, 18000, 100, 500, kBendCentre, false, 0.0},
        {"snare", kDrums, {38, 0, 0}, 100, 18600, 100, 500, kBendCentre, false, 0.0},
        {"closed hi-hat", kDrums, {42, 0, 0}, 100, 19200, 100, 500, kBendCentre, false, 0.0},
        {"open hi-hat", kDrums, {46, 0, 0}, 100, 19800, 100, 300, kBendCentre, false, 0.0},
        // The closed hi-hat silences the open one (one exclusive group).
        {"hi-hat closing", kDrums, {42, 0, 0}, 100, 20100, 100, 500, kBendCentre, false, 0.0},
    };
}

double Db(double power)
{
    return 10.0 * std::log10(std::max(power, 1e-20));
}

// RMS power of 10 ms (or `frameMs`) frames from `from` to `to`.
std::vector<double> FramePowers(const std::vector<float>& x, size_t from, size_t to, size_t frame)
{
    std::vector<double> powers;
    for (size_t at = from; at + frame <= std::min(to, x.size()); at += frame) {
        double e = 0.0;
        for (size_t i = at; i < at + frame; ++i)
            e += double(x[i]) * x[i];
        powers.push_back(e / double(frame));
    }
    return powers;
}

// Where an event's sound may last: up to shortly before the next event's note-on (a
// note may start up to an engine block early).
uint32_t EventUntilMs(const tGmEvent& event)
{
    const std::vector<tGmEvent>& events = GeneralMidiSongEvents();
    for (size_t i = 0; i + 1 < events.size(); ++i)
        if (&events[i] == &event)
            return events[i + 1].startMs - 20;
    return event.startMs + kLastSlotMs;
}

} // namespace

const std::vector<tGmEvent>& GeneralMidiSongEvents()
{
    static const std::vector<tGmEvent> events = MakeEvents();
    return events;
}

std::vector<uint8_t> BuildGeneralMidiSong()
{
    CMidiFileWriter writer(0, 500);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000); // 1 tick = 1 ms
    // General MIDI programs: Acoustic Grand Piano, String Ensemble 1, Flute, and the
    // standard kit on the drum channel. As many General MIDI songs do, the song selects
    // bank 0 on every channel it uses, the drum channel too, which plays its kit all the
    // same.
    const uint8_t programs[][2] = {{kPiano, 0}, {kStrings, 48}, {kFlute, 73}, {kDrums, 0}};
    for (const auto& [channel, program] : programs) {
        writer.AddMessage(0, 100, 0xB0 | channel, 0, 0);
        writer.AddMessage(0, 100, 0xB0 | channel, 32, 0);
        writer.AddMessage(0, 100, 0xC0 | channel, program);
    }
    for (const tGmEvent& e : GeneralMidiSongEvents()) {
        if (e.bend != kBendCentre) {
            writer.AddMessage(0, e.startMs - 100, 0xE0 | e.channel, e.bend & 0x7F, uint8_t(e.bend >> 7));
            writer.AddMessage(0, EventUntilMs(e) - 80, 0xE0 | e.channel, kBendCentre & 0x7F,
                              kBendCentre >> 7);
        }
        if (e.pedal) {
            writer.AddMessage(0, e.startMs - 100, 0xB0 | e.channel, 64, 127);
            writer.AddMessage(0, e.startMs + e.heardMs, 0xB0 | e.channel, 64, 0);
        }
        for (uint8_t key : e.keys)
            if (key != 0)
                writer.AddNote(0, e.startMs, e.lengthMs, e.channel, key, e.velocity);
    }
    // The end of the song, after the last sound has died away.
    const tGmEvent& last = GeneralMidiSongEvents().back();
    writer.AddMessage(0, last.startMs + kLastSlotMs, 0xB0, 121, 0);
    return writer.Build();
}

tGmFigures MeasureGmEvent(const std::vector<float>& samples, uint32_t rate, const tGmEvent& event,
                          double hintHz)
{
    tGmFigures f;
    const tCompareNote note = {0, event.name, event.keys[0], event.startMs, event.heardMs};
    f.note = MeasureNote(samples, rate, note, hintHz > 0.0 ? hintHz : event.expectedHz);
    if (event.expectedHz == 0.0)
        f.note.hz = 0.0;
    const size_t frame = rate / 100;
    const auto at = [rate](double ms) { return size_t(ms * rate / 1000.0); };
    const std::vector<double> heard =
        FramePowers(samples, at(event.startMs), at(event.startMs + event.heardMs), frame);
    const double peak = heard.empty() ? 0.0 : *std::max_element(heard.begin(), heard.end());
    f.peakDb = Db(peak);
    // 40 dB below the peak, but never below -80 dBFS: a 16-bit render's dither lies
    // near -93 dBFS, and a soft note's tail would otherwise reach into it.
    const double floor = std::max(peak * 1e-4, 1e-8);
    const std::vector<double> all = FramePowers(samples, at(event.startMs), at(EventUntilMs(event)), frame);
    for (size_t i = 0; i < all.size(); ++i)
        if (peak > 0.0 && all[i] >= floor)
            f.endMs = double(i + 1) * 10.0;
    return f;
}

double LoudnessEnvelopeCorrelation(const std::vector<float>& a, const std::vector<float>& b, uint32_t rate)
{
    const size_t frame = rate / 50;
    const size_t n = std::min(a.size(), b.size());
    std::vector<double> x = FramePowers(a, 0, n, frame), y = FramePowers(b, 0, n, frame);
    const auto toDb = [](std::vector<double>& p) {
        const double top = p.empty() ? 0.0 : *std::max_element(p.begin(), p.end());
        for (double& v : p)
            v = Db(std::max(v, top * 1e-6));
    };
    toDb(x);
    toDb(y);
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / double(x.size());
        my += y[i] / double(y.size());
    }
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

tGmComparison CompareGeneralMidiRenders(const std::vector<float>& a, const std::vector<float>& b,
                                        uint32_t rate)
{
    tGmComparison c;
    const std::vector<tGmEvent>& events = GeneralMidiSongEvents();
    std::vector<tGmFigures> fa, fb;
    int melodic = 0;
    for (const tGmEvent& e : events) {
        fb.push_back(MeasureGmEvent(b, rate, e));
        fa.push_back(MeasureGmEvent(a, rate, e, fb.back().note.hz));
        if (e.channel != kDrums) {
            c.meanLevelOffsetDb += fa.back().note.levelDb - fb.back().note.levelDb;
            ++melodic;
        }
    }
    c.meanLevelOffsetDb /= std::max(melodic, 1);
    char line[256];
    snprintf(line, sizeof line, "%-15s %9s %8s %8s %8s %8s %8s %8s %8s %7s\n", "event", "fluid Hz", "vs want",
             "cents", "onset ms", "level dB", "end ms", "fluid", "band dB", "sounded");
    c.table = line;
    for (size_t i = 0; i < events.size(); ++i) {
        const tNoteFigures &x = fa[i].note, &y = fb[i].note;
        const bool sounded = x.sounded && y.sounded;
        c.silentEvents += sounded ? 0 : 1;
        // A pitch that could not be measured near the other render's counts as a miss.
        const bool pitched = events[i].expectedHz > 0.0;
        const double cents = !pitched ? 0.0 : (x.hz > 0.0 && y.hz > 0.0 ? CentsBetween(x.hz, y.hz) : 9999.0);
        const double onset = x.onsetMs - y.onsetMs;
        const double level = x.levelDb - y.levelDb - c.meanLevelOffsetDb;
        const double end = fa[i].endMs - fb[i].endMs;
        if (pitched)
            c.worstPitchCents = std::max(c.worstPitchCents, std::fabs(cents));
        c.worstOnsetMs = std::max(c.worstOnsetMs, std::fabs(onset));
        c.worstLevelDb = std::max(c.worstLevelDb, std::fabs(level));
        c.worstEndMs = std::max(c.worstEndMs, std::fabs(end));
        snprintf(line, sizeof line, "%-15s %9.2f %+8.2f %+8.2f %+8.2f %+8.2f %8.0f %8.0f %8.2f %3s/%s\n",
                 events[i].name, y.hz, CentsBetween(y.hz, events[i].expectedHz), cents, onset, level,
                 fa[i].endMs, fb[i].endMs, SpectralDistanceDb(x, y), x.sounded ? "yes" : "no",
                 y.sounded ? "yes" : "no");
        c.table += line;
    }
    c.envelopeCorrelation = LoudnessEnvelopeCorrelation(a, b, rate);
    return c;
}
