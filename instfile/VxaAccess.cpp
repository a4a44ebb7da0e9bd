/*
 * Runs numbered commands on one instrument file through an access object held by the caller's
 * command block. Count, name, id and effect-record queries read the instrument list afresh into a
 * temporary model, while listing and reading sets use a model that stays open and holds either the
 * pool alone or the whole file. Each change reads its own whole model, edits that and hands it to
 * Save, which writes the file and reloads the open model if there is one. Command 1 makes the
 * object the others need, and commands 95 and 97 need a model opened beforehand.
 */
#include "instfile/VxaAccess.h"

#include <objbase.h>
#include <algorithm>
#include <cstring>

#include "instfile/InstrFile.h"
#include "instfile/Instrument.h"

namespace {
// Zero means success only for the commands that answer these codes; the count, name and id queries
// answer 0 for failure.
constexpr int kOk = 0;
constexpr int kBad = 13;
constexpr int kNoSet = 18;
constexpr int kNotFound = 1168;
constexpr uint32_t kEffectHeadElements = 5;
constexpr int kInfoSlotKeywords = 8;
// The leading blank separates these words from keywords already present. StoreSet looks for the
// whole string, so it is appended only once.
const char* const kCoupledKeywords = " VPulse VexaPulse FX Coupled Embedded QFX";
// Command 99's set bits are the model's.
static_assert(uint32_t(kVxaChangeSelectSet) == CInstrFile::kChangeSelectSet &&
              uint32_t(kVxaChangeRenameSet) == CInstrFile::kChangeRenameSet &&
              uint32_t(kVxaChangeSets) == CInstrFile::kChangeSets);

// Commands whose length argument is a number carry it in the pointer's place.
size_t LengthValue(const void* length)
{
    // The pointer is never followed: a caller passing the address value 64 gets the size 64.
    return size_t(reinterpret_cast<uintptr_t>(length));
}

uint32_t KindWord(uint32_t kind, uint32_t sub)
{
    // Kind 3 with sub-index 2 gives 0x20003; GetSet takes the word apart the same way.
    return kind | (sub << 16);
}
} // namespace

CVxaAccess::CVxaAccess(const std::string& path) : m_path(path) {}

// Defined here because destroying the model needs the full CInstrFile type, which the header only
// declares.
CVxaAccess::~CVxaAccess() = default;

int CVxaAccess::LoadPool()
{
    std::string base = m_path;
    const size_t dot = base.find_last_of('.');
    // A dot counts as the start of an extension only when no path separator follows it: "a\b.ext"
    // becomes "a\b", but "a.b\c" stays whole.
    if (dot != std::string::npos && base.find_first_of("\\/", dot) == std::string::npos)
        base.resize(dot);
    if (GetFileAttributesA((base + ".vx99").c_str()) == INVALID_FILE_ATTRIBUTES)
        return kBad;
    // Loaded into a local model first, so that a failed or incomplete read leaves the open model
    // as it was.
    auto model = std::make_unique<CInstrFile>();
    if (!model->LoadDataObjects(m_path.c_str(), nullptr, nullptr) || model->GetDataObjPool()->IsIncomplete())
        return kBad;
    m_model = std::move(model);
    // FindEffect refuses a model without this flag, and LoadWholeFile reads again when it is
    // clear.
    m_wholeRead = false;
    return kOk;
}

void CVxaAccess::FreePool()
{
    // Records obtained from FindEffect point into this model and must not be used afterwards.
    m_model.reset();
    m_wholeRead = false;
}

std::unique_ptr<CInstrFile> CVxaAccess::ReadWholeModel() const
{
    auto model = std::make_unique<CInstrFile>();
    // The pool is loaded on top of the file's own data, and an incomplete pool counts as failure,
    // so no change is ever built on partial data.
    if (!model->Read(m_path.c_str(), nullptr, nullptr) ||
        !model->LoadDataObjects(m_path.c_str(), nullptr, nullptr) || model->GetDataObjPool()->IsIncomplete())
        return nullptr;
    return model;
}

bool CVxaAccess::LoadWholeFile()
{
    // A model holding only the pool does not count; it is replaced below once the new read has
    // succeeded.
    if (m_model && m_wholeRead)
        return true;
    std::unique_ptr<CInstrFile> model = ReadWholeModel();
    if (!model)
        return false;
    m_model = std::move(model);
    m_wholeRead = true;
    return true;
}

