/*
 * Turns the samples of impulse sets between plain and scrambled, fills in microphone attribute
 * records, and handles the names, pictures and temporary files that go with a set. Results go into
 * the structures the caller passes in, not into members; for samples, the scramble word in each
 * microphone's record tells which state its buffer is in. File bytes are read whole into a block
 * or written out under a cleaned name. Original file names live in a chained block, where lookup,
 * size and append all rest on the same checked walk.
 */
#include "fx/convolution/files/UtilsFIOIIS.h"

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "fx/convolution/files/IisFileIo.h"
#include "instfile/ImpulseScrambler.h"
#include "utils/FileIo.h"
#include "utils/Folders.h"
#include "utils/Settings.h"

// Compares raw bytes, so struct padding and whatever follows a text's terminator count as
// differences too.
bool SameStoredBytes(const void* a, const void* b, size_t size)
{
    return memcmp(a, b, size) == 0;
}

// Any non-zero direction scrambles and zero restores, the same convention as in the set and file
// methods below.
void CUtilsFIOIIS::EncryptDataBuff2Dest(const uint8_t* source, uint8_t* destination, uint32_t length,
                                        int direction, uint32_t version) const
{
    ScrambleImpulseData(source, destination, length, direction != 0, version);
}

void CUtilsFIOIIS::EncryptDataBuff(uint8_t* buffer, uint32_t length, int direction, uint32_t version) const
{
    ScrambleImpulseData(buffer, buffer, length, direction != 0, version);
}

// Can be repeated without harm to the samples: a slot already in the wanted state is skipped, so
// its buffer is not turned twice. A micCount above the number of slots is cut to the slots that
// exist.
void CUtilsFIOIIS::EncryptIISDataSet(_tagIIS_ImpulseSet& set, uint32_t micCount, int direction,
                                     uint32_t version) const
{
    const uint32_t wanted = direction != 0 ? kMicStateScrambled : kMicStatePlain;
    const size_t mics = micCount < set.mics.size() ? micCount : set.mics.size();
    for (size_t m = 0; m < mics; ++m) {
        tIisMicSlot& slot = set.mics[m];
        // Only a buffer that holds the microphone's samples is turned; a slot whose
        // samples are not loaded keeps the state the file gave it.
        if (slot.attribs.dataBytes == 0 || slot.samples.size() != slot.attribs.dataBytes)
            continue;
        // Normalised before the comparison, and kept that way even when the buffer then needs no
        // turning.
        slot.attribs.scramble = NormaliseMicState(slot.attribs.scramble);
        if (slot.attribs.scramble == wanted)
            continue;
        slot.attribs.scramble = wanted;
        EncryptDataBuff(slot.samples.data(), slot.attribs.dataBytes, direction, version);
    }
}

// The version handed down is the one in the file's fixed record, so that record must be filled in
// before this is called. Placements without an impulse set are passed over.
void CUtilsFIOIIS::EncryptIISFile(_tagIISFile_& file, int direction) const
{
    for (tIisPlacementBlocks& blocks : file.placementBlocks)
        if (blocks.impulseSet)
            EncryptIISDataSet(*blocks.impulseSet, file.MicCount(), direction, file.fix.version);
}

// Assigning a fresh structure resets every field at once; pointers taken into the old one's
// buffers must not be used afterwards.
void CUtilsFIOIIS::CleanupIIS(_tagIISFile_& file) const
{
    file = _tagIISFile_();
}

namespace {
// Rounds up to a power of two, with 8192 as the least: 0 and 8192 give 8192, 10000 gives 16384.
// The cap comes first because doubling past 2^31 would wrap to 0 and the loop would never end.
uint32_t PaddedCount(uint32_t count)
{
    if (count > kMaxImpulseSamples)
        return kMaxImpulseSamples;
    uint32_t padded = 8192;
    while (padded < count)
        padded *= 2;
    return padded;
}

// Expects a count from PaddedCount: 8192 and 16384 give 10, 32768 gives 11, anything larger 12.
uint16_t FftOrder(uint32_t padded)
{
    return padded < 32768 ? 10 : padded == 32768 ? 11 : 12;
}
} // namespace

