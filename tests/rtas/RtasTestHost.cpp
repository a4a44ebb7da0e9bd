/*
 * Plays the host for a plug-in library: loads it, fetches its routine table and drives processes
 * through that table. A CRtasTestHost has to be opened with success before a CRtasTestProcess is
 * built on it, and has to stay open until that process is destroyed, because the process keeps the
 * table pointer and uses it in its destructor. Rendered blocks pass through fixed buffers and are
 * appended to one track per output, while m_time counts the frames.
 */
#include "tests/rtas/RtasTestHost.h"

#include <algorithm>
#include <cstring>

CRtasTestHost::~CRtasTestHost()
{
    Close();
}

// On failure the error text says which step stopped it, and a library already loaded stays so
// until Close or the destructor.
bool CRtasTestHost::Open(const std::string& path, std::string& error)
{
    m_library = LoadLibraryA(path.c_str());
    if (m_library == nullptr) {
        error = "cannot load " + path;
        return false;
    }
    auto find = [this](const char* name) {
        return reinterpret_cast<void (*)()>(GetProcAddress(m_library, name));
    };
    auto open = reinterpret_cast<WinPlugInOpenProc>(find("WinPlugInOpen"));
    auto newPlugIn = reinterpret_cast<NewPlugInProc>(find("NewPlugIn"));
    auto routines = reinterpret_cast<PIGetRoutineDescriptorProc>(find("_PI_GetRoutineDescriptor"));
    m_close = reinterpret_cast<WinPlugInCloseProc>(find("WinPlugInClose"));
    if (!open || !newPlugIn || !routines || !m_close) {
        error = "the plug-in file lacks an entry";
        return false;
    }
    if (open() != kPlugInNoErr) {
        error = "WinPlugInOpen failed";
        return false;
    }
    // The result is stored for the tests to look at; an error here does not stop Open.
    m_newPlugInResult = newPlugIn();
    m_routines = routines(kPlugInRoutinesVersion);
    // The size must match the structure this program was compiled with, or calls would go through
    // the wrong entries.
    if (m_routines == nullptr || m_routines->fSize != sizeof(tPlugInRoutines)) {
        error = "no routine table of this version";
        return false;
    }
    return true;
}

// The plug-in's own close routine runs while its code is still loaded. Clearing the pointers makes
// a second call harmless, such as the destructor's after an explicit Close.
void CRtasTestHost::Close()
{
    if (m_close)
        m_close();
    m_close = nullptr;
    m_routines = nullptr;
    if (m_library)
        FreeLibrary(m_library);
    m_library = nullptr;
}

tPlugInGroupInfo CRtasTestHost::GroupInfo() const
{
    // Zeroed first, so a call that fills in nothing reads as a group of no types.
    tPlugInGroupInfo info = {};
    m_routines->GetGroupInfo(&info);
    return info;
}

std::vector<tPlugInTypeInfo> CRtasTestHost::Types() const
{
    std::vector<tPlugInTypeInfo> types;
    const tPlugInGroupInfo group = GroupInfo();
    for (int32_t i = 0; i < group.fTypeCount; ++i) {
        tPlugInTypeInfo info = {};
        if (m_routines->GetTypeInfo(i, &info) == kPlugInNoErr)
            types.push_back(info);
    }
    return types;
}

// An unknown id gives -1, which the process constructor passes on to NewProcess as it is.
int32_t CRtasTestHost::FindType(OSType id) const
{
    const std::vector<tPlugInTypeInfo> types = Types();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].fTypeId == id)
            return int32_t(i);
    return -1;
}

// ---- Processes ----------------------------------------------------------------------------

CRtasTestProcess::CRtasTestProcess(const CRtasTestHost& host, OSType typeId, double sampleRate,
                                   int32_t blockSize)
    : m_routines(host.Routines()), m_blockSize(blockSize)
{
    // The result is kept for the tests. Without a process the buffers stay empty and the
    // destructor has nothing to delete.
    m_createResult = m_routines->NewProcess(host.FindType(typeId), sampleRate, blockSize, &m_process);
    if (m_process == nullptr)
        return;
    const tPlugInProcessInfo info = Info();
    // The buffers get their final size before their addresses are collected. Resizing them later
    // would leave m_outputs and m_inputs pointing at freed memory.
    m_buffers.assign(size_t(info.fOutputs), std::vector<float>(size_t(blockSize)));
    m_tracks.resize(size_t(info.fOutputs));
    for (auto& b : m_buffers)
        m_outputs.push_back(b.data());
    m_inputBuffers.assign(size_t(info.fInputs), std::vector<float>(size_t(blockSize), 0.0f));
    for (auto& b : m_inputBuffers)
        m_inputs.push_back(b.data());
    // The list ends in a null, so a plug-in without inputs still receives a valid list.
    m_inputs.push_back(nullptr);
}

