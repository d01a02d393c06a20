// The main dialog in a real window (run under Xvfb).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include "batch/convert_job.h"
#include "batch/text_loading.h"
#include "convert/convert_width.h"
#include "convert/width_selection.h"
#include "convert/width_table.h"
#include "platform/platform.h"
#include "tests/support/iconv_text.h"
#include "tests/ui/ui_test_support.h"
#include "ui/convert_app.h"
#include "ui/convert_dlg.h"
#include "ui/core_ui.h"

using namespace tavrel;

namespace fs = std::filesystem;

// GoogleTest finds it by the argument's namespace, wxWidgets' global one.
void PrintTo(const wxRect& rect, std::ostream* os)
{
    *os << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Every file below `folder`, relative to it with '/' between folders, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().lexically_relative(folder).generic_u8string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// `relative` ('/' between its folders) as the list shows it.
std::string Shown(const std::string& relative) { return fs::u8path(relative).make_preferred().u8string(); }

// The class check boxes and the class each stands for.
const struct {
    int id;
    CharClass charClass;
    const char* text;
} kClassBoxes[] = {
    {IDC_CHECK_LETTERS, CharClass::Letters, "字母"},
    {IDC_CHECK_DIGITS, CharClass::Digits, "数字"},
    {IDC_CHECK_PUNCT, CharClass::Punct, "标点"},
    {IDC_CHECK_SPACE, CharClass::Space, "空格"},
};
constexpr unsigned kLetters = ClassBit(CharClass::Letters);
constexpr unsigned kDigits = ClassBit(CharClass::Digits);
constexpr unsigned kPunct = ClassBit(CharClass::Punct);
constexpr unsigned kSpace = ClassBit(CharClass::Space);

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto chooser = std::make_unique<ScriptedChooser>();
        m_chooser = chooser.get();
        m_dlg = std::make_unique<CConvertDlg>(nullptr, std::move(chooser));
        m_dlg->Show();
        ASSERT_TRUE(WaitUntil([&] { return m_dlg->IsShownOnScreen(); }));
        fs::create_directories(In());
        fs::create_directories(Out());
    }

    void TearDown() override { m_dlg.reset(); }

    template <class T>
    T* Control(int id) const
    {
        return wxStaticCast(m_dlg->FindWindow(id), T);
    }

    void Click(int id, const wxEventTypeTag<wxCommandEvent>& type = wxEVT_BUTTON)
    {
        ClickAndWait(m_dlg.get(), m_dlg->FindWindow(id), type);
    }

    // Clicks the class check boxes until exactly the classes in `classBits`
    // are checked.
    void ChooseClasses(unsigned classBits)
    {
        for (const auto& box : kClassBoxes) {
            auto* check = Control<wxCheckBox>(box.id);
            const bool wanted = (classBits & ClassBit(box.charClass)) != 0;
            if (check->GetValue() != wanted)
                Click(box.id, wxEVT_CHECKBOX);
            ASSERT_EQ(check->GetValue(), wanted) << box.id;
        }
    }

    void ChooseEncoding(const std::string& text) { ChooseItem(m_dlg.get(), Control<wxChoice>(IDC_ENCODING), text); }

    void TypeKeep(const std::string& text) { TypeInto(m_dlg.get(), Control<wxTextCtrl>(IDC_KEEP), text); }

    // The button's click event handed straight to it, without yielding, for
    // the tests that look at the dialog before the worker's messages can
    // have come through.
    void PressWithoutYielding(int id)
    {
        wxWindow* button = m_dlg->FindWindow(id);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->HandleWindowEvent(event);
    }

    std::string Status() const { return Utf8(Control<wxStaticText>(IDC_STATUS)->GetLabel()); }
    std::string FileCount() const { return Utf8(Control<wxStaticText>(IDC_FILE_COUNT)->GetLabel()); }
    wxListCtrl* List() const { return Control<wxListCtrl>(IDC_FILE_LIST); }
    std::string Cell(int row, int column) const { return Utf8(List()->GetItemText(row, column)); }
    void SetOutDir(const fs::path& dir) { Control<wxTextCtrl>(IDC_OUTPUT_DIR)->SetValue(PathToText(dir.u8string())); }

    void Import(const std::vector<std::string>& paths)
    {
        m_chooser->fileReplies.push_back(paths);
        ExpectNoDialog([&] { Click(IDC_IMPORT); });
    }

    // An input file at `relative` below the input folder, made if need be.
    std::string Made(const std::string& relative, const std::string& contents = "x\r\n")
    {
        const fs::path path = In() / fs::u8path(relative);
        fs::create_directories(path.parent_path());
        if (!fs::exists(path))
            WriteFile(path, contents);
        return path.u8string();
    }

    // Rows for paths that need not be there, added as a drop adds them
    // (Import leaves out what is not there), for the tests of how rows show.
    void ListPaths(const std::vector<std::string>& paths)
    {
        ASSERT_TRUE(m_dlg->DropPaths(paths));
        ASSERT_TRUE(WaitUntil([&] { return List()->GetItemCount() == static_cast<int>(paths.size()); }));
    }

    // Writes `contents` as input files 0.txt, 1.txt, ... and imports them.
    std::vector<std::string> ImportNew(const std::vector<std::string>& contents)
    {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            paths.push_back((In() / (std::to_string(i) + ".txt")).u8string());
            WriteFile(paths.back(), contents[i]);
        }
        Import(paths);
        return paths;
    }

    void StartAndWait()
    {
        ExpectNoDialog([&] { Click(IDC_START); });
        ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; })) << Status();
    }

    fs::path In() const { return m_tmp.path() / "in"; }
    fs::path Out() const { return m_tmp.path() / "out"; }

    TempDir m_tmp;
    ScriptedChooser* m_chooser = nullptr;
    std::unique_ptr<CConvertDlg> m_dlg;
};

// --- start-up --------------------------------------------------------------

TEST_F(DialogTest, StartsWaitingWithFullToHalfChecked)
{
    EXPECT_EQ(Utf8(m_dlg->GetTitle()), "Morvane");
    EXPECT_TRUE(Control<wxRadioButton>(IDC_RADIO_TO_HALF)->GetValue());
    EXPECT_FALSE(Control<wxRadioButton>(IDC_RADIO_TO_FULL)->GetValue());
    EXPECT_EQ(FileCount(), "共 0 个文件");
    EXPECT_EQ(Status(), "等待");
    EXPECT_EQ(Control<wxTextCtrl>(IDC_OUTPUT_DIR)->GetValue(), "");
    for (const auto& box : kClassBoxes)  // every class is converted unless unchecked
        EXPECT_TRUE(Control<wxCheckBox>(box.id)->GetValue()) << box.text;
    EXPECT_EQ(Control<wxTextCtrl>(IDC_KEEP)->GetValue(), "");
    EXPECT_TRUE(m_dlg->GetIcons().GetIcon(16).IsOk());
    EXPECT_TRUE(m_dlg->GetIcons().GetIcon(32).IsOk());
    EXPECT_TRUE(m_dlg->GetIcons().GetIcon(48).IsOk());

    wxListCtrl* list = List();
    EXPECT_TRUE(list->InReportView());
    EXPECT_TRUE(list->HasFlag(wxLC_HRULES) && list->HasFlag(wxLC_VRULES));
    ASSERT_EQ(list->GetColumnCount(), 3);
    const struct {
        const char* text;
        int width;
    } columns[] = {{"文本文件", 320}, {"执行状态", 100}, {"原因", 100}};
    for (int c = 0; c < 3; ++c) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        ASSERT_TRUE(list->GetColumn(c, item));
        EXPECT_EQ(Utf8(item.GetText()), columns[c].text);
        EXPECT_EQ(item.GetWidth(), columns[c].width);
    }
    EXPECT_EQ(list->GetItemCount(), 0);
}

// The dialog's layout in dialog units, and each control's kind and label
// (nullptr: none to check).
struct LaidOut {
    int id;  // wxID_ANY for a label no code reaches
    wxClassInfo* kind;
    const char* text;
    int x, y, cx, cy;
};

// The first dialog's size and its controls, in tab order.
constexpr int kLayoutWidth = 324;
constexpr int kLayoutHeight = 263;
const LaidOut kFirstLayout[] = {
    {IDC_START, wxCLASSINFO(wxButton), "开始", 49, 43, 50, 14},
    {IDC_RADIO_TO_HALF, wxCLASSINFO(wxRadioButton), "全角转半角", 49, 9, 56, 10},
    {IDC_RADIO_TO_FULL, wxCLASSINFO(wxRadioButton), "半角转全角", 123, 9, 56, 10},
    {IDC_OUTPUT_DIR, wxCLASSINFO(wxTextCtrl), nullptr, 49, 24, 247, 14},
    {IDC_BROWSE, wxCLASSINFO(wxButton), "...", 297, 23, 20, 14},
    {IDC_IMPORT, wxCLASSINFO(wxButton), "导入文件", 267, 59, 50, 14},
    {IDC_FILE_LIST, wxCLASSINFO(wxListCtrl), nullptr, 7, 75, 310, 163},
    {IDC_ABOUT, wxCLASSINFO(wxButton), "关于", 267, 242, 50, 14},
    {IDC_FILE_COUNT, wxCLASSINFO(wxStaticText), "共 0 个文件", 7, 65, 150, 8},
    {IDC_STATUS, wxCLASSINFO(wxStaticText), "等待", 7, 248, 172, 8},
    {wxID_ANY, wxCLASSINFO(wxStaticText), "转换方式：", 7, 9, 41, 8},
    {wxID_ANY, wxCLASSINFO(wxStaticText), "输出目录：", 7, 27, 41, 8},
};

// The dialog's own controls, added to the first layout in its free space,
// each after the control it follows in tab order (wxID_ANY: after all).
const struct {
    int follows;
    LaidOut control;
} kAddedControls[] = {
    {IDC_START, {IDC_STOP, wxCLASSINFO(wxButton), "停止", 7, 43, 38, 14}},
    {IDC_STOP, {IDC_PREVIEW, wxCLASSINFO(wxButton), "预览", 103, 43, 50, 14}},
    {IDC_PREVIEW, {IDC_KEEP, wxCLASSINFO(wxTextCtrl), nullptr, 190, 43, 60, 14}},
    {IDC_KEEP, {IDC_KEEP_TREE, wxCLASSINFO(wxCheckBox), "保持目录结构", 253, 45, 64, 10}},
    {IDC_RADIO_TO_FULL, {IDC_CHECK_LETTERS, wxCLASSINFO(wxCheckBox), "字母", 187, 9, 30, 10}},
    {IDC_CHECK_LETTERS, {IDC_CHECK_DIGITS, wxCLASSINFO(wxCheckBox), "数字", 219, 9, 30, 10}},
    {IDC_CHECK_DIGITS, {IDC_CHECK_PUNCT, wxCLASSINFO(wxCheckBox), "标点", 251, 9, 30, 10}},
    {IDC_CHECK_PUNCT, {IDC_CHECK_SPACE, wxCLASSINFO(wxCheckBox), "空格", 283, 9, 30, 10}},
    {IDC_BROWSE, {IDC_BACKUP, wxCLASSINFO(wxCheckBox), "替换前备份原文件（.bak）", 77, 64, 108, 10}},
    {IDC_BACKUP, {IDC_ENCODING, wxCLASSINFO(wxChoice), nullptr, 213, 59, 50, 14}},
    {IDC_FILE_LIST, {IDC_PROGRESS, wxCLASSINFO(wxGauge), nullptr, 7, 226, 242, 10}},
    {IDC_PROGRESS, {IDC_OPEN_OUTPUT, wxCLASSINFO(wxButton), "打开输出目录", 253, 224, 64, 14}},
    {IDC_STATUS, {IDC_SUMMARY, wxCLASSINFO(wxStaticText), "", 183, 248, 80, 8}},
    {wxID_ANY, {wxID_ANY, wxCLASSINFO(wxStaticText), "保留：", 165, 46, 24, 8}},
    {wxID_ANY, {wxID_ANY, wxCLASSINFO(wxStaticText), "编码：", 188, 62, 24, 8}},
};

// The room the added controls took from the first ones (width, height): the
// foot of the list for the progress bar, most of the file count's width for
// the backup box.
const struct {
    int id;
    int cx, cy;
} kRoomGiven[] = {
    {IDC_FILE_LIST, 310, 146},
    {IDC_FILE_COUNT, 68, 8},
};

// The dialog's controls as laid out, in tab order.
std::vector<LaidOut> DialogLayout()
{
    std::vector<LaidOut> layout(std::begin(kFirstLayout), std::end(kFirstLayout));
    for (auto& control : layout) {
        for (const auto& given : kRoomGiven) {
            if (control.id == given.id) {
                control.cx = given.cx;
                control.cy = given.cy;
            }
        }
    }
    for (const auto& added : kAddedControls) {
        auto at = std::find_if(layout.begin(), layout.end(), [&](const LaidOut& c) { return c.id == added.follows; });
        layout.insert(added.follows == wxID_ANY || at == layout.end() ? layout.end() : std::next(at), added.control);
    }
    return layout;
}

TEST_F(DialogTest, ControlsSitWhereTheLayoutPutsThemInTabOrder)
{
    // A window with a caption, a system menu and a minimise box.
    EXPECT_TRUE(m_dlg->HasFlag(wxCAPTION));
    EXPECT_TRUE(m_dlg->HasFlag(wxSYSTEM_MENU));
    EXPECT_TRUE(m_dlg->HasFlag(wxMINIMIZE_BOX));
    const std::vector<LaidOut> expected = DialogLayout();
    EXPECT_EQ(m_dlg->GetClientSize(), m_dlg->ConvertDialogToPixels(wxSize(kLayoutWidth, kLayoutHeight)));

    const wxWindowList& children = m_dlg->GetChildren();
    ASSERT_EQ(children.size(), expected.size());
    std::size_t i = 0;
    for (const wxWindow* child : children) {
        const LaidOut& e = expected[i++];
        SCOPED_TRACE(e.text ? e.text : "control " + std::to_string(e.id));
        if (e.id != wxID_ANY) {
            EXPECT_EQ(child->GetId(), e.id);
        }
        EXPECT_TRUE(child->IsKindOf(e.kind)) << Utf8(child->GetClassInfo()->GetClassName());
        if (e.text) {
            EXPECT_EQ(Utf8(child->GetLabel()), e.text);
        }
        EXPECT_EQ(child->GetPosition(), m_dlg->ConvertDialogToPixels(wxPoint(e.x, e.y)));
        const wxSize size = m_dlg->ConvertDialogToPixels(wxSize(e.cx, e.cy));
        if (child->IsKindOf(wxCLASSINFO(wxChoice))) {
            // Windows gives a drop-down list the height of its font, whatever it is asked.
            EXPECT_EQ(child->GetSize().x, size.x);
            EXPECT_LE(child->GetSize().y, size.y);
        } else {
            EXPECT_EQ(child->GetSize(), size);
        }
        if (const auto* edit = dynamic_cast<const wxTextCtrl*>(child)) {
            EXPECT_TRUE(edit->IsSingleLine());
            EXPECT_TRUE(edit->IsEditable());
            EXPECT_NE(edit->GetBorder(), wxBORDER_NONE);
        }
        if (const auto* list = dynamic_cast<const wxListCtrl*>(child)) {
            EXPECT_TRUE(list->InReportView());
            EXPECT_NE(list->GetBorder(), wxBORDER_NONE);
        }
    }
    // The added controls sit in the free space: no two overlap.
    for (auto a = children.begin(); a != children.end(); ++a) {
        for (auto b = std::next(a); b != children.end(); ++b) {
            EXPECT_FALSE((*a)->GetRect().Intersects((*b)->GetRect()))
                << Utf8((*a)->GetLabel()) << " overlaps " << Utf8((*b)->GetLabel());
        }
    }
    // The longest labels of the boxes are whole, and so is the count of a
    // large list in the narrower place the backup box left it.
    for (int id : {IDC_KEEP_TREE, IDC_BACKUP}) {
        wxWindow* box = m_dlg->FindWindow(id);
        EXPECT_LE(box->GetBestSize().x, box->GetSize().x) << Utf8(box->GetLabel());
        EXPECT_FALSE(Control<wxCheckBox>(id)->GetValue()) << Utf8(box->GetLabel());  // off at start
    }
    // A button's best size is at least the toolkit's default button, wider
    // than a short label needs: the label itself, with room on both sides.
    for (int id : {IDC_STOP, IDC_OPEN_OUTPUT}) {
        wxWindow* button = m_dlg->FindWindow(id);
        wxClientDC buttonDc(button);
        buttonDc.SetFont(button->GetFont());
        EXPECT_LE(buttonDc.GetTextExtent(button->GetLabel()).x + m_dlg->FromDIP(16), button->GetSize().x)
            << Utf8(button->GetLabel());
    }
    auto* count = Control<wxStaticText>(IDC_FILE_COUNT);
    wxClientDC dc(count);
    dc.SetFont(count->GetFont());
    EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8("共 99999 个文件")).x, count->GetSize().x);
}

