/*
 * Runs a conversion job on a worker thread and turns what it reports into one outcome per file.
 * RunFiles hands the job to the thread, waits on RunMessages for the finish message while polling
 * for an interrupt, joins, then combines the messages with the thread's own per-file records.
 * GatherTree instead passes folder arguments to the command-line tool's gathering code. Neither
 * uses Python directly, so the module calls both with the interpreter's lock released.
 */
#include "file_runs.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "batch/convert_thread.h"
#include "cli/inputs.h"
#include "corelib/core.h"

using namespace tavrel;

namespace pytavrel {

namespace {

// Which files the worker reported converted, and whether it has finished.
class RunMessages : public CMessageTarget {
public:
    explicit RunMessages(std::size_t files) : m_converted(files, false) {}

    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // For this message lParam is a file index; a negative one such as -1 becomes a huge size_t
        // and fails the bound check.
        if (message == WM_CONVERT_PROGRESS && wParam == kFileConverted &&
            static_cast<std::size_t>(lParam) < m_converted.size())
            m_converted[static_cast<std::size_t>(lParam)] = true;
        if (message == WM_CONVERT_FINISHED)
            m_finished = true;
        m_changed.notify_all();
    }

    // True once the run has finished; waits up to `timeout` for it.
    bool WaitFinished(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked under the lock before waiting, so a finish posted earlier is
        // not missed, and a spurious wake-up does not end the wait.
        return m_changed.wait_for(lock, timeout, [this] { return m_finished; });
    }

    bool Converted(std::size_t index)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_converted[index];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_converted;
    bool m_finished = false;
};

}  // namespace

std::string OutputFolderProblem(const std::string& outDir)
{
    if (CCore().isPathExist(outDir) != 0)
        return {};
    // The identity itself is not used; the lookup is made for its error, which tells an overlong
    // path from other causes.
    platform::FileIdentity identity;
    const std::error_code why = platform::IdentityOf(outDir, identity);
    if (why == std::errc::filename_too_long)
        return "请指定有效的输出目录！路径过长: " + platform::ErrorText(why);
    return "请指定有效的输出目录！";
}

std::vector<FileOutcome> RunFiles(const FileRun& run, const std::function<bool()>& interrupted)
{
    std::vector<FileOutcome> outcomes(run.files.size());
    if (run.files.empty())
        return outcomes;

    // Shared, because the job moves into the thread while this function goes on reading the
    // messages.
    auto messages = std::make_shared<RunMessages>(run.files.size());
    auto job = std::make_unique<ConvertJob>();
    job->target = messages;
    job->core = std::make_shared<const CCore>();
    job->outDir = job->core->parsePath(run.outDir);
    job->mode = run.mode;
    job->encoding = run.encoding;
    job->selection = run.selection;
    job->countOnly = run.countOnly;
    job->countChanges = run.countChanges;
    job->files = run.files;
    job->outputNames = run.outputNames;

    CConvertThread thread(std::move(job));
    if (!thread.CreateThread())
        throw std::runtime_error("无法启动新线程");
    bool stopAsked = false;
    // IsRunning ends the loop even if the finish message never arrives.
    while (!messages->WaitFinished(std::chrono::milliseconds(100)) && thread.IsRunning()) {
        // Not asked again after a stop: the module's callback leaves a Python exception pending.
        if (!stopAsked && interrupted()) {
            thread.RequestStop();
            stopAsked = true;
        }
    }
    // The results below are read only after the worker has ended, so it can no longer change them.
    thread.Join();

    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        FileOutcome& outcome = outcomes[index];
        const int i = static_cast<int>(index);
        outcome.ok = messages->Converted(index);
        outcome.reason = thread.FileError(i);
        // A file whose message could not be posted ended all the same.
        if (!outcome.ok && outcome.reason.empty())
            outcome.reason = "转换未完成";
        if (outcome.ok) {
            outcome.encoding = thread.FileEncoding(i);
            if (run.countOnly || run.countChanges)
                outcome.counts = thread.FileCounts(i);
        }
    }
    return outcomes;
}

TreeFiles GatherTree(const std::vector<std::string>& paths, const std::string& outDir,
                     const std::vector<std::string>& includes)
{
    cli::Options options;
    options.recursive = true;
    options.outDir = outDir;
    options.hasOutDir = true;
    options.includes = includes;
    options.files = paths;
    cli::RunInputs inputs = cli::GatherInputs(options);
    return TreeFiles{std::move(inputs.files), std::move(inputs.outputNames), std::move(inputs.problems)};
}

}  // namespace pytavrel
