/*
 * Sets up renders for the end-to-end tests and turns the WAV bytes they produce into samples. A
 * test has PrepareHeldNote fill the options, passes them to RenderInto with an output path, then
 * decodes that file's bytes with Left16 or ReadFloatStereo. The functions share no state; the
 * instrument and song live in the caller's temporary folder.
 */
#include "tests/e2e/RenderedWave.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/Renderer.h"
#include "utils/Folders.h"
#include "utils/Settings.h"

std::vector<float> Left16(const std::vector<uint8_t>& file)
{
    std::vector<float> left;
    // Each frame is four bytes, left sample first; an incomplete last frame is dropped.
    for (size_t i = 44; i + 3 < file.size(); i += 4) {
        int16_t l;
        memcpy(&l, &file[i], 2);
        left.push_back(float(l) / 32767.0f);
    }
    return left;
}

bool ReadFloatStereo(const std::vector<uint8_t>& file, std::vector<float>& left, std::vector<float>& right)
{
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size;
        memcpy(&size, &file[at + 4], 4);
        if (memcmp(&file[at], "data", 4) == 0) {
            // The smaller of the declared size and the bytes present, so a size past the file's
            // end reads only whole frames that exist.
            const size_t frames = std::min<size_t>(size, file.size() - at - 8) / 8;
            left.resize(frames);
            right.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                memcpy(&left[i], &file[at + 8 + 8 * i], 4);
                memcpy(&right[i], &file[at + 12 + 8 * i], 4);
            }
            return true;
        }
        // RIFF pads odd chunks to even length: size 5 advances 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

bool RenderInto(tRenderOptions options, const std::string& output, std::string& error)
{
    // Changes only this by-value copy, so one set of options can serve several renders.
    options.outputPath = output;
    tRenderSummary summary;
    return RenderMidiToWav(options, summary, error);
}

std::string InstallEffectsLibrary(const std::string& folder)
{
    const std::string library = folder + "\\qfxplugins\\QFX.dll";
    // FALSE lets the copy replace an existing library.
    return CreateFolderPath((folder + "\\qfxplugins").c_str()) &&
                   CopyFileA(BinaryPath("QFX.dll").c_str(), library.c_str(), FALSE)
               ? library
               : std::string();
}

bool PrepareHeldNote(CTempDir& dir, tRenderOptions& options, std::string& error)
{
    options.instrumentPath = dir.File("Demo.vxi");
    if (!MakeDemoInstrument(options.instrumentPath.c_str())) {
        error = "no demo instrument";
        return false;
    }
    CMidiFileWriter writer(1, 480);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000);
    writer.AddNote(1, 100, 960, 0, 57, 100);
    options.midiPath = dir.File("song.mid");
    options.pluginPath = BinaryPath("VXI.dll");
    options.blockSize = 256;
    return writer.Save(options.midiPath.c_str(), error);
}
