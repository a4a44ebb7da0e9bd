// What the readers of the campaign share: whole files written and read, the checks that
// turn a reader's quiet misbehaviour into a fault the campaign saves (a file left open,
// a sample that is not finite), and the plug-in as a host runs it, playing each restored
// state.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/VexaPresetPerformance.h"
#include "tools/fuzz/Mutator.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/VstHost.h"

// Exit codes of a worker that found a fault without crashing (a crash ends it with 3).
constexpr UINT kFaultLeftOpen = 5;
constexpr UINT kFaultNotFinite = 6;

bool WriteWhole(const std::string& path, const tFuzzBytes& bytes);
// The whole file (at most 64 MB); empty when it cannot be read.
tFuzzBytes ReadWhole(const std::string& path);

// A reader that is done with a file has closed it: the next input is written over it.
// A handle left open is a fault of the reader (the user's file stays locked), reported
// like a crash so that the campaign saves the input.
void RequireClosed(const std::string& path, const char* reader);
// Every sample a reader's input made is a number: NaN or infinity reaching the host is a
// fault (a host mutes or clips the whole output, or passes it to the speakers), reported
// like a crash.
void RequireFinite(const float* samples, size_t count, const char* reader);

// Ends the worker with `code` after saying which reader did what wrong: a fault the
// campaign saves the input for, like a crash.
[[noreturn]] void ReaderFault(UINT code, const char* reader, const char* what,
                              const std::string& detail = std::string());

// The answer a message box gives in the campaign: no one is there to click.
int SilentBox(const char* text, const char* caption, UINT style);

// How this process runs its reader. A worker of a campaign leaves the readers' shared
// settings to the campaign (CFuzzReader::SharedSettings). An input replayed alone gets
// every check that a campaign spreads over its inputs to save time, so that a fault
// found by a check on some inputs shows again when that input is replayed.
void SetCampaignWorker(bool worker);
bool IsCampaignWorker();
void SetReplayingAlone(bool alone);
bool IsReplayingAlone();

class CKeptSetting;

// Keeps settings as they were while it lives, under the key the plug-in's instances
// use (an engine moves its process's settings there when it starts), and puts them
// back when it goes.
class CKeptPluginSettings
{
public:
    CKeptPluginSettings();
    ~CKeptPluginSettings();
    CKeptPluginSettings(const CKeptPluginSettings&) = delete;
    CKeptPluginSettings& operator=(const CKeptPluginSettings&) = delete;
    // False with a reason when the plug-in's key cannot be found.
    bool Keep(const std::vector<int>& ids, std::string& error);

private:
    std::vector<std::unique_ptr<CKeptSetting>> m_kept;
};

// VXI.dll (beside this program) loaded as a host loads it, at 44.1 kHz in blocks of 128.
// The full path of VXI.dll beside this program.
std::string PluginBesideProgram();

class CFuzzPluginHost
{
public:
    bool Load(std::string& error);
    void Unload() { m_host.Unload(); }
    const uint8_t* ProductInfo() const { return m_product; }
    // Restores `chunk` as a project, then plays a chord over the keyboard on two channels,
    // held and released, and checks every output sample; true when the plug-in took the
    // chunk. A refused chunk changes nothing, and the render still runs.
    bool Play(const tFuzzBytes& chunk, const char* reader);
    // The chunk the plug-in saves now; empty when it gives none.
    tFuzzBytes Save();

private:
    CVstHost m_host;
    uint8_t m_product[kProductInfoSize] = {};
    std::vector<float> m_memory;
    std::vector<float*> m_inputs, m_outputs;
    int m_outputCount = 0;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the block ends in an array of 16 event pointers
    alignas(16) uint8_t m_eventMemory[sizeof(VstEvents) + 16 * sizeof(VstEvent*)] = {};
};

class CVexaUserInterface;

// An instance of the instrument made in this process the way VXI.dll makes its own (the
// same engine, client, output count and rates), for readers that restore a state into
// it for every input. The driver is its host's audio thread too: it holds the render
// while it restores, so the engine does the restore's work at once, as it does after
// waiting for a tick that a host on one thread never gives (the waits were most of the
// time of every input).
class CFuzzInstance
{
public:
    CFuzzInstance();
    ~CFuzzInstance();
    CFuzzInstance(const CFuzzInstance&) = delete;
    CFuzzInstance& operator=(const CFuzzInstance&) = delete;

    // Starts the engine with the plug-in's product information (read from VXI.dll, so
    // that the chunks the readers build carry the identity it checks).
    bool Start(std::string& error);
    void Stop();
    const uint8_t* ProductInfo() const { return m_product; }
    // As CFuzzPluginHost::Play: the chunk restored as the plug-in restores it, then the
    // chord held and released, each for `blocksPerPass` blocks of 128 frames, every
    // output sample checked; true when it was restored.
    bool Play(const tFuzzBytes& chunk, const char* reader, int blocksPerPass);
    // The chunk restored as the plug-in restores it; true when it was.
    bool Restore(const tFuzzBytes& chunk);
    // The client a reader loads its file into, as the plug-in's own file commands load
    // into the running instance (with the render held, as Restore holds it).
    CVexaUserInterface* Client() const { return m_client.get(); }
    // As Play, once a reader has loaded its input into the instance itself.
    void PlayLoaded(const char* reader, int blocksPerPass);
    // What the instance holds now becomes the state every input starts from, so that an
    // input replayed alone meets what it met in the run: the state that restoring it gives
    // back. False when there is none.
    bool KeepBaseline();
    // Back to that state after an input: restored unless the instance still saves
    // exactly the baseline (a refused file changes nothing). Nothing without a baseline.
    void ReturnToBaseline();

private:
    void RestoreBaseline();

    uint8_t m_product[kProductInfoSize] = {};
    std::unique_ptr<CVexaUserInterface> m_client;
    tFuzzBytes m_baseline, m_saved;
    bool m_savedNow = false; // m_saved is what the instance saves now
    CVexaPresetPerformance m_presets{nullptr};
    std::vector<float> m_memory;
    std::vector<float*> m_outputs;
    int m_outputCount = 0;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the block ends in an array of 16 event pointers
    alignas(16) uint8_t m_eventMemory[sizeof(VstEvents) + 16 * sizeof(VstEvent*)] = {};
};
