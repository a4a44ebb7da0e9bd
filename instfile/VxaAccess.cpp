#include "instfile/VxaAccess.h"

#include <objbase.h>
#include <algorithm>
#include <cstring>

#include "instfile/InstrFile.h"
#include "instfile/Instrument.h"

namespace {
constexpr int kOk = 0;
constexpr int kBad = 13;
constexpr int kNoSet = 18;
constexpr int kInfoSlotKeywords = 8;
const char* const kCoupledKeywords = " VPulse VexaPulse FX Coupled Embedded QFX";

uint32_t KindWord(uint32_t kind, uint32_t sub)
{
    return kind | (sub << 16);
}
} // namespace

CVxaAccess::CVxaAccess(const std::string& path) : m_path(path) {}

CVxaAccess::~CVxaAccess() = default;

int CVxaAccess::LoadPool()
{
    std::string base = m_path;
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && base.find_first_of("\\/", dot) == std::string::npos)
        base.resize(dot);
    if (GetFileAttributesA((base + ".vx99").c_str()) == INVALID_FILE_ATTRIBUTES)
        return kBad;
    auto model = std::make_unique<CInstrFile>();
    if (!model->LoadDataObjects(m_path.c_str(), nullptr, nullptr) || model->GetDataObjPool()->IsIncomplete())
        return kBad;
    m_model = std::move(model);
    return kOk;
}

void CVxaAccess::FreePool()
{
    m_model.reset();
}

int CVxaAccess::GetInstrumentCount()
{
    CInstrFile list;
    uint32_t pool = 0;
    return list.ReadInstrumentList(m_path.c_str(), &pool) ? list.GetInstrumentCount() : 0;
}

std::vector<CVxaAccess::tHeaderRef> CVxaAccess::SlotOrder() const
{
    std::vector<tHeaderRef> headers;
    const CDataObjPool* pool = m_model->GetDataObjPool();
    const tKeyedTable& table = pool->GetTable(0);
    for (size_t e = 0; e < table.entries.size(); ++e)
        for (size_t i = 0; i < table.entries[e].items.size(); ++i) {
            const tDataObjItem& item = table.entries[e].items[i];
            if (item.kind == KindWord(kSetPartHeader, 0) && pool->IsItemLive(item))
                headers.push_back({item.objectIndex, int(e), int(i)});
        }
    std::stable_sort(headers.begin(), headers.end(), [](const tHeaderRef& a, const tHeaderRef& b) {
        if (a.objectIndex != b.objectIndex)
            return a.objectIndex < b.objectIndex;
        return a.entry != b.entry ? a.entry < b.entry : a.item < b.item;
    });
    return headers;
}

int CVxaAccess::ListSets(const InstrEffectEntry& effect, std::vector<tImpulseSetListRecord>& list)
{
    const std::vector<tHeaderRef> headers = SlotOrder();
    list.assign(headers.size(), tImpulseSetListRecord());
    const tKeyedTable& table = m_model->GetDataObjPool()->GetTable(0);
    for (size_t slot = 0; slot < headers.size(); ++slot) {
        const tKeyedEntry& entry = table.entries[headers[slot].entry];
        if (memcmp(entry.key, effect.setKey, sizeof(entry.key)) != 0)
            continue;
        const tDataObjItem& item = entry.items[headers[slot].item];
        tImpulseSetListRecord& r = list[slot];
        r.present = 1;
        r.current = item.current;
        r.reserved = item.reserved;
        memcpy(r.name, item.name, sizeof(r.name) - 1);
        r.objectIndex = uint32_t(item.objectIndex);
        memcpy(r.setId, item.setId, sizeof(r.setId));
    }
    return int(list.size());
}

