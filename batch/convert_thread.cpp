#include "batch/convert_thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "spare_buffers.h"
#include "text_reading.h"

namespace tavrel {

using detail::CheckText;
using detail::kStreamSize;
using detail::Processors;
using detail::ReadUnsizedFile;
using detail::ReadWholeFile;
using detail::RewriteLineEnds;
using detail::SpareBuffers;
using detail::SpoolUnsizedFile;
using detail::TextScan;

namespace {

// After the last read of a large file: whether it is still the file, and the
// text, that was scanned. A spool is private: nothing else writes to it.
std::error_code StillAsScanned(const platform::InputFile& file, bool spooled, const std::string& path)
{
    return spooled ? std::error_code() : file.CheckUnchanged(path);
}

}  // namespace

CConvertThread::CConvertThread(std::unique_ptr<ConvertJob> job) : m_pJob(std::move(job))
{
    if (m_pJob)
        m_pJob->thread = this;
}

CConvertThread::~CConvertThread()
{
    RequestStop();
    Join();
    // Destroyed on its own thread (by a target that dropped the last owner):
    // the run cannot be waited for there; it touches nothing of this object
    // once its end message is posted.
    if (m_thread.joinable())
        m_thread.detach();
}

bool CConvertThread::CreateThread()
{
    if (!m_pJob || m_thread.joinable())
        return false;
    ConvertJob* job = m_pJob.get();
    // Sized here, before the worker exists, so that FileError never races it.
    m_errors.assign(job->files.size(), std::string());
    m_encodings.assign(job->files.size(), TextEncoding::Gbk);
    m_counts.assign(job->files.size(), WidthCounts());
    m_bRunning = true;
    // The thread procedure owns the job from the moment it may run.
    (void)m_pJob.release();
    try {
        m_thread = std::thread(WorkerThreadProc, job);
    } catch (const std::system_error&) {
        m_pJob.reset(job);
        m_bRunning = false;
        return false;
    }
    return true;
}

void CConvertThread::RequestStop() { m_bStop = true; }

void CConvertThread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool CConvertThread::IsRunning() const { return m_bRunning; }

std::string CConvertThread::FileError(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_errors.size())
        return {};
    return m_errors[static_cast<std::size_t>(index)];
}

TextEncoding CConvertThread::FileEncoding(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_encodings.size())
        return TextEncoding::Gbk;
    return m_encodings[static_cast<std::size_t>(index)];
}

std::uint64_t CConvertThread::ProgressTotal() const { return m_nProgressTotal; }

std::uint64_t CConvertThread::ProgressDone() const { return m_nProgressDone; }

WidthCounts CConvertThread::FileCounts(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_counts.size())
        return {};
    return m_counts[static_cast<std::size_t>(index)];
}

int CConvertThread::RunJob(ConvertJob* job)
{
    try {
        m_pNotify = job->target;
        m_pCore = job->core ? job->core : std::make_shared<const CCore>();
        m_files = job->files;
        m_nMode = job->mode;
        m_encoding = job->encoding;
        m_selection = job->selection;
        m_bCountOnly = job->countOnly;
        m_bCountChanges = job->countChanges;
        m_strOutDir = job->outDir;
        m_strBackupSuffix = job->backupSuffix;
        m_afterScan = job->afterScan;
        m_holdSize = job->holdSize;
        m_afterPiece = job->afterPiece;
        if (m_errors.size() != m_files.size())
            m_errors.assign(m_files.size(), std::string());
        if (m_encodings.size() != m_files.size())
            m_encodings.assign(m_files.size(), TextEncoding::Gbk);
        if (m_counts.size() != m_files.size())
            m_counts.assign(m_files.size(), WidthCounts());
        m_places.Start(m_strOutDir, job->outputNames, job->inPlace);
        // Every input is known before anything is written, so that no file's
        // output replaces another file's input, whichever comes first.
        std::vector<std::optional<platform::FileIdentity>> inputs(m_files.size());
        for (std::size_t index = 0; index < m_files.size(); ++index) {
            platform::FileIdentity identity;
            if (!platform::IdentityOf(m_files[index], identity))
                inputs[index] = identity;
        }
        m_claims = OutputClaims(std::move(inputs));
        MeasureFiles();

        ConvertFiles();
    } catch (...) {
        // Each file catches its own failures; this is what is left (a run
        // that could not even copy its job). No exception leaves the thread.
    }

    // Cleared first, so that whoever takes the end message sees the run over.
    m_bRunning = false;
    if (m_pNotify)
        PostSafely(WM_CONVERT_FINISHED, 0, 0);
    return 1;
}

