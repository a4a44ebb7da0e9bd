// A preset bundle: every user preset of one instrument with its bank name, as a bundle
// file (".vxipsets") carries them from one installation to another. The file's reader and
// writer are in PresetBundleFile.h; this is what a read builds and how it goes into the
// user presets.
//
// A bundle comes from anyone, so nothing of it reaches a folder or file name before it
// has passed the rules for user names. A read keeps the presets that can be imported
// and lists the ones refused, with why; an import in replace mode deletes the user's
// presets only when nothing of the bundle was refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/content/ContentNames.h"

class CContentManager;
struct tProductInfo;

struct tBundlePreset
{
    std::string name;
    std::vector<uint8_t> data; // the whole preset file
};

struct tBundleBank
{
    std::string name; // empty: the presets without a bank
    std::vector<tBundlePreset> presets;
};

enum BundleRefusal : int
{
    kBundleBadBankName = 0,       // the bank's name breaks the name rules (see `nameCheck`)
    kBundleBadPresetName = 1,     // the preset's name does (see `nameCheck`)
    kBundleNoData = 2,            // the preset carries no preset file
    kBundleNotPreset = 3,         // its data is too short or lacks the preset magic
    kBundleTooLarge = 4,          // its data is larger than any preset file can be
    kBundlePresetWriteFailed = 5, // its file could not be written
};

// A preset of the bundle that was not imported.
struct tBundleRefusal
{
    std::string bank;
    std::string name;
    BundleRefusal why = kBundleNoData;
    UserNameCheck nameCheck = kUserNameOk;
};

class CPresetBundle
{
public:
    // The manufacturer and product names of the instrument that wrote the bundle.
    std::string m_manufacturer;
    std::string m_product;
    // The banks in file order with the presets that passed every check.
    std::vector<tBundleBank> m_banks;
    // The presets that did not, in file order.
    std::vector<tBundleRefusal> m_refused;
    // Every bank and preset list of the file, refused ones included.
    int m_fileBanks = 0;
    int m_filePresets = 0;

    // Whether this running instrument wrote it: both names equal, case and all.
    bool IsOfProduct(const tProductInfo& running) const;
};

// Every user bank of the manager (in its order, banks without presets too) with the files
// of its presets, under the running product's names. A preset whose file cannot be read
// is left out. False, `out` empty, when memory runs out.
bool CollectPresetBundle(CContentManager& manager, const tProductInfo& product, CPresetBundle& out);

enum BundleImportMode : int
{
    kBundleReplace = 0, // delete every user bank first
    kBundleMerge = 1,
};

struct tBundleImportResult
{
    int written = 0;
    int kept = 0;                        // skipped: a preset of that name was there and overwrite was off
    bool replaced = false;               // the user banks were deleted first
    std::vector<tBundleRefusal> refused; // the bundle's refusals and the failed writes
};

// Writes the bundle's presets as user presets and rescans the lists. Replace mode needs a
// bundle without refusals: otherwise nothing is deleted or written and the result is
// false. Replace mode never overwrites (nothing is left to overwrite but the bundle's own
// repeats).
bool ImportPresetBundle(CContentManager& manager, const CPresetBundle& bundle, BundleImportMode mode,
                        bool overwrite, tBundleImportResult& result);

// "Bank\Preset: why" per refusal, one a line, at most `maxLines` of them and then a line
// with how many more.
std::string DescribeRefusals(const std::vector<tBundleRefusal>& refused, size_t maxLines);
