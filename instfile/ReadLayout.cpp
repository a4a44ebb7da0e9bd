#include "instfile/ReadLayout.h"

#include <cstring>

#include "instfile/FileHelpers.h"
#include "utils/RiffFile.h"

int EnterNextChunk(CRiffFile& file, CReadLayout& layout, FOURCC* id, BOOL* isList, uint32_t* size)
{
    uint64_t parentEnd = uint64_t(file.GetCurrentChunk().dwDataOffset) + file.GetCurrentChunk().cksize;
    if (!file.NextChunk(id, isList, size))
        return kChunkEnd;
    const MMCKINFO& chunk = file.GetCurrentChunk();
    if (uint64_t(chunk.dwDataOffset) + chunk.cksize > parentEnd ||
        (chunk.ckid == kIdList && chunk.cksize < 4)) {
        file.Ascend();
        layout.Damaged();
        return kChunkDamaged;
    }
    return kChunkEntered;
}

uint32_t CurrentDataPos(const CRiffFile& file)
{
    return file.GetCurrentChunk().dwDataOffset;
}

uint32_t CurrentDataEnd(const CRiffFile& file)
{
    return file.GetCurrentChunk().dwDataOffset + file.GetCurrentChunk().cksize;
}

bool FormFitsFile(CRiffFile& file)
{
    LONG position = file.Tell();
    LONG end = file.Seek(0, RIFF_SEEK_END);
    if (position < 0 || end < 0 || file.Seek(position, RIFF_SEEK_SET) != position)
        return false;
    const MMCKINFO& form = file.GetCurrentChunk();
    return form.cksize >= 4 && uint64_t(form.dwDataOffset) + form.cksize <= uint64_t(end);
}

bool IsPlainFileName(const char* name, size_t width)
{
    size_t length = strnlen(name, width);
    if (length == 0 || length >= width)
        return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strstr(name, "..") != nullptr)
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            return false;
    }
    return true;
}

bool MakePathInFolderOf(std::string& out, const std::string& path, const char* name)
{
    char folder[MAX_PATH];
    GetFolderPart(folder, sizeof(folder), path.c_str());
    // A path without any folder part stays whole in GetFolderPart: the name then stands
    // alone, in the current folder like the main file.
    if (strchr(path.c_str(), '\\') == nullptr && strchr(path.c_str(), ':') == nullptr)
        folder[0] = 0;
    out = std::string(folder) + name;
    return out.size() < MAX_PATH;
}
