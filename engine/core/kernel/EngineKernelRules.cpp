// The MIDI-rule family of engine control: adding, removing, reading, writing, bypassing,
// swapping, saving and restoring the rules of an open instrument, a stack head or a
// port. The calls come from engine services while the render runs the rules. Data is
// checked whole before it replaces anything, and whatever the audio thread may be
// reading is changed while the MIDI processor is held and freed only after the render
// fence.
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/base/EngineControlRules.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/midi/RuleDataCheck.h"
#include "engine/core/midi/RuleHeader.h"
#include "engine/core/midi/RuleStorage.h"

namespace {

void Store32(void* result, uint32_t value)
{
    if (result)
        *static_cast<uint32_t*>(result) = value;
}

// Holds the MIDI processor for the life of the object, so that no message runs a rule
// while its storage changes (a no-op on the thread that already holds it).
class CProcessorHold
{
public:
    explicit CProcessorHold(CMidiProcessor* p) : m_p(p), m_entered(p && p->Enter()) {}
    ~CProcessorHold()
    {
        if (m_p)
            m_p->Leave(m_entered);
    }
    CProcessorHold(const CProcessorHold&) = delete;
    CProcessorHold& operator=(const CProcessorHold&) = delete;

private:
    CMidiProcessor* m_p;
    bool m_entered;
};

// A data block taken from the heap for a header, freed unless it was handed over.
struct tPendingData
{
    void* pData = nullptr;
    uint32_t dwSize = 0;
    ~tPendingData() { Free(); }
    void Free()
    {
        tRuleHeader h{kRuleHeaderEmpty, dwSize, pData, 0};
        FreeRuleHeaderData(&h);
        pData = nullptr;
        dwSize = 0;
    }
    bool Take(uint32_t size)
    {
        tRuleHeader h{kRuleHeaderEmpty, 0, nullptr, 0};
        if (!AllocRuleHeaderData(&h, size))
            return false;
        pData = h.pData;
        dwSize = size;
        return true;
    }
};

// The word a rule leaves behind, and the word it is stored with, as a saved copy holds
// it: the live area is the engine's and is not carried out or in.
uint32_t SavedWord(uint32_t word)
{
    return word & ~(kRuleLiveArea | kRuleLiveIndexMask);
}

} // namespace

CRuleStorage CEngineKernel::RuleStorageOf(void* target, uint32_t* port)
{
    if (port)
        *port = 0;
    if (IsOpenInstrument(target))
        return CRuleStorage::Blocks(target);
    if (IsStackHead(target))
        return CRuleStorage::Headers(static_cast<tStackHead*>(target)->RuleHeaders);
    if (IsPortBlock(target)) {
        tEnginePort* p = static_cast<tEnginePort*>(target);
        if (port)
            *port = uint32_t(p - m_engine->Ports);
        return CRuleStorage::Headers(p->RuleHeaders);
    }
    return CRuleStorage();
}

void CEngineKernel::RuleControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result)
{
    auto arg = [&](int i) -> uintptr_t { return i < argCount ? args[i] : 0; };
    void* target = reinterpret_cast<void*>(arg(0));
    uint32_t port = 0;
    CRuleStorage rules = RuleStorageOf(target, &port);
    if (!rules.IsValid())
        return;
    const uint32_t code = uint32_t(arg(1)) & kRuleCodeMask;
    switch (opcode) {
    case kCtlRuleAdd:
        if (AddRule(rules, code, reinterpret_cast<const uint8_t*>(arg(2)), uint32_t(arg(3))))
            Store32(result, 1);
        break;
    case kCtlRuleRemove:
        if (RemoveRule(rules, code))
            Store32(result, 1);
        break;
    case kCtlRuleData:
        if (RuleData(rules, target, code, reinterpret_cast<uint8_t*>(arg(2)), uint32_t(arg(3)), arg(4) != 0))
            Store32(result, 1);
        break;
    case kCtlRuleWord: {
        const int slot = rules.FindRuleHeader(code);
        if (slot < 0)
            break;
        if (arg(2))
            TakeRuleLiveArea(m_engine, rules, uint32_t(slot));
        else
            ReleaseRuleLiveArea(m_engine, rules, uint32_t(slot));
        Store32(result, rules.Word(uint32_t(slot)));
        break;
    }
    case kCtlRuleBypass: {
        const int slot = rules.FindRuleHeader(code);
        if (slot < 0)
            break;
        const uint32_t word = rules.Word(uint32_t(slot));
        rules.SetWord(uint32_t(slot), arg(2) ? word | kRuleBypassed : word & ~kRuleBypassed);
        Store32(result, 1);
        break;
    }
    case kCtlRuleSwap:
        SwapRules(rules, uint32_t(arg(1)) & kRuleCodeMask, uint32_t(arg(2)) & kRuleCodeMask, result);
        break;
    case kCtlRuleRestore: {
        const uint32_t consumed =
            RestoreRules(rules, target, port, reinterpret_cast<const uint8_t*>(arg(1)), uint32_t(arg(2)),
                         reinterpret_cast<const uint16_t*>(arg(3)), reinterpret_cast<const uint8_t*>(arg(4)));
        if (consumed)
            Store32(result, consumed);
        break;
    }
    case kCtlRuleRead:
        if (result)
            SaveRules(rules, static_cast<uint8_t*>(result));
        break;
    case kCtlRuleSize: {
        uint32_t size = kRuleStorageBytes;
        if (rules.IsHeaderForm()) {
            size = kRuleHeaderSetBytes;
            for (uint32_t i = 0; i < kRuleSlots; ++i)
                size += rules.Capacity(i);
        }
        Store32(result, size);
        break;
    }
    default:
        break;
    }
}

