// What a step opens that runs a message loop of its own: menus and dialogs. While one is
// up a thread timer plays the user in it, as long as it is up: in a menu an item is
// highlighted with the arrow keys and chosen with Enter now and then, or the menu is
// left with Escape; in one of the product's dialogs a control is clicked now and then.
// After a while, or at once for the system's file and folder dialogs, each is closed:
// menus with EndMenu, dialogs with Escape, then Cancel, then WM_CLOSE. The soak's step
// ends when the loops have ended; a loop that cannot be ended leaves the step running
// past its time-out, which the soak reports as a hang. What it played is kept for the
// step's log: the item each menu choice landed on (read from the menu's own selection
// notices, as the owner window gets them) and the caption of each dialog that came up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class CModalWatch
{
public:
    explicit CModalWatch(uint32_t seed);
    ~CModalWatch();
    CModalWatch(const CModalWatch&) = delete;
    CModalWatch& operator=(const CModalWatch&) = delete;

    // Starts the timer on the calling thread (the one whose menus and dialogs it plays).
    void Start();
    void Stop();
    // Acts on what is open now, as a timer tick does: for a step that waits for its
    // modal loops to end.
    void Tick();

    uint64_t MenusSeen() const { return m_menusSeen; }
    uint64_t ItemsChosen() const { return m_itemsChosen; }
    uint64_t DialogsSeen() const { return m_dialogsSeen; }
    uint64_t DialogActions() const { return m_dialogActions; }
    // The captions of the dialogs seen, each once.
    const std::vector<std::string>& DialogCaptions() const { return m_captions; }
    // What was played since the last call: "menu item \"Rename\" chosen; dialog
    // \"Channel name\"", empty when nothing was.
    std::string TakeJournal();
    // A menu or dialog of this thread shows.
    static bool AnyOpen();

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    static LRESULT CALLBACK OnSentMessage(int code, WPARAM wParam, LPARAM lParam);
    // A menu's notice of its highlighted item, or of its closing (no menu).
    void OnMenuSelect(WPARAM wParam, LPARAM lParam);
    void Note(const std::string& what);
    void OnMenu(HWND menu);
    void OnDialog(HWND dialog);
    int Random(int below) { return below > 0 ? int(m_rng() % unsigned(below)) : 0; }

    std::mt19937 m_rng;
    UINT_PTR m_timer = 0;
    HHOOK m_hook = nullptr;
    // Enter was sent to the menu: the item highlighted when the menu then closes, or the
    // sub-menu that opens, is what it chose.
    bool m_choosing = false;
    std::string m_highlighted;
    HMENU m_highlightedMenu = nullptr;
    bool m_highlightedPopup = false;
    std::string m_journal;
    bool m_inTick = false;
    HWND m_menu = nullptr; // the menu or dialog acted on, and ticks it has been up
    HWND m_dialog = nullptr;
    int m_menuTicks = 0;
    int m_dialogTicks = 0;
    bool m_systemDialog = false;
    uint64_t m_menusSeen = 0;
    uint64_t m_itemsChosen = 0;
    uint64_t m_dialogsSeen = 0;
    uint64_t m_dialogActions = 0;
    std::vector<std::string> m_captions;
};
