#include "batch/convert_thread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "batch/text_reading.h"

using tavrel_detail::CheckText;
using tavrel_detail::kMaxParts;
using tavrel_detail::kPartSize;
using tavrel_detail::Processors;
using tavrel_detail::ReadLargeFileInSlices;
using tavrel_detail::ReadWholeFile;
using tavrel_detail::RewriteLineEnds;
using tavrel_detail::TextScan;

namespace {

const char kCannotWrite[] = "无法写入文件";

}  // namespace

std::string LoadFailureReason(LoadStatus status) {
    switch (status) {
    case LoadStatus::Ok: return {};
    case LoadStatus::CannotOpen: return "无法打开文件";
    case LoadStatus::NotText: return "不是文本文件";
    case LoadStatus::Utf16Or32Text: return "不支持 UTF-16 或 UTF-32 编码的文件";
    }
    return {};
}

TextEncoding ResolveEncoding(EncodingChoice choice, TextEncoding detected) {
    switch (choice) {
    case EncodingChoice::Gbk: return TextEncoding::Gbk;
    case EncodingChoice::Utf8: return TextEncoding::Utf8;
    case EncodingChoice::Auto: break;
    }
    return detected;
}

CConvertThread::CConvertThread(std::unique_ptr<ConvertJob> job) : m_pJob(std::move(job)) {
    if (m_pJob) m_pJob->thread = this;
}

CConvertThread::~CConvertThread() {
    RequestStop();
    Join();
}

bool CConvertThread::CreateThread() {
    if (!m_pJob || m_thread.joinable()) return false;
    ConvertJob* job = m_pJob.get();
    // Sized here, before the worker exists, so that FileError never races it.
    m_errors.assign(job->files.size(), std::string());
    m_bRunning = true;
    try {
        m_thread = std::thread(WorkerThreadProc, job);
    } catch (const std::system_error&) {
        m_bRunning = false;
        return false;
    }
    // The thread procedure owns the job from now on.
    (void)m_pJob.release();
    return true;
}

void CConvertThread::RequestStop() { m_bStop = true; }

void CConvertThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CConvertThread::IsRunning() const { return m_bRunning; }

std::string CConvertThread::FileError(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_errors.size()) return {};
    return m_errors[static_cast<std::size_t>(index)];
}

int CConvertThread::RunJob(ConvertJob* job) {
    m_pNotify = job->target;
    m_pCore = job->core ? job->core : std::make_shared<const CCore>();
    m_pSoft = job->soft;
    m_files = job->files;
    m_nMode = job->mode;
    m_encoding = job->encoding;
    m_strOutDir = job->outDir;
    if (m_errors.size() != m_files.size()) m_errors.assign(m_files.size(), std::string());

    ConvertFiles();

    // Cleared first, so that whoever takes the end message sees the run over.
    m_bRunning = false;
    if (m_pNotify) m_pNotify->Post(WM_CONVERT_FINISHED, 0, 0);
    return 1;
}

// A file read and checked, and, unless it is large, converted.
struct CConvertThread::PreparedFile {
    LoadStatus status = LoadStatus::Ok;
    std::string converted;         // a small file's converted text
    std::unique_ptr<char[]> large;  // or a large file's bytes as read, to convert in parts
    std::size_t textEnd = 0;       // where the large file's text ends (its first 0x1A)
    TextEncoding encoding = TextEncoding::Gbk;
};

void CConvertThread::ConvertFiles() {
    // Performance note: with small files, reading and converting one takes
    // about as long as writing one; a loader thread prepares the next file
    // while this thread writes the current one. Files are still written, and
    // reported, one by one in index order.
    const std::size_t count = m_files.size();
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<PreparedFile> ahead;  // the next file, ready
    bool quit = false;
    std::thread loader;
    if (count > 1) {
        try {
            loader = std::thread([&] {
                for (std::size_t index = 0; index < count; ++index) {
                    auto file = std::make_unique<PreparedFile>(PrepareFile(index));
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return !ahead || quit; });
                    if (quit) return;
                    ahead = std::move(file);
                    changed.notify_all();
                }
            });
        } catch (const std::system_error&) {
            // No second thread: this one prepares each file itself.
        }
    }

    for (std::size_t index = 0; index < count && !m_bStop; ++index) {
        std::unique_ptr<PreparedFile> file;
        if (loader.joinable()) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ahead != nullptr; });
            file = std::move(ahead);
            changed.notify_all();
        } else {
            file = std::make_unique<PreparedFile>(PrepareFile(index));
        }
        WriteAndReport(index, *file);
    }

    if (loader.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        changed.notify_all();
        loader.join();
    }
}