bool CEngineKernel::AddRule(CRuleStorage& rules, uint32_t code, const uint8_t* data, uint32_t length)
{
    if (code == 0 || length > kRuleDataMax)
        return false;
    CProcessorHold hold(Processor());
    int slot = rules.FindRuleHeader(code);
    const bool fresh = slot < 0;
    // The data the rule will hold, built and checked before anything changes.
    const uint32_t have = fresh ? 0 : rules.Capacity(uint32_t(slot));
    const uint32_t size = rules.IsHeaderForm() ? (length > have ? length : have) : kRuleBlockData;
    auto image = std::make_unique<uint8_t[]>(kRuleDataMax);
    memset(image.get(), 0, kRuleDataMax);
    if (!fresh && have)
        memcpy(image.get(), rules.Data(uint32_t(slot)), have);
    if (data)
        memcpy(image.get(), data, length);
    else if (fresh)
        memset(image.get(), 0, length);
    if (!fresh && have)
        KeepRuleRunState(code, image.get(), rules.Data(uint32_t(slot)), have);
    if (!CheckRuleData(code, image.get(), size))
        return false;

    if (fresh) {
        if (!rules.IsHeaderForm() && code == kRuleExpression) {
            // The expression filter always lives in block 3; a rule already there stays.
            if (rules.Code(kExpressionBlock) != 0)
                return false;
            slot = int(kExpressionBlock);
        } else {
            slot = rules.AllocRuleData(size);
        }
        if (slot < 0)
            return false;
        const uint32_t old = rules.Word(uint32_t(slot));
        memcpy(rules.Data(uint32_t(slot)), image.get(), size);
        rules.SetWord(uint32_t(slot), code | (old & kRuleHeaderForm) | kRulePresent);
        return true;
    }
    if (size > have) {
        // A header's data grows: the new block replaces the old one whole, and the old
        // one goes once no render can still be reading it.
        tPendingData grown;
        if (!grown.Take(size))
            return false;
        memcpy(grown.pData, image.get(), size);
        tRuleHeader* h = rules.Header(uint32_t(slot));
        tPendingData old;
        old.pData = h->pData;
        old.dwSize = h->dwDataSize;
        h->pData = grown.pData;
        h->dwDataSize = size;
        grown.pData = nullptr;
        WaitForMidiReaders();
        return true;
    }
    memcpy(rules.Data(uint32_t(slot)), image.get(), size);
    return true;
}

bool CEngineKernel::RemoveRule(CRuleStorage& rules, uint32_t code)
{
    CProcessorHold hold(Processor());
    const int slot = rules.FindRuleHeader(code);
    if (slot < 0)
        return false;
    ReleaseRuleLiveArea(m_engine, rules, uint32_t(slot));
    if (tRuleHeader* h = rules.Header(uint32_t(slot))) {
        if (Processor() && h->pData)
            Processor()->ReleaseRule(h);
        tPendingData old;
        old.pData = h->pData;
        old.dwSize = h->dwDataSize;
        h->pData = nullptr;
        h->dwDataSize = 0;
        h->dwRuleWord = kRuleHeaderEmpty;
        WaitForMidiReaders();
        return true;
    }
    rules.SetWord(uint32_t(slot), rules.Word(uint32_t(slot)) & kRuleHeaderForm);
    return true;
}

