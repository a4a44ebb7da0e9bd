/*
 * Exercises the registry list in which each client window holds a letter from A to Z, stored as a
 * four-byte binary value with its handle. The tests seed the list with PutLetter, register or
 * unregister a window, and compare what Letters reads back. The fixture supplies two live windows
 * and the handle of a destroyed one, since the outcome depends on whether a stored handle still
 * names a window. The last test also counts the notices that reach a browser window.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/RegistryFixture.h"
#include "utils/OrbiskClients.h"

namespace {

const char kClients[] = "Software\\Korvel\\Orbisk\\Clients";

// A message-only window is never shown, yet IsWindow accepts it as live.
HWND MakeMessageWindow()
{
    return CreateWindowExA(0, "STATIC", "client", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// Window handles have only 32 significant bits, also in a 64-bit process, so the cut loses
// nothing.
uint32_t Bits(HWND window)
{
    return uint32_t(reinterpret_cast<uintptr_t>(window));
}

void PutLetter(char letter, uint32_t handle)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kClients, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const char name[2] = {letter, 0};
    RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&handle), 4);
    RegCloseKey(key);
}

// The letters in use and the handle each holds, as "A=<handle>" entries.
std::vector<std::pair<char, uint32_t>> Letters()
{
    std::vector<std::pair<char, uint32_t>> out;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kClients, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return out;
    for (char c = 'A'; c <= 'Z'; ++c) {
        const char name[2] = {c, 0};
        uint32_t handle = 0;
        // The query overwrites size with the length it found, so it is set again for each letter.
        DWORD type = 0, size = sizeof(handle);
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&handle), &size) ==
            ERROR_SUCCESS) {
            EXPECT_EQ(DWORD(REG_BINARY), type);
            EXPECT_EQ(4u, size);
            out.push_back({c, handle});
        }
    }
    RegCloseKey(key);
    return out;
}

using tLetters = std::vector<std::pair<char, uint32_t>>;

class OrbiskClientTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        m_a = MakeMessageWindow();
        m_b = MakeMessageWindow();
        // Destroying a real window gives a handle value that was once valid. Windows may reuse
        // such values, hence the IsWindow check below.
        HWND gone = MakeMessageWindow();
        m_dead = Bits(gone);
        DestroyWindow(gone);
        ASSERT_TRUE(m_a && m_b && m_dead);
        ASSERT_FALSE(IsWindow(gone));
    }
    void TearDown() override
    {
        DestroyWindow(m_a);
        DestroyWindow(m_b);
        CKorvelRegistryTest::TearDown();
    }

    HWND m_a = nullptr;
    HWND m_b = nullptr;
    uint32_t m_dead = 0;
};

int g_browserNotices = 0;

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kOrbiskClientsChanged && wp == 0 && lp == 0)
        ++g_browserNotices;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

TEST_F(OrbiskClientTest, RegisteringTwiceKeepsOneLetter)
{
    EXPECT_TRUE(RegisterOrbiskClient(m_a));
    EXPECT_TRUE(RegisterOrbiskClient(m_a));
    EXPECT_TRUE(RegisterOrbiskClient(m_b));
    EXPECT_EQ((tLetters{{'A', Bits(m_a)}, {'B', Bits(m_b)}}), Letters());
}

TEST_F(OrbiskClientTest, LettersOfDeadWindowsAreReusedAndCopiesDropped)
{
    // A dead window at A, the window itself at C and again at E, a live one at D.
    PutLetter('A', m_dead);
    PutLetter('C', Bits(m_a));
    PutLetter('D', Bits(m_b));
    PutLetter('E', Bits(m_a));
    // The window keeps its first letter, C; its copy at E and the dead entry at A go, while the
    // other live window stays at D.
    EXPECT_TRUE(RegisterOrbiskClient(m_a));
    EXPECT_EQ((tLetters{{'C', Bits(m_a)}, {'D', Bits(m_b)}}), Letters());

    // A new window takes the first free letter, the dead window's A.
    DeleteKorvelKeys();
    PutLetter('A', m_dead);
    PutLetter('B', Bits(m_b));
    EXPECT_TRUE(RegisterOrbiskClient(m_a));
    EXPECT_EQ((tLetters{{'A', Bits(m_a)}, {'B', Bits(m_b)}}), Letters());
}

TEST_F(OrbiskClientTest, NoLetterWhenAllHoldLiveWindows)
{
    // One live window fills all 26 letters. Its copies stay, because registering drops only those
    // of the window being registered.
    for (char c = 'A'; c <= 'Z'; ++c)
        PutLetter(c, Bits(m_b));
    EXPECT_FALSE(RegisterOrbiskClient(m_a));
    EXPECT_EQ(26u, Letters().size());

    HWND gone = reinterpret_cast<HWND>(uintptr_t(m_dead));
    EXPECT_FALSE(RegisterOrbiskClient(gone));
    EXPECT_FALSE(RegisterOrbiskClient(nullptr));
}

TEST_F(OrbiskClientTest, UnregisteringRemovesTheWindowAndDeadOnesAndTellsTheBrowser)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = BrowserProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VxiTestBrowser";
    ASSERT_NE(0, RegisterClassA(&wc));
    HWND browser = CreateWindowA("VxiTestBrowser", kOrbiskWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, browser);
    // A posted notice reaches BrowserProc only when the queue is dispatched, so the counter is
    // read after a pump.
    auto pump = [] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    };
    pump();
    g_browserNotices = 0;

    PutLetter('A', Bits(m_b));
    PutLetter('B', m_dead);
    PutLetter('C', Bits(m_a));
    PutLetter('D', Bits(m_a));
    // Registering drops the dead B and the copy at D, leaving A and C, and sends one notice.
    // Unregistering then removes C and sends the second.
    EXPECT_TRUE(RegisterOrbiskClient(m_a));
    pump();
    EXPECT_EQ(1, g_browserNotices);

    UnregisterOrbiskClient(m_a);
    pump();
    EXPECT_EQ(2, g_browserNotices);
    EXPECT_EQ((tLetters{{'A', Bits(m_b)}}), Letters());

    // The window goes first, as a class cannot be unregistered while a window of it exists.
    DestroyWindow(browser);
    UnregisterClassA("VxiTestBrowser", wc.hInstance);
}