TEST_F(DialogTest, AboutShowsTheDescribedSoftware)
{
    // The About box is a dialog of our own: say what to check when it shows.
    class ExpectAbout : public wxExpectModalBase<CAboutDlg, ExpectAbout> {
    protected:
        int OnInvoked(CAboutDlg* dlg) const override
        {
            EXPECT_EQ(Utf8(dlg->GetSoftTitle()), "Morvane");
            EXPECT_EQ(Utf8(dlg->GetSoftName()), "Tavrel");
            EXPECT_EQ(Utf8(dlg->GetSoftVersion()), "2.0406");
            EXPECT_EQ(Utf8(dlg->GetTitle()), "关于 Morvane");
            std::string shown;
            for (const wxWindow* child : dlg->GetChildren())
                shown += Utf8(child->GetLabel()) + "\n";
            EXPECT_NE(shown.find("Tavrel 版本 2.0406"), std::string::npos) << shown;
            return wxID_OK;
        }
    };
    wxTEST_DIALOG(Click(IDC_ABOUT), ExpectAbout());
}

// Real key presses: Enter and Esc neither press a button nor close the dialog.
TEST_F(DialogTest, EnterAndEscapeDoNothing)
{
    if (!TestInput::CanPressKeys())
        GTEST_SKIP() << "Wine on Xvfb drops injected key presses";
    TestInput sim;
    auto* edit = Control<wxTextCtrl>(IDC_OUTPUT_DIR);
    wxWindow* start = m_dlg->FindWindow(IDC_START);
    m_dlg->Raise();
    // Without a window manager the keyboard follows the pointer.
    sim.MouseMove(edit->GetScreenRect().GetPosition() + wxPoint(5, 5));
    edit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return wxWindow::FindFocus() == edit; }));

    ExpectNoDialog([&] {
        // The letters prove the keys arrive, and that those before them were handled.
        sim.Char('a');
        ASSERT_TRUE(WaitUntil([&] { return edit->GetValue() == "a"; }));
        sim.Char(WXK_RETURN);
        sim.Char(WXK_ESCAPE);
        sim.Char('b');
        ASSERT_TRUE(WaitUntil([&] { return edit->GetValue() == "ab"; }));

        // Enter on a focused button would press it: Start with no files warns.
        int keysUp = 0;
        auto countUp = [&](wxKeyEvent& event) {
            ++keysUp;
            event.Skip();
        };
        start->Bind(wxEVT_KEY_UP, countUp);
        start->SetFocus();
        ASSERT_TRUE(WaitUntil([&] { return wxWindow::FindFocus() == start; }));
        sim.Char(WXK_RETURN);
        ASSERT_TRUE(WaitUntil([&] { return keysUp == 1; }));
        sim.Char(WXK_ESCAPE);
        ASSERT_TRUE(WaitUntil([&] { return keysUp == 2; }));
        start->Unbind(wxEVT_KEY_UP, countUp);
    });
    EXPECT_TRUE(m_dlg->IsShown());
    EXPECT_EQ(Status(), "等待");
}

// --- import ----------------------------------------------------------------

TEST_F(DialogTest, ImportListsFilesInTheOrderChosen)
{
    const std::vector<std::string> paths = {Made("b.txt"), Made("a.csv"), Made("中文名.txt")};
    Import(paths);
    ASSERT_EQ(List()->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(i, 0), paths[i]);
        EXPECT_EQ(Cell(i, 1), "");
    }
    EXPECT_EQ(FileCount(), "共 3 个文件");

    Import({Made("one")});
    EXPECT_EQ(FileCount(), "共 1 个文件");
}

#ifndef __WXMSW__
// Names are bytes: one that is GBK, not UTF-8, is listed (its bytes escaped,
// in the row and its tooltip), read and written under itself.
TEST_F(DialogTest, AFileWithAGbkNameIsListedAndConverted)
{
    const std::string path = (In() / "\xD6\xD0\xCE\xC4.txt").string();
    const std::string shown = In().string() + "/\\xD6\\xD0\\xCE\\xC4.txt";
    WriteFile(path, "\xA3\xC1\r\n");
    Import({path});
    List()->SetColumnWidth(0, 4000);
    EXPECT_EQ(Cell(0, 0), shown);
    wxRect row;
    ASSERT_TRUE(List()->GetItemRect(0, row));
    const wxPoint point = List()->ClientToScreen(row.GetPosition() + wxPoint(20, row.height / 2));
    m_dlg->Raise();
    TestInput().MouseMove(point);
    auto tip = [&] {
        wxWindow* under = wxFindWindowAtPoint(point);
        return under ? Utf8(under->GetToolTipText()) : std::string();
    };
    EXPECT_TRUE(WaitUntil([&] { return tip() == shown; })) << tip();
    SetOutDir(Out());
    StartAndWait();
    EXPECT_EQ(Cell(0, 1), "OK");
    EXPECT_EQ(ReadFile(Out() / "\xD6\xD0\xCE\xC4.txt"), "A\r\n");
}
#endif

TEST_F(DialogTest, CancelledImportKeepsTheListAndAgainReplacesIt)
{
    const std::vector<std::string> first = ImportNew({"a\r\n", "b\r\n"});
    SetOutDir(Out());
    StartAndWait();
    ASSERT_EQ(Cell(1, 1), "OK");

    m_chooser->fileReplies.push_back(std::nullopt);
    ExpectNoDialog([&] { Click(IDC_IMPORT); });
    ASSERT_EQ(List()->GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), first[0]);
    EXPECT_EQ(Cell(1, 1), "OK");
    EXPECT_EQ(FileCount(), "共 2 个文件");

    const std::string c = Made("c.txt");
    Import({c});
    ASSERT_EQ(List()->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), c);
    EXPECT_EQ(Cell(0, 1), "");  // the earlier run's mark is gone with its row
    EXPECT_EQ(FileCount(), "共 1 个文件");
}

TEST_F(DialogTest, ImportTakesMoreThanTwoThousandFiles)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 2500; ++i)
        paths.push_back(Made("file" + std::to_string(i) + ".txt"));
    Import(paths);
    ASSERT_EQ(List()->GetItemCount(), 2500);
    EXPECT_EQ(Cell(2499, 0), paths[2499]);
    EXPECT_EQ(FileCount(), "共 2500 个文件");
}

// The chooser can hand back a name that is not there (GTK completes a typed
// name inline): Import leaves it out and names it, with the reason.
TEST_F(DialogTest, ImportLeavesOutAChosenFileThatIsNotThere)
{
    const std::string a = Made("a.txt"), b = Made("b.txt");
    const std::string missing = (In() / fs::u8path("缺少.txt")).u8string(), gone = (In() / "gone" / "c.txt").u8string();
    m_chooser->fileReplies.push_back(std::vector<std::string>{a, missing, b, gone});
    // The system's own reason, which on Windows differs for a missing folder.
    auto reason = [](const std::string& path) {
        platform::FileIdentity identity;
        const std::error_code error = platform::IdentityOf(path, identity);
        EXPECT_TRUE(error) << path;
        return platform::ErrorText(error);
    };
    const std::string warning =
        "以下文件无法导入，未加入列表：\n“" + missing + "”：" + reason(missing) + "\n“" + gone + "”：" + reason(gone);
    wxTEST_DIALOG(Click(IDC_IMPORT), ExpectWarning(warning.c_str(), m_dlg.get()));
    ASSERT_EQ(List()->GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), a);
    EXPECT_EQ(Cell(1, 0), b);
    EXPECT_EQ(FileCount(), "共 2 个文件");

    SetOutDir(Out());
    StartAndWait();
    EXPECT_EQ(Cell(0, 1), "OK");
    EXPECT_EQ(Cell(1, 1), "OK");
}

// --- editing the list ----------------------------------------------------------

// Hands `paths` to the list's drop target, as a drop from a file manager
// does, and returns once the dialog has handled it.
bool DropOnList(CConvertDlg* dlg, const std::vector<std::string>& paths)
{
    auto* list = wxStaticCast(dlg->FindWindow(IDC_FILE_LIST), wxListCtrl);
    auto* target = dynamic_cast<wxFileDropTarget*>(list->GetDropTarget());
    EXPECT_NE(target, nullptr) << "the list takes no dropped files";
    if (!target)
        return false;
    wxArrayString names;
    for (const std::string& path : paths)
        names.push_back(PathToToolkitText(path));
    const bool accepted = target->OnDropFiles(10, 10, names);
    // The drop is handled after it is over; a call queued after it runs later.
    bool handled = false;
    dlg->CallAfter([&handled] { handled = true; });
    EXPECT_TRUE(WaitUntil([&handled] { return handled; }));
    return accepted;
}

// The command a context menu item sends, handed to the dialog.
void SendMenuCommand(CConvertDlg* dlg, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(dlg->FindWindow(IDC_FILE_LIST));
    dlg->HandleWindowEvent(event);
}

// The Delete key as the list reports it.
void SendDeleteKey(CConvertDlg* dlg)
{
    wxWindow* list = dlg->FindWindow(IDC_FILE_LIST);
    wxListEvent event(wxEVT_LIST_KEY_DOWN, IDC_FILE_LIST);
    event.SetEventObject(list);
    event.SetKeyCode(WXK_DELETE);
    list->HandleWindowEvent(event);
}

class ListEditTest : public DialogTest {
protected:
    // Room for whole paths, so that the rows' texts are not elided.
    void SetUp() override
    {
        DialogTest::SetUp();
        List()->SetColumnWidth(0, 4000);
    }

    void Select(const std::vector<long>& rows)
    {
        for (long row = 0; row < List()->GetItemCount(); ++row) {
            const bool selected = std::find(rows.begin(), rows.end(), row) != rows.end();
            List()->SetItemState(row, selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
    }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < List()->GetItemCount(); ++i)
            rows.push_back(Cell(i, 0));
        return rows;
    }

    // The pointer over the list (without a window manager the keyboard
    // follows it) and the focus in it.
    void FocusList(TestInput& sim)
    {
        m_dlg->Raise();
        sim.MouseMove(List()->GetScreenRect().GetPosition() + wxPoint(40, List()->GetSize().y / 2));
        List()->SetFocus();
        ASSERT_TRUE(WaitUntil([&] {
            const wxWindow* focus = wxWindow::FindFocus();
            return focus && (focus == List() || focus->GetParent() == List());
        }));
    }

    // A real Delete key press on the list, handled before this returns.
    void PressDelete()
    {
        TestInput sim;
        FocusList(sim);
        bool handled = false;
        auto noteHandled = [&handled](wxListEvent& event) {
            wxTheApp->CallAfter([&handled] { handled = true; });
            event.Skip();
        };
        List()->Bind(wxEVT_LIST_KEY_DOWN, noteHandled);
        sim.Char(WXK_DELETE);
        const bool done = WaitUntil([&handled] { return handled; });
        List()->Unbind(wxEVT_LIST_KEY_DOWN, noteHandled);
        ASSERT_TRUE(done) << "the Delete key did not arrive";
    }

    // A context menu item's command, as choosing it sends. A real right click
    // opens the menu on GTK under Xvfb, but the simulator's keys did not
    // reliably reach the menu's own loop, so the item is not picked by hand.
    void ChooseFromMenu(int id) { SendMenuCommand(m_dlg.get(), id); }

    // A tree of every kind of name a folder walk meets. Returns the files a
    // drop of it adds, in order, beyond `already` (in the list before).
    std::vector<std::string> MakeTree(const fs::path& tree, const std::string& already)
    {
        fs::create_directories(tree / "sub" / "deeper");
        fs::create_directories(tree / ".hidden folder");
        for (const char* name : {"a.txt", "B.TXT", "data.Csv", "notes.md", ".hidden.txt", "sub/c.txt",
                                 "sub/deeper/d.txt", ".hidden folder/x.txt"})
            WriteFile(tree / fs::u8path(name), name);
        WriteFile(In() / "outside.txt", "outside");
        std::vector<std::string> added;
        auto add = [&](const fs::path& file) {
            if (file.u8string() != already)
                added.push_back(file.u8string());
        };
        add(tree / "B.TXT");
        add(tree / "a.txt");
        add(tree / "data.Csv");
        // The same file by other names is in the list once.
        std::error_code error;
        fs::create_hard_link(tree / "a.txt", tree / "hard.txt", error);
        m_linked = !error;
        fs::create_symlink(tree / "a.txt", tree / "link-a.txt", error);
        m_linked = m_linked && !error;
        // A link to a file is the file; a link to a folder is not walked.
        fs::create_symlink(In() / "outside.txt", tree / "link-out.txt", error);
        m_linked = m_linked && !error;
        fs::create_directory_symlink(tree / "sub", tree / "link-sub", error);
        m_linked = m_linked && !error;
        if (m_linked)
            add(tree / "link-out.txt");
        add(tree / "sub" / "c.txt");
        add(tree / "sub" / "deeper" / "d.txt");
        return added;
    }

    bool m_linked = false;  // whether MakeTree could make its links
};