// Refreshes only the values derived from the sample count, and the two numbers unless they are -1.
// The data size stays as it was and is returned in bytes, whereas the overload below returns
// samples.
uint32_t CUtilsFIOIIS::SetMicAttribs(_tagMicFaderAttribs* attribs, unsigned long sampleCount,
                                     unsigned long placementNumber, unsigned long micNumber) const
{
    if (attribs == nullptr)
        return 0;
    const uint32_t padded = PaddedCount(uint32_t(sampleCount));
    attribs->paddedBytes = padded * 4;
    attribs->fftOrder = FftOrder(padded);
    if (placementNumber != (unsigned long)-1)
        attribs->placementNumber = uint16_t(placementNumber);
    if (micNumber != (unsigned long)-1)
        attribs->micNumber = uint16_t(micNumber);
    return attribs->dataBytes;
}

// Fills the whole record and returns the sample count after the cap, which is how many samples the
// caller may store; with no record the count comes back uncapped. For 10000 samples the data takes
// 40000 bytes, the padded size is 65536 and the FFT order 10.
uint32_t CUtilsFIOIIS::SetMicAttribs(_tagMicFaderAttribs* attribs, uint32_t sampleCount, uint16_t sampleRate,
                                     uint16_t placementNumber, uint16_t micNumber, int scrambleState) const
{
    if (attribs == nullptr)
        return sampleCount;
    const uint32_t count = sampleCount > kMaxImpulseSamples ? kMaxImpulseSamples : sampleCount;
    const uint32_t padded = PaddedCount(count);
    attribs->size = sizeof(_tagMicFaderAttribs);
    attribs->scramble = uint32_t(scrambleState);
    attribs->dataBytes = count * 4;
    attribs->paddedBytes = padded * 4;
    attribs->placementNumber = placementNumber;
    attribs->micNumber = micNumber;
    attribs->reserved = 0;
    attribs->sampleRate = sampleRate;
    attribs->fftOrder = FftOrder(padded);
    return count;
}

// Converts in either direction; `version` is written only when parsing. For output the text needs
// room for 11 bytes: ten characters and the terminator.
void CUtilsFIOIIS::IISVersionToString(uint32_t& version, char* text, bool toText) const
{
    if (text == nullptr)
        return;
    if (toText) {
        snprintf(text, 11, "%02X.%02X.%04X", unsigned(version >> 24), unsigned((version >> 16) & 0xFF),
                 unsigned(version & 0xFFFF));
        return;
    }
    // The parts are hexadecimal, so "3.10.0" gives 0x03100000. Text without all three parts leaves
    // the version unchanged.
    unsigned a = 0, b = 0, c = 0;
    if (sscanf(text, "%X.%X.%X", &a, &b, &c) == 3)
        version = ((a & 0xFF) << 24) | ((b & 0xFF) << 16) | (c & 0xFFFF);
}

namespace {
// A fixed-width text of a record, read no further than its width.
std::string FieldText(const char* field, size_t width)
{
    // A name that fills its field has no terminator, hence the bounded length.
    return std::string(field, strnlen(field, width));
}
} // namespace

int CUtilsFIOIIS::GetImpulseSetName(const _tagIISFile_& file, uint32_t placement, char* destination,
                                    uint32_t length) const
{
    if (destination == nullptr || length == 0)
        return 13;
    *destination = 0;
    // Tested against both the count the file states and the records actually held, since the index
    // is used on the latter. The destination is already an empty string when this returns 2.
    if (placement >= file.PlacementCount() || placement >= file.placements.size())
        return 2;
    const tIisPlacement& record = file.placements[placement];
    // In order of preference, from the placement's own texts to the file's; the last entry is
    // never empty, so some name is always found.
    const std::string candidates[] = {
        FieldText(record.name, sizeof(record.name)), FieldText(record.label, sizeof(record.label)),
        FieldText(file.fix.name, sizeof(file.fix.name)),
        FieldText(file.fix.description, sizeof(file.fix.description)), "untitled"};
    for (const std::string& text : candidates)
        if (!text.empty()) {
            // A name longer than the buffer is cut to length - 1 characters and still terminated.
            snprintf(destination, length, "%s", text.c_str());
            break;
        }
    return 0;
}

namespace {
// The position is the code less one, for both lookups below, so reordering the entries would
// change what stored codes mean.
const char* const kFormatExtensions[] = {"bmp", "png", "ico", "hlp", "htm", "chm", "txt"};
}

const char* CUtilsFIOIIS::GetFmtExtn(uint32_t code)
{
    return code >= 1 && code <= 7 ? kFormatExtensions[code - 1] : "Unk";
}