bool CConvertThread::ConvertOneFile(int index) {
    PreparedFile file = PrepareFile(static_cast<std::size_t>(index));
    return WriteAndReport(static_cast<std::size_t>(index), file);
}

CConvertThread::PreparedFile CConvertThread::PrepareFile(std::size_t slot) const {
    // LoadTextFile and ConvertWidth; for a large file the work after the read
    // is left for WriteAndReport, which shares it out among the processors.
    // The line ends that loading rewrites are ASCII: the bytes as read tell
    // the encoding as well as the loaded text would.
    PreparedFile file;
    TextScan scan;
    std::size_t size = 0;
    if (Processors() > 1 && ReadLargeFileInSlices(m_files[slot], file.large, size)) {
        const std::string_view bytes(file.large.get(), size);
        file.status = CheckText(bytes, scan);
        file.textEnd = scan.end;
        if (file.status == LoadStatus::Ok)
            file.encoding = ResolveEncoding(m_encoding, DetectTextEncoding(bytes.substr(0, scan.end)));
        else
            file.large.reset();
        return file;
    }
    file.large.reset();

    std::string bytes;
    file.status = ReadWholeFile(m_files[slot], bytes) ? CheckText(bytes, scan) : LoadStatus::CannotOpen;
    if (file.status != LoadStatus::Ok) return file;
    file.encoding = ResolveEncoding(m_encoding, DetectTextEncoding(std::string_view(bytes.data(), scan.end)));
    RewriteLineEnds(bytes, scan);
    file.converted = ConvertWidth(bytes, m_nMode, file.encoding);
    return file;
}

bool CConvertThread::WriteAndReport(std::size_t slot, PreparedFile& file) {
    bool written = false;
    if (file.status != LoadStatus::Ok) {
        m_errors[slot] = LoadFailureReason(file.status);
    } else {
        const std::string outPath = m_strOutDir + m_pCore->getFileName(m_files[slot]);
        if (!file.large) {
            written = m_pCore->outTxtFile(file.converted, outPath);
        } else {
            const std::string_view text(file.large.get(), file.textEnd);
            const std::size_t parts = std::min(text.size() / kPartSize, kMaxParts);
            written = m_pCore->outTxtFile(
                [&](const CCore::TextSink& sink) {
                    return ConvertTextInParts(text, m_nMode, file.encoding, parts, Processors() - 1, sink);
                },
                outPath);
        }
        if (!written) m_errors[slot] = kCannotWrite;
    }

    if (m_pNotify) {
        m_pNotify->Post(WM_CONVERT_PROGRESS, written ? kFileConverted : kFileFailed, static_cast<std::intptr_t>(slot));
    }
    return written;
}

LoadedText CConvertThread::LoadTextFile(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return LoadedText{LoadStatus::CannotOpen, {}};
    return NormaliseOwnedText(std::move(bytes));
}

LoadedText CConvertThread::LoadTextFromDescriptor(int fd) {
    std::string bytes;
#if defined(__unix__) || defined(__APPLE__)
    if (tavrel_detail::ReadWholeDescriptor(fd, bytes)) return NormaliseOwnedText(std::move(bytes));
#else
    (void)fd;
#endif
    return LoadedText{LoadStatus::CannotOpen, {}};
}

LoadedText CConvertThread::NormaliseText(std::string_view bytes) {
    return NormaliseOwnedText(std::string(bytes));
}

LoadedText CConvertThread::NormaliseOwnedText(std::string bytes) {
    TextScan scan;
    const LoadStatus status = CheckText(bytes, scan);
    if (status != LoadStatus::Ok) return LoadedText{status, {}};
    RewriteLineEnds(bytes, scan);
    const TextEncoding encoding = DetectTextEncoding(bytes);
    return LoadedText{LoadStatus::Ok, std::move(bytes), encoding};
}

unsigned WorkerThreadProc(void* param) {
    std::unique_ptr<ConvertJob> job(static_cast<ConvertJob*>(param));
    job->thread->RunJob(job.get());
    return 0;
}