int CVxaAccess::Save(CInstrFile& model)
{
    // When writing fails, the open model is left alone.
    if (!model.Write(m_path.c_str(), nullptr, nullptr))
        return kBad;
    // A model read before the save is out of date.
    if (m_model) {
        // Noted before FreePool clears it, so that the reload restores the same extent of data.
        const bool whole = m_wholeRead;
        // Freed before reloading, so a failed reload leaves no model instead of an outdated one.
        // The answer stays 0 then, because the file itself was written.
        FreePool();
        if (whole)
            LoadWholeFile();
        else
            LoadPool();
    }
    return kOk;
}

const InstrEffectEntry* CVxaAccess::FindEffect(int instrument, const uint8_t effectId[16]) const
{
    if (!m_model || !m_wholeRead || effectId == nullptr)
        return nullptr;
    if (instrument >= 0)
        return m_model->FindEffectRecord(instrument, effectId);
    // Instruments are searched in file order and the first match wins.
    for (int i = 0; i < m_model->GetInstrumentCount(); ++i)
        if (const InstrEffectEntry* found = m_model->FindEffectRecord(i, effectId))
            return found;
    return nullptr;
}

int CVxaAccess::GetInstrumentCount()
{
    CInstrFile list;
    uint32_t pool = 0;
    return list.ReadInstrumentList(m_path.c_str(), &pool) ? list.GetInstrumentCount() : 0;
}

const CInstrument* CVxaAccess::ReadInstrument(CInstrFile& list, int instrument) const
{
    uint32_t pool = 0;
    // The instrument belongs to `list`, so the caller must keep that model alive while using the
    // result.
    return list.ReadInstrumentList(m_path.c_str(), &pool) ? list.GetInstrument(instrument) : nullptr;
}

int CVxaAccess::GetInstrumentName(int instrument, char* buffer, size_t size)
{
    CInstrFile list;
    const CInstrument* found = ReadInstrument(list, instrument);
    if (found == nullptr || buffer == nullptr || size == 0)
        return 0;
    const std::string& name = found->GetName();
    // One byte is kept for the terminator: a name of 10 characters in a buffer of 8 gives 7
    // characters and the zero.
    const size_t n = std::min(name.size(), size - 1);
    memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return 1;
}

int CVxaAccess::GetInstrumentId(int instrument, uint8_t* id)
{
    CInstrFile list;
    const CInstrument* found = ReadInstrument(list, instrument);
    if (found == nullptr || id == nullptr)
        return 0;
    memcpy(id, found->GetGuid(), 16);
    return 1;
}

int CVxaAccess::GetInstrumentEffects(int instrument, InstrEffectEntry* records)
{
    CInstrFile list;
    const CInstrument* found = ReadInstrument(list, instrument);
    const InstrEffectTable* table = found ? found->GetEffectTable() : nullptr;
    if (table == nullptr)
        return 0;
    // The file's count is taken as at most the records the table holds.
    const uint32_t count = std::min(table->count, uint32_t(kMaxEffectEntries));
    // The caller's array must have room for kMaxEffectEntries records, or for the number a call
    // with null answered.
    if (records)
        memcpy(records, table->entries, count * sizeof(InstrEffectEntry));
    return int(count);
}

int CVxaAccess::ListSets(const InstrEffectEntry& effect, std::vector<tImpulseSetListRecord>& list)
{
    // The open model is not checked here or in GetSet. Callers must have one loaded, as the
    // command function ensures through HasPool or LoadWholeFile.
    return m_model->ListSets(effect.setKey, list);
}

