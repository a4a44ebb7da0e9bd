// Where the GDI objects a soak keeps came from. The process's GDI handle table is read
// after every step (under Wine a handle's index alone names the object at that index); an
// index that was empty and now holds an object is put down to the step that just ran. At
// a checkpoint (the editor closed) the objects new since the previous checkpoint, of each
// kind that grew, are listed with what they are (a bitmap's size, a font's face and height, a brush's
// colour) and the step that made them: an object a step leaks, or a cache it fills on its
// first use, is named with its cause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGdiLedger
{
public:
    CGdiLedger();
    // Reads the table; what appeared since the last read is put down to `step` ("step 12:
    // click CRackStripWnd#3 (10,4)").
    void Note(uint64_t step, const std::string& what);
    // The objects that exist now and did not at the previous call, of the kinds whose
    // count grew, one line each with the step that made them; empty when none did.
    std::string NewSinceLastCheckpoint();

private:
    struct tEntry
    {
        uint8_t type = 0;
        uint32_t madeAt = 0; // index into m_steps, 0 for before the first read
    };
    std::vector<tEntry> m_entries;
    std::vector<uint8_t> m_atCheckpoint;
    std::vector<std::string> m_steps;
};
