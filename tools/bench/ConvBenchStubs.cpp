// What the convolution engine's loading side gives the engine, for the native benchmark
// build, which times the block processing only: no coefficient tables, no file layer.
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
