// The dialog on the screen it opens on: every control in view on a screen
// lower than the template, the template's size where the screen holds it.
//
// Run in the dialog tests' own run, and again on a 1600x1000 Xvfb screen at
// GDK_SCALE=2 (800x500 in the window's pixels) and with fonts at twice the
// DPI (GDK_DPI_SCALE=2): see tests/ui/CMakeLists.txt. Plain Xvfb has no window
// manager, so the work area is the whole screen and a window has no frame.
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/listctrl.h>

#include "tests/ui/ui_test_support.h"
#include "ui/convert_dlg.h"

namespace {

class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dlg = std::make_unique<CConvertDlg>(nullptr, std::make_unique<ScriptedChooser>());
        m_dlg->Show();
        ASSERT_TRUE(WaitUntil([&] { return m_dlg->IsShownOnScreen(); }));
    }
    void TearDown() override { m_dlg.reset(); }

    wxListCtrl* List() const { return wxStaticCast(m_dlg->FindWindow(IDC_FILE_LIST), wxListCtrl); }
    wxSize TemplateSize() const { return m_dlg->ConvertDialogToPixels(wxSize(324, 263)); }
    wxRect WorkArea() const { return wxDisplay(m_dlg.get()).GetClientArea(); }
    // Whether the work area holds the window at the template's size, frame and all.
    bool ScreenHoldsTheTemplate() const
    {
        const wxSize frame = m_dlg->GetSize() - m_dlg->GetClientSize();
        const wxRect area = WorkArea();
        return TemplateSize().x + frame.x <= area.width && TemplateSize().y + frame.y <= area.height;
    }

    // Every control inside the client area, none over another, and the list
    // with at least three whole rows in view.
    void ExpectEveryControlInView()
    {
        const wxRect client(m_dlg->GetClientSize());
        const wxWindowList& children = m_dlg->GetChildren();
        for (auto a = children.begin(); a != children.end(); ++a) {
            const wxRect rect = (*a)->GetRect();
            EXPECT_TRUE(client.Contains(rect)) << (*a)->GetId() << " " << Utf8((*a)->GetLabel());
            for (auto b = std::next(a); b != children.end(); ++b) {
                EXPECT_FALSE(rect.Intersects((*b)->GetRect()))
                    << Utf8((*a)->GetLabel()) << " overlaps " << Utf8((*b)->GetLabel());
            }
        }
        EXPECT_GE(List()->GetCountPerPage(), 3) << List()->GetSize().y;
    }

    std::unique_ptr<CConvertDlg> m_dlg;
};

TEST_F(ScreenFitTest, EveryControlIsInViewWithAListOfThreeRows)
{
    // The run on the small screen is there for this: it must be small.
    if (std::getenv("TAVREL_SMALL_SCREEN")) {
        ASSERT_FALSE(ScreenHoldsTheTemplate()) << WorkArea().width << " x " << WorkArea().height;
    }
    for (int i = 0; i < 20; ++i)
        List()->InsertItem(i, wxString::Format("%d.txt", i));
    const wxRect area = WorkArea();
    EXPECT_TRUE(area.Contains(m_dlg->GetRect())) << m_dlg->GetRect().y << " + " << m_dlg->GetRect().height;
    if (!ScreenHoldsTheTemplate()) {
        // As large as the screen lets it be, never narrower than the template.
        EXPECT_EQ(m_dlg->GetSize().y, area.height);
        EXPECT_EQ(m_dlg->GetClientSize().x, TemplateSize().x);
    }
    ExpectEveryControlInView();

    // The least size keeps them so, and fits the screen too.
    const wxSize least = m_dlg->GetMinClientSize();
    EXPECT_LT(least.y, TemplateSize().y);
    m_dlg->SetClientSize(wxSize(1, 1));
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->GetClientSize() == least; }))
        << m_dlg->GetClientSize().x << " x " << m_dlg->GetClientSize().y;
    ASSERT_TRUE(WaitUntil([&] { return List()->GetRect().GetBottom() < least.y; }));
    EXPECT_LE(least.y + m_dlg->GetSize().y - m_dlg->GetClientSize().y, area.height);
    ExpectEveryControlInView();
}

// The headers and the columns grow with the font: none is cut, and together
// they fit the list at the template's width.
TEST_F(ScreenFitTest, TheColumnsHoldTheirHeadersAtAnyDpi)
{
    wxClientDC dc(List());
    dc.SetFont(List()->GetFont());
    int total = 0;
    for (int column = 0; column < List()->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(List()->GetColumn(column, item));
        const int width = List()->GetColumnWidth(column);
        // The header's own padding on each side of its text.
        EXPECT_LE(dc.GetTextExtent(item.GetText()).x + List()->FromDIP(12), width) << Utf8(item.GetText());
        total += width;
    }
    EXPECT_LE(total, List()->GetClientSize().x);
    // The path column has room for a path of about 40 characters.
    EXPECT_GE(List()->GetColumnWidth(0), dc.GetTextExtent(wxString('x', 40)).x);
}

TEST_F(ScreenFitTest, OpensAtTheTemplateSizeCentredWhereTheScreenHoldsIt)
{
    if (!ScreenHoldsTheTemplate())
        GTEST_SKIP() << "the screen is lower than the template";
    EXPECT_EQ(m_dlg->GetClientSize(), TemplateSize());
    const wxRect area = WorkArea();
    const wxRect frame = m_dlg->GetRect();
    EXPECT_LE(std::abs((frame.x - area.x) - (area.GetRight() - frame.GetRight())), 1) << frame.x;
    EXPECT_LE(std::abs((frame.y - area.y) - (area.GetBottom() - frame.GetBottom())), 1) << frame.y;
}

}  // namespace
