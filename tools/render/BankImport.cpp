/*
 * Turns a SoundFont bank into an instrument file: the bank is read into a model in memory, cut
 * down if it holds too many instruments, and written to a new temporary folder. The list of
 * presets is taken from the model after the cut, so it matches the file that is written. The
 * destructor removes the folder, so the instrument path is usable only while the object lives.
 */
#include "tools/render/BankImport.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/Instrument.h"
#include "instfile/TempFiles.h"

CBankImport::~CBankImport()
{
    if (m_folder.empty())
        return;
    // The files go first because RemoveDirectoryA removes only an empty folder.
    DeleteFilesInFolder(m_folder.c_str());
    RemoveDirectoryA(m_folder.c_str());
}

bool CBankImport::IsBankPath(const std::string& path)
{
    // Letter case is ignored, and a path that is nothing but ".sf2" does not count.
    return path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".sf2") == 0;
}

bool CBankImport::Import(const std::string& bankPath, const std::vector<tBankPreset>& used,
                         std::string& error)
{
    CInstrFile model;
    if (!model.Read(bankPath.c_str(), nullptr, nullptr) || model.GetInstrumentCount() == 0) {
        error = "the SoundFont bank cannot be imported (damaged, refused or without playable presets): " +
                bankPath;
        return false;
    }
    if (uint32_t(model.GetInstrumentCount()) > kMaxInstruments) {
        const auto remove = [&model](CInstrument* instrument) {
            model.RemoveInstrument(instrument);
            delete instrument;
        };
        // Runs from the end so that a removal does not shift the instruments still to be visited.
        // Index 0 is not reached, so the model cannot become empty.
        for (int i = model.GetInstrumentCount() - 1; i >= 1; --i) {
            CInstrument* instrument = model.GetInstrument(i);
            const tBankPreset id(instrument->GetBank(), instrument->GetProgram());
            if (std::find(used.begin(), used.end(), id) == used.end())
                remove(instrument);
        }
        // The presets in use can still be too many; then the last ones go until the limit is met.
        while (uint32_t(model.GetInstrumentCount()) > kMaxInstruments)
            remove(model.GetInstrument(model.GetInstrumentCount() - 1));
    }
    m_presets.clear();
    for (int i = 0; i < model.GetInstrumentCount(); ++i)
        m_presets.emplace_back(model.GetInstrument(i)->GetBank(), model.GetInstrument(i)->GetProgram());
    // A folder of this import's own: the instrument file and its extension files.
    char name[MAX_PATH];
    if (!MakeTempFolder(name, sizeof(name), "sf2")) {
        error = "no temporary folder for the imported bank";
        return false;
    }
    // Stored before the file is written, so that the destructor also cleans up after a failed
    // write.
    m_folder = name;
    m_instrumentPath = m_folder + "\\bank.vxa";
    // The writer stores the engine's loading requirements in the file.
    InstallLoadRequirementsProvider();
    if (!model.Write(m_instrumentPath.c_str(), nullptr, nullptr)) {
        error = "the imported bank could not be written as an instrument file: " + m_instrumentPath;
        return false;
    }
    return true;
}