bool CEngineKernel::RuleData(CRuleStorage& rules, void* target, uint32_t code, uint8_t* buffer,
                             uint32_t length, bool write)
{
    const int slot = rules.FindRuleHeader(code);
    if (slot < 0)
        return false;
    const uint32_t have = rules.Capacity(uint32_t(slot));
    if (!buffer)
        return true;
    if (length > have)
        return false;
    if (!write) {
        memcpy(buffer, rules.Data(uint32_t(slot)), length);
        ClearRuleRunState(code, buffer, length);
        return true;
    }
    CProcessorHold hold(Processor());
    auto image = std::make_unique<uint8_t[]>(kRuleDataMax);
    uint8_t* data = rules.Data(uint32_t(slot));
    memcpy(image.get(), data, have);
    memcpy(image.get(), buffer, length);
    KeepRuleRunState(code, image.get(), data, have);
    if (!CheckRuleData(code, image.get(), have))
        return false;
    memcpy(data, image.get(), have);
    RefreshRuleLiveArea(m_engine, rules.Word(uint32_t(slot)), data, have);
    if (!rules.IsHeaderForm() && Processor())
        Processor()->ApplyRulePresets(target, 0, 0, true);
    return true;
}

void CEngineKernel::SwapRules(CRuleStorage& rules, uint32_t codeB, uint32_t codeA, void* result)
{
    if (rules.IsHeaderForm())
        return;
    const int a = rules.FindRuleHeader(codeA);
    const int b = rules.FindRuleHeader(codeB);
    if (a < 0 || b < 0 || a == b)
        return;
    CProcessorHold hold(Processor());
    auto scratch = std::make_unique<uint8_t[]>(kRuleBlockBytes);
    memcpy(scratch.get(), rules.Block(uint32_t(a)), kRuleBlockBytes);
    memcpy(rules.Block(uint32_t(a)), rules.Block(uint32_t(b)), kRuleBlockBytes);
    memcpy(rules.Block(uint32_t(b)), scratch.get(), kRuleBlockBytes);
    if (result)
        memcpy(result, rules.Block(0), kRuleBlockBytes);
}

void CEngineKernel::SaveRules(const CRuleStorage& rules, uint8_t* out)
{
    if (!rules.IsHeaderForm()) {
        memcpy(out, rules.Block(0), kRuleStorageBytes);
        for (uint32_t i = 0; i < kRuleSlots; ++i) {
            uint8_t* block = out + i * kRuleBlockBytes;
            const uint32_t word = SavedWord(ReadU32(block, 0));
            WriteU32(block, 0, word);
            ClearRuleRunState(word & kRuleCodeMask, block + 4, kRuleBlockData);
        }
        return;
    }
    // An empty header is saved as zeros, as the rule model saves a slot without a rule.
    for (uint32_t i = 0; i < kRuleSlots; ++i) {
        const tRuleHeader* h = rules.Header(i);
        uint8_t* o = out + i * kRuleHeaderBytes;
        const bool empty = (h->dwRuleWord & kRuleCodeMask) == 0;
        WriteU32(o, 0, empty ? 0 : SavedWord(h->dwRuleWord));
        WriteU32(o, 4, h->pData ? h->dwDataSize : 0);
        WriteU32(o, 8, 0);
        WriteU32(o, 12, 0);
    }
}

