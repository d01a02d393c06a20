// The system's own file chooser, opened by Import in a program started as
// the real one is, where no system message bus answers (containers, minimal
// systems): it must open, hand back the file, and print nothing unreadable.
#include <gtest/gtest.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#include <fcntl.h>
#include <libintl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "tests/ui/ui_test_support.h"
#include "ui/chooser.h"
#include "ui/convert_dlg.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The GTK calls that read and press the chooser's own button. The program
// reaches GTK only through wxWidgets, so they are looked up in the loaded
// library rather than compiled against its headers.
struct GtkButtons {
    void* (*widgetForResponse)(void* dialog, int response) = nullptr;
    const char* (*label)(void* button) = nullptr;
    void (*click)(void* button) = nullptr;

    GtkButtons()
    {
        widgetForResponse =
            reinterpret_cast<void* (*)(void*, int)>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_widget_for_response"));
        label = reinterpret_cast<const char* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_button_get_label"));
        click = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_button_clicked"));
    }
    bool Found() const { return widgetForResponse && label && click; }
};
constexpr int kGtkResponseAccept = -3;  // GTK_RESPONSE_ACCEPT
constexpr int kGtkResponseCancel = -6;  // GTK_RESPONSE_CANCEL

// What a folder picker shows: its window's title and whether it offers to
// make a new folder.
struct GtkFolderPicker {
    const char* (*title)(void* window) = nullptr;
    int (*createFolders)(void* chooser) = nullptr;

    GtkFolderPicker()
    {
        title = reinterpret_cast<const char* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
        createFolders = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_create_folders"));
    }
    bool Found() const { return title && createFolders; }
};

// The chooser is no top-level window of wxWidgets' own, so it is caught as it
// opens, and left to show.
class FileDialogCatcher : public wxModalDialogHook {
public:
    wxFileDialog* shown = nullptr;
    wxDirDialog* shownFolder = nullptr;

protected:
    int Enter(wxDialog* dlg) override
    {
        if (auto* chooser = dynamic_cast<wxFileDialog*>(dlg))
            shown = chooser;
        if (auto* picker = dynamic_cast<wxDirDialog*>(dlg))
            shownFolder = picker;
        return wxID_NONE;
    }
    void Exit(wxDialog* dlg) override
    {
        if (dlg == shown)
            shown = nullptr;
        if (dlg == shownFolder)
            shownFolder = nullptr;
    }
};

// Once a folder picker shows, notes what it shows and presses its cancel
// button, as a user would.
class FolderPickerLook : public wxTimer {
public:
    explicit FolderPickerLook(const FileDialogCatcher& catcher) : m_catcher(catcher) { Start(10); }

    bool shown = false;
    std::string title;
    bool createsFolders = false;

    void Notify() override
    {
        static const GtkButtons gtk;
        static const GtkFolderPicker picker;
        wxDirDialog* dlg = m_catcher.shownFolder;
        if (!dlg || !gtk.Found() || !picker.Found())
            return;
        Stop();
        shown = true;
        void* widget = dlg->GetHandle();
        if (const char* text = picker.title(widget))
            title = text;
        createsFolders = picker.createFolders(widget) != 0;
        if (void* cancel = gtk.widgetForResponse(widget, kGtkResponseCancel))
            gtk.click(cancel);
        else
            dlg->EndModal(wxID_CANCEL);
    }

private:
    const FileDialogCatcher& m_catcher;
};

// Once the chooser shows, selects `file` in it and presses its accept button,
// as a user would. A timer, so that the chooser's own work (reading its
// folder) runs in between.
class ChooserAnswer : public wxTimer {
public:
    ChooserAnswer(std::string file, const FileDialogCatcher& catcher) : m_file(std::move(file)), m_catcher(catcher)
    {
        Start(10);
    }

    bool shown = false;
    std::string acceptLabel;

    void Notify() override
    {
        static const GtkButtons gtk;
        wxFileDialog* dlg = m_catcher.shown;
        if (!dlg || !gtk.Found())
            return;
        void* accept = gtk.widgetForResponse(dlg->GetHandle(), kGtkResponseAccept);
        if (!shown) {
            shown = true;
            if (accept && gtk.label(accept))
                acceptLabel = gtk.label(accept);
            dlg->SetPath(PathToToolkitText(m_file));
            return;
        }
        // The chooser selects the file in its own time, once it has read its folder.
        wxArrayString paths;
        dlg->GetPaths(paths);
        if (paths.size() != 1 || TextToPath(paths[0]) != m_file)
            return;
        Stop();
        if (accept)
            gtk.click(accept);
        else
            dlg->EndModal(wxID_OK);
    }

private:
    std::string m_file;
    const FileDialogCatcher& m_catcher;
};