int CVxaAccess::GetSet(const InstrEffectEntry& effect, int slot, tImpulseSetParts& parts)
{
    CDataObjPool* pool = m_model->GetDataObjPool();
    // The slot only leads to the set's header item; the set id in that item then picks out the
    // other parts among all items under the key.
    const tDataObjItem* header = m_model->FindSet(effect.setKey, slot);
    const tKeyedEntry* entry = header ? pool->FindEntry(effect.setKey) : nullptr;
    if (!entry)
        return kNoSet;
    uint8_t setId[16];
    memcpy(setId, header->setId, sizeof(setId));

    tImpulseSetParts found;
    // Extra pieces are gathered with their sub-indexes because the items may lie in any order.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> extra;
    bool ok = true;
    for (const tDataObjItem& item : entry->items) {
        if (memcmp(item.setId, setId, sizeof(item.setId)) != 0 || !pool->IsItemLive(item))
            continue;
        CDataObj* object = pool->GetObjectAt(item.objectIndex);
        const std::vector<uint8_t>* data = object ? object->GetData() : nullptr;
        if (data == nullptr) {
            // Noted instead of returned at once, so that the ReleaseSet call after the loop is
            // still reached.
            ok = false;
            continue;
        }
        // The sub-index limits below keep the array accesses in range; items of other kinds or
        // with larger sub-indexes are passed over.
        const uint32_t kind = item.kind & 0xFFFF, sub = item.kind >> 16;
        if (kind == kSetPartHeader && sub == 0)
            found.header = *data;
        else if (kind == kSetPartMicData && sub < uint32_t(kSetMaxMics))
            found.micData[sub] = *data;
        else if (kind == kSetPartPictures && sub < uint32_t(kSetPictureParts))
            found.pictures[sub] = *data;
        else if (kind == kSetPartHelp && sub == 0)
            found.help = *data;
        else if (kind == kSetPartExtra && sub < uint32_t(kSetMaxExtraPieces))
            extra.emplace_back(sub, *data);
    }
    // Runs for failed reads too. The parts have been copied by now, so the result does not depend
    // on the pool's data.
    m_model->ReleaseSet(effect.setKey, setId);
    if (!ok || found.header.empty())
        return kNoSet;
    // Pieces found as 2, 0, 1 are put back as 0, 1, 2. Gaps in the numbering are closed up.
    std::stable_sort(extra.begin(), extra.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& piece : extra)
        found.extra.push_back(std::move(piece.second));
    // The caller's parts are replaced only on success.
    parts = std::move(found);
    return kOk;
}

int CVxaAccess::StoreSet(const tStoreSetRequest& request, int* headerIndex)
{
    if (request.effect == nullptr || request.parts == nullptr)
        return kBad;
    // The set is added to a model of the whole file; a file that cannot be read whole is
    // never written back.
    std::unique_ptr<CInstrFile> whole = ReadWholeModel();
    if (!whole)
        return kBad;
    CInstrFile& model = *whole;
    // Merged as a copy, so the caller's record stays unchanged. The set key used from here on is
    // the one in this copy after the merge.
    InstrEffectEntry effect = *request.effect;
    if (model.MergeEffectRecord(request.instrument, &effect) != 0)
        return kBad;

    // Template for every part of the set: the shared set id is what lets GetSet gather the parts
    // again.
    tDataObjItem item = {};
    GUID id;
    CoCreateGuid(&id);
    memcpy(item.setId, &id, sizeof(item.setId));
    item.current = request.makeCurrent ? 1 : 0;
    item.reserved = -1;
    // The item starts zeroed and the last byte is never written, so a longer name is cut but still
    // terminated.
    strncpy(item.name, request.name.c_str(), sizeof(item.name) - 1);

    const tImpulseSetParts& parts = *request.parts;
    // Holds pointers into the request's parts, with the header first so that the first index
    // received below is the header's.
    std::vector<std::pair<uint32_t, const std::vector<uint8_t>*>> order;
    order.emplace_back(KindWord(kSetPartHeader, 0), &parts.header);
    for (uint32_t sub = 0; sub < uint32_t(kSetPictureParts); ++sub)
        order.emplace_back(KindWord(kSetPartPictures, sub), &parts.pictures[sub]);
    order.emplace_back(KindWord(kSetPartHelp, 0), &parts.help);
    for (uint32_t m = 0; m < uint32_t(kSetMaxMics); ++m)
        order.emplace_back(KindWord(kSetPartMicData, m), &parts.micData[m]);
    // Pieces past the limit are left out; GetSet would not accept their sub-indexes.
    for (size_t k = 0; k < parts.extra.size() && k < size_t(kSetMaxExtraPieces); ++k)
        order.emplace_back(KindWord(kSetPartExtra, uint32_t(k)), &parts.extra[k]);
    // GetSet answers 18 for a set without header data, so such a set is not stored.
    if (parts.header.empty())
        return kBad;
    int header = -1;
    for (const auto& part : order) {
        // An empty part takes no object and reads back as empty. An empty extra piece disappears
        // instead: A, empty, B comes back as A, B.
        if (part.second->empty())
            continue;
        // Each call gets its own writable copy, which keeps the template the same for the next
        // part.
        tDataObjItem added = item;
        const int index = model.AddDataBlock(effect.setKey, part.second->data(),
                                             uint32_t(part.second->size()), &added, part.first);
        // Parts already added are dropped along with the local model, as nothing has been saved
        // yet.
        if (index < 0)
            return kBad;
        if (header < 0)
            header = index;
    }
    // The mark is set on each item of the chosen set and cleared on those of the effect's other
    // sets, so only one set stays current.
    if (request.makeCurrent)
        if (tKeyedEntry* entry = model.GetDataObjPool()->FindEntry(effect.setKey))
            for (tDataObjItem& other : entry->items)
                other.current = memcmp(other.setId, item.setId, sizeof(item.setId)) == 0 ? 1 : 0;
    const char* keywords = model.GetInfo(kInfoSlotKeywords);
    // Copied before SetInfo is called, with a missing text treated as empty.
    const std::string text = keywords ? keywords : "";
    if (text.find(kCoupledKeywords) == std::string::npos)
        model.SetInfo(kInfoSlotKeywords, text + kCoupledKeywords);
    if (Save(model) != kOk)
        return kBad;
    // Both outputs are filled only after the file has been saved.
    if (headerIndex)
        *headerIndex = header;
    if (request.stored)
        *request.stored = effect;
    return kOk;
}

