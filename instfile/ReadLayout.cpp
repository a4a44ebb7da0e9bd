#include "instfile/ReadLayout.h"

#include <cstring>

#include "instfile/FileHelpers.h"
#include "utils/RiffFile.h"

int EnterNextChunk(CRiffFile& file, CReadLayout& layout, FOURCC* id, BOOL* isList, uint32_t* size)
{
    uint64_t parentEnd = uint64_t(file.GetCurrentChunk().dwDataOffset) + file.GetCurrentChunk().cksize;
    if (!file.NextChunk(id, isList, size)) {
        // A level of more chunks than a real file holds is damage, not its end.
        if (file.WalkRefused()) {
            layout.Damaged();
            return kChunkDamaged;
        }
        return kChunkEnd;
    }
    const MMCKINFO& chunk = file.GetCurrentChunk();
    if (!ChunkFitsParent(chunk.dwDataOffset, chunk.cksize, parentEnd) ||
        (chunk.ckid == kIdList && !ListHoldsType(chunk.cksize))) {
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
    return ListHoldsType(form.cksize) && ChunkFitsParent(form.dwDataOffset, form.cksize, uint64_t(end));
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
