// The convolution effect's engine object: it sets up the convolution engine on the
// state block the host allots, prepares impulse spectra on the UI thread, and runs the
// blocks and commands of the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/engine/VpEngDsp.h"
#include "fx/convolution/engine/VpHostServices.h"
#include "fx/convolution/engine/VpResample.h"

class CMapsFileIO_Master;
class CMapsFileIO_SingleFileUtil;
struct InstrEffectEntry;
struct _tagIISFile_;

// The partitioning of an impulse of padded length L: tail partition c and tail FFT
// order O (head partitions are c/8 long, transformed with order O - 3).
struct tVpPartitioning
{
    int c;
    int order;
};
// Valid padded lengths are the powers of two from 8,192 to 131,072.
bool VpValidImpulseLength(int length);
tVpPartitioning VpPartitioningFor(int length);

// The header of a placement's or microphone model's impulses (48 bytes; the file layer
// delivers the first 32, the render header file holds all of them).
#pragma pack(push, 1)
struct tVpImpulseHeader
{
    uint32_t order;          // tail FFT order O
    uint32_t length;         // padded impulse length L
    uint32_t sampleRate;     // of the impulse, Hz
    uint32_t midSide;        // decode flags: bit 0 front, 1 wide, 2 surround pair
    uint32_t tailDefaults;   // byte 0 switch, bytes 1 to 3 overlap, level, cutoff
    uint32_t stereoDefaults; // byte 0 mono input flag, byte 1 width, byte 2 image
    uint32_t word2840;       // default of the parameter block's word at 2840
    uint8_t carried[20];
};
#pragma pack(pop)
static_assert(sizeof(tVpImpulseHeader) == 48);

// What an impulse load reads: the placement impulse, or a microphone model's filter.
enum eVpLoadMode
{
    kVpLoadPlacement = 1,
    kVpLoadOriginalModel = 2,
    kVpLoadReplacementModel = 3,
};

// What a load does with the cascade cache files: read them, or write the finished
// impulses under the "cascN" (1) or "cascS" (2) names.
enum eVpCacheMode
{
    kVpCacheRead,
    kVpCacheWriteN,
    kVpCacheWriteS,
};

// Rendering: mode 1 writes the shaped impulses as "enc" files with their header, mode 2
// only fills the header words.
enum eVpRenderMode
{
    kVpRenderNone,
    kVpRenderFiles,
    kVpRenderHeaderOnly,
};

// Samples of silence before a placement impulse, and bytes cut from its start, for a
// pre-delay value (0 to 127, neutral at 64) at the engine's rate.
struct tVpLeadTrim
{
    int lead;
    int trimBytes;
};
constexpr int kVpImpulseLead = 15; // the resampler's centre tap
tVpLeadTrim VpLeadAndTrim(int preDelay, int rate);

constexpr int kVpWorkFloats = 262144; // each impulse work buffer
constexpr int kVpModelTaps = 16384;   // a microphone model's filter
constexpr int kVpNoModel = 255;       // a group side without a microphone model
constexpr int kVpFadeSamples = 3072;  // a placement impulse fades out over its last samples
constexpr float kVpRenderScale = 1.37721f;
constexpr int kVpCacheMaxBytes = 524288; // read from a cascade cache file
constexpr int kVpModelCascadeSkip = 24;  // the replacement filter skips the original's delay

// Presence bits of the microphone model filters in the flags word.
uint32_t VpOriginalModelBit(int mic);
uint32_t VpReplacementModelBit(int mic);

// The folder of the module that holds the engine: where cache and render files go
// unless the owner chooses another.
std::string VpModuleFolder();
// Deletes a file layer the engine owns.
void VpDeleteFileLayer(CMapsFileIO_Master* layer);

class CVpEngDataIO
{
public:
    CVpEngDataIO();
    ~CVpEngDataIO();
    CVpEngDataIO(const CVpEngDataIO&) = delete;
    CVpEngDataIO& operator=(const CVpEngDataIO&) = delete;

    // Sets the engine up on state (zeroed by the host, sizeof(tVpEngState) bytes at
    // least): selects the signal routines, makes the six transforms (orders 12 to 7),
    // configures for 131,072-sample impulses and makes the anti-denormal block. 0, or
    // 1287 when a transform could not be made (the engine then leaves blocks alone).
    int Init(const tVpEffectSetup& setup, tVpEngState* state);
    tVpEngState* State() const { return m_state; }

