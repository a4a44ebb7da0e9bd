/*
 * Builds the toolkit's colour table and hands out the single shared instance. The constructor
 * fills names and colours from a static table, the accessors check the index before they touch
 * either vector, and GetSkinColors creates the object that later calls return until
 * DeleteSkinColors drops it.
 */
#include "ui/toolkit/SkinColors.h"

namespace {

CSkinColors* gScheme = nullptr;

} // namespace

CSkinColors::CSkinColors() : m_colors(kColorCount, 0), m_names(kColorCount, L"--")
{
    // Every name reads "--" until it is given.
    // Set in index order, each name right before its colour: the light shadow takes
    // the background colour as it stands at that moment.
    struct Row
    {
        const wchar_t* name;
        uint32_t argb;
    };
    // Row order must match the colour enum, since the loop below uses one index for both.
    static const Row kRows[kColorCount] = {
        {L"Strips Background", 0xFF787892},
        {L"Strips Background Active", 0xFF8A8AA4},
        {L"Strips Shadow Dark", 0xE1000000},
        {L"Strips Shadow Light", 0},
        {L"Strip Default Gradient Start", 0x08000501},
        {L"Strip Default Gradient End", 0x58000201},
        {L"Strip Default Sel Gradient Start", 0x68000501},
        {L"Strip Default Sel Gradient End", 0x98000201},
        {L"Strip Default Foc Gradient Start", 0x48000501},
        {L"Strip Default Foc Gradient End", 0x78000201},
        {L"Strip Target Highlight", 0x874AFFFB},
        {L"Control Text", 0xFF282828},
    };
    // The light shadow's own 0 is ignored: index 0 has already stored 0xFF787892, so index 3 reads
    // that back.
    for (int i = 0; i < kColorCount; ++i) {
        SetColorName(i, kRows[i].name);
        SetColor(i, i == kStripsShadowLight ? GetColor(kStripsBackground) : kRows[i].argb);
    }
}

uint32_t CSkinColors::GetColor(int index) const
{
    return index >= 0 && index < kColorCount ? m_colors[index] : 0;
}

void CSkinColors::SetColor(int index, uint32_t argb)
{
    if (index >= 0 && index < kColorCount)
        m_colors[index] = argb;
}

void CSkinColors::SetColorName(int index, const wchar_t* name)
{
    // A null name is stored as empty text, because a wstring cannot be built from null.
    if (index >= 0 && index < kColorCount)
        m_names[index] = name != nullptr ? name : L"";
}

const std::wstring& CSkinColors::GetColorName(int index) const
{
    // Static, because the caller gets a reference that must outlive the call.
    static const std::wstring none;
    return index >= 0 && index < kColorCount ? m_names[index] : none;
}

CSkinColors* GetSkinColors()
{
    if (gScheme == nullptr)
        gScheme = new CSkinColors;
    return gScheme;
}

void DeleteSkinColors()
{
    delete gScheme;
    // Cleared so that the next GetSkinColors builds anew.
    gScheme = nullptr;
}
