// The main dialog: direction, output folder, input files, Start and progress.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/iconbndl.h>

#include "batch/text_loading.h"
#include "convert/width_selection.h"
#include "corelib/folder_files.h"
#include "corelib/soft.h"
#include "ui/chooser.h"
#include "ui/dialog_settings.h"
#include "ui/resource.h"

class wxContextMenuEvent;
class wxListCtrl;
class wxMouseEvent;
class wxSizeEvent;
class wxTextCtrl;
class wxListEvent;
class wxThreadEvent;
class CCoreUi;
class CDialogTarget;
namespace tavrel {
class CConvertThread;
struct ConvertJob;
}  // namespace tavrel

class CConvertDlg : public wxDialog {
public:
    enum { IDD = IDD_CONVERT_DIALOG };

    // `chooser` picks files and folders; the system's pickers when null.
    explicit CConvertDlg(wxWindow* parent = nullptr, std::unique_ptr<CChooser> chooser = nullptr);
    ~CConvertDlg() override;

    // From a successful Start until the run's end message has been handled.
    bool IsConverting() const { return m_bConverting; }
    // While the worker thread is still converting (its messages may be queued).
    bool IsWorkerBusy() const;

    // Takes files and folders dropped on the list: once the drop is over, a
    // file is added as it is, a folder as the text files below it. False,
    // with the warning once the drop is over, while a run is going on.
    bool DropPaths(std::vector<std::string> paths);
    // The files and folders the program was started with: added as a drop
    // adds them, once the dialog's loop runs (a warning then has its owner).
    void AddStartPaths(std::vector<std::string> paths);
    // Takes files and folders dropped on the output-folder edit: the first
    // names the folder, a folder itself, a file the folder it is in. Taken
    // during a run too, which has its own copy of the folder.
    bool DropOutputDir(const std::vector<std::string>& paths);

    // Where the list's context menu opens when the keyboard asks for it, in
    // the list's coordinates: just below the selected row (the focused one of
    // several), at the list's top-left when none is selected.
    wxPoint KeyboardMenuPosition() const;

