// The polyphony settings of the configuration's general page, apart from its controls:
// the maximum polyphony M (even, 32 to the upper limit L the instrument's memory allows)
// and the current polyphony C (even, 12 to M). The page shows the model after every
// change: the spin at SpinPosition, the slider's range 12 to M at C, the labels.
#pragma once

#include <cstdint>

// The smallest polyphony the slider offers, and the smallest maximum.
constexpr int kPolyphonyMinimum = 12;
constexpr int kMaxPolyphonyMinimum = 32;

class CPolyphonyModel
{
public:
    // `memoryLimit` is the instrument's figure of voices its memory holds; a figure below
    // kMaxPolyphonyMinimum is raised to it, so the maximum's range is never inverted.
    explicit CPolyphonyModel(uint32_t memoryLimit);

    // The answer to a typed maximum.
    enum eTypedResult
    {
        kTypedUnchanged, // the maximum already had that value
        kTypedAccepted,
        kTypedRefused, // out of range: the spin returns to the maximum
    };

    // Sets the maximum (raised to even, held to L); `initial` applies the slider range
    // even when the value does not change and leaves the page unchanged. A maximum below
    // the current polyphony moves the current polyphony down to it.
    void SetMaximum(int value, bool initial);
    // Sets the current polyphony (raised to even); nothing when it is already that.
    void SetCurrent(int value);
    // The spin's arrows: the position moves by delta, twice delta from an even position,
    // held to 32 .. L.
    void OnSpinDelta(int position, int delta);
    // The spin moved itself to `position` (a drag or a right-button click): it stays
    // there, held to 32 .. L, and the maximum follows.
    void OnSpinMoved(int position);
    // The slider moved to `position`.
    void OnSliderMoved(int position);
    eTypedResult OnTypedMaximum(int value);

    int Limit() const { return m_limit; }
    int Maximum() const { return m_maximum; }
    int Current() const { return m_current; }
    // What the "Current" label shows: the current polyphony, at most L.
    int CurrentLabel() const;
    int SpinPosition() const { return m_spin; }
    // The page has changes to apply.
    bool Changed() const { return m_changed; }
    void ClearChanged() { m_changed = false; }

private:
    int m_limit;
    int m_maximum = 0;
    int m_current = -1;
    int m_spin = 0;
    bool m_changed = false;
};