    void ProcessBlock(tVpEngState* state, float* bus, void* unused, int count);
    int Command(tVpEngState* state, int code, void* arg, int* result);

    // Takes a new impulse length: stores O and L and asks the next block to
    // reconfigure (which clears every tail). 87 for a length that is no power of two
    // from 8,192 to 131,072.
    int SetImpulseLength(int length);

    // The spectra of every partition of impulse (L samples; in the Turbo layout the
    // c head samples followed by the (L - c) / 2 half-rate tail samples) into spectra
    // (2L floats; Turbo L + c). At the full rate, when the engine runs the long
    // partitions, the tail partitions stop at 8c and long partitions of 4c follow. For
    // the accumulated form (the engine has its spectra history) the spectra are in blocks
    // of four, otherwise in Perm layout. 0, 87 for a bad length, 1287 when a transform
    // failed.
    int PrepareImpulse(float* spectra, const float* impulse, int length, bool turbo);
    // PrepareImpulse into the engine's own spectra buffer, with what lies past the new
    // spectra (left by a longer impulse before) cleared: the buffer is handed whole.
    int PrepareSpectra(const float* impulse, int length, bool turbo);
    // The end of a placement load: the engine takes the length of m_header (and
    // reconfigures, clearing every tail) and the header's mid/side decode bytes.
    void ReconfigureForHeader();
    // The Turbo layout of the impulse in work buffer A: its tail from sample c low-passed
    // and decimated to half rate (through buffer B).
    void HalveTail(int length);
    // Zeroes the spectra buffer from float `from` to where a preparation last wrote.
    void ClearSpectra(int from);
    // Head and tail partitions up to total, then long partitions up to length.
    int PrepareImpulsePartitions(float* headWork, float* tailWork, int c, int tailPartition, int total,
                                 int tailOrder, int order, const float* impulse, float* spectra,
                                 uint8_t* fftWork, bool accurate, int length);
    // Whether spectra prepared now for an impulse of `length` take the long partitions
    // (the full rate, the accumulated form, enough of them and their transforms there).
    bool LongPartitionsFor(int length, bool turbo) const;
    // The start of an impulse of `length` whose spectra lie in the partitions wholly
    // inside its first `samples` samples: the samples those partitions cover.
    int WholePartitions(int samples, int length, bool turbo) const;

    // How the engine waits out a block before it frees a microphone buffer that the
    // audio thread may be reading.
    void SetRenderFence(void (*wait)(void* context), void* context);

    // --- Impulse installation (UI thread)
    // The impulse-set file layer the impulses come from (owned).
    void SetFileLayer(std::unique_ptr<CMapsFileIO_Master> layer);
    CMapsFileIO_Master* FileLayer() const { return m_files.get(); }
    // The microphone the next load is for.
    void SetCurrentMic(int mic) { m_loadMic = mic; }
    int CurrentMic() const { return m_loadMic; }
    // Loads the current microphone's impulse of `kind` (0 original model, 1 replacement
    // model, 2 placement impulse) when it belongs to `group` (4: any) into the work
    // buffers: models become the microphone's filters; a placement impulse is shaped,
    // filtered, resampled to the engine's rate and partitioned into spectra that
    // HandToMic passes on. 0; 13 for an impulse whose header is not one the engine
    // takes (nothing is prepared); 29 when a cache or render file could not be written.
    int LoadImpulses(int group, int kind);
    // Gives the spectra the last placement load prepared to the microphone.
    int HandToMic(int mic);
    // Whether the last placement load of the microphone prepared spectra (a microphone
    // whose impulse failed to load is silent).
    bool MicLoaded(int mic) const { return (m_loadedMics >> mic) & 1u; }
    uint32_t FailedMics() const { return m_failedMics; }
    const tVpImpulseHeader& Header() const { return m_header; }
    const tVpCoeffs& Coeffs() const { return m_coeffs; }
    void SetCoeffs(const tVpCoeffs& coeffs) { m_coeffs = coeffs; }
    // Where the cascade cache and render files go.
    void SetCacheFolder(const std::string& folder) { m_cacheFolder = folder; }
    const std::string& CacheFolder() const { return m_cacheFolder; }
    void SetCacheMode(int mode) { m_cacheMode = mode; }
    void SetRenderMode(int mode) { m_renderMode = mode; }
    // The microphone's original (side 0) or replacement (side 1) model filter.
    const float* ModelFilter(int mic, int side) const;

