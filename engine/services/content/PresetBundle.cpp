/*
 * Moves user presets between the content manager and an in-memory bundle, and words the reasons
 * for presets left out. Collecting walks the manager's banks and reads each preset file into the
 * bundle. Importing writes them back one by one, counts what was written or kept, and rescans once
 * at the end. Refusals already in the bundle and failed writes end up in one list, which can be
 * turned into text for the user.
 */
#include "engine/services/content/PresetBundle.h"

#include "engine/core/base/EngineRecords.h"
#include "engine/services/content/ContentManager.h"

#include <cstring>
#include <new>

namespace {

std::string Field(const char* field, size_t size)
{
    // The length is capped at the array size, so a field filled to its last byte without a
    // terminator is still read within bounds.
    return std::string(field, strnlen(field, size));
}

const char* NameText(UserNameCheck check)
{
    switch (check) {
    case kUserNameTooLong:
        return "longer than 63 characters";
    case kUserNameForbidden:
        return "it contains one of \\ / : * ? \" < > |";
    case kUserNameNotAFile:
        return "a device name, a control character, or a space at its start or a dot or space at its end";
    default:
        return "empty, \".\" or \"..\"";
    }
}

// Only the two name refusals use nameCheck; the other reasons stand on their own.
std::string Why(const tBundleRefusal& r)
{
    switch (r.why) {
    case kBundleBadBankName:
        return std::string("the bank's name is not allowed (") + NameText(r.nameCheck) + ")";
    case kBundleBadPresetName:
        return std::string("the name is not allowed (") + NameText(r.nameCheck) + ")";
    case kBundleNoData:
        return "it holds no preset data";
    case kBundleNotPreset:
        return "its data is not a preset";
    case kBundleTooLarge:
        return "its data is too large for a preset";
    case kBundlePresetWriteFailed:
        return "its file could not be written";
    }
    return std::string();
}

} // namespace

bool CPresetBundle::IsOfProduct(const tProductInfo& running) const
{
    // Uses the same Field conversion as CollectPresetBundle, so names stored from a full-length
    // field compare equal again.
    return m_manufacturer == Field(running.szManufacturer, sizeof(running.szManufacturer)) &&
           m_product == Field(running.szProductName, sizeof(running.szProductName));
}

bool CollectPresetBundle(CContentManager& manager, const tProductInfo& product, CPresetBundle& out)
{
    out = CPresetBundle();
    out.m_manufacturer = Field(product.szManufacturer, sizeof(product.szManufacturer));
    out.m_product = Field(product.szProductName, sizeof(product.szProductName));
    try {
        for (int b = 0; b < manager.GetUserBankCount(); ++b) {
            tBundleBank bank;
            bank.name = manager.GetBankTitle(b);
            // Starting from -1 asks for the bank's first preset; a negative result ends the walk.
            for (int p = manager.FindNextPreset(-1, b); p >= 0; p = manager.FindNextPreset(p, b)) {
                tBundlePreset preset;
                preset.name = manager.GetPresetTitle(p);
                if (manager.ReadPresetFile(preset.name.c_str(), bank.name.c_str(), preset.data))
                    bank.presets.push_back(std::move(preset));
            }
            out.m_banks.push_back(std::move(bank));
        }
    } catch (const std::bad_alloc&) {
        // Drops the banks gathered so far, so a caller never gets a partial bundle.
        out = CPresetBundle();
        return false;
    }
    return true;
}

bool ImportPresetBundle(CContentManager& manager, const CPresetBundle& bundle, BundleImportMode mode,
                        bool overwrite, tBundleImportResult& result)
{
    result = tBundleImportResult();
    // Copied before the early return below, so a refused replace still tells the caller which
    // presets stood in its way.
    result.refused = bundle.m_refused;
    if (mode == kBundleReplace) {
        // The user's presets go only for a bundle that can be imported whole.
        if (!bundle.m_refused.empty())
            return false;
        manager.DeleteAllBanks();
        result.replaced = true;
        // With overwrite off, a name that occurs twice in one bank of the bundle keeps its first
        // preset, and the second counts as kept.
        overwrite = false;
    }
    for (const tBundleBank& bank : bundle.m_banks) {
        for (const tBundlePreset& preset : bank.presets) {
            // With overwrite on, the existence test is skipped and every preset goes to the write.
            if (!overwrite && manager.HasUserPresetFile(preset.name.c_str(), bank.name.c_str())) {
                ++result.kept;
                continue;
            }
            if (manager.WritePresetFile(preset.name.c_str(), bank.name.c_str(), preset.data.data(),
                                        uint32_t(preset.data.size()), overwrite))
                ++result.written;
            else
                result.refused.push_back(
                    tBundleRefusal{bank.name, preset.name, kBundlePresetWriteFailed, kUserNameOk});
        }
    }
    // Runs after the last write, so the lists are rebuilt once and also reflect an import in which
    // some writes failed.
    manager.Rescan();
    return true;
}

std::string DescribeRefusals(const std::vector<tBundleRefusal>& refused, size_t maxLines)
{
    std::string out;
    for (size_t i = 0; i < refused.size() && i < maxLines; ++i) {
        const tBundleRefusal& r = refused[i];
        // A preset without a bank is listed by its name alone, with no leading separator.
        out += r.bank.empty() ? r.name : r.bank + "\\" + r.name;
        out += ": " + Why(r) + "\r\n";
    }
    // With 5 refusals and maxLines 3, three lines are followed by "and 2 more"; with exactly 3
    // refusals this line is absent.
    if (refused.size() > maxLines)
        out += "and " + std::to_string(refused.size() - maxLines) + " more\r\n";
    return out;
}