// Run only as the child of the test below, which sets its environment.
TEST(SystemChooserTest, DISABLED_ImportThroughTheSystemChooserAndConvert)
{
    const char* folder = std::getenv("TAVREL_TEST_CHOOSER_FOLDER");
    ASSERT_NE(folder, nullptr);
    const std::string input = std::string(folder) + "/in/报告.txt";
    const fs::path out = fs::path(folder) / "out";

    CConvertDlg dlg(nullptr, std::make_unique<CNativeChooser>());
    dlg.Show();
    ASSERT_TRUE(WaitUntil([&] { return dlg.IsShownOnScreen(); }));
    wxStaticCast(dlg.FindWindow(IDC_OUTPUT_DIR), wxTextCtrl)->SetValue(PathToText(out.string()));

    FileDialogCatcher catcher;
    catcher.Register();
    ChooserAnswer seen(input, catcher);
    wxCommandEvent import(wxEVT_BUTTON, IDC_IMPORT);
    dlg.FindWindow(IDC_IMPORT)->HandleWindowEvent(import);  // returns once the chooser has closed
    catcher.Unregister();
    EXPECT_TRUE(seen.shown);
    // GTK draws a stock button's label from its own catalog.
    const std::string label =
        seen.acceptLabel == "gtk-open" ? dgettext("gtk30", "Stock label\004_Open") : seen.acceptLabel;
    EXPECT_EQ(label, "打开(_O)") << seen.acceptLabel;

    auto* list = wxStaticCast(dlg.FindWindow(IDC_FILE_LIST), wxListCtrl);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(TextToPath(list->GetItemText(0, 0)), input);

    wxCommandEvent start(wxEVT_BUTTON, IDC_START);
    ExpectNoDialog([&] { dlg.FindWindow(IDC_START)->HandleWindowEvent(start); });
    auto* status = wxStaticCast(dlg.FindWindow(IDC_STATUS), wxStaticText);
    ASSERT_TRUE(WaitUntil([&] { return Utf8(status->GetLabel()) == "执行结束！"; }));
    EXPECT_EQ(Utf8(list->GetItemText(0, 1)), "OK");
    EXPECT_EQ(ReadWhole(out / "报告.txt"), "A1\r\n");
}

// Run only as the child of the test below. Each of the two folder pickers is
// titled with what its folder is for, and can make a new folder.
TEST(SystemChooserTest, DISABLED_FolderPickersSayWhatFor)
{
    CConvertDlg dlg(nullptr, std::make_unique<CNativeChooser>());
    dlg.Show();
    ASSERT_TRUE(WaitUntil([&] { return dlg.IsShownOnScreen(); }));
    const struct {
        int id;
        wxEventType type;
        const char* title;
    } cases[] = {
        {IDC_BROWSE, wxEVT_BUTTON, "请指定要替换文件所在的目录："},
        {IDM_ADD_FOLDER, wxEVT_MENU, "请选择要添加的文件夹："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        FileDialogCatcher catcher;
        catcher.Register();
        FolderPickerLook look(catcher);
        wxCommandEvent open(c.type, c.id);
        dlg.HandleWindowEvent(open);  // returns once the picker has closed
        catcher.Unregister();
        ASSERT_TRUE(look.shown);
        EXPECT_EQ(look.title, c.title);
        EXPECT_TRUE(look.createsFolders);
    }
    auto* list = wxStaticCast(dlg.FindWindow(IDC_FILE_LIST), wxListCtrl);
    EXPECT_EQ(list->GetItemCount(), 0);  // cancelled: nothing added
}

TEST(SystemChooserTest, OpensWithoutASystemBusAndPrintsNothingUnreadable)
{
    const fs::path folder = fs::temp_directory_path() / ("tavrel-chooser-" + std::to_string(::getpid()));
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    std::ofstream(folder / "in" / "报告.txt", std::ios::binary) << "\xA3\xC1\xA3\xB1\r\n";  // "Ａ１"

    std::vector<std::string> argvText = {fs::read_symlink("/proc/self/exe").string(),
                                         "--gtest_filter=SystemChooserTest.DISABLED_*",
                                         "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (std::string& arg : argvText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> extra = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                                      "TAVREL_TEST_CHOOSER_FOLDER=" + folder.string()};
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0)
            environment.push_back(*variable);
    }
    for (std::string& variable : extra)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    const fs::path out = folder / "stdout", err = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // A chooser that never opens would keep the child waiting: end it then.
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string printed = ReadWhole(out), errors = ReadWhole(err);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus << "\n"
                                                                 << printed << "\n"
                                                                 << errors;
    EXPECT_NE(printed.find("[  PASSED  ] 2 tests"), std::string::npos) << printed;
    // A message the system could not give in the character type shows as
    // question marks, one for each character it could not write.
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("??"), std::string::npos) << line;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
#endif