    // Reshapes the start of the microphone's playing impulse for its perspective value
    // (0 to 2,047, neutral at 1,024) from the unshaped start kept at its last load, and
    // replaces the spectra of the partitions that lie wholly inside the reshaped part.
    // The number of impulse samples whose spectra changed.
    int ApplyPerspectiveAtRunTime(int mic);

    // --- Microphone models and the cascade
    // Keeps the model impulse just read as the microphone's filter of that mode when the
    // microphone is in the group; otherwise clears it from the work buffer.
    // Marks the microphone's impulse as not loaded (it plays silence) and answers code.
    int RefuseMic(int mic, int code);
    void StoreModelFilter(int group, int mic, int mode);
    // Runs the placement impulse in work buffer B through the microphone's model
    // filters.
    void ApplyModelCascade(int mic, int mode);
    // The cascade switch: on (127) renders the present configuration into the cache
    // files that every later placement load is convolved with; off reloads without them
    // and deletes the files.
    void SetCascade(int value, bool stereo);
    int GetCascade() const;
    std::string CacheFileName(const char* kind, int mic) const;

    // --- Engine parameters and control (UI thread)
    void BeginUpdate() { ++m_hold; }
    // Ends a hold; the last one with reload set reloads every impulse. The hold count.
    int EndUpdate(bool reload);
    int HoldCount() const { return m_hold; }
    // Channel 7, the master, answers and sets the all-microphones switch (127 or 0).
    int GetPresence(int mic) const;
    void SetPresence(int mic, int value);
    void SetPresenceIfPresent(int mic, int value);
    // Creates or removes the microphone's buffer as its presence says; with reload
    // loads its impulses and hands them over.
    void EnableMic(int mic, bool on, bool reload);
    // Channel 7, the master, mutes the effect's summed output: every channel it writes
    // fades to silence, and back when unmuted, while the convolution carries on.
    void SetMute(int mic, int value);
    // 127 muted, 0 not.
    int GetMute(int mic) const;
    // Group values of kind 0 level, 1 perspective, 2 pre-delay, 3 wet/dry (index mic 0
    // to 6, or 7 all microphones) and 4 input levels (index 0 left, 1 right); kind -1
    // the selected kind. The value record keeps the value, the DSP record its limited
    // form.
    void SetGroupValue(int index, int value, bool reload, int kind);
    int GetGroupValue(int index, int kind, bool dsp) const;
    static int LimitForKind(int kind, int value);
    // Stores the microphone's routing byte (limited to the served channels) and
    // recomputes the output channels.
    int SetRouting(int mic, int mask);
    // Puts back a mask from a saved state as the engine had it when it was saved (an
    // input mode's default, a bus the user chose, or none) and recomputes the output
    // channels. A mask wider than the routing byte was not saved by an engine: it is
    // limited as SetRouting limits masks.
    void RestoreRouting(int mic, uint32_t mask);
    void ToggleRouting(int mic, int bus);
    int GetRouting(int mic) const;
    // The bus channels the effect was inserted on: the first, and how many it writes.
    int GetFirstBusChannel() const;
    int GetBusChannelCount() const;
    // 0 simulated stereo, 1 stereo, 2 the third mode.
    void SetInputMode(int mode);
    int GetInputMode();
    void SetStereoWidth(int value);
    void SetStereoImage(int value);
    int GetStereoWidth() const;
    int GetStereoImage() const;
    // The delay (samples) and width a stereo setup sends for an image and a width.
    static int StereoDelayFor(int image);
    static float StereoWidthFor(int width);
    void SetBypass(bool on);
    bool GetBypass() const;
    void SetTurbo(bool on);
    bool GetTurbo() const;
    // Selects a model of the group's original (side 0) or replacement (side 1) kind; -1
    // reloads with the selection kept.
    // kVpNoModel takes the group's model of that side away.
    void SelectModel(int group, int side, int model);
    int GetModelSelection(int group, int side) const { return m_model[group & 3][side & 1]; }
    // Placements (1-based).
    void MoveMicsToPlacement(uint32_t micMask, int placement);
    void SelectPlacementAll(int placement, bool force);
    int GetCurrentPlacement() const;
    // Makes a placement of the set the current one (the one the editor shows, and the
    // one a microphone without a placement of its own loads from) without loading.
    void SetCurrentPlacement(int placement);
    // The microphone's placement (1-based, 0 none).
    int GetMicPlacement(int mic) const;
    // Bit m set for each microphone whose presence is on.
    uint32_t PresentMics() const;
    // Makes the file layer for the instrument's effect entry and file (none on a mixer
    // strip) and answers its check that content is installed (an instrument's file is
    // its own content): 0, or 1168. A layer made before stays (0). The first bank is
    // loaded by the parameter model once it has bound the layer.
    int BindInstrument(const InstrEffectEntry* entry, const char* path);
    // Every microphone's level, perspective and pre-delay (with `all` also wet/dry and
    // the input levels) back to their defaults: unity level, neutral perspective and
    // pre-delay, the set's wet/dry share; stereo width and image 90, tail extension
    // overlap 117, level 45, cutoff 25. The current placement.
    int ResetLevels(int mode, bool all);
    // Opens an impulse-set file through the file layer and loads its placement
    // impulses. The file layer's code (1168 for a missing file).
    int LoadImpulseSetFile(const char* path);
    // Every impulse: the models of each group, then the placement impulses.
    void ReloadAll();