uint32_t CUtilsFIOIIS::GetFmtExtn(const char* fileName)
{
    const char* dot = fileName ? strrchr(fileName, '.') : nullptr;
    if (dot == nullptr)
        return 0;
    // "html" has no entry in the table and shares the code of "htm".
    if (strcasecmp(dot + 1, "html") == 0)
        return kIisFmtHtm;
    for (uint32_t code = 1; code <= 7; ++code)
        if (strcasecmp(dot + 1, kFormatExtensions[code - 1]) == 0)
            return code;
    return 0;
}

// Gives an empty block when nothing could be read. `path` may change: a missing .bmp is replaced
// by the .png of the same name, so the caller should take the format from the path after the call.
tIisBlock CUtilsFIOIIS::GetFileData(std::string& path) const
{
    tIisBlock data;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const size_t dot = path.find_last_of('.');
        if (dot == std::string::npos || strcasecmp(path.c_str() + dot, ".bmp") != 0)
            return data;
        path = path.substr(0, dot) + ".png";
    }
    CBoundedFileReader in(path.c_str());
    if (!in.IsOpen() || !in.ReadBlock(data, in.Remaining()))
        data.clear();
    return data;
}

// Removes the separators but keeps the folder names around them: "C:\a\b.bmp" becomes "Cab.bmp". A
// zero character is dropped as well, because strchr also matches the terminator of its list.
std::string CUtilsFIOIIS::FileNamePart(const std::string& text)
{
    std::string clean;
    for (char c : text)
        if (strchr("\",/*?<>!|\\:", c) == nullptr)
            clean += c;
    return clean;
}

std::string CUtilsFIOIIS::MapsFilesFolder()
{
    // Zero-filled, so a setting that is not delivered reads as an empty path.
    char setting[MAX_PATH] = {};
    DWORD size = sizeof(setting);
    ReadSetting(SettingId::MapsFilesDir189, setting, &size);
    const DWORD attributes = setting[0] ? GetFileAttributesA(setting) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? setting
                                                                                                 : "";
}