int CVxaAccess::RemoveSets(const tRemoveSetsRequest& request)
{
    std::unique_ptr<CInstrFile> model = ReadWholeModel();
    if (!model)
        return kBad;
    // Nothing matched: nothing to save.
    if (model->RemoveSets(request.instrument, request.effect, request.setId) == 0)
        return kBad;
    return Save(*model);
}

int CVxaAccess::ChangeEffectRecord(uint32_t flags, const InstrEffectEntry& given)
{
    std::unique_ptr<CInstrFile> model = ReadWholeModel();
    if (!model)
        return kBad;
    InstrEffectEntry* record = nullptr;
    // Stops at the first record with the id, so a same-numbered record in a later instrument is
    // not changed.
    for (int i = 0; i < model->GetInstrumentCount() && record == nullptr; ++i)
        record = model->FindEffectRecord(i, given.effectId);
    if (record == nullptr)
        return kNotFound;
    if (flags & kVxaChangeValue104)
        record->value104 = given.value104;
    if (flags & kVxaChangeElements) {
        // The head holds a count and at most five 16-byte elements before the effect id;
        // a larger count would reach into the id.
        uint32_t count = 0;
        memcpy(&count, given.head, 4);
        count = std::min(count, kEffectHeadElements);
        // Only the first 4 bytes of each 16-byte element are taken over: element 2 copies bytes 36
        // to 39. The record's own count and the rest of each element stay.
        for (uint32_t k = 0; k < count; ++k)
            memcpy(record->head + 4 + 16 * k, given.head + 4 + 16 * k, 4);
    }
    if (flags & kVxaChangeName)
        memcpy(record->name, given.name, sizeof(record->name));
    return Save(*model);
}

int CVxaAccess::Change(uint32_t flags, const void* effect, const void* value)
{
    int result = kBad;
    // The record bit needs at least one field bit with it: 0x10001 copies the value at byte 104,
    // while 0x10000 alone answers 13.
    if ((flags & kVxaChangeEffectRecord) &&
        (flags & (kVxaChangeValue104 | kVxaChangeElements | kVxaChangeName)))
        result = effect ? ChangeEffectRecord(flags, *static_cast<const InstrEffectEntry*>(effect)) : kBad;
    if (flags & kVxaChangeSets) {
        if (!(flags & (kVxaChangeSelectSet | kVxaChangeRenameSet)) || effect == nullptr || value == nullptr)
            return kBad;
        // Read only now, so that a record change saved above is part of what this change builds
        // on.
        std::unique_ptr<CInstrFile> model = ReadWholeModel();
        if (!model)
            return kBad;
        // Only the three bits matched to the model's by the static_assert are passed on.
        result = model->ChangeSet(
            effect, flags & (kVxaChangeSets | kVxaChangeSelectSet | kVxaChangeRenameSet), value);
        if (result == kOk)
            result = Save(*model);
    }
    return result;
}

