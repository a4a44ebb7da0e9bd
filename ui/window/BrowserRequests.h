// The sound-database browser's WM_COPYDATA requests, read from the bytes another process
// sent. Only records of the exact size a code carries are taken; the file path of a load
// request always ends inside its field; port and channel are checked before anything
// reaches the engine.
#pragma once

#include <windows.h>

#include <cstdint>

// Load request record (code 0xA713), as the browser lays it out.
#pragma pack(push, 1)
struct tBrowserLoadRecord
{
    char path[260];   // zero-terminated
    int32_t index;    // instrument within the file, -1 the whole file
    int32_t channel;  // 0 to 15
    int32_t reserved; // not read
    int32_t stack;    // non-zero: add as a stack member
};
#pragma pack(pop)
static_assert(sizeof(tBrowserLoadRecord) == 276);

// Channel query record (code 0xA711).
#pragma pack(push, 1)
struct tBrowserChannelRecord
{
    int32_t port;
    int32_t channel;
};
#pragma pack(pop)
static_assert(sizeof(tBrowserChannelRecord) == 8);

enum class BrowserRequest
{
    Refused,         // unknown code, wrong size, or a value out of range
    ChannelFree,     // 0xA711: port and channel
    SelectedChannel, // 0xA712
    LoadFile,        // 0xA713: path, index, channel, stack
};

struct tBrowserRequest
{
    BrowserRequest kind;
    int port;
    int channel;
    int index;
    bool stack;
    char path[260];
};

// Reads a request. A channel query for a port other than 0 is well-formed (its answer
// is 0); a channel outside 0..15 or a port outside 0..7 is refused, and so is a load
// whose path does not end inside its 260 bytes (259 characters at most).
tBrowserRequest ParseBrowserRequest(const COPYDATASTRUCT* data);
