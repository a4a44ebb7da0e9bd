// Base of the engine's short-lived accessors (memory manager, manager, stream and file
// accessors): an engine block and a 16-bit error word that a failing operation sets and
// that stays until the accessor is discarded. Any thread makes one on the stack for the
// duration of a call.
#pragma once

#include <cstdint>

struct tLumoraEngine;

// Error words of the accessors.
enum : uint16_t
{
    kEngineErrNone = 0,
    kEngineErrNoMemory = 5,    // a record or the stream buffers could not be built
    kEngineErrHeap = 12,       // object-heap command failed
    kEngineErrBudget = 0x1004, // the load would pass the sample-memory limit
    kEngineErrFailed = 0xFFFF, // start-up or shut-down found no engine
};

class CEngineAccess
{
public:
    explicit CEngineAccess(tLumoraEngine* engine) : m_engine(engine), m_error(0) {}

    tLumoraEngine* GetEngine() const { return m_engine; }
    uint16_t GetError() const { return m_error; }
    void ClearError() { m_error = 0; }

protected:
    tLumoraEngine* m_engine;
    uint16_t m_error;
};
