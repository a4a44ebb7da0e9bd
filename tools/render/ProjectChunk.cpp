#include "tools/render/ProjectChunk.h"

#include <cstring>

bool BuildInstrumentChunk(const char* instrumentPath, const uint8_t* productInfo4096, std::vector<uint8_t>& out,
                          std::string& error)
{
    if (instrumentPath == nullptr || instrumentPath[0] == 0 || strlen(instrumentPath) >= 260)
    {
        error = "the instrument path is empty or too long";
        return false;
    }
    // Magic and product information: the part every project chunk starts with. The
    // performance state that names the instrument follows it.
    out.assign(4 + kProductInfoSize, 0);
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(kProjectChunkMagic >> (8 * i));
    if (productInfo4096 != nullptr)
        memcpy(out.data() + 4, productInfo4096, kProductInfoSize);
    return true;
}
