#include "engine/services/content/PresetBundleFile.h"

#include "engine/services/content/PresetFile.h"
#include "utils/RiffFile.h"

#include <cstring>
#include <new>

namespace {

const FOURCC kVersId = mmioFOURCC('v', 'e', 'r', 's');
const FOURCC kMakerId = mmioFOURCC('m', 'f', 'g', 'r');
const FOURCC kProductId = mmioFOURCC('p', 'r', 'o', 'd');
const FOURCC kBankList = mmioFOURCC('b', 'a', 'n', 'k');
const FOURCC kPresetList = mmioFOURCC('p', 's', 'e', 't');
const FOURCC kNameId = mmioFOURCC('I', 'N', 'A', 'M');
const FOURCC kDataId = mmioFOURCC('d', 'a', 't', 'a');

// The reading of one bundle: the file, its length, and the bundle being filled.
class CBundleReader
{
public:
    CBundleReader(CRiffFile& file, uint64_t fileEnd, CPresetBundle& out)
        : m_file(file), m_end(fileEnd), m_out(out)
    {}

    BundleRead ReadHead()
    {
        uint32_t version = 1;
        const int vers = Enter(kVersId, false);
        if (vers < 0)
            return kBundleDamaged;
        if (vers == 0 || !m_file.Read(&version, sizeof(version)) || !m_file.Ascend() || version != 0)
            return kBundleUnrecognized;
        bool present = false;
        if (!ReadText(kMakerId, m_out.m_manufacturer, present))
            return kBundleDamaged;
        if (!present)
            return kBundleUnrecognized;
        if (!ReadText(kProductId, m_out.m_product, present))
            return kBundleDamaged;
        return present ? kBundleRead : kBundleUnrecognized;
    }

    // Every bank list from the position on.
    BundleRead ReadBanks()
    {
        for (int entered; (entered = Enter(kBankList, true)) != 0;) {
            if (entered < 0)
                return kBundleDamaged;
            if (++m_out.m_fileBanks > kBundleMaxPresets)
                return kBundleFileTooLarge;
            tBundleBank bank;
            bool present = false;
            if (!ReadText(kNameId, bank.name, present))
                return kBundleDamaged;
            const UserNameCheck bankCheck =
                bank.name.empty() ? kUserNameOk : CheckUserName(bank.name.c_str());
            for (int preset; (preset = Enter(kPresetList, true)) != 0;) {
                if (++m_out.m_filePresets > kBundleMaxPresets)
                    return kBundleFileTooLarge;
                if (preset < 0 || !ReadPreset(bank, bankCheck) || !m_file.Ascend())
                    return kBundleDamaged;
            }
            if (!m_file.Ascend())
                return kBundleDamaged;
            if (!bank.presets.empty())
                m_out.m_banks.push_back(std::move(bank));
        }
        return kBundleRead;
    }

private:
    // Enters the next chunk `id` (a LIST of that type with `list`) of the current one: 1
    // when it lies inside the current chunk and the file, 0 when there is none, and -1
    // when it does not fit (the file is damaged).
    int Enter(FOURCC id, bool list)
    {
        const MMCKINFO& parent = m_file.GetCurrentChunk();
        const uint64_t parentEnd = uint64_t(parent.dwDataOffset) + parent.cksize;
        if (!m_file.Descend(id, list ? TRUE : FALSE))
            return 0;
        const MMCKINFO& chunk = m_file.GetCurrentChunk();
        const uint64_t end = uint64_t(chunk.dwDataOffset) + chunk.cksize;
        return end <= parentEnd && end <= m_end ? 1 : -1;
    }

    // The next chunk `id` as a text of at most kBundleTextBytes - 1 bytes, ending at its
    // first zero. A missing chunk leaves `text` empty and `present` false; false only for
    // a chunk that does not fit or cannot be read.
    bool ReadText(FOURCC id, std::string& text, bool& present)
    {
        text.clear();
        const int entered = Enter(id, false);
        present = entered != 0;
        if (entered == 0)
            return true;
        char buffer[kBundleTextBytes];
        if (entered < 0 || !m_file.ReadString(buffer, sizeof(buffer)) || !m_file.Ascend())
            return false;
        text = buffer;
        return true;
    }

