// The choices of the configuration pages apart from their controls: which entry of a
// device list the stored name selects, which rate of a list is chosen, the rates and
// depths a device's format mask offers, the block size behind the latency slider, the
// texts that describe latency and a driver, the maker check, and the rewrite of the
// recently used instruments when the content folder moves.
#pragma once

#include <string>
#include <vector>

struct tProductInfo;

// The entry of `entries` that the stored name selects: the first whose text equals it
// (ignoring case); else the first, searching from the second and wrapping to the first,
// that begins with it (ignoring case); else the first entry. -1 for an empty list; 0
// for a missing or empty stored name.
int PickStoredEntry(const std::vector<std::string>& entries, const char* stored);

// The index of `stored` in `rates`, else of `fallback`, else 0; -1 for an empty list.
int PickListedValue(const std::vector<int>& rates, int stored, int fallback);

// The sample rates and bit depths whose bits a format mask holds, in table order.
std::vector<int> RatesOfMask(int mask);
std::vector<int> DepthsOfMask(int mask);

// A text row of the settings; empty when it has no value.
std::string ReadSettingText(int id);

// The latency slider: 0 .. 120, each step 128 frames more than the one before.
constexpr int kLatencySliderMax = 120;
int LatencySliderPosition(int blockFrames);
int BlockFramesOfSlider(int position);

// "Latency at %d Hz is %5.2f msec", or "latency: not applicable" for the driver path.
std::string LatencyText(bool asio, int rate, int sliderPosition);
// What a probed driver offers, for the status text.
std::string AsioStatusText(int outputs, int sampleWidth, int preferredSize, int rate);

// True when the product is not this maker's own: its maker name does not begin with
// "Korvel" or its product name is not "VXI" (both ignoring case). False without
// product information.
bool IsOemProduct(const tProductInfo* info);

// A recently used instrument path under `oldFolder` rewritten under `newFolder`: true
// with the new path in `rewritten`; false for a path elsewhere.
bool RewriteRecentPath(const std::string& path, const std::string& oldFolder, const std::string& newFolder,
                       std::string& rewritten);
// Rewrites the stored recently used instruments ("File1" ...; as many as the stored
// count says, none without one) from `oldFolder` to `newFolder`; with `oem` the entries
// elsewhere are deleted.
void RewriteRecentInstruments(const std::string& oldFolder, const std::string& newFolder, bool oem);
