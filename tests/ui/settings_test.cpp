// What the dialog starts with: the choices of the previous run, and the files
// and folders the program is started with (run under Xvfb, in the private
// configuration folder the test program's main sets up, empty at each test).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "tests/ui/ui_test_support.h"
#include "ui/convert_app.h"
#include "ui/convert_dlg.h"
#include "ui/dialog_settings.h"

using namespace tavrel;

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path UserFile() { return fs::u8path(Utf8(CDialogSettings::UserFile())); }

wxString Text(const fs::path& path) { return wxString::FromUTF8(path.u8string()); }

// Each choice compared, with its name in the failure.
void ExpectSameChoices(const DialogChoices& actual, const DialogChoices& expected)
{
    EXPECT_EQ(Utf8(actual.outputDir), Utf8(expected.outputDir));
    EXPECT_EQ(actual.importDir, expected.importDir);
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_EQ(actual.classBits, expected.classBits);
    EXPECT_EQ(Utf8(actual.keep), Utf8(expected.keep));
    EXPECT_EQ(actual.encoding, expected.encoding);
    EXPECT_EQ(actual.keepTree, expected.keepTree);
    EXPECT_EQ(actual.backup, expected.backup);
    EXPECT_EQ(actual.size, expected.size);
}

// --- the settings file ---------------------------------------------------------

TEST(DialogSettingsTest, TheUsersFileIsInTheConfigurationFolder)
{
#ifdef __WXMSW__
    wxString root;
    ASSERT_TRUE(wxGetEnv("APPDATA", &root));
    EXPECT_EQ(UserFile(), fs::u8path(Utf8(root)) / "Tavrel" / "tavrel.ini");
#else
    wxString root;
    ASSERT_TRUE(wxGetEnv("XDG_CONFIG_HOME", &root));
    EXPECT_EQ(UserFile(), fs::u8path(Utf8(root)) / "tavrel" / "tavrel.conf");
    // A relative folder is not the XDG one: the home folder's .config is.
    wxSetEnv("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(UserFile(), fs::u8path(Utf8(wxGetHomeDir())) / ".config" / "tavrel" / "tavrel.conf");
    wxSetEnv("XDG_CONFIG_HOME", root);
#endif
}

TEST(DialogSettingsTest, WhatIsSavedIsLoadedAgainInAFolderMadeForIt)
{
    TempDir tmp;
    const fs::path file = tmp.path() / fs::u8path("配置") / "tavrel.conf";
    const CDialogSettings settings(Text(file));
    DialogChoices choices;
    choices.outputDir = wxString::FromUTF8("C:\\输出\\\"引号\" ");
    choices.importDir = fs::u8path("/数据/输入").u8string();
    choices.mode = ConvertMode::HalfToFull;
    choices.classBits = ClassBit(CharClass::Digits) | ClassBit(CharClass::Space);
    choices.keep = wxString::FromUTF8(" $，#");  // a leading space is a kept character
    choices.encoding = EncodingChoice::Big5;
    choices.keepTree = true;
    choices.backup = true;
    choices.size = wxSize(700, 550);
    ASSERT_TRUE(settings.Save(choices));
    ExpectSameChoices(settings.Load(), choices);
    // Nothing beside the file: the temporary one it was written through is gone.
    EXPECT_EQ(NamesIn(file.parent_path()), std::vector<std::string>{"tavrel.conf"});

    // No size (a maximised window) leaves the remembered one; no class is a choice too.
    DialogChoices again = choices;
    again.size = wxDefaultSize;
    again.classBits = 0;
    ASSERT_TRUE(settings.Save(again));
    again.size = choices.size;
    ExpectSameChoices(settings.Load(), again);
}

// Whatever the file says, each value it spells wrong is the default, and
// nothing is shown.
TEST(DialogSettingsTest, BadValuesAreTheDefaults)
{
    const char* const cases[] = {
        "[Dialog]\nEncoding=shift-jis\n",
        "[Dialog]\nEncoding=GBK\n",  // the file's own names only
        "[Dialog]\nDirection=sideways\n",
        "[Dialog]\nClasses=letters,colours\n",
        "[Dialog]\nKeep=中\n",  // no row of the table
        "[Dialog]\nKeep=a\\tb\n",
        "[Dialog]\nOutputDir=/a\\nb\n",
        "[Dialog]\nKeepTree=yes\nBackup=2\n",
        "[Dialog]\nWidth=-700\nHeight=500\n",
        "[Dialog]\nWidth=0\nHeight=0\n",
        "[Dialog]\nWidth=99999999999999999999\nHeight=500\n",
        "[Dialog]\nWidth=700\nHeight=1e3\n",
        "[Dialog]\nWidth=700\n",
        "[Dialog\n===\n[[[]]]\nWidth\n",
        "[Dialog]\nOutputDir=\xff\xfe/\xc3(\n",  // not UTF-8
        "\0\0\0\0",
        "[Dialog]\n=x\n = \nKeep=\"abc\nKeep=abc\\\nKeep=\\x\\\n",
        "[Other]\nDirection=to-full\n[Dialog]\n",  // another group's key is not the dialog's
    };
    TempDir tmp;
    const fs::path file = tmp.path() / "tavrel.conf";
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        WriteFile(file, std::string(text, text[0] ? std::strlen(text) : 4));
        ExpectNoDialog([&] {
            ExpectSameChoices(CDialogSettings(Text(file)).Load(), DialogChoices());
            wxLog::FlushActive();
        });
    }
    // Nor does a file that is a folder.
    fs::remove(file);
    fs::create_directory(file);
    ExpectSameChoices(CDialogSettings(Text(file)).Load(), DialogChoices());
}