uint32_t CEngineKernel::RestoreRules(CRuleStorage& rules, void* target, uint32_t port, const uint8_t* data,
                                     uint32_t size, const uint16_t* channelMasks, const uint8_t* ruleMasks)
{
    if (!data)
        return 0;
    if (!rules.IsHeaderForm()) {
        if (size < kRuleStorageBytes)
            return 0;
        auto image = std::make_unique<uint8_t[]>(kRuleStorageBytes);
        memcpy(image.get(), data, kRuleStorageBytes);
        for (uint32_t i = 0; i < kRuleSlots; ++i) {
            uint8_t* block = image.get() + i * kRuleBlockBytes;
            const uint32_t word = SavedWord(ReadU32(block, 0));
            const uint32_t code = word & kRuleCodeMask;
            if (code && !CheckRuleData(code, block + 4, kRuleBlockData))
                return 0;
            WriteU32(block, 0, word);
            ClearRuleRunState(code, block + 4, kRuleBlockData);
        }
        CProcessorHold hold(Processor());
        for (uint32_t i = 0; i < kRuleSlots; ++i)
            ReleaseRuleLiveArea(m_engine, rules, i);
        if (Processor())
            Processor()->CancelInstrumentEvents(target);
        memcpy(rules.Block(0), image.get(), kRuleStorageBytes);
        return kRuleStorageBytes;
    }

    // Stacks and ports: four saved headers, then the data of each header with a size.
    if (size < kRuleHeaderSetBytes)
        return 0;
    uint32_t words[kRuleSlots], sizes[kRuleSlots];
    uint32_t total = kRuleHeaderSetBytes;
    for (uint32_t i = 0; i < kRuleSlots; ++i) {
        words[i] = SavedWord(ReadU32(data, i * kRuleHeaderBytes));
        sizes[i] = ReadU32(data, i * kRuleHeaderBytes + 4);
        const uint32_t code = words[i] & kRuleCodeMask;
        if (code == 0) {
            if (sizes[i] != 0)
                return 0; // data without a rule
            words[i] = kRuleHeaderEmpty;
            continue;
        }
        if (sizes[i] > kRuleDataMax || size - total < sizes[i])
            return 0;
        words[i] |= kRuleHeaderForm;
        total += sizes[i];
    }
    // Which channels take a key table from the saved data (0: the data is taken whole).
    uint32_t channelMask = 0;
    if (channelMasks) {
        for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p)
            if (IsStackHead(target) || p == port)
                channelMask |= channelMasks[p];
    }

    tPendingData fresh[kRuleSlots];
    const uint8_t* in = data + kRuleHeaderSetBytes;
    for (uint32_t i = 0; i < kRuleSlots; ++i) {
        if (!sizes[i])
            continue;
        const uint32_t code = words[i] & kRuleCodeMask;
        if (!fresh[i].Take(sizes[i]))
            return 0;
        uint8_t* d = static_cast<uint8_t*>(fresh[i].pData);
        const uint32_t ruleMask = ruleMasks ? ReadU32(ruleMasks, 4 * i) : 0;
        if (!channelMask || !ruleMask) {
            memcpy(d, in, sizes[i]);
        } else {
            // Keep what the header holds now, when it holds the same rule. A key map
            // new to the owner starts with every channel playing its keys unchanged, so
            // that the channels not chosen keep the keys they play.
            const tRuleHeader* h = rules.Header(i);
            if (h->pData && h->dwDataSize == sizes[i] && (h->dwRuleWord & kRuleCodeMask) == code) {
                memcpy(d, h->pData, sizes[i]);
            } else if (code == kRuleKeyMap) {
                for (uint32_t at = KeyMapRule::kKeyMaps; at < KeyMapRule::kStatusDrop && at < sizes[i]; ++at)
                    d[at] = uint8_t((at - KeyMapRule::kKeyMaps) & 0x7F);
            }
            if (code == kRuleKeyMap) {
                uint32_t source = 0;
                while (!(ruleMask & (1u << source)) && source < 15)
                    ++source;
                for (uint32_t ch = 0; ch < 16; ++ch)
                    if (channelMask & (1u << ch))
                        memcpy(d + KeyMapRule::kKeyMaps + 128 * ch, in + KeyMapRule::kKeyMaps + 128 * source,
                               128);
            }
        }
        ClearRuleRunState(code, d, sizes[i]);
        if (!CheckRuleData(code, d, sizes[i]))
            return 0;
        in += sizes[i];
    }

    CProcessorHold hold(Processor());
    tPendingData old[kRuleSlots];
    for (uint32_t i = 0; i < kRuleSlots; ++i) {
        tRuleHeader* h = rules.Header(i);
        ReleaseRuleLiveArea(m_engine, rules, i);
        if (Processor() && h->pData)
            Processor()->ReleaseRule(h);
        old[i].pData = h->pData;
        old[i].dwSize = h->dwDataSize;
        h->pData = fresh[i].pData;
        h->dwDataSize = fresh[i].dwSize;
        h->dwRuleWord = words[i];
        h->dwSpare = 0;
        fresh[i].pData = nullptr;
    }
    WaitForMidiReaders();
    return total;
}
