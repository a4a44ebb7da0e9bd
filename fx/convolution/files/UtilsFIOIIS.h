// The impulse-set file utility: reads and writes IIS files, scrambles their samples,
// fills microphone attribute records and keeps the original-file-name lists. It holds no
// state; every operation works on the image passed to it.
//
// Every count, size and offset of a file is checked against the file before it is used:
// a damaged file is refused with 13 and leaves the image empty. Files are written under
// a temporary name in the target's folder and moved over the target when complete.
#pragma once

#include <cstdint>
#include <string>

#include "fx/convolution/ConvolutionExports.h"
#include "fx/convolution/files/IisFile.h"

// Progress of a long operation: value 0..100, a text, 0 and the caller's context.
typedef unsigned long (*PFN_IIS_PROGRESS)(int value, const char* text, int reserved, void* context);

// Hands a step to the progress callback when there is one.
inline void ReportIisProgress(PFN_IIS_PROGRESS progress, void* context, int value, const char* text)
{
    if (progress)
        progress(value, text, 0, context);
}

// Whether two records hold the same bytes (the records are compared as stored).
bool SameStoredBytes(const void* a, const void* b, size_t size);

class VXI_CONVOLUTION_API CUtilsFIOIIS
{
public:
    CUtilsFIOIIS() = default;

    // --- Files
    // Reads an IIS file into `file` (cleared first). `headerOnly` skips every sample;
    // otherwise only the samples of `placement` are read (-1: all). 0; 2 when the file
    // cannot be opened or its version is neither accepted one (with a message for the
    // version); 13 for a damaged file. On failure the image is left empty.
    int LoadFromIISFile(const char* path, _tagIISFile_& file, bool headerOnly, int placement,
                        PFN_IIS_PROGRESS progress = nullptr, void* context = nullptr) const;
    // The first 4516 bytes of the file. 0; 2 when the file cannot be opened; 13 when it
    // is shorter than the fixed block.
    int LoadInfoFixFromIISFile(const char* path, _tagIIS_InfoFix& infoFix) const;
    // Reads the samples of one placement (-1: every placement) into an image loaded
    // before with headers only. 0; 2 when the file cannot be opened; 13 when the file no
    // longer matches the image (nothing of this call is then kept).
    int AddImpulseFromIISFile(const char* path, _tagIISFile_& file, int placement) const;
    // Writes the image. The caller's buffers are never scrambled in place. With
    // `consume` the image is emptied once the file is in place. 0; 87 when the image
    // cannot be written as it stands (a microphone's samples not loaded, an impulse set
    // whose slot count is not the microphone count); 29 when the file cannot be written
    // (the old file is then untouched).
    int SaveToIISFileNoProgress(const char* path, _tagIISFile_& file, PFN_IIS_PROGRESS progress = nullptr,
                                void* context = nullptr, bool consume = false) const;

    // --- Scrambling (direction 1 scrambles, 0 unscrambles)
    void EncryptIISFile(_tagIISFile_& file, int direction) const;
    void EncryptIISDataSet(_tagIIS_ImpulseSet& set, uint32_t micCount, int direction, uint32_t version) const;
    void EncryptDataBuff(uint8_t* buffer, uint32_t length, int direction, uint32_t version) const;
    void EncryptDataBuff2Dest(const uint8_t* source, uint8_t* destination, uint32_t length, int direction,
                              uint32_t version) const;

    // Frees every buffer of the image and clears it.
    void CleanupIIS(_tagIISFile_& file) const;

    // --- Attribute records
    // Sets the padded bytes, the FFT order and the numbers that are not -1; answers the
    // data bytes (0 without a record).
    uint32_t SetMicAttribs(_tagMicFaderAttribs* attribs, unsigned long sampleCount,
                           unsigned long placementNumber, unsigned long micNumber) const;
    // Fills the whole record; answers the sample count used (cut to 131072).
    uint32_t SetMicAttribs(_tagMicFaderAttribs* attribs, uint32_t sampleCount, uint16_t sampleRate,
                           uint16_t placementNumber, uint16_t micNumber, int scrambleState) const;

