// The soak run: the plug-in renders on one thread for a long stretch of audio while
// other threads, at random, do everything a host, the editor and the loader do to a
// playing instance: notes and controllers through every non-audio path, instrument
// loads and unloads (one of them sounding), chunk saves and restores, audio stopped and
// started, output counts changed, the disk engine stopped and restarted.
//
// It checks that nothing crashes or hangs (every operation, every host block and the
// shut-down run under a time-out), that every output sample is finite, that no voice
// is ever live without its sample, region or instrument (an engine self-check before
// every tick), and that every note-on sent was heard by the engine or counted by it as
// refused or discarded.
#pragma once

#include <cstdint>
#include <string>

struct tSoakOptions
{
    double audioSeconds = 60.0; // audio the render thread renders
    double speed = 10.0;        // audio seconds rendered per wall second (0: flat out)
    uint32_t seed = 1;
    int workers = 3;            // threads doing cross-thread operations
    uint32_t opPauseMs = 2;     // longest pause between two operations of a worker
    uint32_t timeoutMs = 20000; // longest an operation or a host block may take
    std::string folder;         // scratch folder for the instrument files
    uint32_t opMask = ~0u;      // the kinds of operation that run (bit = ESoakOp)
};

enum ESoakOp
{
    kOpEditorNote,    // the editor's keyboard: note on through the first port
    kOpVendorNote,    // the host's vendor short message (message ring)
    kOpVendorPackets, // the host's vendor MIDI packets from the dispatcher (host ring)
    kOpController,    // a controller through the first port
    kOpChunk,         // save the chunk and restore it
    kOpLoadUnload,    // load a second instrument, play it, unload it while it sounds
    kOpAudioRestart,  // audio off and on (mains)
    kOpOutputCount,   // the stand-alone host asks for its channel count again
    kOpDiskRestart,   // the disk engine stopped and started
    kOpKinds
};
const char* SoakOpName(int op);

struct tSoakReport
{
    double audioSeconds = 0;
    double wallSeconds = 0;
    uint64_t hostBlocks = 0;
    uint64_t samplesChecked = 0;
    uint64_t ops[kOpKinds] = {};
    uint64_t notesSent = 0;    // note-ons sent by every path
    uint64_t notesHeard = 0;   // note-ons that reached the engine's processor
    uint64_t notesRefused = 0; // refused (full ring, MIDI paused) or discarded by a reset,
                               // and counted, by the engine
    uint64_t selfChecks = 0;   // ticks the self-check ran before
    uint64_t badVoices = 0;    // voices found live without their records
    uint64_t badSamples = 0;   // output samples that were not finite
    bool hang = false;
    bool shutDown = false; // the instance closed within its time-out
    std::string firstProblem;

    bool Clean() const;
    std::string Summary() const;
};

// Runs the soak; false (with `error`) when the instance could not be set up.
bool RunSoak(const tSoakOptions& options, tSoakReport& report, std::string& error);