int CVxaAccess::GetSet(const InstrEffectEntry& effect, int slot, tImpulseSetParts& parts)
{
    CDataObjPool* pool = m_model->GetDataObjPool();
    const std::vector<tHeaderRef> headers = SlotOrder();
    if (slot < 0 || size_t(slot) >= headers.size())
        return kNoSet;
    const tKeyedTable& table = pool->GetTable(0);
    const tKeyedEntry& entry = table.entries[headers[slot].entry];
    if (memcmp(entry.key, effect.setKey, sizeof(entry.key)) != 0)
        return kNoSet;
    const uint8_t* setId = entry.items[headers[slot].item].setId;

    tImpulseSetParts found;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> extra;
    std::vector<CDataObj*> loaded;
    bool ok = true;
    for (const tDataObjItem& item : entry.items) {
        if (memcmp(item.setId, setId, sizeof(item.setId)) != 0 || !pool->IsItemLive(item))
            continue;
        CDataObj* object = pool->GetObjectAt(item.objectIndex);
        const std::vector<uint8_t>* data = object ? object->GetData() : nullptr;
        if (data == nullptr) {
            ok = false;
            continue;
        }
        loaded.push_back(object);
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
    for (CDataObj* object : loaded)
        object->FreeData();
    if (!ok || found.header.empty())
        return kNoSet;
    std::stable_sort(extra.begin(), extra.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& piece : extra)
        found.extra.push_back(std::move(piece.second));
    parts = std::move(found);
    return kOk;
}

int CVxaAccess::StoreSet(const tStoreSetRequest& request, int* headerIndex)
{
    if (request.effect == nullptr || request.parts == nullptr)
        return kBad;
    // The set is added to a model of the whole file; a file that cannot be read whole is
    // never written back.
    CInstrFile model;
    if (!model.Read(m_path.c_str(), nullptr, nullptr) ||
        !model.LoadDataObjects(m_path.c_str(), nullptr, nullptr) || model.GetDataObjPool()->IsIncomplete())
        return kBad;
    InstrEffectEntry effect = *request.effect;
    if (model.MergeEffectRecord(request.instrument, &effect) != 0)
        return kBad;

    tDataObjItem item = {};
    GUID id;
    CoCreateGuid(&id);
    memcpy(item.setId, &id, sizeof(item.setId));
    item.current = request.makeCurrent ? 1 : 0;
    item.reserved = -1;
    strncpy(item.name, request.name.c_str(), sizeof(item.name) - 1);

    const tImpulseSetParts& parts = *request.parts;
    std::vector<std::pair<uint32_t, const std::vector<uint8_t>*>> order;
    order.emplace_back(KindWord(kSetPartHeader, 0), &parts.header);
    for (uint32_t sub = 0; sub < uint32_t(kSetPictureParts); ++sub)
        order.emplace_back(KindWord(kSetPartPictures, sub), &parts.pictures[sub]);
    order.emplace_back(KindWord(kSetPartHelp, 0), &parts.help);
    for (uint32_t m = 0; m < uint32_t(kSetMaxMics); ++m)
        order.emplace_back(KindWord(kSetPartMicData, m), &parts.micData[m]);
    for (size_t k = 0; k < parts.extra.size() && k < size_t(kSetMaxExtraPieces); ++k)
        order.emplace_back(KindWord(kSetPartExtra, uint32_t(k)), &parts.extra[k]);
    if (parts.header.empty())
        return kBad;
    int header = -1;
    for (const auto& part : order) {
        if (part.second->empty())
            continue;
        tDataObjItem added = item;
        const int index = model.AddDataBlock(effect.setKey, part.second->data(),
                                             uint32_t(part.second->size()), &added, part.first);
        if (index < 0)
            return kBad;
        if (header < 0)
            header = index;
    }
    if (request.makeCurrent)
        if (tKeyedEntry* entry = model.GetDataObjPool()->FindEntry(effect.setKey))
            for (tDataObjItem& other : entry->items)
                other.current = memcmp(other.setId, item.setId, sizeof(item.setId)) == 0 ? 1 : 0;
    const char* keywords = model.GetInfo(kInfoSlotKeywords);
    const std::string text = keywords ? keywords : "";
    if (text.find(kCoupledKeywords) == std::string::npos)
        model.SetInfo(kInfoSlotKeywords, text + kCoupledKeywords);
    if (!model.Write(m_path.c_str(), nullptr, nullptr))
        return kBad;
    if (headerIndex)
        *headerIndex = header;
    if (request.stored)
        *request.stored = effect;
    // The pool read before the store is out of date.
    if (m_model)
        LoadPool();
    return kOk;
}

int VxaAccessCommand(VxaAccessCommandBlock* block, const void* blockArg, intptr_t flags, void* length)
{
    if (block == nullptr)
        return kBad;
    CVxaAccess* access = block->access;
    switch (block->command) {
    case 1:
        delete block->access;
        block->access = blockArg ? new CVxaAccess(static_cast<const char*>(blockArg)) : nullptr;
        return block->access ? 1 : 0;
    case 2:
        delete block->access;
        block->access = nullptr;
        return kOk;
    case 10:
        return access ? access->GetInstrumentCount() : 0;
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
    case 95: {
        auto* list = reinterpret_cast<std::vector<tImpulseSetListRecord>*>(flags);
        if (access == nullptr || list == nullptr)
            return kBad;
        if (!access->HasPool() || blockArg == nullptr)
            return 0;
        return access->ListSets(*static_cast<const InstrEffectEntry*>(blockArg), *list);
    }
    case 97:
        if (access == nullptr || length == nullptr)
            return kBad;
        if (!access->HasPool() || blockArg == nullptr)
            return kNoSet;
        return access->GetSet(*static_cast<const InstrEffectEntry*>(blockArg), int(flags & 0xFFFF),
                              *static_cast<tImpulseSetParts*>(length));
    default:
        return kBad;
    }
}
