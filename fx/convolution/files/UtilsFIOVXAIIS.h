// The bridge between impulse sets stored inside an instrument file and the set image of
// an IIS file: it opens the instrument file through the access layer, lists the sets
// stored for an effect record, reads one back, and turns one placement of an image into
// the parts a stored set is made of and back.
//
// The set header is a run of items, each a u32 byte count and the bytes: the fixed block
// (placement count 1), the file-name and GUID-history blocks, the microphone positions
// and groups, the placement record, its impulse set, each microphone's samples (only
// when they do not travel as parts of their own), then the placement's icons, labels,
// icon sizes, icon formats and file names. The pictures, the help file, the samples and
// the presets travel as parts of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/ConvolutionExports.h"
#include "fx/convolution/files/IisFile.h"
#include "instfile/SampleCodecFile.h" // the codec operations' answers
#include "instfile/VxaAccess.h"

// A set read back from an instrument file: the image (every sample buffer filled and
// plain) and its presets back to back.
struct tVxaPresetData
{
    std::unique_ptr<_tagIISFile_> file;
    std::vector<uint8_t> presets;
    uint32_t presetCount = 0;
    uint32_t presetSize = 0;
};

class VXI_CONVOLUTION_API CUtilsFIOVXAIIS
{
public:
    CUtilsFIOVXAIIS() = default;
    ~CUtilsFIOVXAIIS();
    CUtilsFIOVXAIIS(const CUtilsFIOVXAIIS&) = delete;
    CUtilsFIOVXAIIS& operator=(const CUtilsFIOVXAIIS&) = delete;

    void VxaAccess_Init() {}
    // 0 when the file opened and its data objects were read; 13 when they could not be;
    // 2 (with a message) when there is no such file.
    int VxaAccess_OpenFile(const char* path);
    // The number of sets stored for the effect record. `current` gets the ordinal of the
    // first set marked current (0 when none); names[k] and indexes[k] the name and list
    // slot of the k-th set, when given.
    int VxaAccess_GetIIPCount(const InstrEffectEntry* instrument, int* current,
                              std::vector<std::string>* names, std::vector<int>* indexes);
    // 0; 18 when the set cannot be read or rebuilt; 13 without a record.
    int VxaAccess_GetIIPFromVxa(const InstrEffectEntry* instrument, int rawIndex, tVxaPresetData& presetData);
    void VxaAccess_CloseFile();
    bool IsOpen() const { return m_block.access != nullptr; }

    static InstrEffectEntry* AllocCopyInstrEffect(const InstrEffectEntry* record);
    static void FreeInstrEffect(InstrEffectEntry* copy);

    // One placement of the image as the parts of a stored set; the presets become the
    // extra pieces. The samples travel as parts of their own (scrambled copies; the
    // image stays plain) when there are at most seven microphones, else inside the
    // header. 0; 13 for a placement out of range or without loaded samples.
    int ConvertIIS2DataObj(const _tagIISFile_& file, uint32_t placement, const uint8_t* presets,
                           uint32_t presetCount, uint32_t presetSize, tImpulseSetParts& parts) const;
    // Rebuilds a one-placement image from the parts. Sections whose counts do not match
    // what the image expects are passed over; a set without its fixed block, placement
    // record or impulse set, or a microphone whose samples are missing, is refused with
    // 13 (nothing is handed out).
    int ConvertDataObj2IIS(const tImpulseSetParts& parts, std::unique_ptr<_tagIISFile_>& file,
                           std::vector<uint8_t>& presets, uint32_t* presetCount, uint32_t* presetSize) const;

    // The sample codec's file operations; they keep no state in the object. Defined in
    // the library, not inline, so that programs using the exported class find them.
    static int Convert24To16(const char* path, const char* ditherFlag);
    static int Convert16To24(const char* path);
    static int EncodeAccelerated24(const char* path, const char* option, const char* ditherFlag);
    static int DecodeAccelerated24(const char* path);
    static int EncodeAccelerated16(const char* path);
    static int DecodeAccelerated16(const char* path);

private:
    VxaAccessCommandBlock m_block = {0, nullptr};
};