TEST_F(ListEditTest, DeleteRemovesTheSelectedRowsAndTheirFiles)
{
    if (!TestInput::CanPressKeys())
        GTEST_SKIP() << "Wine on Xvfb drops injected key presses";
    const std::vector<std::string> paths = ImportNew({"a\r\n", "b\r\n", "c\r\n", "d\r\n", "e\r\n"});
    Select({1, 3});
    ExpectNoDialog([&] { PressDelete(); });
    EXPECT_EQ(Rows(), (std::vector<std::string>{paths[0], paths[2], paths[4]}));
    EXPECT_EQ(FileCount(), "共 3 个文件");

    // With nothing selected the key changes nothing.
    Select({});
    ExpectNoDialog([&] { PressDelete(); });
    EXPECT_EQ(List()->GetItemCount(), 3);

    // The run takes the rows that are left, and marks them.
    SetOutDir(Out());
    StartAndWait();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Cell(i, 1), "OK") << i;
    std::vector<std::string> outputs;
    for (const auto& entry : fs::directory_iterator(Out()))
        outputs.push_back(entry.path().filename().u8string());
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, (std::vector<std::string>{"0.txt", "2.txt", "4.txt"}));
}

TEST_F(ListEditTest, TheContextMenuDeletesAndClears)
{
    const std::vector<std::string> paths = ImportNew({"a\r\n", "b\r\n", "c\r\n"});
    Select({0, 2});
    ExpectNoDialog([&] { ChooseFromMenu(IDM_DELETE); });
    EXPECT_EQ(Rows(), (std::vector<std::string>{paths[1]}));
    EXPECT_EQ(FileCount(), "共 1 个文件");

    ExpectNoDialog([&] { ChooseFromMenu(IDM_CLEAR); });
    EXPECT_EQ(List()->GetItemCount(), 0);
    EXPECT_EQ(FileCount(), "共 0 个文件");
    // An empty list is an empty list to Start.
    SetOutDir(Out());
    wxTEST_DIALOG(Click(IDC_START), ExpectWarning("请指定要转换的文本文件！", m_dlg.get()));
}

TEST_F(ListEditTest, AddFolderAddsItsTextFilesAfterTheRowsAndClearsTheLastMarks)
{
    const std::vector<std::string> first = ImportNew({"a\r\n"});
    SetOutDir(Out());
    StartAndWait();
    const fs::path tree = m_tmp.path() / "tree";
    const std::vector<std::string> added = MakeTree(tree, "");

    m_chooser->folderReplies.push_back(std::nullopt);  // cancelled: nothing changes
    m_chooser->folderReplies.push_back(tree.u8string());
    ExpectNoDialog([&] { ChooseFromMenu(IDM_ADD_FOLDER); });
    EXPECT_EQ(Rows(), first);
    ExpectNoDialog([&] { ChooseFromMenu(IDM_ADD_FOLDER); });
    std::vector<std::string> expected = first;
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(FileCount(), "共 " + std::to_string(expected.size()) + " 个文件");
    EXPECT_EQ(Cell(0, 1), "");  // the earlier run's marks no longer describe the list
    EXPECT_EQ(Cell(1, 1), "");
    // The chooser opens on the folder added last.
    EXPECT_EQ(m_chooser->folderInitials, (std::vector<std::string>{"", ""}));
    m_chooser->folderReplies.push_back(std::nullopt);
    ChooseFromMenu(IDM_ADD_FOLDER);
    EXPECT_EQ(m_chooser->folderInitials.back(), tree.u8string());

    // Import still replaces the list.
    const std::string only = Made("only.txt");
    Import({only});
    EXPECT_EQ(Rows(), std::vector<std::string>{only});
    if (!m_linked)
        GTEST_SKIP() << "links cannot be made here; the rest was checked";
}

TEST_F(ListEditTest, ADropAddsFilesAndFoldersOnceEach)
{
    const fs::path tree = m_tmp.path() / "tree";
    const std::string listed = (tree / "a.txt").u8string();
    const std::vector<std::string> fromTree = MakeTree(tree, listed);
    Import({listed});
    const std::string loose = (In() / "loose.md").u8string();
    WriteFile(loose, "loose");

    // A file dropped on its own is taken whatever its name; the same path
    // twice in one drop is one row.
    ExpectNoDialog([&] { EXPECT_TRUE(DropOnList(m_dlg.get(), {tree.u8string(), loose, loose})); });
    std::vector<std::string> expected = {listed};
    expected.insert(expected.end(), fromTree.begin(), fromTree.end());
    expected.push_back(loose);
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(FileCount(), "共 " + std::to_string(expected.size()) + " 个文件");

    // Dropped again, by other names too, nothing is new.
    std::vector<std::string> again = {loose, tree.u8string(), (tree / "sub" / ".." / "a.txt").u8string()};
    if (m_linked)
        again.push_back((tree / "hard.txt").u8string());
    ExpectNoDialog([&] { DropOnList(m_dlg.get(), again); });
    EXPECT_EQ(Rows(), expected);

    // The rows added convert like imported ones: outputs go flat into the folder.
    SetOutDir(Out());
    StartAndWait();
    for (int i = 0; i < List()->GetItemCount(); ++i)
        EXPECT_EQ(Cell(i, 1), "OK") << i;
    EXPECT_TRUE(fs::exists(Out() / "d.txt"));
    if (!m_linked)
        GTEST_SKIP() << "links cannot be made here; the rest was checked";
}

// With "保持目录结构" checked when they are added, the files a folder adds
// (through the menu or dropped) show their paths below it, and the run
// writes them there; unchecking it later moves none of them. Files imported
// or dropped one by one go flat either way. Unchecked, a folder's files go
// flat as before: of two of one name, the later is refused.
TEST_F(ListEditTest, KeepingFoldersListsPathsBelowTheFolderAndTheRunMirrorsThem)
{
    const fs::path tree = m_tmp.path() / "tree", dropped = m_tmp.path() / "dropped";
    // The path of `relative` below `folder` as the walk spells it.
    auto full = [](const fs::path& folder, const std::string& relative) {
        return (folder / fs::u8path(relative)).make_preferred().u8string();
    };
    std::map<std::string, std::string> contents;  // full path: its text
    auto make = [&](const fs::path& folder, const std::string& relative) {
        const std::string path = full(folder, relative);
        fs::create_directories(fs::u8path(path).parent_path());
        const std::string text = std::to_string(contents.size()) + "\r\n";
        contents[path] = text;
        WriteFile(fs::u8path(path), text);
        return path;
    };
    const std::vector<std::string> inTree = {"a.txt", "sub/a.txt", "sub/deeper/中文 名.txt"};
    for (const std::string& relative : inTree)
        make(tree, relative);
    WriteFile(tree / "sub" / "notes.md", "not walked");
    make(dropped, "x/z.txt");
    const std::string loose = make(In(), "loose.txt"), single = make(In(), "sub/b.txt");

    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "flat");
        ChooseFromMenu(IDM_CLEAR);
        fs::remove_all(Out());
        fs::create_directories(Out());
        if (Control<wxCheckBox>(IDC_KEEP_TREE)->GetValue() != keep)
            Click(IDC_KEEP_TREE, wxEVT_CHECKBOX);
        ASSERT_EQ(Control<wxCheckBox>(IDC_KEEP_TREE)->GetValue(), keep);
        Import({loose});
        m_chooser->folderReplies.push_back(tree.u8string());
        ExpectNoDialog([&] { ChooseFromMenu(IDM_ADD_FOLDER); });
        ExpectNoDialog([&] { EXPECT_TRUE(DropOnList(m_dlg.get(), {dropped.u8string(), single})); });

        std::vector<std::string> rows = {loose};
        for (const std::string& relative : inTree)
            rows.push_back(keep ? Shown(relative) : full(tree, relative));
        rows.push_back(keep ? Shown("x/z.txt") : full(dropped, "x/z.txt"));
        rows.push_back(single);
        EXPECT_EQ(Rows(), rows);
        if (keep) {
            Click(IDC_KEEP_TREE, wxEVT_CHECKBOX);
            EXPECT_EQ(Rows(), rows);
        }

        SetOutDir(Out());
        StartAndWait();
        if (keep) {
            for (int i = 0; i < List()->GetItemCount(); ++i)
                EXPECT_EQ(Cell(i, 1), "OK") << i << ": " << Cell(i, 2);
            EXPECT_EQ(FilesBelow(Out()), (std::vector<std::string>{"a.txt", "b.txt", "loose.txt", "sub/a.txt",
                                                                   "sub/deeper/中文 名.txt", "x/z.txt"}));
            for (const std::string& relative : inTree)
                EXPECT_EQ(ReadFile(Out() / fs::u8path(relative)), contents[full(tree, relative)]) << relative;
        } else {
            EXPECT_EQ(Cell(2, 1), "失败");  // sub/a.txt writes what a.txt wrote
            EXPECT_NE(Cell(2, 2), "");
            EXPECT_EQ(FilesBelow(Out()),
                      (std::vector<std::string>{"a.txt", "b.txt", "loose.txt", "z.txt", "中文 名.txt"}));
            EXPECT_EQ(ReadFile(Out() / "a.txt"), contents[full(tree, "a.txt")]);
        }
        EXPECT_EQ(ReadFile(Out() / "b.txt"), contents[single]);
    }
}

// Each folder picker says what its folder is for.
TEST_F(ListEditTest, EachFolderPickerSaysWhatItsFolderIsFor)
{
    m_chooser->folderReplies = {std::nullopt, std::nullopt};
    Click(IDC_BROWSE);
    ExpectNoDialog([&] { ChooseFromMenu(IDM_ADD_FOLDER); });
    EXPECT_EQ(m_chooser->folderPrompts,
              (std::vector<std::string>{"请指定要替换文件所在的目录：", "请选择要添加的文件夹："}));
}

// The folder picker can be typed a folder that is not there: it adds no row,
// and is named with the reason.
TEST_F(ListEditTest, AddingAFolderThatIsNotThereAddsNothingAndSaysWhy)
{
    const std::vector<std::string> first = ImportNew({"a\r\n"});
    const std::string missing = (m_tmp.path() / fs::u8path("没有")).u8string();
    m_chooser->folderReplies.push_back(missing);
    platform::FileIdentity identity;
    const std::string warning = "以下文件夹无法完整读取，其中找到的文件已添加：\n“" + missing + "”：" +
                                platform::ErrorText(platform::IdentityOf(missing, identity));
    wxTEST_DIALOG(ChooseFromMenu(IDM_ADD_FOLDER), ExpectWarning(warning.c_str(), m_dlg.get()));
    EXPECT_EQ(Rows(), first);
    EXPECT_EQ(FileCount(), "共 1 个文件");
}

// 添加文件… picks files as Import does, from the folder of the previous
// pick, but adds them after the rows, each once, and the last run's marks
// go; a file picked that is not there is left out and named.
TEST_F(ListEditTest, AddFilesAddsThePickedFilesAfterTheRowsOnceEach)
{
    const std::vector<std::string> first = ImportNew({"a\r\n", "b\r\n"});
    SetOutDir(Out());
    StartAndWait();
    const std::string c = Made("more/c.md"), d = Made("more/d.txt");
    const std::string missing = (In() / "more" / "gone.txt").u8string();
    m_chooser->fileReplies.push_back(std::nullopt);  // cancelled: nothing changes
    m_chooser->fileReplies.push_back(std::vector<std::string>{c, first[1], missing, d, c});
    ExpectNoDialog([&] { ChooseFromMenu(IDM_ADD_FILES); });
    EXPECT_EQ(Rows(), first);
    EXPECT_EQ(Cell(1, 1), "OK");
    platform::FileIdentity identity;
    const std::string warning = "以下文件无法导入，未加入列表：\n“" + missing + "”：" +
                                platform::ErrorText(platform::IdentityOf(missing, identity));
    wxTEST_DIALOG(ChooseFromMenu(IDM_ADD_FILES), ExpectWarning(warning.c_str(), m_dlg.get()));
    EXPECT_EQ(Rows(), (std::vector<std::string>{first[0], first[1], c, d}));
    EXPECT_EQ(FileCount(), "共 4 个文件");
    EXPECT_EQ(Cell(1, 1), "");
    EXPECT_EQ(Cell(2, 1), "");
    EXPECT_EQ(m_chooser->fileInitials, (std::vector<std::string>{"", In().u8string(), In().u8string()}));
    // Import opens where the files were added from.
    Import({d});
    EXPECT_EQ(m_chooser->fileInitials.back(), (In() / "more").u8string());
    EXPECT_EQ(Rows(), std::vector<std::string>{d});
}

// Hands `paths` to the output-folder edit's drop target, as a drop from a
// file manager does.
bool DropOnOutputDir(CConvertDlg* dlg, const std::vector<std::string>& paths)
{
    auto* target = dynamic_cast<wxFileDropTarget*>(dlg->FindWindow(IDC_OUTPUT_DIR)->GetDropTarget());
    EXPECT_NE(target, nullptr) << "the output folder's edit takes no dropped files";
    if (!target)
        return false;
    wxArrayString names;
    for (const std::string& path : paths)
        names.push_back(PathToToolkitText(path));
    return target->OnDropFiles(10, 10, names);
}

// A folder dropped on the output-folder edit is the output folder, a file
// names its own folder, the first of several counts; during a run too,
// which keeps writing where it began.
TEST_F(ListEditTest, ADropOnTheOutputEditNamesTheFolder)
{
    const std::vector<std::string> inputs = ImportNew({"a1\r\n"});
    const fs::path other = m_tmp.path() / fs::u8path("其他 目录");
    fs::create_directories(other);
    auto* edit = Control<wxTextCtrl>(IDC_OUTPUT_DIR);
    const struct {
        std::vector<std::string> dropped;
        fs::path shown;
    } cases[] = {
        {{Out().u8string()}, Out()},
        {{inputs[0]}, In()},
        {{(other / "x.txt").u8string()}, other},  // gone since it was picked up: its folder all the same
        {{other.u8string(), Out().u8string(), inputs[0]}, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.u8string());
        edit->SetValue("typed");
        ExpectNoDialog([&] { EXPECT_TRUE(DropOnOutputDir(m_dlg.get(), c.dropped)); });
        EXPECT_EQ(Utf8(edit->GetValue()), c.shown.u8string());
    }

    DropOnOutputDir(m_dlg.get(), {Out().u8string()});
    ExpectNoDialog([&] { PressWithoutYielding(IDC_START); });
    ASSERT_TRUE(m_dlg->IsConverting());
    ExpectNoDialog([&] { EXPECT_TRUE(DropOnOutputDir(m_dlg.get(), {other.u8string()})); });
    EXPECT_EQ(Utf8(edit->GetValue()), other.u8string());
    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
    EXPECT_EQ(Cell(0, 1), "OK");
    EXPECT_EQ(ReadFile(Out() / "0.txt"), "a1\r\n");
    EXPECT_TRUE(fs::is_empty(other));
}

// From the keyboard the menu opens just below the selected row (the focused
// one of several), at the list's top-left when none is selected.
TEST_F(ListEditTest, TheKeyboardsMenuOpensBelowTheSelectedRow)
{
    ImportNew({"a\r\n", "b\r\n", "c\r\n", "d\r\n", "e\r\n"});
    auto below = [&](long row) {
        wxRect rect;
        EXPECT_TRUE(List()->GetItemRect(row, rect));
        return wxPoint(rect.x, rect.GetBottom() + 1);
    };
    auto focus = [&](long row) { List()->SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED); };
    Select({});
    EXPECT_EQ(m_dlg->KeyboardMenuPosition(), wxPoint(0, 0));
    Select({3});
    EXPECT_EQ(m_dlg->KeyboardMenuPosition(), below(3));
    Select({1, 4});
    focus(4);
    EXPECT_EQ(m_dlg->KeyboardMenuPosition(), below(4));
    focus(2);  // not selected: the first selected row counts
    EXPECT_EQ(m_dlg->KeyboardMenuPosition(), below(1));
    EXPECT_NE(below(1), wxPoint(0, 0));
}

