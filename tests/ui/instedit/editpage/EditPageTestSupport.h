// What the edit page's tests share: an instrument held in memory behind the edit model,
// an owner window that records what the panels tell the editor window, a panel made
// from a layout table, and a scripted answer for pop-up menus.
#pragma once

#include "platform/mfc/Menu.h"
#include "tests/ui/instedit/model/FakeEditInstrument.h"
#include "tests/ui/toolkit/ControlHost.h"
#include "ui/instedit/editpage/EditPanel.h"
#include "ui/instedit/model/EditModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editpagetest {

// Stands for the editor window: records UWM_PARAM_VALUE_CHANGED.
class COwnerWnd : public CWnd
{
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_PARAM_VALUE_CHANGED) {
            seen.push_back({wParam, lParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // The lParams (graph codes) in order; every wParam must be 0.
    std::vector<LPARAM> Values() const
    {
        std::vector<LPARAM> values;
        for (const auto& [wParam, lParam] : seen) {
            EXPECT_EQ(0u, wParam);
            values.push_back(lParam);
        }
        return values;
    }
    std::vector<std::pair<WPARAM, LPARAM>> seen;
};

// Answers every pop-up menu while it lives.
class ScopedMenuChoice
{
public:
    explicit ScopedMenuChoice(AfxMenuTracker tracker) : m_previous(AfxSetMenuTracker(std::move(tracker))) {}
    ~ScopedMenuChoice() { AfxSetMenuTracker(std::move(m_previous)); }
    ScopedMenuChoice(const ScopedMenuChoice&) = delete;
    ScopedMenuChoice& operator=(const ScopedMenuChoice&) = delete;

private:
    AfxMenuTracker m_previous;
};

// One region over the keyboard with a velocity split, as a file instrument; the model
// edits absolutely so that values read back as written.
class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument.AddRegion(0, 127, {{kDimTypeVelocity, 1}});
        instrument.fileReadable = false;
        model.SetInstrument(&instrument);
        model.SetChangeMode(0);
        ASSERT_TRUE(tktest::CreateHost(owner));
    }

    CFakeEditInstrument instrument;
    CEditModel model;
    COwnerWnd owner;
};

class PanelTest : public ModelTest
{
protected:
    // A panel of the table as a shown buffer root in the owner window.
    void Open(const tEditLayoutRow* table)
    {
        panel.reset();
        const tXS3WndStyle style = tktest::Style(kWndBuffered);
        panel = std::make_unique<CEditPanel>(&style, &model, &owner, table);
        ASSERT_TRUE(panel->Create(CRect(0, 0, 850, 169), &owner, 1001, nullptr));
        panel->ShowWindow(SW_SHOW);
    }

    void TearDown() override { panel.reset(); }

    std::unique_ptr<CEditPanel> panel;
};

// Writes the root's back buffer to "<build>\\screenshots\\ui_instedit\\<name>.png" for a
// person to look at; answers the path, empty when it could not be written.
inline std::wstring SaveScreenshot(const CXS3BaseWnd& root, const std::wstring& name)
{
    const std::wstring program = tktest::ProgramFolder();
    std::wstring folder = program.substr(0, program.find_last_of(L"\\/")) + L"\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\ui_instedit";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + name + L".png";
    return tktest::SaveBackBuffer(root, path) ? path : std::wstring();
}

} // namespace editpagetest
