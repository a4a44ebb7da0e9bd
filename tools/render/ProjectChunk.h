// The chunk that restores the instrument the way a host restores a saved project: the
// renderer hands it to the plug-in through effSetChunk. Its construction lives in this
// one function so that it can follow the plug-in's own state format without touching
// the rest of the renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Chunk magic, the first little-endian u32 of every chunk the plug-in accepts.
constexpr uint32_t kProjectChunkMagic = 0xDEADF00D;
constexpr uint32_t kProductInfoSize = 4096;

// Effects inserted on the instrument's strip: an effect library's effect (the library's
// path and the effect's index inside it), and the built-in convolution effect with an
// impulse-set file loaded into it; each is left out when its path is empty.
struct tChunkEffect
{
    std::string libraryPath;
    int32_t index = 0;
    std::string impulseSetPath;
};

// Builds the chunk naming instrumentPath, with the plug-in's 4096-byte product
// information (all zeros when the plug-in has none). False with a reason when the
// instrument path cannot be used.
// A saved mixer, when given, is checked whole and applied to the project before the
// chunk is written; a damaged one or one of another version fails the build.
// `instrumentIndex` -1 loads every instrument of the file (a program change then picks
// one by its bank and program); otherwise that instrument plays on every channel.
// An effect, when given, goes into the first slot of the instrument's strip, taken from
// the effect catalogue the plug-in itself scans (its installation's effect folders): a
// missing file, a file that is no effect library, an index the library does not have,
// or a library outside those folders fails the build.
// The convolution effect, when given, goes into the next slot with the impulse set
// loaded; the chunk carries its state, which names the set. A missing file, a file that
// is no impulse set, a set the effect cannot load whole, a question the effect asks
// (no impulse content installed, ...) and an effect the plug-in would not get back with
// its set, playing as it was set up, when it restores the chunk (checked by restoring
// it in a second engine) fail the build.
bool BuildInstrumentChunk(const char* instrumentPath, const uint8_t* productInfo4096,
                          std::vector<uint8_t>& out, std::string& error,
                          const std::vector<uint8_t>* mixerState = nullptr, int instrumentIndex = 0,
                          const tChunkEffect* effect = nullptr);

// What the convolution effect plays with: its engine parameter block and the output
// channel each microphone plays on.
struct tConvolutionPlaying
{
    std::vector<uint8_t> params;
    int32_t outputChannel[7] = {};
};

class CVexaUserInterface;
class CVPulseInterface;

// The built-in convolution effect on the instrument's strip of `client` (the first of
// the strip's slots that holds one); null when there is none.
CVPulseInterface* FindConvolution(CVexaUserInterface& client);

// Loads the impulse set at `setPath` into the open convolution effect `fx` through its
// parameter model's bank list, as the editor picks a bank, so that the effect's saved
// state names the set as its bank; the model then takes the set's microphones and
// placements, each microphone routed to the channel it plays on. `playing` receives
// what the effect plays with. False with the reason for a missing file, a file that is
// no impulse set, a set the effect does not load whole, or a question the effect asks.
bool LoadConvolutionSet(CVPulseInterface& fx, const std::string& setPath, tConvolutionPlaying& playing,
                        std::string& error);

// Whether the plug-in, restoring the chunk, gets the convolution effect back on the
// instrument's strip with the impulse set at `setPath` loaded whole, without asking the
// user anything, and (when given) playing as `expected` (the effect the chunk was
// written from) in everything that is heard. False with the reason otherwise.
bool CheckConvolutionRestores(const std::vector<uint8_t>& chunk, const uint8_t* productInfo4096,
                              const std::string& setPath, std::string& error,
                              const tConvolutionPlaying* expected = nullptr);

// Builds the chunk of the instance a performance file describes (its instruments, ports,
// MIDI controllers, rules, mixer and routing), loaded as the plug-in loads it. False with
// a reason for a missing, damaged or refused performance.
bool BuildPerformanceChunk(const char* performancePath, const uint8_t* productInfo4096,
                           std::vector<uint8_t>& out, std::string& error);

// Builds the chunk of a fresh instance with a user preset file applied, as the plug-in's
// content manager applies it. False with a reason for a missing, damaged or foreign
// preset.
bool BuildPresetChunk(const char* presetPath, const uint8_t* productInfo4096, std::vector<uint8_t>& out,
                      std::string& error);

// Reads a whole file of at most maxBytes; false with a reason.
bool ReadProjectFile(const std::string& path, uint32_t maxBytes, std::vector<uint8_t>& out,
                     std::string& error);