#ifdef __WXGTK__
// The menu a key press opens on the focused list: its items and its top-left
// corner in the list's coordinates, read once it shows; it is then closed.
struct OpenedMenu {
    bool opened = false;
    std::vector<std::string> items;
    wxPoint at;
};

OpenedMenu MenuOpenedBy(wxListCtrl* list, TestInput& sim, int key, int modifiers)
{
    // The GTK calls that find the menu's window and close it; the program
    // reaches GTK only through wxWidgets, so they are looked up at run time.
    using Widget = void*;
    static const auto toplevel = reinterpret_cast<Widget (*)(Widget)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_toplevel"));
    static const auto window = reinterpret_cast<void* (*)(Widget)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto origin =
        reinterpret_cast<int (*)(void*, int*, int*)>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static const auto popdown = reinterpret_cast<void (*)(Widget)>(dlsym(RTLD_DEFAULT, "gtk_menu_popdown"));
    OpenedMenu opened;
    if (!toplevel || !window || !origin || !popdown) {
        ADD_FAILURE() << "GTK's menu calls not found";
        return opened;
    }
    wxMenu* shown = nullptr;
    auto note = [&](wxMenuEvent& event) {
        event.Skip();
        if (!event.GetMenu() || event.GetMenu()->GetMenuItemCount() == 0)
            return;
        shown = event.GetMenu();
        for (const wxMenuItem* item : shown->GetMenuItems())
            opened.items.push_back(Utf8(item->GetItemLabelText()));
    };
    list->Bind(wxEVT_MENU_OPEN, note);
    // The menu's loop runs inside the key's handling; a timer looks at it
    // from there once its window is on the screen, and closes it.
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        void* gdkWindow = shown ? window(toplevel(shown->m_menu)) : nullptr;
        if (!gdkWindow)
            return;
        look.Stop();
        int x = 0, y = 0;
        origin(gdkWindow, &x, &y);
        opened.at = list->ScreenToClient(wxPoint(x, y));
        opened.opened = true;
        popdown(shown->m_menu);
    });
    look.Start(10);
    sim.Char(key, modifiers);
    WaitUntil([&] { return opened.opened; });
    look.Stop();
    list->Unbind(wxEVT_MENU_OPEN, note);
    return opened;
}
#endif

// The menu key and Shift+F10 open the list's menu below the selected row,
// not at the pointer, with every item.
TEST_F(ListEditTest, TheMenuKeyAndShiftF10OpenTheMenuAtTheSelectedRow)
{
    if (!TestInput::CanPressKeys())
        GTEST_SKIP() << "Wine on Xvfb drops injected key presses";
#ifndef __WXGTK__
    GTEST_SKIP() << "the opened menu is looked at through GTK";
#else
    ImportNew({"a\r\n", "b\r\n", "c\r\n", "d\r\n"});
    const std::vector<std::string> items = {"删除", "清空", "添加文件…", "添加文件夹…"};
    const struct {
        int key;
        int modifiers;
        long selected;
    } cases[] = {{WXK_MENU, wxMOD_NONE, 2}, {WXK_F10, wxMOD_SHIFT, 1}, {WXK_MENU, wxMOD_NONE, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + ", row " + std::to_string(c.selected));
        TestInput sim;
        FocusList(sim);
        Select(c.selected < 0 ? std::vector<long>{} : std::vector<long>{c.selected});
        const wxPoint expected = m_dlg->KeyboardMenuPosition();
        const OpenedMenu menu = MenuOpenedBy(List(), sim, c.key, c.modifiers);
        ASSERT_TRUE(menu.opened) << "no menu opened";
        EXPECT_EQ(menu.items, items);
        // Where the menu was asked for, give or take its own border.
        EXPECT_LE(std::abs(menu.at.x - expected.x), 8) << menu.at.x << " for " << expected.x;
        EXPECT_LE(std::abs(menu.at.y - expected.y), 8) << menu.at.y << " for " << expected.y;
        EXPECT_EQ(List()->GetItemCount(), 4);  // closed, nothing chosen
    }
#endif
}

#ifndef __WXMSW__
// A folder whose name is not UTF-8, picked or dropped, shows escaped in the
// edit and is still the folder Start writes into, until the text is edited:
// typed, the escape is only text.
TEST_F(ListEditTest, AnOutputFolderWithAGbkNameIsWrittenIntoByItsBytes)
{
    const std::vector<std::string> inputs = ImportNew({"\xA3\xC1\r\n"});  // "Ａ"
    const fs::path folder = Out() / "\xD6\xD0\xCE\xC4";
    fs::create_directories(folder);
    const std::string shown = Out().string() + "/\\xD6\\xD0\\xCE\\xC4";
    auto* edit = Control<wxTextCtrl>(IDC_OUTPUT_DIR);
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "picked");
        edit->SetValue("");
        if (dropped) {
            EXPECT_TRUE(DropOnOutputDir(m_dlg.get(), {(folder / "any.txt").string()}));
        } else {
            m_chooser->folderReplies.push_back(folder.string());
            Click(IDC_BROWSE);
        }
        EXPECT_EQ(Utf8(edit->GetValue()), shown);
        fs::remove(folder / "0.txt");
        StartAndWait();
        EXPECT_EQ(Cell(0, 1), "OK");
        EXPECT_EQ(ReadFile(folder / "0.txt"), "A\r\n");
    }
    edit->SetValue(wxString::FromUTF8(shown));  // as if typed: no such folder
    wxTEST_DIALOG(Click(IDC_START), ExpectWarning("请指定有效的输出目录！", m_dlg.get()));
}
#endif

// --- browse ----------------------------------------------------------------

TEST_F(DialogTest, BrowseOpensOnTheEditsFolder)
{
    auto* edit = Control<wxTextCtrl>(IDC_OUTPUT_DIR);
    m_chooser->folderReplies = {std::nullopt, std::nullopt, Out().u8string()};

    Click(IDC_BROWSE);  // empty edit: nothing preselected, cancel keeps it empty
    EXPECT_EQ(edit->GetValue(), "");

    SetOutDir(In());
    Click(IDC_BROWSE);  // cancelled: the edit keeps its text
    EXPECT_EQ(Utf8(edit->GetValue()), In().u8string());

    Click(IDC_BROWSE);  // chosen: the folder lands in the edit
    EXPECT_EQ(Utf8(edit->GetValue()), Out().u8string());

    const std::vector<std::string> initials = {"", In().u8string(), In().u8string()};
    EXPECT_EQ(m_chooser->folderInitials, initials);
}

// The picker opens where the previous import was chosen, for this run of
// the program only; a cancelled one changes nothing.
TEST_F(DialogTest, ImportReopensOnThePreviousImportsFolder)
{
    const std::string folder = (In() / fs::u8path("目录")).u8string(), other = (In() / "other").u8string();
    const std::string last = Made("other/c.txt");
    m_chooser->fileReplies = {std::vector<std::string>{Made("目录/NOTES.TXT"), Made("目录/b.csv")}, std::nullopt,
                              std::vector<std::string>{last}, std::nullopt};
    for (int i = 0; i < 4; ++i)
        ExpectNoDialog([&] { Click(IDC_IMPORT); });
    const std::vector<std::string> initials = {"", folder, folder, other};
    EXPECT_EQ(m_chooser->fileInitials, initials);
    EXPECT_EQ(Cell(0, 0), last);
}

// A dialog whose home folder (HOME, which wxGetHomeDir reads first) is a
// folder of the test's own.
class HomeDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        m_hadHome = wxGetEnv("HOME", &m_oldHome);
        fs::create_directories(Home() / "out");
        ASSERT_TRUE(wxSetEnv("HOME", PathToText(Home().u8string())));
        DialogTest::SetUp();
    }
    void TearDown() override
    {
        DialogTest::TearDown();
        if (m_hadHome)
            wxSetEnv("HOME", m_oldHome);
        else
            wxUnsetEnv("HOME");
    }
    fs::path Home() const { return m_tmp.path() / "home"; }

private:
    bool m_hadHome = false;
    wxString m_oldHome;
};

// A leading "~" in the output folder is the home folder, as in the GTK chooser.
TEST_F(HomeDialogTest, StartWritesUnderTheHomeFolderForATilde)
{
    const std::vector<std::string> inputs = ImportNew({"a1\r\n"});
    const struct {
        const char* edit;
        fs::path written;  // empty: no such folder, Start warns
    } cases[] = {
        {"~/out", Home() / "out"}, {"~", Home()}, {"~/", Home()}, {"~nobody/out", {}}, {"~out", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        Control<wxTextCtrl>(IDC_OUTPUT_DIR)->SetValue(wxString::FromUTF8(c.edit));
        if (c.written.empty()) {
            wxTEST_DIALOG(Click(IDC_START), ExpectWarning("请指定有效的输出目录！", m_dlg.get()));
            EXPECT_FALSE(m_dlg->IsConverting());
            continue;
        }
        fs::remove(c.written / "0.txt");
        StartAndWait();
        EXPECT_EQ(Cell(0, 1), "OK");
        EXPECT_EQ(ReadFile(c.written / "0.txt"), "a1\r\n");
        EXPECT_EQ(Utf8(Control<wxTextCtrl>(IDC_OUTPUT_DIR)->GetValue()), c.edit);  // the edit keeps what was typed
    }
    EXPECT_EQ(ReadFile(inputs[0]), "a1\r\n");
}

TEST_F(HomeDialogTest, BrowseOpensOnTheHomeFolderForATilde)
{
    m_chooser->folderReplies = {std::nullopt, std::nullopt};
    Control<wxTextCtrl>(IDC_OUTPUT_DIR)->SetValue("~/out");
    Click(IDC_BROWSE);
    Control<wxTextCtrl>(IDC_OUTPUT_DIR)->SetValue("~");
    Click(IDC_BROWSE);
    ASSERT_EQ(m_chooser->folderInitials.size(), 2u);
    // Compared as paths: on Windows "~/out" keeps its "/".
    EXPECT_EQ(fs::u8path(m_chooser->folderInitials[0]), Home() / "out");
    EXPECT_EQ(fs::u8path(m_chooser->folderInitials[1]), Home());
    EXPECT_EQ(Utf8(Control<wxTextCtrl>(IDC_OUTPUT_DIR)->GetValue()), "~");  // cancelled: unchanged
}

// --- start -----------------------------------------------------------------

TEST_F(DialogTest, StartWithoutFilesWarnsWhateverTheFolder)
{
    for (const std::string& folder : {std::string(), Out().u8string(), std::string("/no/such/folder")}) {
        SCOPED_TRACE(folder);
        Control<wxTextCtrl>(IDC_OUTPUT_DIR)->SetValue(folder);
        wxTEST_DIALOG(Click(IDC_START), ExpectWarning("请指定要转换的文本文件！", m_dlg.get()));
        EXPECT_FALSE(m_dlg->IsConverting());
        EXPECT_EQ(Status(), "等待");
    }
}

TEST_F(DialogTest, StartWithAMissingFolderWarns)
{
    ImportNew({"a\r\n"});
    WriteFile(m_tmp.path() / "plain-file", "x");
    for (const fs::path& folder : {fs::path(), m_tmp.path() / "missing", m_tmp.path() / "plain-file"}) {
        SCOPED_TRACE(folder.u8string());
        SetOutDir(folder);
        wxTEST_DIALOG(Click(IDC_START), ExpectWarning("请指定有效的输出目录！", m_dlg.get()));
        EXPECT_FALSE(m_dlg->IsConverting());
        EXPECT_EQ(Status(), "等待");
        EXPECT_EQ(Cell(0, 1), "");
    }
}

// After the files come the classes, then the kept characters, then the
// folder; a preview checks all that a run would.
TEST_F(DialogTest, StartAndPreviewWithNothingToConvertWarn)
{
    const int buttons[] = {IDC_START, IDC_PREVIEW};
    ChooseClasses(0);
    TypeKeep("中");
    SetOutDir(Out());
    for (int button : buttons)
        wxTEST_DIALOG(Click(button), ExpectWarning("请指定要转换的文本文件！", m_dlg.get()));

    ImportNew({"a1,   b2!\r\n"});
    const struct {
        unsigned classes;
        const char* keep;
        bool folderExists;
        const char* warning;
    } cases[] = {
        {0, "", true, "请至少选择一类要转换的字符！"},
        {0, "中", false, "请至少选择一类要转换的字符！"},
        {kEveryClass, "中", false, "无法保留字符“中”：它不在转换表中"},
        {kLetters | kDigits, "x中y", true, "无法保留字符“中”：它不在转换表中"},
        {kPunct, "ab．", true, "无法保留字符“．”：它不在转换表中"},  // "." is kept as "。"
        // Keeping every row of the chosen classes leaves nothing to convert.
        {kDigits, "9876543210", true, "请至少选择一类要转换的字符！"},
        {kDigits | kSpace, "0123456789 ", true, "请至少选择一类要转换的字符！"},
        {kSpace, "　", true, "请至少选择一类要转换的字符！"},
        {kEveryClass, "abc", false, "请指定有效的输出目录！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.warning) + " for keep \"" + c.keep + "\"");
        ChooseClasses(c.classes);
        TypeKeep(c.keep);
        SetOutDir(c.folderExists ? Out() : m_tmp.path() / "missing");
        for (int button : buttons) {
            SCOPED_TRACE(button);
            wxTEST_DIALOG(Click(button), ExpectWarning(c.warning, m_dlg.get()));
            EXPECT_FALSE(m_dlg->IsConverting());
            EXPECT_EQ(Status(), "等待");
            EXPECT_EQ(Cell(0, 1), "");
        }
    }
    EXPECT_TRUE(fs::is_empty(Out()));
}

// Half-width inputs and their full-width GBK forms.
const struct {
    const char* input;
    const char* expected;
} kToFull[] = {
    {"Hello, World!\r\n",
     "\xA3\xC8\xA3\xE5\xA3\xEC\xA3\xEC\xA3\xEF\xA3\xAC \xA3\xD7\xA3\xEF\xA3\xF2\xA3\xEC\xA3\xE4\xA3\xA1\r\n"},
    {"a   b\r\n", "\xA3\xE1\xA1\xA1\xA3\xE2\r\n"},
    {"3.14\r\n", "\xA3\xB3\xA1\xA3\xA3\xB1\xA3\xB4\r\n"},
    {"$5\r\n", "\xA1\xE7\xA3\xB5\r\n"},
    {"1/2\r\n\xD6\xD0\r\n", "\xA3\xB1\xA3\xAF\xA3\xB2\r\n\xD6\xD0\r\n"},
};

TEST_F(DialogTest, RunMarksEveryRowInOrderThenEnds)
{
    std::vector<std::string> inputs;
    for (const auto& c : kToFull)
        inputs.push_back(c.input);
    ImportNew(inputs);
    SetOutDir(Out());
    Control<wxRadioButton>(IDC_RADIO_TO_FULL)->SetValue(true);

    ExpectNoDialog([&] { PressWithoutYielding(IDC_START); });
    EXPECT_TRUE(m_dlg->IsConverting());
    // Rows are marked front to back: the marked ones always form a prefix.
    bool prefix = true;
    ASSERT_TRUE(WaitUntil([&] {
        bool gap = false;
        for (int row = 0; row < 5; ++row) {
            const bool marked = !Cell(row, 1).empty();
            prefix = prefix && !(gap && marked);
            gap = gap || !marked;
        }
        return Status() == "执行结束！";
    }));
    EXPECT_TRUE(prefix);
    EXPECT_FALSE(m_dlg->IsConverting());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cell(i, 1), "OK");
        EXPECT_EQ(ReadFile(Out() / (std::to_string(i) + ".txt")), kToFull[i].expected);
    }
}

