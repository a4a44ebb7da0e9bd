// The readers of outside input that the campaign drives, each in-process: its seeds
// (made by our own code), the chunk layout its mutations know, and one run of one input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/Mutator.h"

class CFuzzReader
{
public:
    virtual ~CFuzzReader() = default;
    virtual const char* Name() const = 0;
    virtual EChunkLayout Layout() const = 0;
    // The reader's input reaches the audio (samples, impulses, effect states): its
    // mutations also write extreme sample values and float specials into the data.
    virtual bool FeedsAudio() const { return false; }
    // Prepares the reader in its private folder (files its inputs name, an engine, a
    // plug-in) and makes the seeds. False with a reason when that fails.
    virtual bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) = 0;
    // Reads one input and uses what was read (notes, renders, a save); true when the
    // reader accepted it.
    virtual bool Run(const tFuzzBytes& input) = 0;
    // Why the last input was refused, when the reader says (the replay prints it).
    virtual std::string Reason() const { return std::string(); }
    virtual void Teardown() {}
    // The settings the reader points at its content for its whole run, the same in every
    // worker (a setting is process-wide, and every worker of a campaign shares one
    // registry). The campaign keeps them in the process that starts the workers and puts
    // them back once the reader's last worker has ended; a worker that put them back
    // when its own slice ended would take them from the workers still running.
    virtual std::vector<int> SharedSettings() const { return {}; }
};

// Every reader, by name: the first six (model-full, model-list, playback, plugin-chunk,
// midi-file, loader-state) and the state readers (FuzzStateReaders.h).
std::vector<std::string> FuzzReaderNames();
std::unique_ptr<CFuzzReader> MakeFuzzReader(const std::string& name);