// A file that cannot be written costs the choices only: no box, nothing else
// touched.
TEST(DialogSettingsTest, AFileThatCannotBeWrittenIsNoError)
{
    TempDir tmp;
    WriteFile(tmp.path() / "tavrel", "a file where the folder would be");
    const CDialogSettings settings(Text(tmp.path() / "tavrel" / "tavrel.conf"));
    ExpectNoDialog([&] {
        EXPECT_FALSE(settings.Save(DialogChoices()));
        wxLog::FlushActive();
    });
    EXPECT_EQ(NamesIn(tmp.path()), std::vector<std::string>{"tavrel"});
    ExpectSameChoices(settings.Load(), DialogChoices());
}

// --- the dialog, started twice -----------------------------------------------------

class RememberedChoicesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDialog()); }
    void TearDown() override { m_dlg.reset(); }

    // A dialog as the program makes it at start, on the screen.
    void StartDialog()
    {
        auto chooser = std::make_unique<ScriptedChooser>();
        m_chooser = chooser.get();
        ExpectNoDialog([&] { m_dlg = std::make_unique<CConvertDlg>(nullptr, std::move(chooser)); });
        m_dlg->Show();
        ASSERT_TRUE(WaitUntil([&] { return m_dlg->IsShownOnScreen(); }));
    }

    // The dialog closed, as at the end of the program, and a new one started.
    void Restart()
    {
        ExpectNoDialog([&] {
            m_dlg->Close();
            m_dlg.reset();
            wxLog::FlushActive();
        });
        ASSERT_NO_FATAL_FAILURE(StartDialog());
    }

    template <class T>
    T* Control(int id) const
    {
        return wxStaticCast(m_dlg->FindWindow(id), T);
    }

    void Click(int id, const wxEventTypeTag<wxCommandEvent>& type)
    {
        ClickAndWait(m_dlg.get(), m_dlg->FindWindow(id), type);
    }

    void Type(int id, const std::string& text) { TypeInto(m_dlg.get(), Control<wxTextCtrl>(id), text); }

    void ChooseEncoding(const std::string& text) { ChooseItem(m_dlg.get(), Control<wxChoice>(IDC_ENCODING), text); }

    ScriptedChooser* m_chooser = nullptr;
    std::unique_ptr<CConvertDlg> m_dlg;
};

