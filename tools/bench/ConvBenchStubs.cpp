// What the convolution engine's Windows-side sources give the engine, for the native
// benchmark build, which times the block processing only: no coefficient tables, no
// file layer, no controller bindings. None of these reaches the block processing: the
// record marks are header bytes of the parameter records (the block reads their value
// words), the tail network's constants are read only with the tail extension on, which
// the benchmark never turns on, and it binds no controllers.
#include "fx/convolution/engine/VpEngDataIO.h"

tVpCoeffs VpLoadCoeffs()
{
    return tVpCoeffs{nullptr, nullptr};
}

std::string VpModuleFolder()
{
    return ".";
}

void VpDeleteFileLayer(CMapsFileIO_Master* layer) {}

void VpMarkFullRecords(tVpEngState& state) {}

void CVpEngDataIO::SetTailNetworkDefaults(bool full) {}

void CVpEngDataIO::DetachControllers() {}
