// Basic types of the RTAS plug-in library: four-character codes, result codes, the
// exception that carries a library error, the chunk record the host stores in its
// session, the MIDI packet of a buffered MIDI node and the key event of a view.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t OSType;
typedef int32_t ComponentResult;

// Four-character codes keep their first character in the most significant byte, as the
// compiler's multi-character constants do.
constexpr OSType PlugInFourCC(const char (&text)[5])
{
    return (OSType(uint8_t(text[0])) << 24) | (OSType(uint8_t(text[1])) << 16) |
           (OSType(uint8_t(text[2])) << 8) | OSType(uint8_t(text[3]));
}

// Results of the library's operations. 0 is success; errors are negative.
enum : ComponentResult
{
    kPlugInNoErr = 0,
    kPlugInErrBadParam = -7100,      // an argument out of range or missing
    kPlugInErrNoGroup = -7101,       // no plug-in group has been made
    kPlugInErrUnknownChunk = -7102,  // a chunk id the process does not keep
    kPlugInErrBadChunk = -7103,      // a chunk record that does not hold what it says
    kPlugInErrChunkTooSmall = -7104, // the host's buffer cannot take the chunk
    kPlugInErrNoMemory = -7105,
    kPlugInErrNotInitialized = -7106, // a process used before its initialisation
    kPlugInErrException = -7107,      // an error thrown by a plug-in that carried no code
};

// An error of the library, thrown by its operations and by plug-in code; the host
// entries catch it and answer its code.
class CPlugInException
{
public:
    explicit CPlugInException(ComponentResult code) : m_code(code) {}
    ComponentResult GetCode() const { return m_code; }

private:
    ComponentResult m_code;
};

#pragma pack(push, 1)
// The record of one chunk as the host stores it: a 56-byte header that the library
// fills and reads, then the plug-in's own bytes. fSize is the length of the whole
// record the plug-in reports.
struct tPlugInChunkHeader
{
    int32_t fSize;
    OSType fChunkId;
    int32_t fVersion;
    char fName[32]; // zero-terminated
    uint8_t fReserved[12];
};
#pragma pack(pop)
static_assert(sizeof(tPlugInChunkHeader) == 56);
static_assert(offsetof(tPlugInChunkHeader, fChunkId) == 4 && offsetof(tPlugInChunkHeader, fName) == 12);
constexpr int32_t kPlugInChunkHeaderSize = int32_t(sizeof(tPlugInChunkHeader));
constexpr int32_t kPlugInChunkVersion = 1;

#pragma pack(push, 1)
// One MIDI event as a buffered MIDI node hands it to its process: 14 bytes, packed.
struct tPlugInMidiPacket
{
    uint32_t fSampleOffset; // from the start of the render window
    uint32_t fReserved;
    uint8_t fData[3]; // status and two data bytes
    uint8_t fPad[3];
};
#pragma pack(pop)
static_assert(sizeof(tPlugInMidiPacket) == 14);
static_assert(offsetof(tPlugInMidiPacket, fData) == 8);

// A key event delivered to a process. fWhat: kKeyDownEvent or kAutoKeyEvent (other
// codes are other events); fModifiers carries kControlKeyModifier while the control key
// is held.
struct tPlugInKeyEvent
{
    int16_t fWhat;
    uint16_t fModifiers;
    int16_t fCharCode;
};
enum : int16_t
{
    kKeyDownEvent = 3,
    kAutoKeyEvent = 5,
};
constexpr uint16_t kControlKeyModifier = 0x1000;

struct tPlugInRect
{
    int32_t top, left, bottom, right;
};