// Every choice made in one run, by hand, is what the next one starts with.
TEST_F(RememberedChoicesTest, TheNextStartShowsTheChoicesOfThisOne)
{
    TempDir tmp;
    const fs::path out = tmp.path() / "out";
    const fs::path in = tmp.path() / fs::u8path("输入");
    fs::create_directories(out);
    fs::create_directories(in);
    WriteFile(in / "a.txt", "a\r\n");

    Click(IDC_RADIO_TO_FULL, wxEVT_RADIOBUTTON);
    Click(IDC_CHECK_LETTERS, wxEVT_CHECKBOX);
    Click(IDC_CHECK_SPACE, wxEVT_CHECKBOX);
    Click(IDC_KEEP_TREE, wxEVT_CHECKBOX);
    Click(IDC_BACKUP, wxEVT_CHECKBOX);
    Type(IDC_KEEP, ",.");
    Type(IDC_OUTPUT_DIR, out.u8string());
    ChooseEncoding("Big5");
    m_chooser->fileReplies.push_back(std::vector<std::string>{(in / "a.txt").u8string()});
    Click(IDC_IMPORT, wxEVT_BUTTON);
    const wxSize size = m_dlg->GetClientSize() + wxSize(60, 40);
    m_dlg->SetClientSize(size);
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->GetClientSize() == size; }));

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(fs::is_regular_file(UserFile()));
    EXPECT_TRUE(Control<wxRadioButton>(IDC_RADIO_TO_FULL)->GetValue());
    EXPECT_FALSE(Control<wxRadioButton>(IDC_RADIO_TO_HALF)->GetValue());
    EXPECT_FALSE(Control<wxCheckBox>(IDC_CHECK_LETTERS)->GetValue());
    EXPECT_TRUE(Control<wxCheckBox>(IDC_CHECK_DIGITS)->GetValue());
    EXPECT_TRUE(Control<wxCheckBox>(IDC_CHECK_PUNCT)->GetValue());
    EXPECT_FALSE(Control<wxCheckBox>(IDC_CHECK_SPACE)->GetValue());
    EXPECT_TRUE(Control<wxCheckBox>(IDC_KEEP_TREE)->GetValue());
    EXPECT_TRUE(Control<wxCheckBox>(IDC_BACKUP)->GetValue());
    EXPECT_EQ(Utf8(Control<wxTextCtrl>(IDC_KEEP)->GetValue()), ",.");
    EXPECT_EQ(Utf8(Control<wxTextCtrl>(IDC_OUTPUT_DIR)->GetValue()), out.u8string());
    EXPECT_EQ(Utf8(Control<wxChoice>(IDC_ENCODING)->GetStringSelection()), "Big5");
    EXPECT_EQ(m_dlg->GetClientSize(), size);
    // The list is not a choice: it starts empty.
    EXPECT_EQ(Control<wxListCtrl>(IDC_FILE_LIST)->GetItemCount(), 0);
    // The file picker opens where the last import was.
    m_chooser->fileReplies.push_back(std::nullopt);
    Click(IDC_IMPORT, wxEVT_BUTTON);
    EXPECT_EQ(m_chooser->fileInitials, std::vector<std::string>{in.u8string()});

    // And the defaults again, chosen by hand, are remembered as such.
    Click(IDC_RADIO_TO_HALF, wxEVT_RADIOBUTTON);
    Click(IDC_BACKUP, wxEVT_CHECKBOX);
    ChooseEncoding("自动");
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(Control<wxRadioButton>(IDC_RADIO_TO_HALF)->GetValue());
    EXPECT_FALSE(Control<wxCheckBox>(IDC_BACKUP)->GetValue());
    EXPECT_EQ(Control<wxChoice>(IDC_ENCODING)->GetSelection(), 0);
}

// A remembered output folder that is gone is shown as it was typed, without a
// word at start; Start then warns about it as about any other.
TEST_F(RememberedChoicesTest, AnOutputFolderThatIsGoneIsShownAndStartWarns)
{
    TempDir tmp;
    const fs::path gone = tmp.path() / fs::u8path("已删除");
    fs::create_directories(gone);
    WriteFile(tmp.path() / "a.txt", "a\r\n");
    Control<wxTextCtrl>(IDC_OUTPUT_DIR)->SetValue(PathToText(gone.u8string()));
    fs::remove(gone);
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Utf8(Control<wxTextCtrl>(IDC_OUTPUT_DIR)->GetValue()), gone.u8string());
    m_chooser->fileReplies.push_back(std::vector<std::string>{(tmp.path() / "a.txt").u8string()});
    Click(IDC_IMPORT, wxEVT_BUTTON);
    wxTEST_DIALOG(Click(IDC_START, wxEVT_BUTTON), ExpectWarning("请指定有效的输出目录！", m_dlg.get()));
}