// What the check boxes and the keep edit choose is what Start converts.
TEST_F(DialogTest, ChosenClassesAndKeptCharactersDecideWhatStartWrites)
{
    const std::string half = "a1,   b2!\r\n\xD6\xD0\r\n";  // "中" is never touched
    const std::string full = "\xA3\xE1\xA3\xB1\xA3\xAC\xA1\xA1\xA3\xE2\xA3\xB2\xA3\xA1\r\n\xD6\xD0\r\n";
    const struct {
        bool toFull;
        unsigned classes;
        const char* keep;
        std::string expected;
    } cases[] = {
        // clang-format off
        {true, kEveryClass, "", full},
        {true, kLetters, "", "\xA3\xE1" "1,   " "\xA3\xE2" "2!\r\n\xD6\xD0\r\n"},
        {true, kDigits | kPunct, "", "a\xA3\xB1\xA3\xAC   b\xA3\xB2\xA3\xA1\r\n\xD6\xD0\r\n"},
        {true, kSpace, "", "a1,\xA1\xA1" "b2!\r\n\xD6\xD0\r\n"},
        {true, kEveryClass, "b!", "\xA3\xE1\xA3\xB1\xA3\xAC\xA1\xA1" "b" "\xA3\xB2!\r\n\xD6\xD0\r\n"},
        {true, kEveryClass, ", ", "\xA3\xE1\xA3\xB1,   \xA3\xE2\xA3\xB2\xA3\xA1\r\n\xD6\xD0\r\n"},
        {true, kLetters, "ａ", "a1,   \xA3\xE2" "2!\r\n\xD6\xD0\r\n"},  // a full-width form names its row
        {false, kDigits, "", "\xA3\xE1" "1" "\xA3\xAC\xA1\xA1\xA3\xE2" "2" "\xA3\xA1\r\n\xD6\xD0\r\n"},
        {false, kEveryClass, "　!", "a1,\xA1\xA1" "b2\xA3\xA1\r\n\xD6\xD0\r\n"},
    };
    // clang-format on
    SetOutDir(Out());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.toFull ? "to full" : "to half") + ", keep \"" + c.keep + "\", classes " +
                     std::to_string(c.classes));
        ImportNew({c.toFull ? half : full});
        Control<wxRadioButton>(c.toFull ? IDC_RADIO_TO_FULL : IDC_RADIO_TO_HALF)->SetValue(true);
        ChooseClasses(c.classes);
        TypeKeep(c.keep);
        StartAndWait();
        EXPECT_EQ(Cell(0, 1), "OK");
        EXPECT_EQ(ReadFile(Out() / "0.txt"), c.expected);
    }
}

// The encoding choice offers 自动 first, chosen at start, then each encoding,
// and shows the longest of them whole.
TEST_F(DialogTest, TheEncodingChoiceStartsAtAutoAndOffersEachEncoding)
{
    auto* choice = Control<wxChoice>(IDC_ENCODING);
    const std::vector<std::string> items = {"自动", "GBK", "Big5", "UTF-8"};
    ASSERT_EQ(choice->GetCount(), items.size());
    for (unsigned i = 0; i < items.size(); ++i)
        EXPECT_EQ(Utf8(choice->GetString(i)), items[i]);
    EXPECT_EQ(choice->GetSelection(), 0);
    EXPECT_LE(choice->GetBestSize().x, choice->GetSize().x);
    // Its label, whole, just before it.
    const wxWindow* label = nullptr;
    for (const wxWindow* child : m_dlg->GetChildren()) {
        if (Utf8(child->GetLabel()) == "编码：")
            label = child;
    }
    ASSERT_NE(label, nullptr);
    wxClientDC dc(m_dlg.get());
    dc.SetFont(label->GetFont());
    EXPECT_LE(dc.GetTextExtent(label->GetLabel()).x, label->GetSize().x);
    EXPECT_LT(label->GetRect().GetRight(), choice->GetRect().GetLeft());
    EXPECT_GT(label->GetRect().GetRight() + m_dlg->ConvertDialogToPixels(wxSize(4, 0)).x, choice->GetRect().GetLeft());
}

// What the encoding choice names is what Start converts in: each file in its
// own encoding for 自动, every file in the one named otherwise.
TEST_F(DialogTest, TheChosenEncodingIsTheOneStartConvertsIn)
{
    const std::string big5 = tavrel_test::Iconv("CP950", "UTF-8", "繁體中文測試 ABC, 123.\n");
    const std::string loaded = NormaliseText(big5).text;
    const struct {
        const char* item;
        TextEncoding encoding;
    } cases[] = {
        {"Big5", TextEncoding::Big5},
        {"UTF-8", TextEncoding::Utf8},
        {"GBK", TextEncoding::Gbk},
        {"自动", DetectTextEncoding(loaded)},
    };
    SetOutDir(Out());
    Control<wxRadioButton>(IDC_RADIO_TO_FULL)->SetValue(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ImportNew({big5});
        ChooseEncoding(c.item);
        StartAndWait();
        EXPECT_EQ(Cell(0, 1), "OK");
        EXPECT_TRUE(ReadFile(Out() / "0.txt") == ConvertWidth(loaded, ConvertMode::HalfToFull, c.encoding));
    }
    // In Big5 the result is Big5 still: the text converted as UTF-8 would be.
    ImportNew({big5});
    ChooseEncoding("Big5");
    StartAndWait();
    const std::string converted = ReadFile(Out() / "0.txt");
    ASSERT_TRUE(tavrel_test::Decodes("CP950", converted));
    EXPECT_EQ(tavrel_test::Iconv("UTF-8", "CP950", converted),
              ConvertWidth(NormaliseText(tavrel_test::Iconv("UTF-8", "CP950", big5)).text, ConvertMode::HalfToFull,
                           TextEncoding::Utf8));
}

TEST_F(DialogTest, TheRowBeingMarkedIsScrolledIntoView)
{
    ImportNew(std::vector<std::string>(60, "x\r\n"));
    SetOutDir(Out());
    ASSERT_LT(List()->GetCountPerPage(), 60);
    ASSERT_EQ(List()->GetTopItem(), 0);
    StartAndWait();
    EXPECT_EQ(Cell(59, 1), "OK");
    EXPECT_GE(List()->GetTopItem() + List()->GetCountPerPage(), 60);
}

TEST_F(DialogTest, FullToHalfIsTheDefaultDirection)
{
    ImportNew({kToFull[0].expected});
    SetOutDir(Out());
    StartAndWait();
    EXPECT_EQ(ReadFile(Out() / "0.txt"), kToFull[0].input);
}

TEST_F(DialogTest, FailedFileShowsFailAndSecondRunMarksFromRowZero)
{
    std::vector<std::string> paths = ImportNew({"a\r\n", "b\r\n", "c\r\n"});
    SetOutDir(Out());
    StartAndWait();
    EXPECT_EQ(Cell(0, 1), "OK");

    // Same list again, with file 0 gone: row 0 is marked anew, as failed.
    fs::remove(paths[0]);
    StartAndWait();
    EXPECT_EQ(Cell(0, 1), "失败");
    EXPECT_EQ(Cell(1, 1), "OK");
    EXPECT_EQ(Cell(2, 1), "OK");

    // A missing file in the middle of a run fails alone.
    const std::string missing = Made("missing.txt");
    Import({(In() / "1.txt").u8string(), missing, (In() / "2.txt").u8string()});
    fs::remove(missing);
    StartAndWait();
    EXPECT_EQ(Cell(0, 1), "OK");
    EXPECT_EQ(Cell(1, 1), "失败");
    EXPECT_EQ(Cell(2, 1), "OK");
    EXPECT_FALSE(fs::exists(Out() / "missing.txt"));
}

TEST_F(DialogTest, RunningShowsBeforeTheEndEvenWhenTheWorkerIsDone)
{
    ImportNew({"x\r\n"});
    SetOutDir(Out());
    ExpectNoDialog([&] { PressWithoutYielding(IDC_START); });
    // Let the worker finish without handing its messages to the dialog.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_dlg->IsWorkerBusy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(m_dlg->IsWorkerBusy());
    EXPECT_EQ(Status(), "正在执行...");
    EXPECT_EQ(Cell(0, 1), "正在转换…");  // in hand until its own message comes
    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
    EXPECT_EQ(Cell(0, 1), "OK");
}

// --- preview -----------------------------------------------------------------

// Name, contents and modification time of everything in a folder.
std::map<std::string, std::pair<std::string, fs::file_time_type>> FolderState(const fs::path& folder)
{
    std::map<std::string, std::pair<std::string, fs::file_time_type>> state;
    for (const auto& entry : fs::directory_iterator(folder))
        state[entry.path().filename().u8string()] = {ReadFile(entry.path()), entry.last_write_time()};
    return state;
}

TEST_F(DialogTest, PreviewCountsWhatStartWouldChangeAndWritesNothing)
{
    const std::vector<std::string> paths = ImportNew({"a1,   b2!\r\n", "\xD6\xD0\r\n", "Hello, World!\r\n"});
    const std::string missing = Made("missing.txt");
    Import({paths[0], paths[1], missing, paths[2]});
    fs::remove(missing);
    SetOutDir(Out());
    Control<wxRadioButton>(IDC_RADIO_TO_FULL)->SetValue(true);
    // A folder that already holds files, one of them what a run would overwrite.
    WriteFile(Out() / "0.txt", "earlier\r\n");
    WriteFile(Out() / "notes.txt", "x");
    const auto before = FolderState(Out());

    // While it runs, a preview looks like a run.
    ExpectNoDialog([&] { PressWithoutYielding(IDC_PREVIEW); });
    EXPECT_TRUE(m_dlg->IsConverting());
    EXPECT_EQ(Status(), "正在执行...");
    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));

    // Each row's count by class, in the check boxes' order; a class with
    // none is left out, and a row with none has only its total.
    const struct {
        unsigned classes;
        const char* keep;
        const char* rows[4];
    } cases[] = {
        {kEveryClass,
         "",
         {"将改动 7 处（字母 2，数字 2，标点 2，空格 1）", "将改动 0 处", "失败", "将改动 12 处（字母 10，标点 2）"}},
        {kLetters, "", {"将改动 2 处（字母 2）", "将改动 0 处", "失败", "将改动 10 处（字母 10）"}},
        {kLetters, "lo", {"将改动 2 处（字母 2）", "将改动 0 处", "失败", "将改动 5 处（字母 5）"}},
        {kDigits, "", {"将改动 2 处（数字 2）", "将改动 0 处", "失败", "将改动 0 处"}},
        {kSpace | kPunct, "!", {"将改动 2 处（标点 1，空格 1）", "将改动 0 处", "失败", "将改动 1 处（标点 1）"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("keep \"") + c.keep + "\", classes " + std::to_string(c.classes));
        ChooseClasses(c.classes);
        TypeKeep(c.keep);
        ExpectNoDialog([&] { Click(IDC_PREVIEW); });
        ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！" && !m_dlg->IsConverting(); }));
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(Cell(row, 1), c.rows[row]) << row;
        EXPECT_EQ(FolderState(Out()), before);
    }

    // Start afterwards writes what was counted, marking the rows anew.
    StartAndWait();
    EXPECT_EQ(Cell(0, 1), "OK");
    EXPECT_EQ(Cell(2, 1), "失败");
    EXPECT_EQ(ReadFile(Out() / "2.txt"), "Hello\xA3\xAC World!\r\n");
}

// --- a run in progress is left alone ----------------------------------------

class BusyDialogTest : public DialogTest {
protected:
    // Enough text that a run is still going when the next action comes.
    void ImportLargeFiles(int count)
    {
        std::string text;
        for (int i = 0; i < 5000; ++i)
            text += "Line " + std::to_string(i) + ": the quick brown fox, 1/2 + 3.14 = $5!\r\n";
        m_text = text;
        std::vector<std::string> inputs(count, text);
        m_paths = ImportNew(inputs);
        SetOutDir(Out());
        Control<wxRadioButton>(IDC_RADIO_TO_FULL)->SetValue(true);
    }

    // Every output present is complete, and nothing else is in the folder.
    void ExpectOnlyCompleteOutputs()
    {
        const std::string expected = ToFullWidth(m_text);
        for (const auto& entry : fs::directory_iterator(Out())) {
            SCOPED_TRACE(entry.path().u8string());
            EXPECT_EQ(entry.path().extension(), ".txt");
            EXPECT_TRUE(ReadFile(entry.path()) == expected);
        }
    }

    std::string m_text;
    std::vector<std::string> m_paths;
};

TEST_F(BusyDialogTest, SecondStartPreviewOrImportWarnsAndChangesNothing)
{
    ImportLargeFiles(8);
    // The text has letters, digits and punctuation, no three spaces.
    const WidthCounts counts = CountWidthChanges(m_text, ConvertMode::HalfToFull, TextEncoding::Gbk);
    ASSERT_EQ(counts[CharClass::Space], 0u);
    const std::string counted = "将改动 " + std::to_string(counts.Total()) + " 处（字母 " +
                                std::to_string(counts[CharClass::Letters]) + "，数字 " +
                                std::to_string(counts[CharClass::Digits]) + "，标点 " +
                                std::to_string(counts[CharClass::Punct]) + "）";
    // A preview first, while the output folder is still empty; then a run.
    for (int first : {IDC_PREVIEW, IDC_START}) {
        SCOPED_TRACE(first);
        ExpectNoDialog([&] { PressWithoutYielding(first); });
        ASSERT_TRUE(m_dlg->IsConverting());

        // The end message cannot have been handled: nothing has yielded since.
        for (int second : {IDC_START, IDC_PREVIEW, IDC_IMPORT}) {
            wxTEST_DIALOG(PressWithoutYielding(second), ExpectWarning("正在执行，请等待当前转换结束！", m_dlg.get()));
        }
        EXPECT_EQ(m_chooser->fileCalls, 1);
        EXPECT_EQ(List()->GetItemCount(), 8);

        ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Cell(i, 1), first == IDC_START ? "OK" : counted) << i;
        ExpectOnlyCompleteOutputs();
        EXPECT_EQ(std::distance(fs::directory_iterator(Out()), fs::directory_iterator()), first == IDC_START ? 8 : 0);
    }
}