void CConvertThread::MeasureFiles()
{
    // A file of unknown size (gone, not a regular file) or none still moves
    // the progress when it is done.
    m_unitsBefore.assign(m_files.size() + 1, 0);
    for (std::size_t index = 0; index < m_files.size(); ++index) {
        std::uint64_t size = 0;
        if (platform::SizeOf(m_files[index], size) || size == 0)
            size = 1;
        m_unitsBefore[index + 1] = m_unitsBefore[index] + size;
    }
    m_nProgressTotal = m_unitsBefore.back();
}

void CConvertThread::ReportPiece(std::size_t slot, std::uint64_t bytes)
{
    // A file that grew since it was measured stays within its share.
    if (slot + 1 < m_unitsBefore.size()) {
        const std::uint64_t share = m_unitsBefore[slot + 1] - m_unitsBefore[slot];
        m_nProgressDone = m_unitsBefore[slot] + std::min(bytes, share);
    }
    if (m_pNotify)
        PostSafely(WM_CONVERT_STEP, 0, static_cast<std::intptr_t>(slot));
    if (m_afterPiece)
        m_afterPiece(slot);
}

// A file read and checked, and, unless it is large, converted (or counted).
struct CConvertThread::PreparedFile {
    LoadStatus status = LoadStatus::Ok;
    std::string reason;  // why it was not loaded
    InputPlace input;
    unsigned permissions = 0666;               // the input's, for a new output
    WidthBuffer output;                        // holds `converted`; handed on to a later file once written
    std::string_view converted;                // a small file's converted text
    WidthCounts counts;                        // in a count-only run, what converting a small file changes
    std::optional<platform::InputFile> large;  // or a large file, scanned, to convert as it is written
    bool hold = false;                         // `large` is to be read once and held, when it is written
    HeldBytes held;                            // once it is: its bytes, which it is converted from
    std::uint64_t textEnd = 0;                 // where the large file's text ends (its first 0x1A)
    bool spooled = false;                      // `large` is a private copy of an input that gave no size
    TextEncoding encoding = TextEncoding::Gbk;

    void Fail(LoadStatus failed, const std::error_code& error = {}, platform::FileKind kind = platform::FileKind::Other)
    {
        status = failed;
        reason = LoadFailureReason(failed, error, kind);
        converted = {};
        large.reset();
        hold = false;
        held = HeldBytes();
    }
};

