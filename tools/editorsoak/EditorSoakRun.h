// The editor's monkey soak: the plug-in in a small host of our own with its editor open
// (effEditGetRect, effEditOpen on the host's frame, effEditIdle after every step,
// effEditClose), audio rendering on another thread, an instrument and effects loaded.
// Then, step after step chosen by a seeded generator: clicks, double clicks, right
// clicks, drags, wheel turns and keys at random points of the editor's windows (the
// windows enumerated, the points taken from their rectangles), mixed with what the host
// and the rest of the instance do: instrument loads and unloads, resets, effect inserts
// and removals, chunk saves and restores, the editor closed and opened again, audio off
// and on. Menus and dialogs that a step opens are played too (an item chosen, a control
// clicked) and then closed; the product's message boxes are recorded and answered.
//
// It checks after every step that nothing crashed (a fault in the program's code ends the
// run with the step that made it), that nothing hangs (every step and every host block
// within a time-out), that no message box was left open, that no freed block was written
// (with VXI_POISON=1), and that every rendered sample is finite; at checkpoints, with
// the editor closed, that the process's GDI and USER objects do not grow.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/GuiObjectCount.h"

enum EEditorSoakStep
{
    // What a user does to the editor's windows.
    kSoakClick,
    kSoakDoubleClick,
    kSoakRightClick,
    kSoakDrag,
    kSoakWheel,
    kSoakKey,
    // What the host and the rest of the instance do.
    kSoakLoad,         // an instrument loaded onto a channel
    kSoakUnload,       // a loaded instrument unloaded
    kSoakReset,        // the engine reset (everything, or the controllers)
    kSoakInsertEffect, // an effect inserted into a free slot of a bus
    kSoakRemoveEffect, // an effect removed from a bus
    kSoakChunk,        // the chunk saved and restored
    kSoakRestoreOld,   // a chunk saved earlier restored
    kSoakReopenEditor, // the editor closed and opened again
    kSoakAudioRestart, // audio off and on
    kSoakStepKinds
};
const char* EditorSoakStepName(int kind);

struct tEditorSoakOptions
{
    double seconds = 60.0; // wall time of the steps
    uint32_t seed = 1;
    uint64_t maxSteps = 0;   // 0: as many as the time allows
    uint32_t stepMask = ~0u; // the kinds of step that run (bit = EEditorSoakStep)
    // Longest a step or a host block may take: opening the editor alone takes seconds, and
    // many times that on a loaded machine.
    uint32_t timeoutMs = 240000;
    // The GUI objects are counted with the editor closed before the first step, every so
    // many steps and at the end; the end may hold this many more than the count half-way
    // through the checkpoints (by then the editor's views have filled their caches). A
    // run of fewer than three checkpoints does not judge them.
    uint32_t checkpointSteps = 250;
    int objectTolerance = 0;
    std::string folder; // scratch folder for the instrument files
    bool logSteps = false;
    // At each checkpoint, the GDI objects new since the previous one, each with the step
    // that made it (the handle table read after every step).
    bool traceObjects = false;
};

struct tEditorSoakReport
{
    uint64_t steps = 0;
    double wallSeconds = 0;
    uint64_t byKind[kSoakStepKinds] = {};
    double secondsByKind[kSoakStepKinds] = {}; // wall time the steps of each kind took
    uint64_t menusSeen = 0;
    uint64_t menuItemsChosen = 0;
    uint64_t dialogsSeen = 0;
    uint64_t dialogActions = 0;
    // The product's message boxes, each text once with how often it came.
    struct tBox
    {
        std::string text;
        uint64_t count;
    };
    std::vector<tBox> boxes;
    uint64_t boxCount = 0;
    // GDI and USER objects at the checkpoints (the editor closed).
    std::vector<tGuiObjectCount> checkpoints;
    uint64_t hostBlocks = 0;
    uint64_t samplesChecked = 0;
    uint64_t badSamples = 0;
    size_t freedWrites = 0; // freed blocks found written (poisoning on)
    bool poisoning = false;
    bool hang = false;
    bool closed = false; // the instance closed within the time-out
    std::string firstProblem;
    uint64_t problemStep = 0; // the step that made it (1-based; 0 for none)

    bool Clean() const { return firstProblem.empty() && closed; }
    std::string Summary(uint32_t seed) const;
};

// Whether more than `timeoutMs` lie between the tick counts `since` and `now`, across the
// counter's wrap; a start after `now` (a step that began after the clock was read) has
// not run at all.
bool EditorSoakPastTimeout(DWORD since, DWORD now, DWORD timeoutMs);

// Runs the soak; false (with `error`) when the instance could not be set up.
bool RunEditorSoak(const tEditorSoakOptions& options, tEditorSoakReport& report, std::string& error);
