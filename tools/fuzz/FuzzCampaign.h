// The campaign: worker processes run slices of the inputs of one reader in-process and
// report through a shared status block; the parent watches them (a worker that dies is a
// crash, one whose input does not finish in time is a hang), saves the input of every
// fault, starts a new worker after it, and prints the figures of each reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tCampaignOptions
{
    std::vector<std::string> readers; // empty: every reader
    uint64_t inputs = 1000;           // per reader
    uint32_t workers = 4;
    uint64_t seed = 1;
    uint32_t hangSeconds = 20; // per input
    std::string folder;        // faults and the workers' private folders
};

struct tReaderFigures
{
    std::string reader;
    uint64_t inputs = 0, accepted = 0, crashes = 0, hangs = 0;
    double seconds = 0.0;
    double memoryWarmMb = 0.0;       // largest private commit of a worker after warm-up
    double memoryEndMb = 0.0;        // ... at the end of its slice
    double growthMb = 0.0;           // largest growth of one worker from warm-up to end
    std::vector<std::string> faults; // saved inputs
};

// Runs the campaign; false when it could not run (the figures then say why in `error`).
bool RunCampaign(const tCampaignOptions& options, std::vector<tReaderFigures>& figures, std::string& error);
// One figure line per reader, with a header.
std::string FormatFigures(const std::vector<tReaderFigures>& figures);

// The worker's side: inputs [from, to) of `reader`, reporting into the named block.
int RunWorker(const std::string& reader, uint64_t from, uint64_t to, uint64_t seed, const std::string& folder,
              const std::string& block);
// Runs one saved input; 0 when it ran (accepted or not), 1 when the reader cannot start.
int ReplayInput(const std::string& reader, const std::string& inputPath, const std::string& folder);
// Shrinks a saved input while a replay of it still fails; writes the result to outPath.
int MinimiseInput(const std::string& reader, const std::string& inputPath, const std::string& outPath,
                  const std::string& folder, uint32_t hangSeconds);
