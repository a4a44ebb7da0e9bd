// Two small instrument files built byte by byte from the format (no writer of ours made
// them), for the readers' tests: one of the current format (3.0) and one of format 2.
// Readers that agree with these bytes cannot share a mistake with our writer.
//
// Both files hold the same content:
//   one sample group "Default";
//   instrument "Golden Keys", bank 1, program 5, pitch-bend range 2, key-switch range
//   28-35, initial controller 7 = 100; id kGoldenInstrumentGuid;
//   region 0, keys 0-59: a velocity dimension (slot 0: type 130, 1 bit, shift 0, two
//     zones "soft" up to 63 and "hard" up to 127), both dimension regions play wave 0
//     with the loop 100 + 800 frames; dimension region 0 has EG1 attack 0.5 s, pan -10
//     and EG1 controlled by the mod wheel (row 1) with attack influence 2; dimension
//     region 1 has every default, fine tune +5 cents and 6 dB attenuation;
//   region 1, keys 60-127, key group 1: a stereo dimension (slot 0: type 128, 1 bit,
//     zones "left" and "right"), both dimension regions play wave 1, unity note 64;
//   wave 0 "Mono Ramp": 16-bit mono, 44100 Hz, 1000 frames (GoldenMonoSample), unity
//     note 60, loop 100 + 800 frames;
//   wave 1 "Stereo Ramp": 16-bit stereo, 44100 Hz, 600 frames (GoldenStereoSample),
//     unity note 64, pitch fraction 0x40000000 (a quarter semitone), no loop.
// Both carry '3crc' and the 'einf' loading requirements, computed by hand with 64 KB
// sample heads (format 2: version 2.2, smaller region and parameter records).
#pragma once

#include <cstdint>
#include <vector>

namespace golden {
constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kMonoFrames = 1000;
constexpr uint32_t kStereoFrames = 600;
constexpr uint32_t kMonoLoopStart = 100;
constexpr uint32_t kMonoLoopLength = 800;
constexpr uint32_t kBank = 1;
constexpr uint32_t kProgram = 5;
constexpr const char* kInstrumentName = "Golden Keys";
constexpr const char* kMonoWaveName = "Mono Ramp";
constexpr const char* kStereoWaveName = "Stereo Ramp";
constexpr const char* kGroupName = "Default";
constexpr const char* kFileName = "Golden"; // INAM of the file's INFO list
constexpr uint8_t kFileGuid[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr uint8_t kInstrumentGuid[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                         0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// Loading requirements of the current-format file (whole file and instrument 0).
constexpr uint32_t kEinfChannels = 3;
constexpr uint32_t kEinfHeadBytes = 7856; // 2000 + 1152, then 2 x (1200 + 1152)
constexpr uint32_t kEinfTotalBytes = 31891;
constexpr uint32_t kEinfHeadBytesV2 = 7472; // 2000 + 1024, then 2 x (1200 + 1024)
constexpr uint32_t kEinfTotalBytesV2 = 27843;

int16_t MonoSample(uint32_t frame);
int16_t StereoSample(uint32_t frame, int channel); // channel 0 left, 1 right
}

std::vector<uint8_t> BuildGoldenInstrumentFile();   // format 3.0
std::vector<uint8_t> BuildGoldenInstrumentFileV2(); // format 2