// A remembered size is kept within the screen's work area and no smaller than
// the smallest window, whatever the file says.
TEST_F(RememberedChoicesTest, ARememberedSizeFitsTheScreenAndTheSmallestWindow)
{
    const wxSize smallest = m_dlg->GetMinClientSize();
    const wxSize frame = m_dlg->GetSize() - m_dlg->GetClientSize();
    const wxSize screen = wxDisplay(m_dlg.get()).GetClientArea().GetSize() - frame;
    const struct {
        wxSize remembered;  // pixels
        wxSize expected;
    } cases[] = {
        {wxSize(100000, 100000), screen},
        {wxSize(10, 10), smallest},
        {wxSize(smallest.x + 30, 10), wxSize(smallest.x + 30, smallest.y)},
    };
    const CDialogSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.remembered.x) + " x " + std::to_string(c.remembered.y));
        DialogChoices choices;
        choices.size = m_dlg->ToDIP(c.remembered);
        m_dlg.reset();
        ASSERT_TRUE(settings.Save(choices));
        ASSERT_NO_FATAL_FAILURE(StartDialog());
        EXPECT_EQ(m_dlg->GetClientSize(), c.expected);
        // The controls follow, as for a window the user resized.
        const int aboutMargin = m_dlg->GetClientSize().x - m_dlg->FindWindow(IDC_ABOUT)->GetRect().GetRight() - 1;
        EXPECT_NEAR(aboutMargin, m_dlg->ConvertDialogToPixels(wxSize(7, 0)).x, 1);
    }
}

// --- the program, started ----------------------------------------------------------

// Runs the program's application object as if started with `args` after its
// name, until its dialog is up and has taken in what it was started with;
// then `open` runs on the dialog, with `hook` answering the boxes shown until
// then, and the dialog is closed.
void RunProgram(const std::vector<wxString>& args, const std::function<void(GTestModalHook&)>& expect,
                const std::function<void(CConvertDlg&)>& open)
{
    auto* app = static_cast<CConvertApp*>(wxTheApp);
    const wxArrayString saved = app->argv.GetArguments();
    std::vector<wxString> all{saved.empty() ? wxString("tavrel") : saved[0]};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const wxChar*> argv;
    for (const wxString& arg : all)
        argv.push_back(arg.wx_str());
    app->argc = static_cast<int>(argv.size());
    app->argv.Init(app->argc, argv.data());

    // Not wxTEST_DIALOG, which would take the program's own dialog for an
    // unexpected box: this hook only sees the boxes shown inside it.
    std::unique_ptr<GTestModalHook> hook;
    bool opened = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::function<void()> whenOpen = [&] {
        CConvertDlg* dlg = nullptr;
        for (wxWindow* win : wxTopLevelWindows) {
            if (auto* d = dynamic_cast<CConvertDlg*>(win); d && d->IsModal())
                dlg = d;
        }
        if (!dlg) {
            if (std::chrono::steady_clock::now() < deadline)
                wxTheApp->CallAfter(whenOpen);
            return;
        }
        hook = std::make_unique<GTestModalHook>(__FILE__, __LINE__, "RunProgram");
        expect(*hook);
        // After what the program asked the dialog to do once it is up.
        dlg->CallAfter([&, dlg] {
            hook->CheckUnmetExpectations();
            hook.reset();
            opened = true;
            EXPECT_TRUE(WaitUntil([&] { return dlg->IsShownOnScreen(); }));
            open(*dlg);
            dlg->Close();
        });
    };
    wxTheApp->CallAfter(whenOpen);
    EXPECT_TRUE(app->OnInit());  // returns once the dialog has closed
    EXPECT_EQ(app->OnRun(), 0);
    EXPECT_TRUE(opened) << "the dialog did not open";

    std::vector<const wxChar*> savedArgv;
    for (const wxString& arg : saved)
        savedArgv.push_back(arg.wx_str());
    app->argc = static_cast<int>(savedArgv.size());
    app->argv.Init(app->argc, savedArgv.data());
}

std::vector<std::string> Rows(CConvertDlg& dlg)
{
    auto* list = wxStaticCast(dlg.FindWindow(IDC_FILE_LIST), wxListCtrl);
    std::vector<std::string> rows;
    // Whole paths, not elided ones: the rows are shown again for the
    // column's new width once the window is laid out.
    list->SetColumnWidth(0, 4000);
    dlg.SendSizeEvent();
    for (int i = 0; i < list->GetItemCount(); ++i)
        rows.push_back(Utf8(list->GetItemText(i, 0)));
    return rows;
}

// Choices made in the program are there when it is started again.
TEST(ProgramTest, ItsChoicesAreThereWhenItIsStartedAgain)
{
    RunProgram(
        {}, [](GTestModalHook&) {},
        [](CConvertDlg& dlg) {
            wxWindow* radio = dlg.FindWindow(IDC_RADIO_TO_FULL);
            TestInput().Click(radio);
            EXPECT_TRUE(WaitUntil([&] { return wxStaticCast(radio, wxRadioButton)->GetValue(); }));
        });
    bool toFull = false;
    RunProgram(
        {}, [](GTestModalHook&) {},
        [&](CConvertDlg& dlg) { toFull = wxStaticCast(dlg.FindWindow(IDC_RADIO_TO_FULL), wxRadioButton)->GetValue(); });
    EXPECT_TRUE(toFull);
}

