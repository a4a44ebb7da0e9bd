// What a preset carries of the instance: its whole performance state (instruments, ports,
// MIDI, mixer and effects, and the editor's records). The content manager keeps presets as
// files and lists; writing and restoring the performance state belongs to the plug-in's
// state code, which gives the content manager an object of this kind.
#pragma once

#include <cstdint>
#include <vector>

// What RestorePerformance did.
enum PresetRestoreResult : int
{
    kPresetStateRestored = 0,
    // Refused, nothing changed; the user was already told why.
    kPresetStateRefusedTold = 1,
    // Refused, nothing changed, nobody told: a damaged state or one this version does not read.
    kPresetStateRefused = 2,
};

class CPresetPerformance
{
public:
    virtual ~CPresetPerformance() {}
    // Appends the current performance state to `out`, with `ui` (uiSize bytes, may be
    // none) as the editor's records. False, `out` unchanged, when no whole state could be
    // written.
    virtual bool SavePerformance(const void* ui, uint32_t uiSize, std::vector<uint8_t>& out) = 0;
    // Restores a performance state (the instruments load on the calling thread). The
    // editor's records it carried go into `ui` (empty when none).
    virtual PresetRestoreResult RestorePerformance(const void* state, uint32_t size,
                                                   std::vector<uint8_t>& ui) = 0;
};