    // --- Switches, models, tail extension and the host (UI thread)
    // Faders 0 to 6 are the microphones' (their switch is the presence), 7 the
    // all-microphones switch, 8 and 9 the input faders, which cannot be switched off.
    void SetFaderSwitch(int fader, int value);
    int GetFaderSwitch(int fader) const;
    // Group 0 to 3 (5: groups 0 to 2 take the value, the centre group stays summed).
    void SetSumToMono(int group, int value);
    int GetSumToMono(int group) const;
    // Pair 0 to 2 (front, wide, surround; 5 all three; 3 the fourth byte, which is
    // only cleared). 64 or more decodes the pair as mid and side.
    void SetMidSideDecode(int pair, int value);
    int GetMidSideDecode(int pair) const;
    uint32_t MidSideWord() const { return m_header.midSide; }
    // The pattern or filter of the group's (5: every group's) original (side 0) or
    // replacement (side 1) model, kept when the selected model has that many; with
    // update the group's impulses are rebuilt. 255 when none is kept.
    void SetModelPattern(int group, int side, int index, bool update);
    void SetModelFilter(int group, int side, int index, bool update);
    int GetModelPattern(int group, int side) const;
    int GetModelFilter(int group, int side) const;
    // The pattern and filter counts of the model selected on the group side (5: group
    // 0), mirrored from the file layer when the model was selected; 0 with none.
    int GetModelPatternCount(int group, int side) const;
    int GetModelFilterCount(int group, int side) const;
    // The tail extension switch (0 off, 64 to 127 on, 128 not available). Mode 1 marks
    // the value as the user's, -1 clears the mark, 0 leaves a marked value alone. The
    // switch byte.
    int SetTailExtension(int value, int mode);
    // Overlap (0), level (1) or cutoff (2), 0 to 127, under the same marks. The byte
    // stored; another index is answered with index - 2.
    int SetTailExtensionValue(int index, int value, int mode);
    int GetTailExtension() const;
    // 0 for an index other than 0 to 2.
    int GetTailExtensionValue(int index) const;
    const tVpTailNetwork& TailNetwork() const { return m_state->tailNetwork; }
    // The host's bypass and the bypass byte brought together after either changed.
    void SyncBypass();
    // The host effect's MIDI port x 256 + its channel; 0 without a host effect.
    uint32_t GetPortChannel() const;
    // Applies the controller assignments (and with `withValues` the values) of a saved
    // parameter block to the engine's records, each record taken out of the controller
    // tables and put in again when assigned. `portChannel` (port x 256 + channel), when
    // not -1, replaces the low four bits of every assigned record's channel and port. 0;
    // 13, with nothing changed, for a block that is not a parameter block or names a
    // port, channel or controller that does not exist.
    int ApplyControllerBlock(const uint8_t* block, uint32_t size, int32_t portChannel, bool withValues);
    // Takes every assigned record out of the controller tables (the engine goes).
    void DetachControllers();
    // Renders what plays into the cache folder (answered in `folder`): the impulse header
    // as "enc.pcm" and every microphone that is on as "enc<m>.pcm" (the files of the
    // others are removed). 0, or 13 without a state or file layer.
    int RenderConfiguration(std::string* folder);
    // Renders the current configuration (every placement impulse through its group's
    // microphone models) with every available microphone on into the cache folder
    // (answered in `folder`), and lets `layer` (open on the current set) build a set of
    // one placement from it into `out`. 0 when no group with a present microphone has a
    // model (nothing rendered); 1 otherwise. What plays is not changed; microphones
    // switched on for the render are switched off again.
    int RenderModels(std::string* folder, CMapsFileIO_SingleFileUtil* layer,
                     std::unique_ptr<_tagIISFile_>* out);
    // Lists the instruments the effect serves anew (none without a host effect); the
    // count, the list in `out` (valid until the next call).
    int GetInstrumentList(const tVpInstrumentEntry** out);
    // Where the effect's mixer strip plays from and to, and its mix (the editor's
    // location display). Kind 1: the effect's strip, or with a non-zero index the strip
    // of its kind with that index; 2: the mixer's input strip `index`; 3: the hardware
    // output pair of output `index`; 4: nothing but the kind. The answer is the kind word
    // of the strip read (the effect's own when the kind names no other); -1, with
    // nothing written, without a host strip or for another kind. Positions and levels
    // are percentages; every out may be null.
    int32_t GetLocationMix(int kind, int index, int* mode, float* firstPosition, float* firstLevel,
                           float* secondPosition, float* secondLevel, int* firstChannel, int* secondChannel,
                           int* channelClass);
    // A 14-bit mix value as a percentage: 8,191 is exactly 50, 16,383 exactly 100.
    static float Percent(uint32_t value);
    // The instrument whose name (or, with `names` false, file path) the effect shows;
    // "No Instruments are Loaded" while the list is empty. At most 255 characters.
    void SelectDisplay(int index, bool names);
    const char* DisplayText() const { return m_display; }
    // This engine offers no controller assignment of its own.
    bool AssignController(int parameter, int kind, int x, int y, const char* name) { return false; }
    // The set's starting configuration: with `full` the stored processing mode and the
    // full-layout network defaults, then the third input mode, default levels, the
    // first group's microphones switched on and only the centre group summed.
    void ApplyTurboSetting(bool full);
    void SetHostServices(const tVpHostServices& services) { m_services = services; }