int VxaAccessCommand(VxaAccessCommandBlock* block, const void* blockArg, intptr_t flags, void* length)
{
    if (block == nullptr)
        return kBad;
    CVxaAccess* access = block->access;
    switch (block->command) {
    case 1:
        // The block's pointer must be null or a live access object before the first command, since
        // the old object is deleted here.
        delete block->access;
        // The constructor only stores the path, so the answer 1 does not say that the file exists
        // or can be read.
        block->access = blockArg ? new CVxaAccess(static_cast<const char*>(blockArg)) : nullptr;
        return block->access ? 1 : 0;
    case 2:
        delete block->access;
        // Cleared so that later commands find no object and take their failure answers.
        block->access = nullptr;
        return kOk;
    case 10:
        return access ? access->GetInstrumentCount() : 0;
    case 11:
        // The buffer arrives through the const argument but is written to, so it must be writable
        // memory.
        return access ? access->GetInstrumentName(int(flags), static_cast<char*>(const_cast<void*>(blockArg)),
                                                  LengthValue(length))
                      : 0;
    case 12:
        return access
                   ? access->GetInstrumentId(int(flags), static_cast<uint8_t*>(const_cast<void*>(blockArg)))
                   : 0;
    case 90:
        if (access == nullptr || blockArg == nullptr)
            return kBad;
        return access->StoreSet(*static_cast<const tStoreSetRequest*>(blockArg), static_cast<int*>(length));
    case 91:
        return access ? access->LoadPool() : kBad;
    case 92:
        if (access == nullptr)
            return kBad;
        access->FreePool();
        return kOk;
    case 93:
        if (access == nullptr)
            return kBad;
        return access->GetInstrumentEffects(int(LengthValue(length)),
                                            static_cast<InstrEffectEntry*>(const_cast<void*>(blockArg)));
    case 94: {
        // The list's address travels in the flags argument, since the other two carry the effect
        // id and the instrument number.
        auto* list = reinterpret_cast<std::vector<tImpulseSetListRecord>*>(flags);
        if (access == nullptr || list == nullptr)
            return kBad;
        if (!access->LoadWholeFile())
            return 0;
        // Must follow LoadWholeFile: a model with the pool alone has no instruments to search.
        const InstrEffectEntry* effect =
            access->FindEffect(int(LengthValue(length)), static_cast<const uint8_t*>(blockArg));
        return effect ? access->ListSets(*effect, *list) : 0;
    }
    case 95: {
        auto* list = reinterpret_cast<std::vector<tImpulseSetListRecord>*>(flags);
        if (access == nullptr || list == nullptr)
            return kBad;
        if (!access->HasPool() || blockArg == nullptr)
            return 0;
        // The caller supplies the record itself, so the pool alone is enough here.
        return access->ListSets(*static_cast<const InstrEffectEntry*>(blockArg), *list);
    }
    case 97:
        if (access == nullptr || length == nullptr)
            return kBad;
        if (!access->HasPool() || blockArg == nullptr)
            return kNoSet;
        // Higher bits are ignored: flags of 0x30002 read slot 2.
        return access->GetSet(*static_cast<const InstrEffectEntry*>(blockArg), int(flags & 0xFFFF),
                              *static_cast<tImpulseSetParts*>(length));
    case 96: {
        if (access == nullptr || length == nullptr)
            return kBad;
        if (!access->LoadWholeFile())
            return kNoSet;
        // A null id finds no effect and so ends in 18.
        const InstrEffectEntry* effect = access->FindEffect(-1, static_cast<const uint8_t*>(blockArg));
        return effect ? access->GetSet(*effect, int(flags & 0xFFFF), *static_cast<tImpulseSetParts*>(length))
                      : kNoSet;
    }
    case 98: {
        if (access == nullptr)
            return kBad;
        // Filled in the order of the structure's fields; flags of 0 become a null instrument
        // pointer.
        const tRemoveSetsRequest request = {reinterpret_cast<const int*>(flags),
                                            static_cast<const InstrEffectEntry*>(blockArg),
                                            static_cast<const uint8_t*>(length)};
        return access->RemoveSets(request);
    }
    case 99:
        return access ? access->Change(uint32_t(flags), blockArg, length) : kBad;
    default:
        return kBad;
    }
}