void CConvertThread::ConvertFiles()
{
    // Performance note: with small files, reading and converting one takes
    // about as long as writing one; a loader thread prepares the next files
    // while this thread writes the current one. Files are still written, and
    // reported, one by one in index order. The loader keeps up to kAhead
    // files ready (a prepared file holds at most a small file's text, a large
    // one being only scanned, and no more than kAheadBytes of text in all),
    // and once it has filled the queue it is woken only when the queue has
    // drained to half: thousands of small files then cost few wake-ups.
    // A file's output buffer, once written, goes to a later file, so that
    // small files cost no allocation each for their converted text.
    constexpr std::size_t kAhead = 8;
    constexpr std::size_t kAheadBytes = std::size_t{16} << 20;
    const std::size_t count = m_files.size();
    std::mutex mutex;
    std::condition_variable filled;   // a file is ready, or the loader is gone
    std::condition_variable drained;  // the queue has room again, or quit
    std::deque<PreparedFile> ready;
    std::size_t readyBytes = 0;
    bool quit = false;
    bool loaderGone = false;  // it failed: this thread prepares the rest
    SpareBuffers spareOutputs(kAhead + 2, kAheadBytes);
    auto takeOutput = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return spareOutputs.Take();
    };
    auto halfEmpty = [&] { return ready.size() <= kAhead / 2 && readyBytes <= kAheadBytes / 2; };
    std::thread loader;
    // Joins the loader however this function is left: a thread still
    // joinable when it is destroyed ends the process.
    struct LoaderJoiner {
        std::thread& thread;
        std::mutex& mutex;
        bool& quit;
        std::condition_variable& drained;
        ~LoaderJoiner()
        {
            if (!thread.joinable())
                return;
            {
                std::lock_guard<std::mutex> lock(mutex);
                quit = true;
            }
            drained.notify_one();
            thread.join();
        }
    } joiner{loader, mutex, quit, drained};
    if (count > 1) {
        try {
            loader = std::thread([&] {
                try {
                    for (std::size_t index = 0; index < count; ++index) {
                        PreparedFile file = PrepareFileSafely(index, takeOutput());
                        std::unique_lock<std::mutex> lock(mutex);
                        if (ready.size() >= kAhead || readyBytes >= kAheadBytes)
                            drained.wait(lock, [&] { return quit || halfEmpty(); });
                        if (quit)
                            return;
                        readyBytes += file.converted.size();
                        ready.push_back(std::move(file));
                        filled.notify_one();
                    }
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    loaderGone = true;
                    filled.notify_one();
                }
            });
        } catch (const std::system_error&) {
            // No second thread: this one prepares each file itself.
        }
    }

    for (std::size_t index = 0; index < count && !m_bStop; ++index) {
        std::optional<PreparedFile> file;
        if (loader.joinable()) {
            std::unique_lock<std::mutex> lock(mutex);
            filled.wait(lock, [&] { return !ready.empty() || loaderGone; });
            if (!ready.empty()) {
                file.emplace(std::move(ready.front()));
                ready.pop_front();
                readyBytes -= file->converted.size();
                if (halfEmpty())
                    drained.notify_one();
            }
        }
        if (!file)
            file.emplace(PrepareFileSafely(index, takeOutput()));
        WriteAndReport(index, *file);
        std::lock_guard<std::mutex> lock(mutex);
        spareOutputs.Give(std::move(file->output));
    }
}