// Every way of changing the list, tried while a run is going on. The key and
// the menu items are delivered as the events they send, without yielding, so
// that the run cannot have ended meanwhile; the real keys and clicks are
// tried on an idle dialog above.
TEST_F(BusyDialogTest, ChangingTheListDuringARunWarnsAndChangesNothing)
{
    ImportLargeFiles(8);
    const fs::path extra = m_tmp.path() / "extra";
    fs::create_directories(extra);
    WriteFile(extra / "x.txt", "x");
    for (int i : {1, 3})
        List()->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ExpectNoDialog([&] { PressWithoutYielding(IDC_START); });
    ASSERT_TRUE(m_dlg->IsConverting());

    const char* const kBusy = "正在执行，请等待当前转换结束！";
    wxTEST_DIALOG(SendDeleteKey(m_dlg.get()), ExpectWarning(kBusy, m_dlg.get()));
    for (int id : {IDM_DELETE, IDM_CLEAR, IDM_ADD_FILES, IDM_ADD_FOLDER}) {
        SCOPED_TRACE(id);
        wxTEST_DIALOG(SendMenuCommand(m_dlg.get(), id), ExpectWarning(kBusy, m_dlg.get()));
    }
    EXPECT_TRUE(m_chooser->folderInitials.empty());  // no folder was asked for
    EXPECT_EQ(m_chooser->fileCalls, 1);              // nor files, since the import
    EXPECT_EQ(List()->GetItemCount(), 8);
    // The drop is refused at once; its warning comes once the drop is over.
    wxTEST_DIALOG(EXPECT_FALSE(DropOnList(m_dlg.get(), {extra.u8string()})), ExpectWarning(kBusy, m_dlg.get()));

    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
    EXPECT_EQ(List()->GetItemCount(), 8);
    EXPECT_EQ(FileCount(), "共 8 个文件");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Cell(i, 0), m_paths[i]);
        EXPECT_EQ(Cell(i, 1), "OK") << i;
    }
    ExpectOnlyCompleteOutputs();
}

// Closing or destroying the dialog during a run or a preview.
class StoppedRunTest : public BusyDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedRunTest, ClosingDuringARunStopsItCleanly)
{
    ImportLargeFiles(30);
    ExpectNoDialog([&] { Click(GetParam()); });
    ASSERT_TRUE(WaitUntil([&] { return !Cell(0, 1).empty(); }));
    m_dlg->Close();
    EXPECT_FALSE(m_dlg->IsShown());
    EXPECT_FALSE(m_dlg->IsWorkerBusy());
    EXPECT_FALSE(m_dlg->IsConverting());
    wxYield();  // messages the run posted before it stopped still arrive
    ExpectOnlyCompleteOutputs();
    if (GetParam() == IDC_PREVIEW) {
        EXPECT_TRUE(fs::is_empty(Out()));
    }
    for (int i = 0; i < 30; ++i)  // no input was touched
        EXPECT_TRUE(ReadFile(m_paths[i]) == m_text) << i;
}

TEST_P(StoppedRunTest, DestroyingDuringARunStopsItCleanly)
{
    ImportLargeFiles(30);
    ExpectNoDialog([&] { Click(GetParam()); });
    m_dlg.reset();  // the worker is stopped and joined, its target cut off
    ExpectOnlyCompleteOutputs();
    if (GetParam() == IDC_PREVIEW) {
        EXPECT_TRUE(fs::is_empty(Out()));
    }
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(ReadFile(m_paths[i]) == m_text) << i;
}

INSTANTIATE_TEST_SUITE_P(StartOrPreview, StoppedRunTest, ::testing::Values(IDC_START, IDC_PREVIEW),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == IDC_START ? "Start" : "Preview";
                         });

// --- progress, stop and the output folder ----------------------------------

// Holds the worker after a piece of a large file is written (or counted),
// its step message posted, until the test lets it go on.
class PieceGate {
public:
    // Holds at every piece of file `index`; the others go through.
    explicit PieceGate(std::size_t index) : m_index(index) {}

    void Arrive(std::size_t index)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_open || index != m_index)
            return;
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open || m_released >= m_held; });
    }
    // How many times the worker has been held.
    int Held()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    // Lets the held piece go on; the next one is held again.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    // Lets everything through, for good.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    const std::size_t m_index;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    int m_released = 0;
    bool m_open = false;
};

class ProgressTest : public DialogTest {
protected:
    void TearDown() override
    {
        // A worker still held would keep the dialog's destructor waiting.
        if (m_gate)
            m_gate->Open();
        DialogTest::TearDown();
    }

    // Every run of the dialog is held at the pieces of file `index`.
    void HoldAt(std::size_t index)
    {
        m_gate = std::make_shared<PieceGate>(index);
        m_dlg->SetJobSeam(
            [gate = m_gate](ConvertJob& job) { job.afterPiece = [gate](std::size_t file) { gate->Arrive(file); }; });
    }

    // A text just over the size from which the worker streams a file in
    // pieces (4 MiB): a handful of pieces.
    static std::string LargeText()
    {
        const std::string line = "Line: the quick brown fox, 1/2 + 3.14 = $5!\r\n";
        std::string text;
        while (text.size() < (std::size_t{4} << 20) + 4096)
            text += line;
        return text;
    }

    int Gauge() const { return Control<wxGauge>(IDC_PROGRESS)->GetValue(); }
    int GaugeRange() const { return Control<wxGauge>(IDC_PROGRESS)->GetRange(); }
    std::string Summary() const { return Utf8(Control<wxStaticText>(IDC_SUMMARY)->GetLabel()); }
    bool Enabled(int id) const { return m_dlg->FindWindow(id)->IsEnabled(); }

    std::shared_ptr<PieceGate> m_gate;
};

// Start or Preview: the files before the large one are done, the large one
// is in hand part way, 停止 ends the run there.
class StopButtonTest : public ProgressTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopButtonTest, StopAbandonsTheFileInHandAndLeavesTheRestEmpty)
{
    const std::string large = LargeText();
    const std::vector<std::string> texts = {"a1\r\n", "b2\r\n", large, "c3\r\n", "d4\r\n"};
    const std::vector<std::string> paths = ImportNew(texts);
    SetOutDir(Out());
    WriteFile(Out() / "2.txt", "old output\r\n");
    HoldAt(2);
    EXPECT_FALSE(Enabled(IDC_STOP));

    ExpectNoDialog([&] { Click(GetParam()); });
    ASSERT_TRUE(WaitUntil([&] { return m_gate->Held() == 1; }));
    // The step message was posted before the worker stopped at the gate.
    ASSERT_TRUE(WaitUntil([&] { return Gauge() > 0; }));
    const std::uint64_t before = 2 * 4;  // the two small files' bytes
    const std::uint64_t total = before + large.size() + 2 * 4;
    EXPECT_GT(Gauge(), static_cast<int>(before * GaugeRange() / total)) << "no progress within the large file";
    EXPECT_LT(Gauge(), GaugeRange());
    EXPECT_EQ(Cell(2, 1), "正在转换…");
    for (int row : {0, 1})
        EXPECT_NE(Cell(row, 1), "") << row;
    for (int row : {3, 4})
        EXPECT_EQ(Cell(row, 1), "") << row;
    EXPECT_EQ(Status(), "正在执行...");
    EXPECT_TRUE(Enabled(IDC_STOP));
    // Start, Preview and Import stay as they were: a press only warns.
    for (int id : {IDC_START, IDC_PREVIEW, IDC_IMPORT})
        EXPECT_TRUE(Enabled(id)) << id;
    wxTEST_DIALOG(Click(IDC_START), ExpectWarning("正在执行，请等待当前转换结束！", m_dlg.get()));

    ExpectNoDialog([&] { Click(IDC_STOP); });
    EXPECT_FALSE(Enabled(IDC_STOP));
    m_gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return !m_dlg->IsConverting(); }));
    EXPECT_FALSE(m_dlg->IsWorkerBusy());
    EXPECT_EQ(Status(), "执行结束！");
    EXPECT_EQ(Summary(), "已停止 2 / 5");
    for (int row = 2; row < 5; ++row) {
        EXPECT_EQ(Cell(row, 1), "") << row;
        EXPECT_EQ(Cell(row, 2), "") << row;
    }
    EXPECT_LT(Gauge(), GaugeRange());
    EXPECT_FALSE(Enabled(IDC_STOP));
    // The abandoned file's old output stays; nothing after it was begun.
    EXPECT_EQ(ReadFile(Out() / "2.txt"), "old output\r\n");
    EXPECT_EQ(FilesBelow(Out()), GetParam() == IDC_START ? (std::vector<std::string>{"0.txt", "1.txt", "2.txt"})
                                                         : std::vector<std::string>{"2.txt"});
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_TRUE(ReadFile(paths[i]) == texts[i]) << i;

    // The dialog stays open, and a new run goes to the end, 停止 enabled only during it.
    m_gate->Open();
    ExpectNoDialog([&] { Click(GetParam()); });
    ASSERT_TRUE(WaitUntil([&] { return !m_dlg->IsConverting(); }));
    EXPECT_FALSE(Enabled(IDC_STOP));
    EXPECT_EQ(Summary(), "已完成 5 / 5");
    EXPECT_EQ(Gauge(), GaugeRange());
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(Cell(row, 1).rfind(GetParam() == IDC_START ? "OK" : "将改动 ", 0), 0u) << row;
}

INSTANTIATE_TEST_SUITE_P(StartOrPreview, StopButtonTest, ::testing::Values(IDC_START, IDC_PREVIEW),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == IDC_START ? "Start" : "Preview";
                         });

// The bar moves with each piece of a large file written, is full at the end,
// and starts again from nothing.
TEST_F(ProgressTest, TheBarAdvancesWithEachPieceOfALargeFile)
{
    const std::string large = LargeText();
    ImportNew({large});
    SetOutDir(Out());
    HoldAt(0);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ExpectNoDialog([&] { PressWithoutYielding(IDC_START); });
        EXPECT_EQ(Gauge(), 0);
        EXPECT_EQ(Cell(0, 1), "正在转换…");
        std::vector<int> seen;
        for (int held = m_gate->Held() + 1; WaitUntil([&] { return m_gate->Held() == held || !m_dlg->IsConverting(); });
             ++held) {
            if (!m_dlg->IsConverting())
                break;
            // The piece's step message came before the worker was held.
            ASSERT_TRUE(WaitUntil([&] { return Gauge() > (seen.empty() ? 0 : seen.back()); })) << Gauge();
            seen.push_back(Gauge());
            EXPECT_EQ(Cell(0, 1), "正在转换…");
            m_gate->Release();
        }
        // Pieces of about a MiB each: four or five of them, each moving the bar.
        EXPECT_GE(seen.size(), 4u);
        for (int value : seen) {
            EXPECT_GT(value, 0);
            EXPECT_LE(value, GaugeRange());
        }
        EXPECT_LT(seen.front(), GaugeRange() / 2);
        EXPECT_EQ(Status(), "执行结束！");
        EXPECT_EQ(Gauge(), GaugeRange());
        EXPECT_EQ(Cell(0, 1), "OK");
    }
    EXPECT_TRUE(ReadFile(Out() / "0.txt") == large);  // ASCII: full to half leaves it as it is
}

// Each file's share of the bar is its size, a missing one's next to nothing.
TEST_F(ProgressTest, TheBarWeighsEachFileByItsBytes)
{
    // One large file first, held at its first piece: the small ones after it
    // weigh next to nothing; a missing one counts one unit.
    const std::string large = LargeText();
    std::vector<std::string> paths = ImportNew({large, std::string(1000, 'x'), "y\r\n"});
    paths.push_back((In() / "gone.txt").u8string());
    WriteFile(paths.back(), "z");
    Import(paths);
    fs::remove(paths.back());
    SetOutDir(Out());
    HoldAt(0);
    ExpectNoDialog([&] { Click(IDC_START); });
    ASSERT_TRUE(WaitUntil([&] { return m_gate->Held() == 1 && Gauge() > 0; }));
    // One piece of about a MiB done out of about 4 MiB and a thousand bytes.
    EXPECT_GT(Gauge(), GaugeRange() / 8);
    EXPECT_LT(Gauge(), GaugeRange() * 3 / 10);
    m_gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
    EXPECT_EQ(Gauge(), GaugeRange());
    EXPECT_EQ(Summary(), "已完成 4 / 4，失败 1");
}

// The summary of a stopped run keeps to its place at the template's size.
TEST_F(ProgressTest, TheStoppedSummaryFitsBesideTheStatus)
{
    auto* summary = Control<wxStaticText>(IDC_SUMMARY);
    wxClientDC dc(summary);
    dc.SetFont(summary->GetFont());
    EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8("已停止 120 / 3000")).x, summary->GetSize().x);
}

// Each way of changing the list or the choices clears the last run's
// results; the rows stay.
TEST_F(ProgressTest, ChangingTheListOrTheChoicesClearsTheLastResults)
{
    const fs::path extra = m_tmp.path() / "extra";
    fs::create_directories(extra);
    WriteFile(extra / "x.txt", "x\r\n");
    const struct {
        const char* name;
        std::function<void()> change;
        int rows;  // left in the list
    } kChanges[] = {
        {"import",
         [&] {
             Import({Made("0.txt"), Made("1.txt")});
         },
         2},
        {"clear", [&] { SendMenuCommand(m_dlg.get(), IDM_CLEAR); }, 0},
        {"add folder",
         [&] {
             m_chooser->folderReplies.push_back(extra.u8string());
             SendMenuCommand(m_dlg.get(), IDM_ADD_FOLDER);
         },
         3},
        {"drop", [&] { EXPECT_TRUE(DropOnList(m_dlg.get(), {(extra / "x.txt").u8string()})); }, 3},
        {"delete",
         [&] {
             List()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
             SendMenuCommand(m_dlg.get(), IDM_DELETE);
         },
         1},
        {"direction", [&] { Click(IDC_RADIO_TO_FULL, wxEVT_RADIOBUTTON); }, 2},
        {"class", [&] { Click(IDC_CHECK_DIGITS, wxEVT_CHECKBOX); }, 2},
        {"kept", [&] { TypeKeep("a"); }, 2},
        {"encoding",
         [&] {
             ChooseEncoding("GBK");
             // Where no key can be pressed the choice is only set: its event, as a user's choice sends it.
             if (!TestInput::CanPressKeys()) {
                 wxCommandEvent chosen(wxEVT_CHOICE, IDC_ENCODING);
                 chosen.SetEventObject(Control<wxChoice>(IDC_ENCODING));
                 Control<wxChoice>(IDC_ENCODING)->HandleWindowEvent(chosen);
             }
         },
         2},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        // A row done and a row failed, with its reason.
        ImportNew({"a1\r\n", std::string("bin\0ary", 7)});
        SetOutDir(Out());
        StartAndWait();
        ASSERT_EQ(Cell(0, 1), "OK");
        ASSERT_EQ(Cell(1, 2), "不是文本文件");
        ASSERT_EQ(Gauge(), GaugeRange());
        ASSERT_NE(Summary(), "");

        ExpectNoDialog(c.change);
        ASSERT_EQ(List()->GetItemCount(), c.rows);
        for (int row = 0; row < c.rows; ++row) {
            EXPECT_EQ(Cell(row, 1), "") << row;
            EXPECT_EQ(Cell(row, 2), "") << row;
        }
        EXPECT_EQ(Status(), "等待");
        EXPECT_EQ(Summary(), "");
        EXPECT_EQ(Gauge(), 0);
        Control<wxRadioButton>(IDC_RADIO_TO_HALF)->SetValue(true);
        Control<wxCheckBox>(IDC_CHECK_DIGITS)->SetValue(true);
        Control<wxTextCtrl>(IDC_KEEP)->ChangeValue(wxString());
        Control<wxChoice>(IDC_ENCODING)->SetSelection(0);
    }
}

