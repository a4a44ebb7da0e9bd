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
    // Prepares the reader in its private folder (files its inputs name, an engine, a
    // plug-in) and makes the seeds. False with a reason when that fails.
    virtual bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) = 0;
    // Reads one input and uses what was read (notes, renders, a save); true when the
    // reader accepted it.
    virtual bool Run(const tFuzzBytes& input) = 0;
    virtual void Teardown() {}
};

// Every reader, by name: model-full, model-list, playback, plugin-chunk, midi-file,
// loader-state.
std::vector<std::string> FuzzReaderNames();
std::unique_ptr<CFuzzReader> MakeFuzzReader(const std::string& name);
