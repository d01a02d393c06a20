// The worker thread of a conversion run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/convert_job.h"
#include "batch/output_claims.h"
#include "batch/output_places.h"
#include "batch/text_loading.h"
#include "platform/platform.h"

namespace tavrel {

// Runs WorkerThreadProc on a std::thread of its own. Whoever starts it joins it
// (Join, or the destructor, which first asks the run to stop).
class CConvertThread {
public:
    // Takes the job and stores `this` in its `thread` field.
    explicit CConvertThread(std::unique_ptr<ConvertJob> job);
    ~CConvertThread();
    CConvertThread(const CConvertThread&) = delete;
    CConvertThread& operator=(const CConvertThread&) = delete;

    // Starts the run. False when no thread could be started; the job then stays
    // with this object and nothing is posted.
    [[nodiscard]] bool CreateThread();

    // Asks the run to stop: no further file is begun; a small file being
    // written is finished, a large one abandoned (its temporary file removed,
    // its old output kept, and it fails as stopped). The end message is still
    // posted. Safe from any thread.
    void RequestStop();

    // Waits for the run to end (no-op when it was never started or already
    // joined, and on the worker's own thread, which cannot wait for itself).
    void Join();

    // True from a successful CreateThread until the run is over; already false
    // when its WM_CONVERT_FINISHED is taken from the queue.
    bool IsRunning() const;

    // Why file `index` failed, in the user's language (UTF-8); empty for a file
    // that was converted. Valid once its WM_CONVERT_PROGRESS has been received.
    std::string FileError(int index) const;

    // The encoding file `index` was converted in; valid once its
    // WM_CONVERT_PROGRESS has been received, for a file that was read.
    TextEncoding FileEncoding(int index) const;

    // In a count-only run, what converting file `index` would change; in a
    // run that counts its changes, what it changed. Valid once its
    // WM_CONVERT_PROGRESS has been received, for a file that was read and
    // would have been (or was) written. A count-only run reads every file
    // and refuses each one that a real run would refuse, for the same reason,
    // but writes nothing, and leaves the output folder as it was.
    WidthCounts FileCounts(int index) const;

    // How large the run is: the sum of its files' sizes in bytes, each file
    // counting at least one (a file whose size cannot be known, one). Known
    // before the run's first message is posted; 0 until then.
    std::uint64_t ProgressTotal() const;
    // How much of it is done: the whole size of each file reported, and the
    // bytes of the file in hand already written (or counted). Safe from any
    // thread; never more than ProgressTotal.
    std::uint64_t ProgressDone() const;

    // The run: converts every file in order, then posts WM_CONVERT_FINISHED.
    int RunJob(ConvertJob* job);

    // Loads, converts and writes file `index`, posts its WM_CONVERT_PROGRESS
    // and returns whether it was written.
    bool ConvertOneFile(int index);

    // Reads a file as text: CR LF read as LF, a CR alone kept, the first 0x1A
    // byte ends the text, and every line, the last one too, ends in CR LF.
    // Also tells the text's encoding; a byte-order mark stays in the text.
    static LoadedText LoadTextFile(const std::string& path);

private:
    struct PreparedFile;

    // Every file in order, the next one read and converted while one is written.
    void ConvertFiles();
    // PrepareFile that lets no exception out: a file that cannot be held
    // fails. The file takes `output` with it, whatever happens.
    PreparedFile PrepareFileSafely(std::size_t slot, WidthBuffer output) const;
    // A small file is converted into `output`.
    PreparedFile PrepareFile(std::size_t slot, WidthBuffer& output) const;
    // Reads a file to be held, as it is about to be written, and decides on it.
    void ReadHeldFile(std::size_t slot, PreparedFile& file) const;
    bool WriteAndReport(std::size_t slot, PreparedFile& file);
    // Posts to the target; a message that cannot be posted is dropped.
    void PostSafely(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const noexcept;
    // Writes a file that was read and checked; why it was not written, or empty.
    std::string WriteFile(std::size_t slot, PreparedFile& file);
    // In a count-only run, what stands for writing a file over `before`:
    // counts it; why it could not be counted, or empty.
    std::string CountFile(std::size_t slot, PreparedFile& file, const platform::EntryStatus& before);
    // Measures the files for ProgressTotal, before the first is begun.
    void MeasureFiles();
    // What ProgressDone says once `bytes` of file `slot` are written or
    // counted; then the file's WM_CONVERT_STEP.
    void ReportPiece(std::size_t slot, std::uint64_t bytes);

    std::unique_ptr<ConvertJob> m_pJob;  // until the thread procedure takes it
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};

    // Copied from the job when the run starts.
    std::shared_ptr<CMessageTarget> m_pNotify;
    std::shared_ptr<const CCore> m_pCore;
    std::vector<std::string> m_files;
    ConvertMode m_nMode = ConvertMode::FullToHalf;
    EncodingChoice m_encoding = EncodingChoice::Auto;
    WidthSelection m_selection;
    bool m_bCountOnly = false;
    bool m_bCountChanges = false;  // a run that writes counts what it changes too
    std::string m_strOutDir;
    std::function<void(const std::string& path)> m_afterScan;  // the job's test seam
    std::uint64_t m_holdSize = kHeldFileSize;                  // the same
    std::function<void(std::size_t index)> m_afterPiece;       // the same
    std::vector<std::uint64_t> m_unitsBefore;  // the progress units of the files before each one, and of all
    std::atomic<std::uint64_t> m_nProgressTotal{0};
    std::atomic<std::uint64_t> m_nProgressDone{0};
    std::vector<std::string> m_errors;      // one slot per file, written before its message
    std::vector<TextEncoding> m_encodings;  // the same
    std::vector<WidthCounts> m_counts;      // the same, in a count-only run
    std::string m_strBackupSuffix;          // after an input's name, for its backup; empty for none
    detail::OutputPlaces m_places;          // where each output goes, its folders kept open for the run
    OutputClaims m_claims;                  // the inputs, and the outputs of the files written so far
};

// The thread procedure: runs the job on its thread object, then deletes it.
unsigned WorkerThreadProc(void* param);

}  // namespace tavrel