CRtasTestProcess::~CRtasTestProcess()
{
    if (m_process)
        m_routines->DeleteProcess(m_process);
}

tPlugInProcessInfo CRtasTestProcess::Info() const
{
    tPlugInProcessInfo info = {};
    m_routines->GetProcessInfo(m_process, &info);
    return info;
}

tPlugInRect CRtasTestProcess::ViewRect()
{
    tPlugInRect rect = {};
    m_routines->GetViewRect(m_process, &rect);
    return rect;
}

// The frames must not exceed the block size, which is the length of the buffers. Tracks and m_time
// move on together and only on success: two good blocks of 64 give 128, and a failed one between
// them leaves no gap.
ComponentResult CRtasTestProcess::Render(int32_t frames)
{
    // A marker the plug-in must overwrite.
    for (auto& b : m_buffers)
        std::fill(b.begin(), b.end(), 7.0f);
    const ComponentResult result = m_routines->Render(m_process, m_inputs.data(), m_outputs.data(), frames);
    if (result == kPlugInNoErr) {
        for (size_t c = 0; c < m_buffers.size(); ++c)
            m_tracks[c].insert(m_tracks[c].end(), m_buffers[c].begin(), m_buffers[c].begin() + frames);
        m_time += uint64_t(frames);
    }
    return result;
}

ComponentResult CRtasTestProcess::PostMidi(int32_t node, uint64_t sampleTime, uint8_t status, uint8_t data1,
                                           uint8_t data2)
{
    const uint8_t data[3] = {status, data1, data2};
    return m_routines->PostMidi(m_process, node, sampleTime, data);
}

double CRtasTestProcess::ControlValue(int32_t control) const
{
    // A control the plug-in does not fill in reads as 0.
    tPlugInControlInfo info = {};
    m_routines->GetControlInfo(m_process, control, &info);
    return info.fValue;
}

ComponentResult CRtasTestProcess::SetControl(int32_t control, double value)
{
    return m_routines->SetControlValue(m_process, control, value);
}

ComponentResult CRtasTestProcess::Key(int16_t what, uint16_t modifiers, int16_t charCode, int32_t* taken)
{
    const tPlugInKeyEvent event = {what, modifiers, charCode};
    return m_routines->KeyEvent(m_process, &event, taken);
}

int32_t CRtasTestProcess::Meter(int32_t channel) const
{
    // A meter value of -1 means that the plug-in wrote none.
    int32_t value = -1;
    m_routines->GetMeter(m_process, channel, &value);
    return value;
}

// Asks for the size first, then fetches into a buffer of that size and trims it to the length
// reported. A failure of either call gives an empty record, and its code goes to result when that
// is not null.
std::vector<uint8_t> CRtasTestProcess::SaveChunk(OSType id, ComponentResult* result)
{
    int32_t size = 0;
    ComponentResult r = m_routines->GetChunkSize(m_process, id, &size);
    std::vector<uint8_t> record;
    if (r == kPlugInNoErr) {
        record.resize(size_t(size));
        int32_t length = 0;
        r = m_routines->GetChunk(m_process, id, record.data(), size, &length);
        record.resize(r == kPlugInNoErr ? size_t(length) : 0);
    }
    if (result)
        *result = r;
    return record;
}

ComponentResult CRtasTestProcess::RestoreChunk(OSType id, const std::vector<uint8_t>& record)
{
    return m_routines->SetChunk(m_process, id, record.data(), int32_t(record.size()));
}

// The record is a header, the instrument's chunk from byte 56 and two zero bytes. The size field
// counts all of it: a chunk of 10 bytes gives 68.
std::vector<uint8_t> MakeSampRecord(const std::vector<uint8_t>& instrumentChunk)
{
    std::vector<uint8_t> record(56 + instrumentChunk.size() + 2, 0);
    tPlugInChunkHeader header = {};
    header.fSize = int32_t(instrumentChunk.size() + 58);
    header.fChunkId = PlugInFourCC("Samp");
    header.fVersion = kPlugInChunkVersion;
    memcpy(header.fName, "SamplerState", 12);
    memcpy(record.data(), &header, sizeof(header));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!instrumentChunk.empty())
        memcpy(record.data() + 56, instrumentChunk.data(), instrumentChunk.size());
    return record;
}
