// A SoundFont 2 bank given to the renderer in place of an instrument file: imported into
// an instrument file of its own in a private temporary folder, which the plug-in then
// loads like any instrument file. The folder and its files go when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// {bank, program} of one preset.
typedef std::pair<uint32_t, uint32_t> tBankPreset;

class CBankImport
{
public:
    CBankImport() = default;
    ~CBankImport();
    CBankImport(const CBankImport&) = delete;
    CBankImport& operator=(const CBankImport&) = delete;

    // Whether the path names a SoundFont 2 bank (by its ".sf2" extension).
    static bool IsBankPath(const std::string& path);
    // Imports the bank and writes the instrument file; false with a one-line reason for a
    // bank that cannot be imported or a file that cannot be written. An instrument file
    // holds at most kMaxInstruments instruments: a larger bank keeps the presets named in
    // `used` ({bank, program} as the song selects them) and its first one.
    bool Import(const std::string& bankPath, const std::vector<tBankPreset>& used, std::string& error);
    // The written instrument file (every preset of the bank an instrument of it).
    const std::string& InstrumentPath() const { return m_instrumentPath; }
    // {bank, program} of every preset the instrument file holds.
    const std::vector<tBankPreset>& Presets() const { return m_presets; }

private:
    std::string m_folder;
    std::string m_instrumentPath;
    std::vector<tBankPreset> m_presets;
};