    // The entered LIST 'pset': kept in `bank`, or refused. False when the file is damaged.
    bool ReadPreset(tBundleBank& bank, UserNameCheck bankCheck)
    {
        tBundleRefusal refusal;
        refusal.bank = bank.name;
        bool present = false;
        if (!ReadText(kNameId, refusal.name, present))
            return false;
        tBundlePreset preset;
        const int entered = Enter(kDataId, false);
        if (entered < 0)
            return false;
        const bool hasData = entered > 0;
        const uint32_t size = hasData ? uint32_t(m_file.GetCurrentChunk().cksize) : 0;
        if (hasData) {
            // Read only what can be a preset file; the rest of the chunk is passed over.
            if (size >= kPresetHeadSize && size <= kPresetMaxFileBytes) {
                preset.data.resize(size);
                if (!m_file.Read(preset.data.data(), size))
                    return false;
            }
            if (!m_file.Ascend())
                return false;
        }
        const UserNameCheck nameCheck = CheckUserName(refusal.name.c_str());
        uint32_t magic = 0;
        if (preset.data.size() >= sizeof(magic))
            memcpy(&magic, preset.data.data(), sizeof(magic));
        if (bankCheck != kUserNameOk) {
            refusal.why = kBundleBadBankName;
            refusal.nameCheck = bankCheck;
        } else if (nameCheck != kUserNameOk) {
            refusal.why = kBundleBadPresetName;
            refusal.nameCheck = nameCheck;
        } else if (!hasData) {
            refusal.why = kBundleNoData;
        } else if (size > kPresetMaxFileBytes) {
            refusal.why = kBundleTooLarge;
        } else if (magic != kPresetMagic) {
            refusal.why = kBundleNotPreset;
        } else {
            preset.name = refusal.name;
            bank.presets.push_back(std::move(preset));
            return true;
        }
        m_out.m_refused.push_back(std::move(refusal));
        return true;
    }

    CRiffFile& m_file;
    uint64_t m_end;
    CPresetBundle& m_out;
};

BundleRead ReadBundle(CRiffFile& file, CPresetBundle& out)
{
    const LONG end = file.Seek(0, RIFF_SEEK_END);
    if (end < 0 || !file.Rewind())
        return kBundleOpenFailed;
    if (uint64_t(end) > kBundleMaxFileBytes)
        return kBundleFileTooLarge;
    // A file cut short states more than it holds.
    const MMCKINFO& form = file.GetCurrentChunk();
    if (uint64_t(form.dwDataOffset) + form.cksize > uint64_t(end))
        return kBundleDamaged;
    CBundleReader reader(file, uint64_t(end), out);
    const BundleRead head = reader.ReadHead();
    return head != kBundleRead ? head : reader.ReadBanks();
}

bool WriteBanks(CRiffFile& file, const CPresetBundle& bundle)
{
    for (const tBundleBank& bank : bundle.m_banks) {
        if (!file.CreateList(kBankList) || !file.WriteStringChunk(kNameId, bank.name.c_str()))
            return false;
        for (const tBundlePreset& preset : bank.presets) {
            if (!file.CreateList(kPresetList) || !file.WriteStringChunk(kNameId, preset.name.c_str()) ||
                !file.WriteChunk(kDataId, preset.data.data(), uint32_t(preset.data.size())) ||
                !file.CloseChunk())
                return false;
        }
        if (!file.CloseChunk())
            return false;
    }
    return true;
}

} // namespace

BundleRead ReadPresetBundle(const char* path, CPresetBundle& out)
{
    out = CPresetBundle();
    CRiffFile file;
    if (!path || !file.Open(path, RIFF_FORM_VXPB, RIFF_MODE_READ))
        return kBundleOpenFailed;
    // A bank holds up to kBundleMaxPresets presets, and a bundle as many banks: the
    // reader's own counts refuse a file past them, a few chunks later than the walk's.
    file.SetMaxChunksOfLevel(uint32_t(kBundleMaxPresets) + 16);
    BundleRead result;
    try {
        result = ReadBundle(file, out);
    } catch (const std::bad_alloc&) {
        result = kBundleFileTooLarge;
    }
    if (result != kBundleRead)
        out = CPresetBundle();
    return result;
}

BundleWrite WritePresetBundle(const char* path, const CPresetBundle& bundle)
{
    CRiffFile file;
    if (!path || !file.Open(path, RIFF_FORM_VXPB, RIFF_MODE_CREATE))
        return kBundleCreateFailed;
    const uint32_t version = 0;
    bool ok = file.WriteChunk(kVersId, &version, sizeof(version)) &&
              file.WriteStringChunk(kMakerId, bundle.m_manufacturer.c_str()) &&
              file.WriteStringChunk(kProductId, bundle.m_product.c_str()) && WriteBanks(file, bundle);
    ok = file.Close() && ok;
    if (!ok)
        DeleteFileA(path);
    return ok ? kBundleWritten : kBundleWriteFailed;
}
