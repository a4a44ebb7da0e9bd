/*
 * Turns the bytes of a WM_COPYDATA message into a checked tBrowserRequest. The result starts
 * zeroed with the kind Refused, and the kind changes only once the tests for its code have passed,
 * so each early return is a refusal. A reader looks at the kind first and then at the fields that
 * kind fills.
 */
#include "ui/window/BrowserRequests.h"

#include <cstring>

namespace {

constexpr ULONG_PTR kChannelFree = 0xA711;
constexpr ULONG_PTR kSelectedChannel = 0xA712;
constexpr ULONG_PTR kLoadFile = 0xA713;
constexpr int kPorts = 8;
constexpr int kChannels = 16;

bool InRange(int32_t value, int count)
{
    return value >= 0 && value < count;
}

} // namespace

tBrowserRequest ParseBrowserRequest(const COPYDATASTRUCT* data)
{
    tBrowserRequest request{};
    request.kind = BrowserRequest::Refused;
    if (data == nullptr)
        return request;
    switch (data->dwData) {
    case kChannelFree: {
        tBrowserChannelRecord record;
        if (data->cbData != sizeof(record) || data->lpData == nullptr)
            return request;
        // Copied into a local record because lpData promises no alignment; the size test above
        // makes the copy exact.
        std::memcpy(&record, data->lpData, sizeof(record));
        if (!InRange(record.port, kPorts) || !InRange(record.channel, kChannels))
            return request;
        request.kind = BrowserRequest::ChannelFree;
        request.port = record.port;
        request.channel = record.channel;
        return request;
    }
    case kSelectedChannel:
        request.kind = BrowserRequest::SelectedChannel;
        return request;
    case kLoadFile: {
        tBrowserLoadRecord record;
        if (data->cbData != sizeof(record) || data->lpData == nullptr)
            return request;
        std::memcpy(&record, data->lpData, sizeof(record));
        // A path that does not end inside its field is refused: ended by force it would
        // name another file.
        if (std::memchr(record.path, 0, sizeof(record.path)) == nullptr)
            return request;
        // Index -1 passes and -2 is refused; channel 15 passes and 16 is refused. The test of
        // path[0] catches the empty path, which the terminator search accepts.
        if (!InRange(record.channel, kChannels) || record.index < -1 || record.path[0] == 0)
            return request;
        request.kind = BrowserRequest::LoadFile;
        request.channel = record.channel;
        request.index = record.index;
        request.stack = record.stack != 0;
        std::memcpy(request.path, record.path, sizeof(request.path));
        return request;
    }
    default:
        return request;
    }
}