// The choices are not locked during a run, but the run converts what it was
// started with: changing them leaves its marks, and its end, alone.
TEST_F(ProgressTest, ChangingTheChoicesDuringARunKeepsItsMarks)
{
    ImportNew({"a1\r\n", LargeText()});
    SetOutDir(Out());
    HoldAt(1);
    ExpectNoDialog([&] { Click(IDC_START); });
    // Held, its step message handled: nothing more comes until it goes on.
    ASSERT_TRUE(WaitUntil([&] { return m_gate->Held() == 1 && Gauge() > 0; }));
    ASSERT_EQ(Cell(1, 1), "正在转换…");
    ASSERT_EQ(Cell(0, 1), "OK");
    const int gauge = Gauge();
    ExpectNoDialog([&] {
        Click(IDC_RADIO_TO_FULL, wxEVT_RADIOBUTTON);
        Click(IDC_CHECK_LETTERS, wxEVT_CHECKBOX);
        TypeKeep("1");
    });
    EXPECT_EQ(Cell(0, 1), "OK");
    EXPECT_EQ(Cell(1, 1), "正在转换…");
    EXPECT_EQ(Status(), "正在执行...");
    EXPECT_EQ(Gauge(), gauge);
    m_gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
    EXPECT_EQ(Summary(), "已完成 2 / 2");
    EXPECT_EQ(Cell(1, 1), "OK");
    // Full to half, every class, as the run was started: "a1" stays half-width.
    EXPECT_EQ(ReadFile(Out() / "0.txt"), "a1\r\n");
}

// "打开输出目录": only once a run has written a file, and then on its folder.
TEST_F(ProgressTest, OpenOutputOpensTheFolderTheLatestRunWroteInto)
{
    std::vector<wxString> opened;
    bool opens = true;
    // The same folder, by the identity the program itself goes by.
    auto isFolder = [](const wxString& text, const fs::path& folder) {
        platform::FileIdentity a, b;
        return !platform::IdentityOf(TextToPath(text), a) && !platform::IdentityOf(folder.u8string(), b) && a == b;
    };
    m_dlg->SetFolderOpener([&](const wxString& folder) {
        opened.push_back(folder);
        return opens;
    });
    EXPECT_FALSE(Enabled(IDC_OPEN_OUTPUT));
    ImportNew({std::string("bin\0ary", 7)});
    SetOutDir(Out());
    // Neither a preview nor a run that wrote nothing has anything to open.
    for (int id : {IDC_PREVIEW, IDC_START}) {
        ExpectNoDialog([&] { Click(id); });
        ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
        EXPECT_FALSE(Enabled(IDC_OPEN_OUTPUT)) << id;
    }

    const fs::path other = m_tmp.path() / "other";
    fs::create_directories(other);
    ImportNew({"a1\r\n"});
    SetOutDir(other);
    StartAndWait();
    ASSERT_TRUE(Enabled(IDC_OPEN_OUTPUT));
    ExpectNoDialog([&] { Click(IDC_OPEN_OUTPUT); });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(isFolder(opened[0], other)) << Utf8(opened[0]);

    // A preview into another folder writes nothing: the folder written stays.
    SetOutDir(Out());
    ExpectNoDialog([&] { Click(IDC_PREVIEW); });
    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
    ExpectNoDialog([&] { Click(IDC_OPEN_OUTPUT); });
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(isFolder(opened[1], other)) << Utf8(opened[1]);

    // A folder the system cannot show is named in a warning.
    opens = false;
    const std::string warning = "无法打开输出目录“" + Utf8(opened[1]) + "”";
    wxTEST_DIALOG(Click(IDC_OPEN_OUTPUT), ExpectWarning(warning.c_str(), m_dlg.get()));
    EXPECT_EQ(opened.size(), 3u);
}

// --- a larger window ---------------------------------------------------------

class LayoutTest : public DialogTest {
protected:
    wxSize TemplateSize() const { return m_dlg->ConvertDialogToPixels(wxSize(324, 263)); }

    // Asks for a client size as a window manager would, and waits until the
    // window has `expected` (the size asked for by default) and, when that is
    // a change, its size event has been handled.
    void ResizeClient(const wxSize& asked, wxSize expected = wxDefaultSize)
    {
        if (expected == wxDefaultSize)
            expected = asked;
        auto handled = std::make_shared<bool>(m_dlg->GetClientSize() == expected);
        auto note = [handled](wxSizeEvent& event) {
            event.Skip();
            wxTheApp->CallAfter([handled] { *handled = true; });
        };
        m_dlg->Bind(wxEVT_SIZE, note);
        m_dlg->SetClientSize(asked);
        const bool done = WaitUntil([&] { return *handled && m_dlg->GetClientSize() == expected; });
        m_dlg->Unbind(wxEVT_SIZE, note);
        ASSERT_TRUE(done) << m_dlg->GetClientSize().x << " x " << m_dlg->GetClientSize().y;
    }

    int ColumnWidth(int column) const { return List()->GetColumnWidth(column); }

    // The middle of row `row`, on the screen.
    wxPoint RowCentre(int row) const
    {
        wxRect rect;
        EXPECT_TRUE(List()->GetItemRect(row, rect));
        return List()->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 4, rect.height / 2));
    }
};

TEST_F(LayoutTest, GrowingMovesTheEdgeControlsAndWidensTheListAndColumnZero)
{
    EXPECT_TRUE(m_dlg->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(m_dlg->HasFlag(wxMAXIMIZE_BOX));
    std::map<int, wxRect> before;
    for (const wxWindow* child : m_dlg->GetChildren())
        before[child->GetId()] = child->GetRect();

    // How each control follows a window grown by (dx, dy).
    enum Follow { Stays, Right, Bottom, RightAndBottom, Widens, WidensAndDeepens, WidensAtBottom };
    const struct {
        int id;
        Follow follow;
    } cases[] = {
        {IDC_START, Stays},
        {IDC_PREVIEW, Stays},
        {IDC_KEEP, Stays},
        {IDC_RADIO_TO_HALF, Stays},
        {IDC_RADIO_TO_FULL, Stays},
        {IDC_CHECK_LETTERS, Stays},
        {IDC_CHECK_SPACE, Stays},
        {IDC_FILE_COUNT, Stays},
        {IDC_OUTPUT_DIR, Widens},
        {IDC_BROWSE, Right},
        {IDC_IMPORT, Right},
        {IDC_ENCODING, Stays},
        {IDC_FILE_LIST, WidensAndDeepens},
        {IDC_ABOUT, RightAndBottom},
        {IDC_STOP, Stays},
        {IDC_PROGRESS, WidensAtBottom},
        {IDC_OPEN_OUTPUT, RightAndBottom},
        {IDC_STATUS, Bottom},
        {IDC_SUMMARY, WidensAtBottom},
    };
    const int columns[] = {ColumnWidth(0), ColumnWidth(1), ColumnWidth(2)};
    auto expectFollowing = [&](const wxSize& grow) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            wxRect expected = before.at(c.id);
            if (c.follow == Right || c.follow == RightAndBottom)
                expected.x += grow.x;
            if (c.follow == Bottom || c.follow == RightAndBottom || c.follow == WidensAtBottom)
                expected.y += grow.y;
            if (c.follow == Widens || c.follow == WidensAndDeepens || c.follow == WidensAtBottom)
                expected.width += grow.x;
            if (c.follow == WidensAndDeepens)
                expected.height += grow.y;
            EXPECT_EQ(m_dlg->FindWindow(c.id)->GetRect(), expected);
        }
    };
    // The reason column takes a third of the growth, the path column the rest.
    const struct {
        wxSize grow;
        int reasonShare;
    } growths[] = {{{200, 120}, 66}, {{37, 0}, 12}, {{0, 55}, 0}, {{420, 300}, 140}};
    for (const auto& g : growths) {
        const wxSize grow = g.grow;
        SCOPED_TRACE(std::to_string(grow.x) + " x " + std::to_string(grow.y) + " larger");
        ResizeClient(TemplateSize() + grow);
        expectFollowing(grow);
        // The right-hand buttons keep their distance to the right edge.
        const int margin = TemplateSize().x - before.at(IDC_IMPORT).GetRight();
        EXPECT_EQ(m_dlg->GetClientSize().x - m_dlg->FindWindow(IDC_IMPORT)->GetRect().GetRight(), margin);
        EXPECT_EQ(ColumnWidth(0), columns[0] + grow.x - g.reasonShare);
        EXPECT_EQ(ColumnWidth(1), columns[1]);
        EXPECT_EQ(ColumnWidth(2), columns[2] + g.reasonShare);
    }

    // Back at the template's size: every control is where the template puts it.
    ResizeClient(TemplateSize());
    for (const wxWindow* child : m_dlg->GetChildren()) {
        if (child->GetId() != wxID_ANY) {
            EXPECT_EQ(child->GetRect(), before.at(child->GetId())) << child->GetId();
        }
    }
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(ColumnWidth(column), columns[column]) << column;

    // Lower, down to the least size: the list gives up height and the
    // controls below it move up; narrower is never granted.
    const wxSize least = m_dlg->GetMinClientSize();
    EXPECT_EQ(least.x, TemplateSize().x);
    EXPECT_LT(least.y, TemplateSize().y - 80);
    EXPECT_GT(least.y, before.at(IDC_FILE_LIST).y);
    for (const wxSize& asked : {TemplateSize() - wxSize(100, 80), wxSize(100, 100)}) {
        const wxSize expected(TemplateSize().x, std::max(asked.y, least.y));
        SCOPED_TRACE("asked for " + std::to_string(asked.x) + " x " + std::to_string(asked.y));
        ResizeClient(asked, expected);
        expectFollowing(expected - TemplateSize());
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(ColumnWidth(column), columns[column]) << column;
    }
}

// A column the user dragged to a width keeps it, widened and narrowed by its
// share as the window grows and shrinks.
TEST_F(LayoutTest, TheColumnsKeepTheWidthsTheUserGaveThem)
{
    List()->SetColumnWidth(0, 250);
    List()->SetColumnWidth(2, 80);
    ResizeClient(TemplateSize() + wxSize(90, 0));
    EXPECT_EQ(ColumnWidth(0), 310);
    EXPECT_EQ(ColumnWidth(2), 110);
    ResizeClient(TemplateSize() + wxSize(91, 0));
    EXPECT_EQ(ColumnWidth(0), 311);
    EXPECT_EQ(ColumnWidth(2), 110);
    ResizeClient(TemplateSize());
    EXPECT_EQ(ColumnWidth(0), 250);
    EXPECT_EQ(ColumnWidth(2), 80);
}

// Two long paths that differ only in their file names.
const char* const kLongFolder = "/data/这是一个非常长的文件夹名称这是一个非常长的文件夹名称这是一个非常长的文件夹名称/"
                                "子目录 second level/";

TEST_F(LayoutTest, LongPathsAreElidedInTheMiddleAndWholeWhereTheyFit)
{
    const std::vector<std::string> paths = {std::string(kLongFolder) + "第一个文件.txt",
                                            std::string(kLongFolder) + "第二个文件.txt", "/data/short.txt"};
    ListPaths(paths);
    wxClientDC dc(List());
    dc.SetFont(List()->GetFont());
    auto expectElided = [&](int row) {
        SCOPED_TRACE(row);
        const std::string shown = Cell(row, 0);
        const std::string name = paths[row].substr(paths[row].rfind('/') + 1);
        EXPECT_NE(shown, paths[row]);
        EXPECT_EQ(shown.substr(0, 6), "/data/");
        ASSERT_GE(shown.size(), name.size());
        EXPECT_EQ(shown.substr(shown.size() - name.size()), name);
        EXPECT_NE(shown.find("..."), std::string::npos) << shown;
        EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8(shown)).x, ColumnWidth(0));
    };
    expectElided(0);
    expectElided(1);
    EXPECT_NE(Cell(0, 0), Cell(1, 0));
    EXPECT_EQ(Cell(2, 0), paths[2]);

    // Grown until the long path fits, it is shown whole; narrowed, elided again.
    // Column 0 takes two thirds of the growth (the reason column the rest).
    const int needed = dc.GetTextExtent(wxString::FromUTF8(paths[0])).x + List()->FromDIP(40) - ColumnWidth(0);
    ResizeClient(TemplateSize() + wxSize(std::max(needed * 3 / 2 + 1, 0), 0));
    EXPECT_EQ(Cell(0, 0), paths[0]);
    EXPECT_EQ(Cell(1, 0), paths[1]);
    ResizeClient(TemplateSize());
    expectElided(0);

    // The rows stand for the real paths: a run writes the real files.
    const fs::path sub = In() / "sub";
    fs::create_directories(sub / std::string(150, 'x'));
    WriteFile(sub / "name.txt", "a\r\n");
    const std::string real = (sub / std::string(150, 'x') / ".." / "name.txt").u8string();
    Import({real});
    EXPECT_NE(Cell(0, 0), real);
    SetOutDir(Out());
    StartAndWait();
    EXPECT_EQ(Cell(0, 1), "OK");
    EXPECT_EQ(ReadFile(Out() / "name.txt"), "a\r\n");
}

TEST_F(LayoutTest, TheHoveredRowShowsItsFullPathAsATooltip)
{
    const std::vector<std::string> paths = {std::string(kLongFolder) + "第一个文件.txt",
                                            std::string(kLongFolder) + "第二个文件.txt", "/data/short.txt"};
    ListPaths(paths);
    m_dlg->Raise();
    TestInput sim;
    // The tooltip of whatever window is under the pointer, as a user would see it.
    auto tipAt = [](const wxPoint& point) {
        wxWindow* under = wxFindWindowAtPoint(point);
        return under ? Utf8(under->GetToolTipText()) : std::string("(no window)");
    };
    for (int row : {1, 0, 2, 0}) {
        SCOPED_TRACE(row);
        const wxPoint point = RowCentre(row);
        sim.MouseMove(point);
        EXPECT_TRUE(WaitUntil([&] { return tipAt(point) == paths[row]; })) << tipAt(point);
    }
    // Below the last row there is no path to show.
    wxRect last;
    ASSERT_TRUE(List()->GetItemRect(2, last));
    const wxPoint below = List()->ClientToScreen(wxPoint(last.x + 10, last.GetBottom() + 3 * last.height));
    ASSERT_LT(List()->ScreenToClient(below).y, List()->GetClientSize().y);
    sim.MouseMove(below);
    EXPECT_TRUE(WaitUntil([&] { return tipAt(below).empty(); })) << tipAt(below);
}