    // The operation table the parameter model and the editor reach the engine through.
    struct tOperations
    {
        int (*command)(CVpEngDataIO* engine, int code, void* arg, int* result);
        int (*yes)(CVpEngDataIO* engine);
        void (*none1)(CVpEngDataIO* engine);
        void (*none2)(CVpEngDataIO* engine);
        void (*none4)(CVpEngDataIO* engine, void* a, void* b, void* c, void* d);
        tVpEngState* (*hostState)(CVpEngDataIO* engine);
        int (*ownCommand)(CVpEngDataIO* engine, int code, void* arg, int* result);
    };
    static const tOperations& Operations();
    // The impulses of group g (4: every microphone) in a load mode.
    void ReloadGroup(int group, int mode);

private:
    // Loads the set the file layer has just opened: its microphones present (some
    // switched on when none is), the placement, the impulses and the set's defaults.
    int InstallOpenSet();
    // Microphone m's group of the current set (-1 for none).
    int MicGroup(int mic) const;
    int MicAttribute(int mic) const;
    int PlacementOfMic(int mic) const;
    void SyncMicBuffers();
    void ZeroInputs();
    // Loads the current microphone's impulse of `kind` and, unless a cache write or
    // render runs, hands it to the microphone.
    void LoadAndHand(int mic, int kind);
    // What a placement load of the microphone reads besides the set's samples, which
    // the set generation stands for.
    struct tLoadKey
    {
        uint32_t setGeneration = 0;
        uint32_t filterGeneration = 0;
        uint32_t flags = 0; // Turbo, the microphone's enable and model bits
        int rate = 0;
        int placement = 0;
        int preDelay = 0;
        int perspective = 0;
        uint8_t header[32] = {};
        bool operator==(const tLoadKey&) const = default;
    };
    tLoadKey LoadKey(int mic);
    // When the microphone plays what a load from its inputs now would give: does what
    // the load does besides preparing spectra, hands it the spectra it has and answers
    // true.
    bool HandAgain(int mic);
    int ReadCascadeCache(int mic);
    int WriteRendered(int mic);
    void ApplyPerspectiveAtLoad(int mic, int lead, int length);
    void ApplySetDefaults();
    void NormalisePresence(int mode);
    void DefaultRouting(int mode);
    void SendStereoSetup();
    void MoveCacheFiles();
    void DeleteCacheFiles(const char* kind);
    // The comb and damping of the network as switching the tail extension on sets them
    // (`full`: the full-layout values), with the output gain and coupling from the
    // stored level and cutoff.
    void SetTailNetworkDefaults(bool full);
    void DeriveTailValue(int index);
    // A pattern or filter selection kept in `store` when the model has more than index
    // of them (countType: the model value that counts them).
    void SetPatternOrFilter(int group, int side, int index, bool update, int countType,
                            uint8_t (&store)[4][2]);
    int GetPatternOrFilter(int group, int side, const uint8_t (&store)[4][2]) const;
    // A count kept per group side of the selected model; 0 with none.
    int GetModelCount(int group, int side, const uint16_t (&store)[4][2]) const;
    uint8_t& Param(int offset) { return m_state->params[offset]; }
    uint8_t Param(int offset) const { return m_state->params[offset]; }

