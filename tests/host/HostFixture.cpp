/*
 * Brings each test to a known state and afterwards puts back the thread procedures, sheet hook and
 * settings name it may have changed. LoadFake keeps the log pointer the loaded library hands out,
 * and CountCalls and FindCall search the calls recorded there. The free functions let tests wait
 * for work done on another thread and compute expected samples.
 */
#include "tests/host/HostFixture.h"

#include "platform/mfc/PropertySheet.h"

#include <cstring>
#include <vector>

#include "host/AsioDriverInfo.h"
#include "host/KsRender.h"
#include "host/SampleConverter.h"
#include "host/StandaloneHost.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestFiles.h"
#include "tools/render/ProjectChunk.h"
#include "utils/Settings.h"

int CHostTest::s_sheetsShown = 0;

void CHostTest::CancelSheet(CPropertySheet* sheet)
{
    // The cancel below is posted, not sent, so a message loop handles it after this hook has
    // returned.
    ++s_sheetsShown;
    ::PostMessageA(sheet->m_hWnd, WM_COMMAND, IDCANCEL, 0);
}

void CHostTest::SetUp()
{
    CKorvelRegistryTest::SetUp();
    SetSettingsProductName(nullptr);
    CMessageBoxRecorder::Reset();
    // A configuration sheet the program shows on its own is counted and cancelled.
    s_sheetsShown = 0;
    CPropertySheet::SetInitHook(&CancelSheet);
}

void CHostTest::TearDown()
{
    // The product's device threads again, whatever a test put in their place.
    SetHostAudioThreadProc(kInterfaceKernelStreaming, &KsRenderThreadProc);
    SetHostAudioThreadProc(kInterfaceAsio, &AsioThreadProc);
    // The log came from this library, so its pointer is dropped together with the handle.
    if (m_fake != nullptr)
        FreeLibrary(m_fake);
    m_fake = nullptr;
    m_log = nullptr;
    SetSettingsProductName(nullptr);
    CPropertySheet::SetInitHook(nullptr);
    CKorvelRegistryTest::TearDown();
}

std::string CHostTest::FakePath(const char* name) const
{
    return BinaryPath(name);
}

tFakeHostLog* CHostTest::LoadFake(const char* name)
{
    // Overwrites m_fake without freeing it, so a test that loads again calls FreeLibrary first.
    m_fake = LoadLibraryA(FakePath(name).c_str());
    if (m_fake == nullptr)
        return nullptr;
    auto proc = reinterpret_cast<FakeHostInstrumentLogProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_fake, "FakeHostInstrumentLog")));
    if (proc == nullptr)
        return nullptr;
    m_log = proc();
    // Carried across the wipe, which zeroes every other field before the defaults are set.
    const int live = m_log->liveEffects;
    memset(m_log, 0, sizeof(*m_log));
    m_log->liveEffects = live;
    m_log->answerProductInfo = true;
    m_log->flags = effFlagsCanReplacing | effFlagsIsSynth;
    m_log->numOutputs = 2;
    m_log->editorRect = {0, 0, 603, 850};
    m_log->closeAnswer = 1;
    return m_log;
}

int CHostTest::CountCalls(VstInt32 opcode, VstInt32 index) const
{
    int n = 0;
    // With no log loaded the loop never starts and the count is 0.
    for (int i = 0; m_log != nullptr && i < m_log->callCount; ++i) {
        if (m_log->calls[i].opcode == opcode && (index < 0 || m_log->calls[i].index == index))
            ++n;
    }
    return n;
}

int CHostTest::FindCall(VstInt32 opcode, VstInt32 index, int from) const
{
    // The entry at from is itself checked, so pass the previous result plus one to find the next
    // match.
    for (int i = from; m_log != nullptr && i < m_log->callCount; ++i) {
        if (m_log->calls[i].opcode == opcode && (index < 0 || m_log->calls[i].index == index))
            return i;
    }
    return -1;
}

std::string CHostTest::RestoreInstrument(CStandaloneHost& host, const std::string& file)
{
    if (host.GetEffect() == nullptr || host.GetProductInfoPointer() == nullptr)
        return "no instrument";
    std::vector<uint8_t> chunk;
    std::string error;
    // An empty error text becomes "no chunk", since an empty result means success.
    if (!BuildInstrumentChunk(file.c_str(), reinterpret_cast<const uint8_t*>(host.GetProductInfoPointer()),
                              chunk, error))
        return error.empty() ? "no chunk" : error;
    VstDispatch(host.GetEffect(), effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data());
    return std::string();
}

bool WaitUntil(const std::function<bool()>& done)
{
    // At least 20000 one-millisecond sleeps, so roughly 20 seconds or more before giving up.
    for (int i = 0; i < 20000; ++i) {
        if (done())
            return true;
        Sleep(1);
    }
    // Catches a condition that came true during the last sleep.
    return done();
}

int32_t ConvertedSample(float sample)
{
    alignas(16) float in[8] = {sample};
    int32_t out[8] = {};
    const CSampleConverter converter;
    converter.Convert(in, out, 1);
    return out[0];
}