TEST_F(LayoutTest, AFailedRowShowsItsReasonInTheTooltipAndOnADoubleClick)
{
    std::vector<std::string> paths = ImportNew({"a\r\n", std::string("bin\0ary\r\n", 9), "b\r\n"});
    paths[2] = Made("gone.txt");
    Import(paths);
    fs::remove(paths[2]);
    SetOutDir(Out());
    StartAndWait();
    ASSERT_EQ(Cell(1, 2), "不是文本文件");
    const std::string gone = Cell(2, 2);
    ASSERT_EQ(gone.rfind("无法打开文件: ", 0), 0u) << gone;
    const std::string tips[] = {paths[0], paths[1] + "\n不是文本文件", paths[2] + "\n" + gone};

    m_dlg->Raise();
    TestInput sim;
    auto tipAt = [](const wxPoint& point) {
        wxWindow* under = wxFindWindowAtPoint(point);
        return under ? Utf8(under->GetToolTipText()) : std::string("(no window)");
    };
    for (int row : {1, 0, 2}) {
        SCOPED_TRACE(row);
        const wxPoint point = RowCentre(row);
        sim.MouseMove(point);
        EXPECT_TRUE(WaitUntil([&] { return tipAt(point) == tips[row]; })) << tipAt(point);
    }

    // A double click, handled before this returns: the list's activation has
    // come up to the dialog (and any box it showed has been answered).
    auto doubleClick = [&](int row) {
        bool handled = false;
        auto note = [&handled](wxListEvent& event) {
            wxTheApp->CallAfter([&handled] { handled = true; });
            event.Skip();
        };
        List()->Bind(wxEVT_LIST_ITEM_ACTIVATED, note);
        sim.DoubleClick(RowCentre(row));
        const bool done = WaitUntil([&handled] { return handled; });
        List()->Unbind(wxEVT_LIST_ITEM_ACTIVATED, note);
        ASSERT_TRUE(done) << "the double click on row " << row << " did not arrive";
    };
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        const std::string text = "“" + paths[row] + "”：\n" + Cell(row, 2);
        wxTEST_DIALOG(doubleClick(row), ExpectWarning(text.c_str(), m_dlg.get()));
    }
    ExpectNoDialog([&] { doubleClick(0); });
}

// --- reasons and the summary --------------------------------------------------

TEST_F(DialogTest, FailedRowsGiveTheirReasonAndTheSummaryCountsThem)
{
    std::vector<std::string> paths = ImportNew({"a\r\n", "b\r\n", std::string("bin\0ary\r\n", 9), "c\r\n"});
    paths[1] = Made("missing.txt");
    Import(paths);
    fs::remove(paths[1]);
    SetOutDir(Out());
    auto summary = [&] { return Utf8(Control<wxStaticText>(IDC_SUMMARY)->GetLabel()); };
    EXPECT_EQ(summary(), "");

    for (int button : {IDC_PREVIEW, IDC_START}) {
        SCOPED_TRACE(button);
        ExpectNoDialog([&] { PressWithoutYielding(button); });
        EXPECT_EQ(summary(), "已完成 0 / 4");  // nothing can have been marked yet
        ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
        EXPECT_EQ(summary(), "已完成 4 / 4，失败 2");
        EXPECT_EQ(Cell(1, 1), "失败");
        EXPECT_EQ(Cell(1, 2).rfind("无法打开文件: ", 0), 0u) << Cell(1, 2);
        EXPECT_GT(Cell(1, 2).size(), std::strlen("无法打开文件: "));
        EXPECT_EQ(Cell(2, 1), "失败");
        EXPECT_EQ(Cell(2, 2), "不是文本文件");
        for (int row : {0, 3})
            EXPECT_EQ(Cell(row, 2), "") << row;
    }
    EXPECT_EQ(Cell(3, 1), "OK");
    EXPECT_EQ(Status(), "执行结束！");  // the status keeps the texts it had

    // Once the files are there, the reasons go and the summary names no failure.
    WriteFile(paths[1], "b\r\n");
    WriteFile(paths[2], "text\r\n");
    StartAndWait();
    EXPECT_EQ(summary(), "已完成 4 / 4");
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Cell(row, 1), "OK") << row;
        EXPECT_EQ(Cell(row, 2), "") << row;
    }
}

// The summary of a run in progress fits its place at the template's size;
// a longer one needs a wider window (the summary widens with it).
TEST_F(DialogTest, TheSummaryFitsBesideTheStatus)
{
    auto* summary = Control<wxStaticText>(IDC_SUMMARY);
    wxClientDC dc(summary);
    dc.SetFont(summary->GetFont());
    EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8("已完成 120 / 3000")).x, summary->GetSize().x);
    EXPECT_LT(Control<wxStaticText>(IDC_STATUS)->GetRect().GetRight(), summary->GetRect().GetLeft());
    EXPECT_LT(summary->GetRect().GetRight(), m_dlg->FindWindow(IDC_ABOUT)->GetRect().GetLeft());
}

// --- replacing the inputs -----------------------------------------------------

// The question before a run that would write over `replaced` of its own
// inputs; answered with `answer`.
class ExpectOverwriteQuestion : public wxExpectModalBase<wxMessageDialog, ExpectOverwriteQuestion> {
public:
    // `backup`: the question names the backup the run keeps of each.
    ExpectOverwriteQuestion(int answer, wxWindow* owner, int replaced, bool backup = false)
        : m_answer(answer), m_owner(owner), m_replaced(replaced), m_backup(backup)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_EQ(Utf8(dlg->GetMessage()), "输出目录就是输入文件所在的目录，" + std::to_string(m_replaced) +
                                               " 个原文件将被替换" + (m_backup ? "（原文件备份为 .bak 文件）" : "") +
                                               "。是否继续？");
        EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxYES_NO);
        EXPECT_EQ(Utf8(dlg->GetYesLabel()), "是");
        EXPECT_EQ(Utf8(dlg->GetNoLabel()), "否");
        EXPECT_EQ(dlg->GetParent(), m_owner);
        return m_answer;
    }
    wxString GetDefaultDescription() const override { return "the question about replacing the inputs"; }

private:
    int m_answer;
    wxWindow* m_owner;
    int m_replaced;
    bool m_backup;
};

TEST_F(DialogTest, StartAsksOnceBeforeReplacingInputsInTheirOwnFolder)
{
    const std::string half = "a1\r\n";
    const std::string full = "\xA3\xE1\xA3\xB1\r\n";
    fs::create_directories(m_tmp.path() / "other");
    std::error_code noLink;  // Windows may refuse links to an unprivileged user
    fs::create_directory_symlink(In(), m_tmp.path() / "in-link", noLink);
    const struct {
        const char* what;
        fs::path outDir;
        int answer;  // wxID_NONE: no question
    } cases[] = {
        {"no", In(), wxID_NO},
        {"yes", In(), wxID_YES},
        {"the same folder by another name", m_tmp.path() / "in-link", wxID_YES},
        {"the same folder spelled with ..", m_tmp.path() / "other" / ".." / "in", wxID_YES},
        {"another folder", Out(), wxID_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (noLink && c.outDir == m_tmp.path() / "in-link")
            continue;
        // Two inputs in the folder and one elsewhere: asked once all the same.
        WriteFile(In() / "0.txt", half);
        WriteFile(In() / "1.txt", half);
        WriteFile(m_tmp.path() / "other" / "2.txt", half);
        fs::remove(Out() / "0.txt");
        Import(
            {(m_tmp.path() / "other" / "2.txt").u8string(), (In() / "0.txt").u8string(), (In() / "1.txt").u8string()});
        Control<wxRadioButton>(IDC_RADIO_TO_FULL)->SetValue(true);
        SetOutDir(c.outDir);
        Control<wxStaticText>(IDC_STATUS)->SetLabel(wxString::FromUTF8("等待"));

        // A preview writes nothing, so it does not ask.
        ExpectNoDialog([&] { Click(IDC_PREVIEW); });
        ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
        EXPECT_EQ(ReadFile(In() / "0.txt"), half);
        Control<wxStaticText>(IDC_STATUS)->SetLabel(wxString::FromUTF8("等待"));

        if (c.answer == wxID_NONE) {
            StartAndWait();
            EXPECT_EQ(ReadFile(Out() / "0.txt"), full);
            EXPECT_EQ(ReadFile(In() / "0.txt"), half);
            continue;
        }
        wxTEST_DIALOG(Click(IDC_START), ExpectOverwriteQuestion(c.answer, m_dlg.get(), 2));
        if (c.answer == wxID_NO) {
            EXPECT_FALSE(m_dlg->IsConverting());
            EXPECT_EQ(Status(), "等待");
            EXPECT_EQ(ReadFile(In() / "0.txt"), half);
            EXPECT_EQ(ReadFile(In() / "1.txt"), half);
            EXPECT_FALSE(fs::exists(In() / "2.txt"));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
            EXPECT_EQ(ReadFile(In() / "0.txt"), full);
            EXPECT_EQ(ReadFile(In() / "1.txt"), full);
            EXPECT_EQ(ReadFile(In() / "2.txt"), full);
            EXPECT_EQ(ReadFile(m_tmp.path() / "other" / "2.txt"), half);
        }
        EXPECT_FALSE(fs::exists(Out() / "0.txt"));
    }
}

// After yes, an output replaces only its own input: of two files of one
// name, the one whose output is the other's input fails with the reason,
// whichever comes first in the list, and the other is converted in place.
TEST_F(DialogTest, AnOutputReplacesOnlyItsOwnInputAfterTheQuestion)
{
    const fs::path report = m_tmp.path() / fs::u8path("报表/2023/通知.txt");
    const fs::path data = m_tmp.path() / fs::u8path("资料/通知.txt");
    const std::string half = "a1\r\n";
    const std::string full = "\xA3\xE1\xA3\xB1\r\n";
    for (const bool reportFirst : {true, false}) {
        SCOPED_TRACE(reportFirst ? "the other input later" : "the other input earlier");
        fs::create_directories(report.parent_path());
        fs::create_directories(data.parent_path());
        WriteFile(report, "report\r\n");
        WriteFile(data, half);
        std::vector<std::string> paths = {report.u8string(), data.u8string()};
        if (!reportFirst)
            std::swap(paths[0], paths[1]);
        Import(paths);
        Control<wxRadioButton>(IDC_RADIO_TO_FULL)->SetValue(true);
        SetOutDir(data.parent_path());
        Control<wxStaticText>(IDC_STATUS)->SetLabel(wxString::FromUTF8("等待"));

        wxTEST_DIALOG(Click(IDC_START), ExpectOverwriteQuestion(wxID_YES, m_dlg.get(), 1));
        ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
        const int refused = reportFirst ? 0 : 1;
        EXPECT_EQ(Cell(refused, 1), "失败");
        EXPECT_EQ(Cell(refused, 2), "会替换本次转换的另一个输入文件 " + data.u8string());
        EXPECT_EQ(Cell(1 - refused, 1), "OK");
        EXPECT_EQ(ReadFile(data), full);  // from its own text
        EXPECT_EQ(ReadFile(report), "report\r\n");
    }
}

// With folders kept, an input is replaced when its own output goes where it
// is: a run into the folder a tree was added from replaces each of its files
// in place, while a file dropped alone from below it writes into the folder
// itself. With the backup box checked the question names the backup, and
// each replaced input is kept byte for byte under its name plus ".bak" (an
// older one replaced); an output that replaces no input gets none.
TEST_F(DialogTest, ARunIntoTheTreeItselfAsksForEachOwnFolderAndKeepsBackups)
{
    const std::string half = "a1\n";
    const std::string full = "\xA3\xE1\xA3\xB1\r\n";
    const std::vector<std::string> replaced = {"a.txt", "sub/b.txt"};
    for (const std::string& relative : replaced)
        Made(relative, half);
    WriteFile(In() / "a.txt.bak", "an older backup");
    const std::string alone = Made("sub/c.txt", half);
    ExpectNoDialog([&] { EXPECT_TRUE(DropOnList(m_dlg.get(), {alone})); });
    Click(IDC_KEEP_TREE, wxEVT_CHECKBOX);
    m_chooser->folderReplies.push_back(In().u8string());
    ExpectNoDialog([&] { SendMenuCommand(m_dlg.get(), IDM_ADD_FOLDER); });
    ASSERT_EQ(List()->GetItemCount(), 3);
    Click(IDC_BACKUP, wxEVT_CHECKBOX);
    ASSERT_TRUE(Control<wxCheckBox>(IDC_BACKUP)->GetValue());
    Control<wxRadioButton>(IDC_RADIO_TO_FULL)->SetValue(true);
    SetOutDir(In());

    wxTEST_DIALOG(Click(IDC_START), ExpectOverwriteQuestion(wxID_YES, m_dlg.get(), 2, true));
    ASSERT_TRUE(WaitUntil([&] { return Status() == "执行结束！"; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Cell(i, 1), "OK") << i << ": " << Cell(i, 2);
    for (const std::string& relative : replaced) {
        EXPECT_EQ(ReadFile(In() / fs::u8path(relative)), full) << relative;
        EXPECT_EQ(ReadFile(In() / fs::u8path(relative + ".bak")), half) << relative;
    }
    EXPECT_EQ(ReadFile(fs::u8path(alone)), half);
    EXPECT_EQ(ReadFile(In() / "c.txt"), full);
    EXPECT_FALSE(fs::exists(fs::u8path(alone + ".bak")));
    EXPECT_FALSE(fs::exists(In() / "c.txt.bak"));
}

// --- the application object ---------------------------------------------------

// Closes the modal dialog once it is running, from inside its own loop.
void CloseModalDialogWhenShown()
{
    for (wxWindow* win : wxTopLevelWindows) {
        auto* dlg = dynamic_cast<CConvertDlg*>(win);
        if (dlg && dlg->IsModal()) {
            dlg->Close();
            return;
        }
    }
    wxTheApp->CallAfter([] { CloseModalDialogWhenShown(); });
}

TEST(ConvertAppTest, RunsTheDialogModallyAndEndsWithSuccess)
{
    auto* app = static_cast<CConvertApp*>(wxTheApp);
    wxTheApp->CallAfter([] { CloseModalDialogWhenShown(); });
    ASSERT_TRUE(app->OnInit());  // returns once the dialog has closed
    EXPECT_EQ(app->OnRun(), 0);
}

}  // namespace

// The dialog keeps its choices in the user's configuration folder: the tests
// use a private one instead, emptied before each test, so that none reads the
// user's choices or another test's.
class PrivateConfiguration : public ::testing::EmptyTestEventListener {
public:
    PrivateConfiguration()
        : m_root(fs::temp_directory_path() / ("tavrel-ui-config-" + std::to_string(wxGetProcessId())))
    {
        fs::create_directories(m_root);
#ifdef __WXMSW__
        wxSetEnv("APPDATA", m_root.wstring());
#else
        wxSetEnv("XDG_CONFIG_HOME", m_root.string());
#endif
    }
    void OnTestProgramEnd(const ::testing::UnitTest& /*test*/) override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    void OnTestStart(const ::testing::TestInfo& /*test*/) override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
        fs::create_directories(m_root, ec);
    }

private:
    fs::path m_root;
};

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Set before the toolkit starts, which reads the same folder.
    auto* configuration = new PrivateConfiguration;
    ::testing::UnitTest::GetInstance()->listeners().Append(configuration);
    wxApp::SetInstance(new CConvertApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot initialise wxWidgets (no display?)\n");
        return 1;
    }
    int result = 0;
    {
        // An event loop that runs while the tests wait, as the program's own
        // would: wxMSW's yield then takes the messages posted to the controls.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