namespace {
// Makes `path` a new empty file, numbering the name ("Name~2.ext", ...) while another
// file has it; the creation itself is the test, so two callers never get one name.
bool ReserveOwnName(std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    const size_t dot = path.find_last_of('.');
    // A dot counts as the start of an extension only inside the last path part and not as its
    // first character. Without a backslash, slash + 1 wraps to 0, which leaves the same test
    // working for a bare name.
    const size_t split = dot != std::string::npos && dot > slash + 1 ? dot : path.size();
    const std::string stem = path.substr(0, split), extension = path.substr(split);
    for (int n = 1; n < 1000; ++n) {
        std::string candidate = stem;
        if (n > 1)
            candidate.append("~").append(std::to_string(n));
        candidate += extension;
        if (candidate.size() >= MAX_PATH)
            return false;
        const HANDLE file = CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            path = candidate;
            return true;
        }
        const DWORD error = GetLastError();
        // Only a taken name is worth another number; other errors, such as a missing folder, end
        // the search.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}
} // namespace

// Returns the path written, or an empty string on failure. Without `ownName` an existing file of
// that name is overwritten; with it a free name is reserved first, so the returned name may differ
// from the one asked for.
std::string CUtilsFIOIIS::CreateTempFile(const uint8_t* data, uint32_t length, const char* name,
                                         const std::string& destination, bool ownName) const
{
    if (data == nullptr || length == 0 || name == nullptr)
        return "";
    const std::string clean = FileNamePart(name);
    // A name of dots alone would name a folder, not a file in it.
    if (clean.find_first_not_of('.') == std::string::npos)
        return "";

    std::string folder;
    // A destination with a drive letter is used directly and must already exist; for others a
    // MapsTemp folder is created under the configured folder or, failing that, under the
    // destination.
    if (destination.size() > 1 && destination[1] == ':')
        folder = destination;
    else {
        folder = MapsFilesFolder();
        if (folder.empty())
            folder = destination;
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
            folder.pop_back();
        folder += "\\MapsTemp";
        CreateFolderPath(folder.c_str());
    }
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    std::string path = folder + "\\" + clean;
    if (path.size() >= MAX_PATH || (ownName && !ReserveOwnName(path)))
        return "";
    CFileIo out(path.c_str(), "wb");
    if (!out.IsOpen() || out.Write(data, length) != length) {
        // Closed before the deletion, since Windows can refuse to delete a file that is still
        // open. Only a name reserved here is removed; otherwise the file may have been there
        // before.
        out.Close();
        if (ownName)
            DeleteFileA(path.c_str());
        return "";
    }
    return path;
}

namespace {
constexpr uint32_t kNameEntryOverhead = 25; // header, terminator and 4 spare bytes
// Not matched against stored ids: asking for it yields the first entry of the chain.
constexpr uint32_t kFirstEntryId = 0x8000;

// Walks the chain of entries; each must lie within the block with its text terminated
// inside it. Calls visit(header, text) until it answers true. False for a damaged block.
template <typename Visit> bool WalkNames(const tIisBlock& block, Visit visit)
{
    size_t pos = 0;
    while (pos < block.size()) {
        if (block.size() - pos < sizeof(_tagIIS_OrigFileName))
            return false;
        _tagIIS_OrigFileName header;
        // Copied out because entries are not aligned: a four-letter name makes an entry of 29
        // bytes.
        memcpy(&header, block.data() + pos, sizeof(header));
        // The minimum size keeps the subtraction below from wrapping and makes every step move
        // forward; comparing with the bytes left avoids an overflowing sum.
        if (header.entrySize < kNameEntryOverhead || header.entrySize > block.size() - pos ||
            header.nameBytes == 0 || header.nameBytes > header.entrySize - sizeof(header))
            return false;
        const char* text = reinterpret_cast<const char*>(block.data() + pos + sizeof(header));
        if (memchr(text, 0, header.nameBytes) == nullptr)
            return false;
        if (visit(header, text, pos))
            return true;
        // A zero link ends the chain, whatever bytes follow it in the block.
        if (header.link == 0)
            return true;
        pos += header.entrySize;
    }
    return true;
}
} // namespace

// Stores the bare name, so "C:\a\Hall.wav" is kept as "Hall"; a path that ends in a backslash adds
// nothing.
void CUtilsFIOIIS::AppendFileName(tIisBlock& block, const char* path, uint32_t id) const
{
    if (path == nullptr)
        return;
    std::string name = path;
    const size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos && slash != 0)
        name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
        name = name.substr(0, dot);
    if (name.empty())
        return;
    // The existing entries are kept only up to the end of their chain.
    const uint32_t used = GetOrigFNameBlockSize(block);
    tIisBlock grown(block.begin(), block.begin() + used);
    // The last entry is linked to the new one.
    size_t last = SIZE_MAX;
    WalkNames(grown, [&](const _tagIIS_OrigFileName&, const char*, size_t pos) {
        last = pos;
        return false;
    });
    if (last != SIZE_MAX) {
        const uint32_t link = 1;
        memcpy(grown.data() + last + offsetof(_tagIIS_OrigFileName, link), &link, sizeof(link));
    }
    // For "Hall" the entry takes 29 bytes and the name 5, its terminator included.
    _tagIIS_OrigFileName header = {uint32_t(name.size()) + kNameEntryOverhead, id, uint32_t(name.size()) + 1,
                                   0, 0};
    const size_t start = grown.size();
    // The zero fill supplies the terminator and the spare bytes.
    grown.resize(start + header.entrySize, 0);
    memcpy(grown.data() + start, &header, sizeof(header));
    memcpy(grown.data() + start + sizeof(header), name.c_str(), name.size());
    // Texts obtained earlier from GetNextFileName point into the old storage and end here.
    block.swap(grown);
}

// The result points into the block and lasts only as long as its storage. Damage matters only when
// it comes before the match, as the walk stops there.
const char* CUtilsFIOIIS::GetNextFileName(const tIisBlock& block, uint32_t id) const
{
    const char* found = nullptr;
    const bool ok = WalkNames(block, [&](const _tagIIS_OrigFileName& header, const char* text, size_t) {
        if (id == kFirstEntryId || header.id == id)
            found = text;
        return found != nullptr;
    });
    return ok ? found : nullptr;
}

// Length up to the end of the last linked entry, which can be less than the block; 0 for an empty
// or damaged one.
uint32_t CUtilsFIOIIS::GetOrigFNameBlockSize(const tIisBlock& block) const
{
    size_t end = 0;
    const bool ok = WalkNames(block, [&](const _tagIIS_OrigFileName& header, const char*, size_t pos) {
        end = pos + header.entrySize;
        return false;
    });
    return ok ? uint32_t(end) : 0;
}
