/*
 * Carries an export or import of user presets from the choice of a file to the message about its
 * outcome. Each dialog command obtains a path and passes it to its file method, which can also be
 * called directly. An import must be readable, belong to this product and hold presets before the
 * options dialog appears, and nothing is handed to the content manager for importing until that
 * dialog is confirmed. Without product information both file methods return false and show no
 * message.
 */
#include "ui/window/presets/PresetBundleCommands.h"

#include "engine/core/base/EngineRecords.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/PresetBundleFile.h"
#include "platform/mfc/FileDialog.h"
#include "ui/window/presets/ImportOptionsDlg.h"
#include "utils/MessageBox.h"

#include <cstdio>

namespace {

const char kFilter[] = "Preset bundle file (*.vxipsets)|*.vxipsets||";
const char kExtension[] = "vxipsets";
const char kExportTitle[] = "Export all presets to a file";
const char kImportTitle[] = "Import presets from a file";
const char kCreateFailedText[] = "The output file could not be opened: ";
const char kWriteFailedText[] = "The output file could not be written: ";
const char kOpenFailedText[] = "The preset bundle file could not be opened: ";
const char kUnrecognizedText[] = "Unrecognized file format";
const char kDamagedText[] = "The preset bundle file is damaged and cannot be imported: ";
const char kTooLargeText[] = "The preset bundle file is too large to be imported: ";
const char kNoPresetsText[] = "This preset bundle file contains no presets.";
// The refused presets named in a message; the rest are counted.
const size_t kRefusalLines = 10;

void Tell(const std::string& text)
{
    ShowMessageBoxStr(text, nullptr, MB_OK);
}

// Accepts either separator: "C:\a/b.vxipsets" gives "b.vxipsets". A path without one comes back
// whole, and one that ends in a separator gives an empty string.
std::string FileNameOf(const char* path)
{
    const std::string text = path;
    const size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// What a bundle that cannot be read at all is told with.
std::string ReadFailureText(BundleRead read, const char* path)
{
    switch (read) {
    case kBundleUnrecognized:
        return kUnrecognizedText;
    case kBundleDamaged:
        return kDamagedText + std::string(path);
    case kBundleFileTooLarge:
        return kTooLargeText + std::string(path);
    // Takes a failed open and any result without a case of its own, so a new BundleRead value is
    // reported as an open failure until it gets a case here.
    default:
        return kOpenFailedText + std::string(path);
    }
}

std::string OtherProductText(const CPresetBundle& bundle)
{
    return "This file contains presets saved from a different VXI-powered instrument (" +
           bundle.m_manufacturer + " " + bundle.m_product +
           ").  These presets cannot be imported into this product.";
}

} // namespace

void CPresetBundleCommands::ExportBundle()
{
    CFileDialog dialog(FALSE, kExtension, nullptr,
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NONETWORKBUTTON,
                       kFilter, m_owner);
    // Must be set before DoModal. The dialog keeps only the pointer, which a constant with static
    // lifetime satisfies.
    dialog.m_ofn.lpstrTitle = kExportTitle;
    if (dialog.DoModal() != IDOK)
        return;
    ExportFile(dialog.GetPathName().c_str());
}

bool CPresetBundleCommands::ImportBundle()
{
    // Nothing here demands that the file exists, so a typed name of a missing file can get as far
    // as ImportFile, whose read then fails and tells the user.
    CFileDialog dialog(TRUE, kExtension, nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NONETWORKBUTTON,
                       kFilter, m_owner);
    dialog.m_ofn.lpstrTitle = kImportTitle;
    if (dialog.DoModal() != IDOK)
        return false;
    const std::string path = dialog.GetPathName();
    return !path.empty() && ImportFile(path.c_str());
}

bool CPresetBundleCommands::ExportFile(const char* path)
{
    const tProductInfo* product = m_manager.GetProductInfo();
    if (!product)
        return false;
    CPresetBundle bundle;
    // The bundle is gathered in memory before the path is used, so a failed collection leaves a
    // file already at that path untouched.
    if (!CollectPresetBundle(m_manager, *product, bundle)) {
        Tell(kWriteFailedText + std::string(path));
        return false;
    }
    switch (WritePresetBundle(path, bundle)) {
    case kBundleWritten:
        return true;
    case kBundleCreateFailed:
        Tell(kCreateFailedText + std::string(path));
        return false;
    default:
        Tell(kWriteFailedText + std::string(path));
        return false;
    }
}

bool CPresetBundleCommands::ImportFile(const char* path)
{
    const tProductInfo* product = m_manager.GetProductInfo();
    if (!product)
        return false;
    CPresetBundle bundle;
    const BundleRead read = ReadPresetBundle(path, bundle);
    if (read != kBundleRead) {
        Tell(ReadFailureText(read, path));
        return false;
    }
    // Checked before the preset count, so an empty bundle of another product is reported as
    // foreign rather than as empty.
    if (!bundle.IsOfProduct(*product)) {
        Tell(OtherProductText(bundle));
        return false;
    }
    if (bundle.m_filePresets == 0) {
        Tell(kNoPresetsText);
        return false;
    }

    // The fixed text takes 41 characters and each 32-bit number at most 11, so 63 characters and
    // the terminator fit.
    char message[96];
    snprintf(message, sizeof(message), "This file contains %d preset(s) in %d bank(s)", bundle.m_filePresets,
             bundle.m_fileBanks);
    CImportOptionsDlg options(("Import options - " + FileNameOf(path)).c_str(), message, m_owner);
    if (options.DoModal() != IDOK)
        return false;

    tBundleImportResult result;
    const BundleImportMode mode = options.m_nMode == 0 ? kBundleReplace : kBundleMerge;
    // The refusals are read on both outcomes: on false they explain why nothing was imported, on
    // true they list what was left out of an import that went ahead.
    if (!ImportPresetBundle(m_manager, bundle, mode, options.m_bOverwrite != FALSE, result)) {
        Tell("Nothing was imported and your user presets were left as they are: " +
             std::to_string(result.refused.size()) + " preset(s) of this file cannot be imported.\r\n\r\n" +
             DescribeRefusals(result.refused, kRefusalLines));
        return false;
    }
    if (!result.refused.empty())
        Tell(std::to_string(result.refused.size()) + " preset(s) of this file were not imported.\r\n\r\n" +
             DescribeRefusals(result.refused, kRefusalLines));
    // True even when some presets were refused, since the caller rebuilds its view on this value.
    return true;
}
