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

// An effect library's effect inserted on the instrument's strip: the library's path and
// the effect's index inside it.
struct tChunkEffect
{
    std::string libraryPath;
    int32_t index = 0;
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
bool BuildInstrumentChunk(const char* instrumentPath, const uint8_t* productInfo4096,
                          std::vector<uint8_t>& out, std::string& error,
                          const std::vector<uint8_t>* mixerState = nullptr, int instrumentIndex = 0,
                          const tChunkEffect* effect = nullptr);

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
