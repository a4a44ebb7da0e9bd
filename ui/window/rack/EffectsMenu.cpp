/*
 * Builds the popup menu of the effects on one strip's channel and carries out the command chosen
 * from it. Build keeps the effects it listed, and each command id packs an effect's place in that
 * list with a bank and a preset. Apply unpacks the id against the same list, so it needs the Build
 * that made the menu, with no other Build in between. Since effects can change while the menu is
 * open, Apply asks the engine again before it acts.
 */
#include "ui/window/rack/EffectsMenu.h"

#include <algorithm>
#include <cstring>

#include "engine/services/fxhost/QfxInterface.h"
#include "platform/vst2/VstAbi.h"

namespace {

constexpr size_t kNameBuffer = 260;
constexpr const char kClickHere[] = " - click here";

// The wait cursor while an effect changes its bank or preset.
class CWaitCursorScope
{
public:
    // LoadCursor gives a shared system cursor, so nothing has to be destroyed, only the previous
    // cursor put back.
    CWaitCursorScope() : m_previous(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
    ~CWaitCursorScope() { ::SetCursor(m_previous); }
    // A copy would restore the previous cursor a second time, and too early.
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

private:
    HCURSOR m_previous;
};

} // namespace

// Only keeps the pointers and asks the engine nothing. The item may be null or unloaded later;
// Build and Apply test for that.
CStripEffectsMenu::CStripEffectsMenu(IRackEngine* engine, tRackItem* item, int channel)
    : m_engine(engine), m_item(item), m_channel(channel)
{}

std::string CStripEffectsMenu::ItemText(const std::string& programName)
{
    // sizeof counts the terminator, so one is taken off, leaving 13 characters. "Reverb - click
    // here" becomes "Reverb"; the same words elsewhere in a name stay.
    const size_t tail = sizeof(kClickHere) - 1;
    if (programName.size() >= tail && programName.compare(programName.size() - tail, tail, kClickHere) == 0)
        return programName.substr(0, programName.size() - tail);
    return programName;
}

// The return value of the dispatch only tells whether the effect answered, with 0 for yes; the
// number itself comes back through the pointer. On failure the caller's variable is left alone.
bool CStripEffectsMenu::Query(tRackEffect* effect, int32_t opcode, int32_t index, int32_t* answer)
{
    int32_t word = 0;
    if (m_engine->DispatchEffect(effect, opcode, index, 0, &word, 0.0f) != 0)
        return false;
    *answer = word;
    return true;
}

// The index is the bank, and the value carries the preset when a preset's name is asked for. The
// buffer size travels in the float argument. An effect that does not answer gives an empty name.
std::string CStripEffectsMenu::QueryName(tRackEffect* effect, int32_t opcode, int32_t index, intptr_t value)
{
    // One byte more than the effect is told of, so the text always ends inside.
    char name[kNameBuffer + 1] = {};
    if (m_engine->DispatchEffect(effect, opcode, index, value, name, static_cast<float>(kNameBuffer)) != 0)
        return std::string();
    name[kNameBuffer] = '\0';
    return name;
}

int CStripEffectsMenu::CountBanks(tRackEffect* effect)
{
    int32_t banks = 0;
    // The answer comes from the effect, so it is clamped before it drives loops and ids: a
    // negative count becomes 0, as does a failed query.
    return Query(effect, kQfxOpBankCount, 0, &banks) ? std::clamp(banks, 0, kMaxEntries) : 0;
}

int CStripEffectsMenu::CountPresets(tRackEffect* effect, int bank)
{
    int32_t presets = 0;
    return Query(effect, kQfxOpPresetCount, bank, &presets) ? std::clamp(presets, 0, kMaxEntries) : 0;
}

HMENU CStripEffectsMenu::BuildBankMenu(tRackEffect* effect, int k, int banks)
{
    // -1 equals no bank of the loop, so no entry is checked when the effect does not tell its
    // current bank.
    int32_t currentBank = -1;
    if (!Query(effect, kQfxOpCurrentBank, 0, &currentBank))
        currentBank = -1;
    // Unlike the queries, this opcode gives its result as the return value, so 0 here is program 0
    // and not a sign of success.
    const auto currentProgram =
        static_cast<int>(m_engine->DispatchEffect(effect, effGetProgram, 0, 0, nullptr, 0.0f));

    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuA(menu, MF_STRING, EditId(k), "Edit");
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    for (int b = 0; b < banks; ++b) {
        const std::string bankName = QueryName(effect, kQfxOpBankName, b, 0);
        const int presets = CountPresets(effect, b);
        // With fewer than two presets there is nothing to choose, so the bank itself is the
        // command. Otherwise it becomes a sub-menu, and as a popup entry sends no command of its
        // own, "Default Preset" carries the bank's id.
        if (presets < 2) {
            ::AppendMenuA(menu, MF_STRING | (b == currentBank ? MF_CHECKED : 0U), BankId(k, b),
                          bankName.c_str());
            continue;
        }
        HMENU bankMenu = ::CreatePopupMenu();
        ::AppendMenuA(bankMenu, MF_STRING, BankId(k, b), "Default Preset");
        ::AppendMenuA(bankMenu, MF_SEPARATOR, 0, nullptr);
        for (int p = 0; p < presets; ++p) {
            const std::string presetName = QueryName(effect, kQfxOpPresetName, b, p);
            // The current program is a preset of the current bank only.
            const bool current = b == currentBank && p == currentProgram;
            ::AppendMenuA(bankMenu, MF_STRING | (current ? MF_CHECKED : 0U), PresetId(k, b, p),
                          presetName.c_str());
        }
        // Appended as a popup, the sub-menu goes with its parent when that is destroyed.
        ::AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(bankMenu), bankName.c_str());
    }
    // Not destroyed here: Build appends it to its own menu, which then owns it.
    return menu;
}