    // How "打开输出目录" shows a folder in the system's file manager; false
    // when it could not. wxLaunchDefaultApplication unless a test replaces it.
    using FolderOpener = std::function<bool(const wxString& folder)>;
    void SetFolderOpener(FolderOpener open) { m_openFolder = std::move(open); }
    // For tests: called with each run's job just before its worker starts, so
    // that a test can set the job's own seams and hold the run part way.
    void SetJobSeam(std::function<void(tavrel::ConvertJob& job)> seam) { m_jobSeam = std::move(seam); }

protected:
    bool OnInitDialog();
    void OnImportFiles(wxCommandEvent& event);
    void OnBrowseOutputDir(wxCommandEvent& event);
    // Typing in the output-folder edit: its text is the folder from then on.
    void OnOutputDirEdited(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    // Counts on the worker what Start would change in each file; writes nothing.
    void OnPreview(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnDestroy();
    // The key filter: Enter and Esc, aimed at the dialog or any control, are
    // swallowed, so neither closes the dialog or presses a button.
    void PreTranslateMessage(wxKeyEvent& event);
    void OnConvertProgress(wxThreadEvent& event);
    void OnConvertFinished(wxThreadEvent& event);
    // A piece of a large file is written: the progress moves within it.
    void OnConvertStep(wxThreadEvent& event);
    // Stops the run as closing the window does, the dialog staying open.
    void OnStop(wxCommandEvent& event);
    void OnOpenOutput(wxCommandEvent& event);
    // A change of the direction, the classes, the kept characters or the
    // encoding: the last run's results no longer describe the choices.
    void OnChoiceChanged(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    // The hovered row's full path as the list's tooltip, and on a failed row
    // the reason below it.
    void OnListMouse(wxMouseEvent& event);
    // A double click on a failed row shows its path and whole reason.
    void OnListItemActivated(wxListEvent& event);
    // Editing the list: Delete, and its context menu.
    void OnListKeyDown(wxListEvent& event);
    void OnListContextMenu(wxContextMenuEvent& event);
    void OnDeleteRows(wxCommandEvent& event);
    void OnClearList(wxCommandEvent& event);
    // Adds the files picked after the rows, as a drop adds them.
    void OnAddFiles(wxCommandEvent& event);
    void OnAddFolder(wxCommandEvent& event);

private:
    using MissingFiles = std::vector<std::pair<std::string, std::error_code>>;

    void CreateControls();
    // Import and 添加文件…: the files picked (the picker opening on the folder
    // of the previous pick, which it then remembers), less those that are not
    // there, which go to `missing`; nullopt when cancelled.
    std::optional<std::vector<std::string>> ChooseInputFiles(MissingFiles& missing);
    // Names the files picked that are not there, with the reason.
    void WarnNotImported(const MissingFiles& missing);
    void BrowseForFolder(int editId);
    // The folder a folder edit names, "~" standing for the home folder.
    std::string OutputDirOf(const wxTextCtrl& edit) const;
    // Puts `folder` in a folder edit, as PathToText shows it.
    void ShowFolder(wxTextCtrl& edit, const std::string& folder);
    // Start and Preview: the checks, then a run (counting only, for Preview).
    void StartRun(bool countOnly);
    // The rows the check boxes and the keep edit leave to convert; warns and
    // gives none when that is nothing or a kept character has no row.
    std::optional<tavrel::WidthSelection> ChosenSelection();
    // How the encoding choice says the files are read.
    tavrel::EncodingChoice ChosenEncoding() const;
    // The direction the two radio buttons choose.
    tavrel::ConvertMode ChosenMode() const;
    // The choices of the previous run put into the controls, and the
    // controls' choices to keep for the next.
    void ShowChoices(const DialogChoices& choices);
    DialogChoices CurrentChoices() const;
    // What the status column of `row` shows once its file is done.
    wxString RowMark(int row, bool failed) const;
    void StopWorker();
    // The one warning for anything asked of the dialog while a run goes on.
    void WarnBusy();
    // False, after that warning, while a run may still mark the rows.
    bool ListMayChange();
    void DeleteSelectedRows();
    // Appends each file, and the text files below each folder, that is not
    // in the list yet (the same file by any name is there once), then warns
    // about any folder that could not be read. With "保持目录结构" checked,
    // a folder's files keep their paths below it for good.
    void AddPaths(const std::vector<std::string>& paths);
    // Names each folder that could not be read, with the reason.
    void WarnUnreadFolders(const std::vector<tavrel::UnreadFolder>& unread);
    // Where row `row`'s output goes below the output folder: its path below
    // the folder it was added from, or its bare name.
    std::string OutputNameOf(int row) const;
    void ShowFileCount();

    // Puts the controls where the template does, the list, the folder edit
    // and the controls on the right and bottom edges following the window;
    // in a window lower than the template the list is lower too.
    void LayOutControls();
    // The list's height with its header and three whole rows, a scroll bar below.
    int MeasureMinimumListHeight();
    // The template's width, and its height less what the list can give up.
    wxSize MinimumClientSize() const;
    // Opens at the template's size where the screen's work area holds it,
    // else as large as the work area allows, never below the minimum.
    void FitToWorkArea();
    // Why row `row` failed, as its reason column shows it; empty for a row
    // that did not fail.
    wxString ReasonOf(long row) const;
    // Row `row`'s path as column 0 can show it (the path below its folder for
    // a row that keeps one): elided in the middle, so the file name stays in
    // view.
    wxString RowText(int row) const;
    // Shows every row's path again for column 0's width.
    void ElideRows();
    // "已完成 n / m", and the failures once the run is over.
    void ShowSummary(bool ended);
    // The progress bar at the worker's bytes done, scaled to its range.
    void ShowProgress();
    // Row `row` shows "正在转换…" while its file is in hand.
    void MarkRowInHand(int row);
    // Clears the marks, status, summary and progress of the last run; the
    // rows stay. Nothing is cleared while a run is going on.
    void ClearResults();
    // Columns 1 and 2 of every row.
    void ClearRowMarks();
    // Start only: when a listed file's output would go into its own folder,
    // asks whether to replace the originals (naming the backup when one is
    // kept); false when the user says no.
    bool ConfirmOverwritingInputs();

    std::shared_ptr<CCoreUi> m_pCore;
    std::shared_ptr<const tavrel::tagSoft> m_pSoft;
    std::vector<std::string> m_fileTable;  // full input paths, row i = file i
    // Row i's path below the folder it was added from, fixed when it was
    // added; empty for a row whose output goes flat into the output folder.
    std::vector<std::string> m_relativeTable;
    int m_nFileCount = 0;
    int m_nMarked = 0;
    std::string m_strOutDir;
    std::string m_strImportDir;    // the folder of the previous import; the picker opens there
    std::string m_strAddedFolder;  // the latest folder added through the menu
    // The text last put in a folder edit for a chosen or dropped folder, and
    // the folder's own bytes, which the text may not spell.
    std::pair<wxString, std::string> m_shownFolder;
    wxListCtrl* m_list = nullptr;
    wxIconBundle m_hIcon;
    CDialogSettings m_settings;

    std::unique_ptr<CChooser> m_pChooser;
    std::shared_ptr<CDialogTarget> m_pTarget;
    std::unique_ptr<tavrel::CConvertThread> m_pThread;
    bool m_bConverting = false;
    bool m_bCountOnly = false;      // the current or latest run only counts
    int m_nFailed = 0;              // rows of the current or latest run marked as failed
    bool m_bStopRequested = false;  // 停止 was pressed during the current or latest run
    int m_nInHand = -1;             // the row showing "正在转换…", or -1
    std::string m_strWrittenDir;    // the output folder of the latest run that wrote a file
    FolderOpener m_openFolder;
    std::function<void(tavrel::ConvertJob& job)> m_jobSeam;
    int m_nWidened = 0;        // how far the window is wider than the template
    int m_nElidedWidth = 0;    // column 0's width when the rows were last elided
    int m_nMinListHeight = 0;  // the list with its header and the fewest rows

    wxDECLARE_EVENT_TABLE();
};