    tVpEngState* m_state;
    float* m_headWork;
    float* m_tailWork;
    float* m_fftWork;
    float* m_longWork; // a long partition padded to its transform size
    tVpSpectraHistory* m_history;
    bool m_firstPrepare;
    uint32_t m_denormalSeed;

    // The file layer lives with the loading and control side of the engine.
    std::unique_ptr<CMapsFileIO_Master, void (*)(CMapsFileIO_Master*)> m_files;
    tVpCoeffs m_coeffs;
    // Impulse work buffers A, B and C, and the spectra of the last placement load.
    float* m_work[3];
    float* m_spectra;
    // The microphones' model filters: original and replacement per microphone.
    float* m_modelFilters;
    tVpImpulseHeader m_header;
    int m_loadMic = 0;
    int m_loadMode = kVpLoadPlacement;
    int m_cacheMode = kVpCacheRead;
    int m_renderMode = kVpRenderNone;
    bool m_loading = false;
    int m_hold = 0;
    uint32_t m_loadedMics = 0;
    uint32_t m_failedMics = 0;
    int m_preparedFor = -1; // microphone whose spectra m_spectra holds
    int m_spectraUsed = 0;  // floats of m_spectra from the start that may be non-zero
    // Microphones whose spectra came whole from a placement load with the inputs of
    // m_handedKey (cleared by anything else that changes them).
    uint32_t m_handedMics = 0;
    tLoadKey m_handedKey[kVpMaxMics];
    uint32_t m_filterGeneration = 0;      // changes with every model filter stored
    int m_loadLead[kVpMaxMics] = {};      // where each microphone's kept start began
    uint32_t m_loadRate[kVpMaxMics] = {}; // the rate its impulse was recorded at
    std::string m_cacheFolder;
    // Per group and side (original, replacement): the selected model, pattern, filter.
    uint8_t m_model[4][2];
    uint8_t m_modelPattern[4][2];
    uint8_t m_modelFilter[4][2];
    uint16_t m_modelPatternCount[4][2] = {};
    uint16_t m_modelFilterCount[4][2] = {};
    int m_recent[2] = {-1, -1}; // the two most recently switched-on microphones
    struct tPlacementSlot
    {
        int placement; // 1-based, 0 free
        uint32_t mics;
    } m_slots[kVpMaxMics] = {};
    bool m_bypass = false;
    bool m_lastBypass = false; // the host's bypass when the two were last brought together
    tVpHostServices m_services = {};
    // Tail extension: the switch and its three values set by the user.
    bool m_tailMark = false;
    bool m_tailValueMark[3] = {};
    std::vector<tVpInstrumentEntry> m_instruments;
    char m_display[256] = "No Instruments are Loaded";
};