HMENU CStripEffectsMenu::Build()
{
    // Cleared before the tests, so that after a Build that gives no menu Apply finds no effect for
    // any id.
    m_effects.clear();
    if (m_item == nullptr || m_channel < 0 || !m_engine->Contains(m_item))
        return nullptr;
    m_effects = m_engine->GetEffects(m_item, m_channel);
    // Cut so that an effect's place stays within the range the ids are made for.
    if (m_effects.size() > static_cast<size_t>(kMaxEntries))
        m_effects.resize(static_cast<size_t>(kMaxEntries));
    if (m_effects.empty())
        return nullptr;
    HMENU menu = ::CreatePopupMenu();
    for (size_t i = 0; i < m_effects.size(); ++i) {
        tRackEffect* effect = m_effects[i];
        const int k = static_cast<int>(i);
        const std::string text = ItemText(m_engine->GetEffectName(effect));
        const int banks = CountBanks(effect);
        // An effect with fewer than two banks gets a plain entry that opens its editor.
        if (banks < 2) {
            ::AppendMenuA(menu, MF_STRING, EditId(k), text.c_str());
            continue;
        }
        ::AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildBankMenu(effect, k, banks)),
                      text.c_str());
    }
    // The caller owns the menu, and destroying it takes the bank menus along.
    return menu;
}

bool CStripEffectsMenu::Apply(UINT id, IRackHost* host)
{
    // The low 16 bits hold the effect, the next 8 the preset and the top 8 the bank: an id of the
    // form 0x0203nnnn means bank 2, preset 3.
    const UINT base = id & 0xFFFF;
    const UINT bank = id >> 24;
    const UINT preset = (id >> 16) & 0xFF;
    // The lower bound is tested first, because the unsigned subtraction would wrap for a smaller
    // base.
    if (base < kFirstEffectBase || base - kFirstEffectBase >= m_effects.size())
        return false;
    const size_t k = base - kFirstEffectBase;
    // The instrument must still be loaded and hold the same effect at the same place.
    if (!m_engine->Contains(m_item))
        return false;
    const std::vector<tRackEffect*> now = m_engine->GetEffects(m_item, m_channel);
    // Compares the pointers without following the remembered one, which may belong to an effect
    // that is gone by now.
    if (k >= now.size() || now[k] != m_effects[k])
        return false;
    tRackEffect* effect = m_effects[k];
    // No bank means the editor entry; together with a preset it is refused.
    if (bank == kNone) {
        if (preset != kNone)
            return false;
        host->ShowEffectEditor(effect);
        return true;
    }
    // The bank (and preset) must still be there.
    if (static_cast<int>(bank) >= CountBanks(effect))
        return false;
    if (preset != kNone && static_cast<int>(preset) >= CountPresets(effect, static_cast<int>(bank)))
        return false;
    // Shows the wait cursor until the function returns, so it covers whichever of the two calls is
    // made.
    const CWaitCursorScope wait;
    if (preset == kNone)
        m_engine->DispatchEffect(effect, kQfxOpSelectBank, static_cast<int32_t>(bank), 0, nullptr, 0.0f);
    else
        m_engine->DispatchEffect(effect, kQfxOpSelectBankPreset, static_cast<int32_t>(bank),
                                 static_cast<intptr_t>(preset), nullptr, 0.0f);
    // Tells that the change was sent; what the effect answered is not looked at.
    return true;
}
