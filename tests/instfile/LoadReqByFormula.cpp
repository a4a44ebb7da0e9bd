/*
 * Walks an instrument file chunk by chunk and adds up what loading it takes. The pool table and
 * the extension file names are read first, because the later steps check links and build paths
 * with them. The walk over the instruments then counts their parts and marks each linked wave in a
 * bitmap, and every Descend there needs its matching Ascend or the next search starts at the wrong
 * level. Once the file is closed, the marked cues are followed into their own files for wave
 * sizes. A second provider just reports failure.
 */
#include "tests/instfile/LoadReqByFormula.h"

#include <cstring>
#include <string>
#include <vector>

#include "utils/RiffFile.h"

namespace {
struct tCue
{
    uint32_t file, offset;
};

// Bytes per channel and channels of the wave at a cue; false when it cannot be read.
bool ReadWaveHeader(const std::string& path, uint32_t offset, uint32_t* perChannel, uint32_t* channels)
{
    CRiffFile file;
    uint32_t size = 0, dataOffset = 0;
    if (!file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ) ||
        !file.Descend(MakeChunkId("wvpl"), TRUE, &size, &dataOffset))
        return false;
    // A cue's offset counts from the first wave, which follows the pool's four-byte list type;
    // hence the 4.
    LONG at = LONG(dataOffset + 4 + offset);
    if (file.Seek(at, RIFF_SEEK_SET) != at || !file.Descend(MakeChunkId("wave"), TRUE))
        return false;
    uint16_t fmt[8] = {};
    if (!file.ReadChunk(MakeChunkId("fmt "), fmt, sizeof(fmt), TRUE) ||
        !file.Descend(MakeChunkId("data"), FALSE, &size))
        return false;
    *channels = fmt[1] ? fmt[1] : 1;
    *perChannel = size / *channels;
    // Samples wider than 16 bits are counted as four bytes for three, so 3000 bytes per channel
    // become 4000.
    if (fmt[7] > 16)
        *perChannel = *perChannel * 4 / 3;
    return true;
}
}

int FormulaLoadRequirements(void*, const char* path, int, int instrumentIndex, LoadReqRecord* record,
                            uint8_t* bitmap, uint32_t bitmapBytes)
{
    std::string main = path;
    std::string folder = main.substr(0, main.find_last_of('\\') + 1);
    CRiffFile file;
    if (!file.Open(path, RIFF_FORM_DLS, RIFF_MODE_READ))
        return 0;
    uint32_t header[2] = {};
    if (!file.ReadChunk(MakeChunkId("ptbl"), header, sizeof(header), TRUE))
        return 0;
    uint32_t poolCount = header[1];
    std::vector<tCue> cues(poolCount);
    std::vector<uint8_t> ptbl(8 + 8 * size_t(poolCount));
    file.ReadChunk(MakeChunkId("ptbl"), ptbl.data(), uint32_t(ptbl.size()), TRUE);
    memcpy(cues.data(), ptbl.data() + 8, cues.size() * 8);
    std::vector<std::string> extNames;
    uint32_t size = 0;
    if (file.Descend(MakeChunkId("xfil"), FALSE, &size)) {
        uint32_t count = 0;
        file.Read(&count, 4);
        for (uint32_t i = 0; i < count; ++i) {
            char entry[144];
            file.Read(entry, sizeof(entry));
            extNames.push_back(entry);
        }
        file.Ascend();
    }
    file.Rewind();

    // The extra byte covers a partial last group and keeps the bitmap from being empty when the
    // pool is.
    std::vector<uint8_t> needed(poolCount / 8 + 1, 0);
    uint32_t instruments = 0, regions = 0, dimRegions = 0, loops = 0;
    if (!file.DescendList(MakeChunkId("lins")))
        return 0;
    for (int index = 0; file.DescendList(MakeChunkId("ins ")); ++index) {
        if (instrumentIndex == -1 || instrumentIndex == index) {
            ++instruments;
            uint32_t insh[3] = {};
            file.ReadChunk(MakeChunkId("insh"), insh, sizeof(insh), TRUE);
            regions += insh[0];
            file.DescendList(MakeChunkId("lrgn"));
            while (file.DescendList(MakeChunkId("rgn "))) {
                std::vector<uint8_t> lnk(1092);
                file.ReadChunk(MakeChunkId("3lnk"), lnk.data(), uint32_t(lnk.size()), TRUE);
                int bits = 0;
                // Each dimension takes 8 bytes after the first 4, with its bit count in the
                // second. Dimensions of 1 and 2 bits give 1 << 3 = 8 dimension regions.
                for (int s = 0; s < 8; ++s)
                    bits += lnk[4 + 8 * s + 1];
                dimRegions += 1u << bits;
                for (int i = 0; i < 256; ++i) {
                    uint32_t link;
                    memcpy(&link, &lnk[68 + 4 * i], 4);
                    // The range check also keeps the write inside the bitmap. A wave linked many
                    // times sets the same bit, so it is counted once.
                    if (link != 0xFFFFFFFFu && link < poolCount)
                        needed[link / 8] = uint8_t(needed[link / 8] | 1 << (link % 8));
                }
                file.DescendList(MakeChunkId("3prg"));
                while (file.DescendList(MakeChunkId("3lxl"))) {
                    uint32_t wsmp[5] = {};
                    file.ReadChunk(MakeChunkId("wsmp"), wsmp, sizeof(wsmp), TRUE);
                    loops += wsmp[4];
                    file.Ascend();
                }
                file.Ascend(); // 3prg
                file.Ascend(); // rgn
            }
            file.Ascend(); // lrgn
        }
        file.Ascend(); // ins
    }
    file.Close();

    uint32_t waves = 0, channels = 0, head = 0;
    for (uint32_t i = 0; i < poolCount; ++i) {
        if (!(needed[i / 8] >> (i % 8) & 1))
            continue;
        // File 0 is the instrument file itself and 1 is the first listed name; a number past the
        // list makes at() throw.
        std::string wavePath = cues[i].file == 0 ? main : folder + extNames.at(cues[i].file - 1);
        uint32_t perChannel = 0, count = 0;
        if (!ReadWaveHeader(wavePath, cues[i].offset, &perChannel, &count))
            return 0;
        // The limit is 65536 + 1152 = 66688 bytes. A channel of 70000 takes a 65536-byte head,
        // while one of 1000 is kept whole: rounded up to 1008, plus 1152, is 2160.
        uint32_t oneHead =
            kFormulaHeadBytes + 1152 < perChannel ? kFormulaHeadBytes : ((perChannel + 15) & ~15u) + 1152;
        ++waves;
        channels += count;
        head += oneHead * count;
    }
    uint32_t total = waves * 130 + head + poolCount * 8 + 290 + regions * 2116 + dimRegions * 222 +
                     instruments * 18317 + loops * 16;
    record->channels = channels;
    record->waves = waves;
    record->instruments = instruments;
    record->regions = regions;
    record->dimRegions = dimRegions;
    record->loops = loops;
    record->headBytes = head;
    record->totalBytes = total;
    record->instrumentIndex = instrumentIndex;
    record->poolCount = poolCount;
    // The smaller size wins, so a longer caller's buffer keeps its old bytes past the copied part.
    memcpy(bitmap, needed.data(), needed.size() < bitmapBytes ? needed.size() : bitmapBytes);
    return 1;
}

int FailingLoadRequirements(void* context, const char*, int, int, LoadReqRecord*, uint8_t*, uint32_t)
{
    if (context)
        ++*static_cast<int*>(context);
    return 0;
}