    // --- Texts
    // With `toText` writes the version as "03.00.0000" into `text` (at least 11 bytes);
    // otherwise parses the text into `version`.
    void IISVersionToString(uint32_t& version, char* text, bool toText) const;
    // 13 without a destination; 2 (and an empty text) for a placement out of range; else
    // 0 with the placement's name, its label, the set's name, its description or
    // "untitled", the first that is not empty.
    int GetImpulseSetName(const _tagIISFile_& file, uint32_t placement, char* destination,
                          uint32_t length) const;
    static const char* GetFmtExtn(uint32_t code);
    static uint32_t GetFmtExtn(const char* fileName);

    // --- Files beside the set
    // The whole file; empty when it cannot be read. A missing ".bmp" is tried again as
    // ".png" (and `path` then ends in ".png").
    tIisBlock GetFileData(std::string& path) const;
    // Writes the bytes as `name` (characters that cannot be in a file name removed) in
    // the folder `destination` names when it holds a path with a drive, else in the
    // "MapsTemp" folder under the maps-files setting (or under `destination`). The path
    // written, or "" when there is nothing to write or writing failed. With `ownName` a
    // name another file has already is not overwritten: a number goes before the
    // extension ("Name~2.png") until the name is one no other file has.
    std::string CreateTempFile(const uint8_t* data, uint32_t length, const char* name,
                               const std::string& destination, bool ownName = false) const;

    // A text as part of a file name: the characters a file name cannot hold removed.
    static std::string FileNamePart(const std::string& text);
    // The folder the maps-files setting names when it exists, else "".
    static std::string MapsFilesFolder();

    // --- Impulses from WAV files
    // Bytes per sample of a WAV format, 0 (with `errorText`) when it is not one the
    // import reads; `shift` is the left shift that puts a sample's sign bit on top.
    static uint32_t GetWaveBytesPerSample(uint32_t bitsPerSample, uint32_t blockAlign, uint32_t channels,
                                          uint32_t formatTag, std::string* errorText, int* shift);
    // The channel count of a WAV file with `attribs` filled for its frames (at most
    // 131072), its rate and the numbers; 0 with `errorText` when it cannot be read.
    int GetWaveChans(const char* path, std::string* errorText, _tagMicFaderAttribs* attribs,
                     uint32_t placementNumber, uint32_t micNumber) const;
    // Imports a WAV file as microphone `micIndex`'s impulse: operation 1 the left channel
    // of a stereo file, 2 the right, 3 their mean, 4 the left here and the right into the
    // next microphone (mono files give their channel to all of these); 0 does nothing.
    // 0 on success; 13 with a message (the microphone left as it was) on failure.
    int ConvertWav2Imp(const char* path, uint32_t placementNumber, uint32_t micIndex, _tagIIS_ImpulseSet& set,
                       int operation) const;

    // --- Raw impulse files (".MAPSPCM": the attribute record, then the samples scrambled)
    // Writes microphone `micIndex`'s impulse; for microphone 0 also the set's header to
    // the path with "hdr" appended. 0; 13 without samples; 29 when a file cannot be
    // written.
    int ConvertImp2PCM(const char* path, uint32_t placementNumber, uint32_t micNumber, uint32_t micIndex,
                       const _tagIIS_ImpulseSet& set) const;
    // Reads such a file into microphone `micIndex` (plain) and `attribs`. 0; 2 when the
    // file cannot be opened; 13 when it is damaged (the microphone left as it was).
    int ConvertPCM2Imp(const char* path, uint32_t placementNumber, uint32_t micIndex, _tagIIS_ImpulseSet& set,
                       _tagMicFaderAttribs* attribs) const;

    // --- Original-file-name blocks
    // Appends the name of `path` (no folder, no extension) with the id; an empty name
    // appends nothing.
    void AppendFileName(tIisBlock& block, const char* path, uint32_t id) const;
    // The name stored with the id (0x8000: the first entry); null when none, or when the
    // block is damaged. The text points into the block.
    const char* GetNextFileName(const tIisBlock& block, uint32_t id) const;
    // The bytes the entries take; 0 for a damaged block.
    uint32_t GetOrigFNameBlockSize(const tIisBlock& block) const;
};