// A box shown while the program starts: its text, its icon and its owner.
class ExpectStartBox : public wxExpectModalBase<wxMessageDialog, ExpectStartBox> {
public:
    ExpectStartBox(const char* text, long icon) : m_text(wxString::FromUTF8(text)), m_icon(icon) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_EQ(Utf8(dlg->GetMessage()), Utf8(m_text));
        EXPECT_TRUE(dlg->GetMessageDialogStyle() & m_icon);
        EXPECT_NE(dynamic_cast<CConvertDlg*>(dlg->GetParent()), nullptr);
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "box \"" + m_text + "\""; }

private:
    wxString m_text;
    long m_icon;
};

// The files and folders the program is started with are listed, folders as a
// drop lists them, relative paths from the folder it was started in; an
// option it does not know is named in a warning, and it opens all the same.
TEST(ProgramTest, ListsWhatItIsStartedWithAndNamesOptionsItDoesNotKnow)
{
    TempDir tmp;
    const fs::path folder = tmp.path() / fs::u8path("文件夹");
    fs::create_directories(folder / "sub");
    for (const char* name : {"a.txt", "注释.md", "-dash.txt", "文件夹/b.txt", "文件夹/sub/c.CSV", "文件夹/d.md"})
        WriteFile(tmp.path() / fs::u8path(name), name);
    const std::string a = (tmp.path() / "a.txt").u8string();
    const std::string note = (tmp.path() / fs::u8path("注释.md")).u8string();
    const std::string dash = (tmp.path() / "-dash.txt").u8string();
    const std::string b = (folder / "b.txt").u8string();
    const std::string c = (folder / "sub" / "c.CSV").u8string();
    const wxString cwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(PathToText(tmp.path().u8string())));

    const struct {
        std::vector<std::string> args;
        const char* box;  // none when null
        long icon;
        std::vector<std::string> rows;
    } cases[] = {
        {{a, folder.u8string(), note}, nullptr, 0, {a, b, c, note}},
        {{"--foo", a, "-x", "./注释.md"},
         "无法识别的命令行选项：--foo、-x\n用法：tavrel [文件或文件夹……]",
         wxICON_WARNING,
         {a, note}},
        {{"a.txt", "--", "-dash.txt"}, nullptr, 0, {a, dash}},
        {{"-h", a},
         "用法：tavrel [文件或文件夹……]\n所给的文件加入文件列表，文件夹加入其中的文本文件。",
         wxICON_INFORMATION,
         {a}},
    };
    for (const auto& t : cases) {
        std::string trace;
        std::vector<wxString> args;
        for (const std::string& arg : t.args) {
            trace += arg + " ";
            args.push_back(wxString::FromUTF8(arg));
        }
        SCOPED_TRACE(trace);
        std::vector<std::string> rows;
        std::unique_ptr<ExpectStartBox> box;
        if (t.box)
            box = std::make_unique<ExpectStartBox>(t.box, t.icon);
        RunProgram(
            args,
            [&](GTestModalHook& hook) {
                if (box)
                    hook.AddExpectation(*box);
            },
            [&](CConvertDlg& dlg) { rows = Rows(dlg); });
        EXPECT_EQ(rows, t.rows);
    }
    wxSetWorkingDirectory(cwd);
}

#ifndef __WXMSW__
// A name that is not text in the system's encoding (GBK on a UTF-8 system)
// is taken by its bytes, as the shell passed them, and shown escaped.
TEST(ProgramTest, ListsAFileWhoseNameIsNotTextByItsBytes)
{
    TempDir tmp;
    const std::string gbk = (tmp.path() / "\xD6\xD0\xCE\xC4.txt").string();
    WriteFile(gbk, "\xA3\xC1\r\n");
    const std::string plain = (tmp.path() / "a.txt").string();
    WriteFile(plain, "a");
    CConvertApp::KeepArgumentBytes({"tavrel", gbk, plain});
    std::vector<std::string> rows;
    RunProgram(
        {}, [](GTestModalHook&) {}, [&](CConvertDlg& dlg) { rows = Rows(dlg); });
    EXPECT_EQ(rows, (std::vector<std::string>{tmp.path().string() + "/\\xD6\\xD0\\xCE\\xC4.txt", plain}));
}
#endif

}  // namespace