void CConvertThread::PostSafely(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const noexcept
{
    // A target may run out of memory for its message; a lost message is
    // better than a run that ends the process.
    try {
        m_pNotify->Post(message, wParam, lParam);
    } catch (...) {
    }
}

bool CConvertThread::ConvertOneFile(int index)
{
    PreparedFile file = PrepareFileSafely(static_cast<std::size_t>(index), WidthBuffer());
    return WriteAndReport(static_cast<std::size_t>(index), file);
}

CConvertThread::PreparedFile CConvertThread::PrepareFileSafely(std::size_t slot, WidthBuffer output) const
{
    PreparedFile file;
    try {
        file = PrepareFile(slot, output);
    } catch (const std::bad_alloc&) {
        file.Fail(LoadStatus::OutOfMemory);
    } catch (...) {
        file.Fail(LoadStatus::CannotRead);
        try {
            file.reason = ThrownReadReason(std::current_exception());  // what went wrong, in its own words
        } catch (...) {
        }
    }
    // Moving the buffer moves none of its bytes: `converted` still points into it.
    file.output = std::move(output);
    return file;
}

CConvertThread::PreparedFile CConvertThread::PrepareFile(std::size_t slot, WidthBuffer& output) const
{
    // LoadTextFile and ConvertWidth; a large file is only scanned here, and
    // read again and converted piece by piece as it is written.
    PreparedFile file;
    const std::string& path = m_files[slot];
    file.input.name = m_pCore->getFileName(path);
    file.input.folder = path.substr(0, path.size() - file.input.name.size());

    platform::InputFile input;
    if ((file.status = OpenTextFile(path, input, file.reason)) != LoadStatus::Ok)
        return file;
    file.input.opened = true;
    file.input.file = input.Identity();
    file.permissions = input.Permissions();

    // The system's own files (/proc's) say they are empty and hold text all
    // the same: read to their end, held while small, and beyond that kept
    // in a spool, as a stream is, and converted from there.
    std::string bytes;
    bool held = false;
    if (input.Size() == 0) {
        bool ended = true;
        if (std::error_code error = ReadUnsizedFile(input, bytes, kStreamSize, ended)) {
            file.Fail(LoadStatus::CannotRead, error);
            return file;
        }
        held = ended;
        if (!ended) {
            platform::InputFile spool;
            std::error_code error;
            const LoadStatus spooled = SpoolUnsizedFile(input, bytes, spool, error);
            if (spooled != LoadStatus::Ok) {
                file.Fail(spooled, error);
                return file;
            }
            input = std::move(spool);
            file.spooled = true;
        }
    }

    if (input.Size() >= kStreamSize && input.Size() <= m_holdSize) {
        // Read once, as it is written: only the file being written is held.
        file.hold = true;
        file.large.emplace(std::move(input));
        return file;
    }
    if (input.Size() >= kStreamSize) {
        // Decided from one pass over the whole file, which holds a block of
        // it at a time; a binary file is refused at its first block, so a
        // sparse file of zeros is refused at once, whatever its size.
        const TextFileScan scan = ScanTextFile(input, &m_bStop, m_encoding);
        if (scan.status != LoadStatus::Ok) {
            file.Fail(scan.status, scan.error);
            return file;
        }
        file.textEnd = scan.textEnd;
        file.encoding = scan.encoding;
        if (m_afterScan)
            m_afterScan(path);
        file.large.emplace(std::move(input));
        return file;
    }

    TextScan scan;
    if (std::error_code error = held ? std::error_code() : ReadWholeFile(input, bytes)) {
        file.Fail(LoadStatus::CannotRead, error);
        return file;
    }
    input.Close();
    file.status = CheckText(bytes, m_encoding, scan, file.encoding);
    if (file.status != LoadStatus::Ok) {
        file.Fail(file.status);
        return file;
    }
    RewriteLineEnds(bytes, scan, file.encoding);
    if (m_bCountOnly || m_bCountChanges)
        file.counts = CountWidthChanges(bytes, m_nMode, file.encoding, m_selection);
    if (!m_bCountOnly)
        file.converted = ConvertWidthInto(bytes, m_nMode, file.encoding, m_selection, output);
    return file;
}

void CConvertThread::ReadHeldFile(std::size_t slot, PreparedFile& file) const
{
    const TextFileScan scan = ReadHeldTextFile(*file.large, file.held, &m_bStop, m_encoding);
    if (scan.status != LoadStatus::Ok) {
        file.Fail(scan.status, scan.error);
        return;
    }
    file.textEnd = scan.textEnd;
    file.encoding = scan.encoding;
    if (m_afterScan)
        m_afterScan(m_files[slot]);
    // Read once, it has nothing to be compared with; but one written to
    // while it was read may hold parts of two texts.
    if (std::error_code error = StillAsScanned(*file.large, file.spooled, m_files[slot])) {
        file.Fail(LoadStatus::CannotRead, error);
        return;
    }
    file.hold = false;
    file.large.reset();
}

bool CConvertThread::WriteAndReport(std::size_t slot, PreparedFile& file)
{
    std::string reason;
    try {
        reason = WriteFile(slot, file);
    } catch (...) {
        reason = ThrownReason(std::current_exception());
    }
    const bool written = reason.empty();
    if (!written) {
        // Assigning a short text can itself run out of memory.
        try {
            m_errors[slot] = reason;
        } catch (...) {
        }
    }
    file.converted = {};
    file.large.reset();
    file.held = HeldBytes();

    if (slot + 1 < m_unitsBefore.size())
        m_nProgressDone = m_unitsBefore[slot + 1];
    if (m_pNotify)
        PostSafely(WM_CONVERT_PROGRESS, written ? kFileConverted : kFileFailed, static_cast<std::intptr_t>(slot));
    return written;
}

namespace {

// Why file `slot` may not be written at a place, in the user's words; empty when it may.
std::string RefusalReason(const OutputClaims::Verdict& verdict, const std::vector<std::string>& files)
{
    switch (verdict.conflict) {
    case OutputClaims::Conflict::None: break;
    case OutputClaims::Conflict::SameOutput: return "与 " + files[verdict.other] + " 输出到同一个文件";
    case OutputClaims::Conflict::InputIsOutput: return "是本次转换中 " + files[verdict.other] + " 的输出文件";
    case OutputClaims::Conflict::OtherInput: return "会替换本次转换的另一个输入文件 " + files[verdict.other];
    }
    return {};
}

}  // namespace

std::string CConvertThread::WriteFile(std::size_t slot, PreparedFile& file)
{
    if (file.hold)
        ReadHeldFile(slot, file);
    // A folder is made only for a file that will be written into it.
    OutputPlace place;
    std::string placeRefusal;
    const bool makeFolders = file.status == LoadStatus::Ok && !m_bCountOnly;
    if (!m_places.Resolve(slot, m_files[slot], file.input, false, place, placeRefusal))
        return file.status != LoadStatus::Ok ? file.reason : placeRefusal;

    platform::EntryStatus before;
    if (std::error_code error = place.folder ? place.folder->LookUp(place.name, before) : std::error_code()) {
        // An input that could not be read fails for its own reason, even when
        // its name cannot be an output here (NUL, on Windows) or was lost
        // with the memory that ran out.
        if (file.status != LoadStatus::Ok)
            return file.reason;
        return WithSystemReason("无法写入文件", error);
    }

    // Two files of one run never meet: an output replaces only its own
    // input, and of two files of one output the later one is refused, unwritten.
    if (std::string refusal = RefusalReason(m_claims.Check(slot, file.input, place, before), m_files); !refusal.empty())
        return refusal;

    // A file that could not be read claims no output.
    if (file.status != LoadStatus::Ok)
        return file.reason;

    // An input about to be replaced by its own output is kept first, under a
    // name that is claimed as an output is.
    const bool keepBackup = !m_strBackupSuffix.empty() && before.exists && before.kind == platform::FileKind::Regular &&
                            file.input.opened && before.identity == file.input.file;
    OutputPlace backupPlace;
    platform::EntryStatus backupBefore;
    if (keepBackup) {
        backupPlace = place;
        backupPlace.name += m_strBackupSuffix;
        if (std::error_code error = place.folder->LookUp(backupPlace.name, backupBefore))
            return WithSystemReason("无法备份原文件", error);
        if (std::string refusal =
                RefusalReason(m_claims.CheckExtra(slot, file.input, backupPlace, backupBefore), m_files);
            !refusal.empty())
            return "备份文件 " + backupPlace.name + " " + refusal;
        if (std::error_code refusal = platform::OutputFolder::ReplaceRefusal(backupBefore))
            return WithSystemReason("无法备份原文件", refusal);
    }
    if (makeFolders && !place.folder) {
        if (!m_places.Resolve(slot, m_files[slot], file.input, true, place, placeRefusal))
            return placeRefusal;
    }
    // The output's claim last: AddWritten completes the file's latest one.
    if (keepBackup)
        m_claims.Claim(slot, file.input, backupPlace, backupBefore);
    m_claims.Claim(slot, file.input, place, before);
    m_encodings[slot] = file.encoding;
    if (m_bCountOnly)
        return CountFile(slot, file, before);

    if (keepBackup) {
        bool linked = false;
        if (std::error_code error =
                place.folder->KeepBackup(place.name, backupPlace.name, file.input.file, &backupBefore, &linked))
            return WithSystemReason("无法备份原文件", error);
        // Its text now has a second name: the writer need not wait for the new one to reach the disk.
        if (linked)
            ++before.links;
    }

    std::exception_ptr producerFailure;
    std::error_code readError;
    std::uint64_t piecesDone = 0;
    const PieceDone pieceDone = [&](std::size_t bytes) { ReportPiece(slot, piecesDone += bytes); };
    CCore::TextProducer produce = [&](const CCore::TextSink& sink) {
        if (!file.large && !file.held.data)
            return sink(file.converted);
        try {
            if (file.held.data) {
                file.counts = WidthCounts();
                return ConvertHeldText(file.held.View().substr(0, static_cast<std::size_t>(file.textEnd)), m_nMode,
                                       file.encoding, Processors(), sink, &m_bStop, &producerFailure, kStreamPieceSize,
                                       m_selection, &pieceDone, m_bCountChanges ? &file.counts : nullptr);
            }
            // A file changed since its scan is not written: what was read
            // of it may be neither the old text nor the new.
            file.counts = WidthCounts();
            return ConvertTextFile(*file.large, file.textEnd, m_nMode, file.encoding, Processors(), sink, &m_bStop,
                                   readError, &producerFailure, kStreamPieceSize, m_selection, &pieceDone,
                                   m_bCountChanges ? &file.counts : nullptr) &&
                   !(readError = StillAsScanned(*file.large, file.spooled, m_files[slot]));
        } catch (...) {
            producerFailure = std::current_exception();
            return false;
        }
    };
    platform::FileIdentity written;
    const std::error_code error =
        m_pCore->outTxtFileIn(*place.folder, place.name, produce, file.permissions, &written, &before);
    if (error == platform::MakeError(platform::Errc::ProducerFailed)) {
        // Abandoned when the run was asked to stop: its old output stays.
        if (m_bStop)
            return LoadFailureReason(LoadStatus::Stopped);
        if (readError)
            return LoadFailureReason(LoadStatus::CannotRead, readError);
        if (producerFailure)
            return ThrownReason(producerFailure);
    }
    if (error)
        return WithSystemReason("无法写入文件", error);
    m_claims.AddWritten(slot, written);
    if (m_bCountChanges)
        m_counts[slot] = file.counts;
    return {};
}

std::string CConvertThread::CountFile(std::size_t slot, PreparedFile& file, const platform::EntryStatus& before)
{
    // What writing would refuse before it writes anything (a folder in the
    // way) is refused here too; only a failure while writing cannot be known.
    if (std::error_code refusal = platform::OutputFolder::ReplaceRefusal(before))
        return WithSystemReason("无法写入文件", refusal);
    if (file.held.data) {
        WidthCounts counts;
        std::uint64_t piecesDone = 0;
        const PieceDone pieceDone = [&](std::size_t bytes) { ReportPiece(slot, piecesDone += bytes); };
        if (!CountHeldText(file.held.View().substr(0, static_cast<std::size_t>(file.textEnd)), m_nMode, file.encoding,
                           m_selection, counts, &m_bStop, kStreamPieceSize, &pieceDone))
            return LoadFailureReason(LoadStatus::Stopped);
        file.counts = counts;
    } else if (file.large) {
        WidthCounts counts;
        std::error_code readError;
        std::uint64_t piecesDone = 0;
        const PieceDone pieceDone = [&](std::size_t bytes) { ReportPiece(slot, piecesDone += bytes); };
        if (!CountTextFile(*file.large, file.textEnd, m_nMode, file.encoding, m_selection, counts, &m_bStop, readError,
                           kStreamPieceSize, &pieceDone) ||
            (readError = StillAsScanned(*file.large, file.spooled, m_files[slot]))) {
            if (m_bStop)
                return LoadFailureReason(LoadStatus::Stopped);
            return LoadFailureReason(LoadStatus::CannotRead, readError);
        }
        file.counts = counts;
    }
    m_counts[slot] = file.counts;
    return {};
}

LoadedText CConvertThread::LoadTextFile(const std::string& path) { return tavrel::LoadTextFile(path); }

unsigned WorkerThreadProc(void* param)
{
    std::unique_ptr<ConvertJob> job(static_cast<ConvertJob*>(param));
    job->thread->RunJob(job.get());
    return 0;
}

}  // namespace tavrel
