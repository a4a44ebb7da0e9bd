#include "platform/vst2/VstAbi.h"

#include <cstring>

char* vst_strncpy(char* dst, const char* src, size_t maxLen)
{
    size_t n = 0;
    if (src != nullptr)
        while (n < maxLen && src[n] != 0) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = 0;
    return dst;
}

char* vst_strncat(char* dst, const char* src, size_t maxLen)
{
    const size_t used = strnlen(dst, maxLen);
    vst_strncpy(dst + used, src, maxLen - used);
    return dst;
}
