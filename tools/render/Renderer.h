// Plays a MIDI file through a VST 2 instrument into a WAV file. Each event reaches the
// plug-in in the block that holds its sample position, at its offset inside that block,
// so the output is the same for every block size. The latency the plug-in reports is
// rendered on and cut from the start, so the file's timeline is the MIDI file's.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/WavWriter.h"

struct tRenderOptions
{
    std::string pluginPath;
    std::string instrumentPath;
    // A chunk saved by the plug-in (a project's state), given in place of the instrument;
    // or a saved mixer applied with the instrument.
    std::string chunkPath;
    std::string mixerPath;
    // An effect library's effect inserted on the instrument's strip (with the
    // instrument only): the library's path and the effect's index in it.
    std::string effectPath;
    int32_t effectIndex = 0;
    // The built-in convolution effect inserted on the instrument's strip (after the
    // library's effect when both are given) with this impulse-set file loaded into it.
    std::string convolutionSetPath;
    // A performance file or a user preset file, given in place of the instrument.
    std::string performancePath;
    std::string presetPath;
    std::string midiPath;
    std::string outputPath;
    std::string outputLabel; // how the summary names the output; empty: its full path
    uint32_t sampleRate = 44100;
    int32_t blockSize = 512;
    double tailSeconds = 2.0; // rendered after the last event
    uint16_t channels = 2;    // the plug-in's first outputs, in order
    eWavSampleFormat format = eWavSampleFormat::Pcm16;
    // When above 0, the render runs at most this many times faster than real time and
    // tells the plug-in it plays in real time, as a host playing live would; at 0 it goes
    // as fast as it can and tells the plug-in it renders offline, as an export does (the
    // plug-in then waits for its disk where it must).
    double maxSpeed = 0.0;
    // Tells the plug-in it plays live even when the render is not paced (tests of what a
    // real-time host hears when the plug-in's disk falls behind).
    bool realTime = false;
};

struct tRenderSummary
{
    std::string outputPath; // full path of the written file
    uint64_t frames = 0;
    double seconds = 0.0;
    float peak = 0.0f;             // largest absolute sample before clipping
    double renderCpuSeconds = 0.0; // CPU time of the process while the song rendered
    double renderWallSeconds = 0.0;
    // What the plug-in's disk streaming missed, when it says (VXI does): voice blocks
    // played silent for want of data, refills whose read failed, and offline blocks that
    // gave up waiting for the disk.
    bool streamStats = false;
    uint32_t streamUnderruns = 0;
    uint32_t streamReadFailures = 0;
    uint32_t offlineWaitTimeouts = 0;
    // What of the song's notes did not sound as asked, when the plug-in says (VXI does):
    // sounding voices cut short to make room for a new note (a steal), voices of notes
    // that found no voice, offline voices ended because their data would not come, and
    // note-ons the plug-in refused.
    bool noteStats = false;
    uint32_t voicesCut = 0;
    uint32_t notesNotStarted = 0;
    uint32_t voicesEndedWithoutData = 0;
    uint32_t noteOnsDropped = 0;
    double PeakDbfs() const; // -infinity for silence
};

// Limits of the options, checked by RenderMidiToWav and the command line.
constexpr uint32_t kRenderMinRate = 8000;
constexpr uint32_t kRenderMaxRate = 384000;
constexpr int32_t kRenderMaxBlock = 65536;
constexpr double kRenderMaxTail = 3600.0;
constexpr uint16_t kRenderMaxChannels = 64;
// Largest latency of a plug-in that is compensated, in samples (over 2 s at 384 kHz).
constexpr int32_t kRenderMaxLatency = 1 << 20;

// False with a one-line reason for a missing or damaged input, a plug-in that cannot be
// hosted or reports a latency outside 0..kRenderMaxLatency, samples that are not
// numbers, or an output that cannot be written; no file of the output name is then
// created or changed.
bool RenderMidiToWav(const tRenderOptions& options, tRenderSummary& summary, std::string& error);
