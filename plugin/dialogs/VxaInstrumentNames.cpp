#include "plugin/dialogs/VxaInstrumentNames.h"

#include <windows.h>
#include <mmsystem.h>

#include "utils/RiffFile.h"

namespace {

// Instrument entries read at most: far more than any file holds, so a damaged count
// cannot make the dialog's list unbounded.
constexpr uint32_t kMaxInstrumentEntries = 65536;

} // namespace

bool ReadVxaInstrumentNames(const char* path, tVxaInstrumentNames* out)
{
    if (path == nullptr || out == nullptr)
        return false;
    *out = tVxaInstrumentNames();
    CRiffFile file;
    if (!file.Open(path, RIFF_FORM_DLS, RIFF_MODE_READ))
        return false;
    uint32_t version[2] = {};
    file.ReadChunk(mmioFOURCC('v', 'e', 'r', 's'), version, sizeof(version), TRUE);
    out->version = version[0];
    uint32_t count = 0;
    file.ReadChunk(mmioFOURCC('c', 'o', 'l', 'h'), &count, sizeof(count), TRUE);
    if (count > kMaxInstrumentEntries)
        count = kMaxInstrumentEntries;
    if (!file.DescendList(mmioFOURCC('l', 'i', 'n', 's'))) {
        const bool whole = !file.WalkRefused();
        file.Close();
        if (!whole)
            *out = tVxaInstrumentNames();
        return whole;
    }
    // The count says how many entries to expect; the entries present decide.
    for (uint32_t i = 0; i < count; ++i) {
        if (!file.DescendList(mmioFOURCC('i', 'n', 's', ' ')))
            break;
        char name[kVxaInstrumentNameChars + 1] = {};
        if (file.DescendList(mmioFOURCC('I', 'N', 'F', 'O'))) {
            file.ReadChunk(mmioFOURCC('I', 'N', 'A', 'M'), name, kVxaInstrumentNameChars, FALSE);
            name[kVxaInstrumentNameChars] = 0;
            file.Ascend();
        }
        out->names.emplace_back(name);
        file.Ascend();
    }
    // A file of more chunks than a real one holds was given up part of the way.
    const bool whole = !file.WalkRefused();
    file.Close();
    if (!whole)
        *out = tVxaInstrumentNames();
    return whole;
}
