// The performance state of one plug-in instance: loaded instruments, port map, MIDI
// controller values, mixer, editor layout and MIDI routing, cut into components, saved
// into one state buffer (PerfComponents.h) and restored from it against the engine
// services. The VST chunk, the performance files and the user presets carry the same
// components. The object is short-lived: a save or a restore builds one on the stack.
//
// Buffers are written field by field in little-endian order; no record holding a
// pointer is ever copied into a buffer. A restore checks the whole buffer before it
// changes anything in the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/PerfComponents.h"

class CXSEngine;
class CXSLoader;
struct tPerfRecordSpan;

// The class is part of VXI.dll's interface for outside host programs: whatever binary
// links its object exports its members. A program that links to VXI.dll defines
// VXI_STATE_IMPORT.
#if defined(VXI_STATE_IMPORT)
#define VXI_STATE_API __declspec(dllimport)
#else
#define VXI_STATE_API __declspec(dllexport)
#endif

// Called around a restore: phase 0 before the instruments load (with the loader),
// phase 1 after the late components were applied (loader null).
typedef int (*PFN_PERF_UI_CALLBACK)(int phase, void* context, CXSLoader* loader);

// Modes of SaveRestoreComponent.
enum : int
{
    kPerfSave = 0,
    kPerfRestore = 1,
};

class VXI_STATE_API CVexaState
{
public:
    // Binds to an engine client (null: none); takes the engine's start-up flags.
    explicit CVexaState(CXSEngine* engine);
    CVexaState(const CVexaState& other);
    CVexaState& operator=(const CVexaState& other);

    // Writes the state buffer. With *size too small (a size query passes null and 0)
    // nothing is written, *size receives the size needed and the result is false. On
    // success *size receives the bytes written. False also when a component that
    // carries the instance's state could not be saved. `flag` is for derived classes.
    virtual bool GetState(void* buffer, uint32_t* size, bool flag);
    // Restores a state buffer: validates all of it first (false, engine untouched, when
    // anything is wrong), then queues the instruments, restores the components, loads
    // the instruments on this thread and applies the held-back components.
    virtual bool SetState(const void* buffer, uint32_t size, bool flag);
    // Marks the end of a restore; true.
    virtual bool FinishRestoringPerformance();
    // Frees the held-back copies; an attached UI state buffer stays attached. Not
    // virtual: outside programs see exactly the three slots above, in that order. Never
    // delete a derived object through a pointer to this class.
    ~CVexaState();

    // mode kPerfSave fills `component` (its id set by the caller), kPerfRestore applies
    // it. `skip` makes Midi, DSP and the surface components answer 0 untouched;
    // `allowDelay` lets a restore hold back the late components (Ports, MIDIRouting).
    // 0 for an unknown id or mode and for a failed component.
    int SaveRestoreComponent(int mode, tPerfComponent* component, bool skip, bool allowDelay);

    static const tPerfComponentProperty* GetComponentProperty(uint32_t id);
    // Rows whose mask bit is set in `mask` and that are saveable and enabled, in table
    // order; null after the last.
    const tPerfComponentProperty* GetFirstActive(uint32_t mask);
    const tPerfComponentProperty* GetNextActive(uint32_t mask);
    // Applies the component's free procedure and clears its data pointer and size.
    static void FreeComponent(tPerfComponent* component);
    // Releases a component's data with free.
    static void FreeProc(tPerfComponent* component);

    // Header version 3.7 accepted; 3.0 to 3.6 refused with a message unless `silent`;
    // anything else refused silently.
    bool IsValidStateBuffer(const void* buffer, uint32_t size, bool silent);

    void RestoreDelayedComponents();
    void ClearDelayedComponents();

    // The editor's UI state records. An attached buffer must come from malloc:
    // ReleaseUIStateBuffer frees it. SetUIStateBuffer(nullptr, 0) detaches without
    // freeing.
    void SetUIStateBuffer(void* buffer, uint32_t size);
    void* GetUIStateBuffer() const { return m_pUIState; }
    uint32_t GetUIStateBufferSize() const { return m_uiStateSize; }
    void ReleaseUIStateBuffer();

    void SetQueryMode(bool on) { m_queryMode = on; }
    bool IsQueryMode() const { return m_queryMode; }
    void RegisterUICallback(PFN_PERF_UI_CALLBACK callback, void* context);
    CXSEngine* GetEngine() const { return m_engine; }
    CXSLoader* GetEngineLoader() const;

    uint32_t GetStartupFlags() const { return m_startupFlags; }
    void SetTarget(int port, int channel)
    {
        m_targetPort = port;
        m_targetChannel = channel;
    }
    int GetTargetPort() const { return m_targetPort; }
    int GetTargetChannel() const { return m_targetChannel; }

protected:
    // Bytes of a component's data as GetState will save it.
    uint32_t ComputeSizeOfState(uint32_t id) const;
    // The checks SetState makes of the components' data before it changes anything;
    // false with the message shown (unless silent).
    bool CheckComponents(const uint8_t* buffer, const std::vector<tPerfRecordSpan>& records, bool silent);

    int m_targetPort;
    int m_targetChannel;
    void* m_pUIState;
    uint32_t m_uiStateSize;
    uint32_t m_startupFlags;
    bool m_queryMode;
    std::vector<tPerfComponent> m_delayed; // owned copies, data released with free
    CXSEngine* m_engine;
    PFN_PERF_UI_CALLBACK m_uiCallback;
    void* m_uiContext;
    int m_iterator;

private:
    int SaveInstruments(tPerfComponent* c);
    int RestoreInstruments(const tPerfComponent* c);
    int SavePorts(tPerfComponent* c);
    int RestorePorts(const tPerfComponent* c);
    int SaveMidi(tPerfComponent* c);
    int RestoreMidi(const tPerfComponent* c);
    int SaveDsp(tPerfComponent* c);
    int RestoreDsp(const tPerfComponent* c);
    int SaveRouting(tPerfComponent* c);
    int RestoreRouting(const tPerfComponent* c);
    int RestoreUIState(const tPerfComponent* c);
    // Whether the MIDI record a restore meets has the layout of the current ports'
    // states (else the legacy four controller tables).
    bool MidiUsesPortStates() const;
    void CopyDelayedFrom(const CVexaState& other);
};
