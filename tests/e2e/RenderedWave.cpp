#include "tests/e2e/RenderedWave.h"

#include <cstring>

#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/Renderer.h"

std::vector<float> Left16(const std::vector<uint8_t>& file)
{
    std::vector<float> left;
    for (size_t i = 44; i + 3 < file.size(); i += 4) {
        int16_t l;
        memcpy(&l, &file[i], 2);
        left.push_back(float(l) / 32767.0f);
    }
    return left;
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
