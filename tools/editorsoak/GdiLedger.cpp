/*
 * Finds which step made a GDI object by comparing successive reads of all 65536 handle indexes.
 * Construction takes the baseline, Note updates the entries after a step, and
 * NewSinceLastCheckpoint compares those entries, not the live table, with its own snapshot. An
 * object made after construction is therefore reported only once a Note has read it. Step texts
 * are stored once, and entries refer to them by position.
 */
#include "tools/editorsoak/GdiLedger.h"

#include <windows.h>

#include <cstdio>

namespace {

// Handle tables hold at most 65536 entries; a handle's low word is its index.
constexpr unsigned kHandleIndexes = 0x10000;

HGDIOBJ AtIndex(unsigned index)
{
    return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(index));
}

std::string Describe(unsigned index, DWORD type)
{
    char text[160];
    HGDIOBJ object = AtIndex(index);
    switch (type) {
    case OBJ_BITMAP: {
        // Zeroed first, so a query that fails prints zeros instead of whatever was on the stack.
        BITMAP bitmap{};
        ::GetObjectA(object, sizeof(bitmap), &bitmap);
        std::snprintf(text, sizeof(text), "bitmap %ldx%ld, %u bits", long(bitmap.bmWidth),
                      long(bitmap.bmHeight), unsigned(bitmap.bmBitsPixel));
        break;
    }
    case OBJ_FONT: {
        LOGFONTA font{};
        ::GetObjectA(object, sizeof(font), &font);
        std::snprintf(text, sizeof(text), "font \"%s\" height %ld weight %ld%s", font.lfFaceName,
                      long(font.lfHeight), long(font.lfWeight), font.lfItalic != 0 ? " italic" : "");
        break;
    }
    case OBJ_BRUSH: {
        LOGBRUSH brush{};
        ::GetObjectA(object, sizeof(brush), &brush);
        // A COLORREF is laid out as 0x00bbggrr, so pure red prints as #0000ff.
        std::snprintf(text, sizeof(text), "brush style %u colour #%06lx", unsigned(brush.lbStyle),
                      static_cast<unsigned long>(brush.lbColor));
        break;
    }
    case OBJ_PEN: {
        LOGPEN pen{};
        ::GetObjectA(object, sizeof(pen), &pen);
        std::snprintf(text, sizeof(text), "pen style %u width %ld colour #%06lx", unsigned(pen.lopnStyle),
                      long(pen.lopnWidth.x), static_cast<unsigned long>(pen.lopnColor));
        break;
    }
    default:
        std::snprintf(text, sizeof(text), "object of type %lu", static_cast<unsigned long>(type));
        break;
    }
    return text;
}

} // namespace

CGdiLedger::CGdiLedger() : m_entries(kHandleIndexes), m_atCheckpoint(kHandleIndexes, 0)
{
    m_steps.emplace_back("before the first read");
    for (unsigned index = 0; index < kHandleIndexes; ++index)
        m_entries[index].type = static_cast<uint8_t>(::GetObjectType(AtIndex(index)));
}

void CGdiLedger::Note(uint64_t step, const std::string& what)
{
    // 0 can stand for "no text stored yet" because the constructor has already filled position 0
    // of m_steps.
    uint32_t made = 0;
    for (unsigned index = 0; index < kHandleIndexes; ++index) {
        const auto type = static_cast<uint8_t>(::GetObjectType(AtIndex(index)));
        tEntry& entry = m_entries[index];
        // A change of kind counts as new too: a pen found where a brush was is put down to this
        // step.
        if (type != 0 && entry.type != type) {
            if (made == 0) {
                m_steps.push_back("step " + std::to_string(step) + ": " + what);
                made = static_cast<uint32_t>(m_steps.size() - 1);
            }
            entry.madeAt = made;
        }
        entry.type = type;
    }
}

std::string CGdiLedger::NewSinceLastCheckpoint()
{
    // Only the kinds that grew: regions and device contexts come and go all the time,
    // and one made in place of one deleted is no growth.
    int grown[256] = {};
    // With 5 bitmaps before, one deleted and three made at other indexes, this gives 7 - 5 = 2,
    // and all three new ones are listed.
    for (unsigned index = 0; index < kHandleIndexes; ++index) {
        ++grown[m_entries[index].type];
        --grown[m_atCheckpoint[index]];
    }
    std::string lines;
    for (unsigned index = 0; index < kHandleIndexes; ++index) {
        const uint8_t type = m_entries[index].type;
        if (type != 0 && m_atCheckpoint[index] != type && grown[type] > 0)
            lines += "  new " + Describe(index, type) + " at index " + std::to_string(index) + ", made at " +
                     m_steps[m_entries[index].madeAt] + "\n";
        // Stored for every index, listed or not. The first call compares with an empty snapshot,
        // so it also lists what existed at construction.
        m_atCheckpoint[index] = type;
    }
    return lines;
}
