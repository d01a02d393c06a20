#include "batch/convert_thread.h"

#include "convert/huge_pages.h"
#include "convert/width_utf8.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <string.h>
#include <system_error>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <fstream>
#include <iterator>
#endif

namespace {

const char kCannotWrite[] = "无法写入文件";

// Performance note: converting a large text takes longer than reading and
// writing it. From this size on it is cut into parts of about kPartSize, the
// other processors convert them side by side, and the worker writes each one
// while the later ones are being converted (and while it is still in the cache).
constexpr std::size_t kParallelSize = std::size_t{4} << 20;
constexpr std::size_t kPartSize = std::size_t{1} << 20;
constexpr std::size_t kMaxParts = 256;

std::size_t Processors() {
    static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return processors;
}

// Reads the whole file in one piece. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
#if defined(__unix__) || defined(__APPLE__)
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The size is a hint only: a file may grow or shrink while it is read.
    std::size_t capacity = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 65536;
    // Room for the CRs that LF-only lines gain, so that they need no new buffer.
    bytes.reserve(capacity + capacity / 16 + 64);
    tavrel_detail::AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t got = ::read(fd, &bytes[used], bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(used);
    return true;
#else
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
#endif
}

// Performance note: a large file's bytes land in memory never touched
// before, and faulting that in costs more than the copy itself; reading the
// file in slices on several threads shares both out. False, with nothing
// kept, for anything but a regular file of at least kParallelSize bytes that
// reads whole at the size it had when opened (ReadWholeFile then reads it).
bool ReadLargeFileInSlices(const std::string& path, std::unique_ptr<char[]>& data, std::size_t& size) {
#if defined(__unix__) || defined(__APPLE__)
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) < kParallelSize) {
        ::close(fd);
        return false;
    }
    size = static_cast<std::size_t>(info.st_size);
    data.reset(new char[size]);  // left uninitialised: the reads fill all of it
    tavrel_detail::AdviseHugePages(data.get(), size);

    std::atomic<bool> whole{true};
    const std::size_t slices = std::min(Processors(), size / kPartSize);
    auto readSlice = [&](std::size_t k) {
        std::size_t at = size / slices * k;
        const std::size_t end = k + 1 == slices ? size : size / slices * (k + 1);
        while (at < end) {
            ssize_t got = ::pread(fd, data.get() + at, end - at, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                whole = false;  // shorter than it was, or unreadable
                return;
            }
            at += static_cast<std::size_t>(got);
        }
    };
    std::vector<std::thread> readers;
    readers.reserve(slices);
    try {
        while (readers.size() + 1 < slices) readers.emplace_back(readSlice, readers.size() + 1);
    } catch (const std::system_error&) {
        // Fewer threads: this one reads the slices left.
    }
    readSlice(0);
    for (std::size_t k = readers.size() + 1; k < slices; ++k) readSlice(k);
    for (std::thread& reader : readers) reader.join();

    char more;
    const bool grew = ::pread(fd, &more, 1, static_cast<off_t>(size)) != 0;
    ::close(fd);
    if (whole && !grew) return true;
    data.reset();
    return false;
#else
    (void)path;
    (void)data;
    (void)size;
    return false;
#endif
}

struct TextScan {
    std::size_t end = 0;            // where the text ends: the first 0x1A, or the size
    std::size_t bareLineFeeds = 0;  // LFs before `end` without a CR before them
    bool hasNul = false;            // a NUL byte before `end`
};

// Looks at one byte that may end the text, refuse it or need a CR; false
// when the scan is over.
inline bool ScanByte(const char* data, std::size_t at, TextScan& scan) {
    char c = data[at];
    if (c == '\x1A') {
        scan.end = at;
        return false;
    }
    if (c == '\0') {
        scan.end = at;
        scan.hasNul = true;
        return false;
    }
    if (c == '\n' && (at == 0 || data[at - 1] != '\r')) ++scan.bareLineFeeds;
    return true;
}

// One pass over the bytes for 0x1A, NUL and LF.
TextScan ScanText(const char* data, std::size_t size) {
    TextScan scan;
    std::size_t i = 0;
#ifdef __SSE2__
    // Performance note: sixteen bytes at a time, with the bare LFs of a block
    // counted from bit masks; only a block that holds a NUL or 0x1A, which
    // ends the scan, goes byte by byte.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    const __m128i ctrlZ = _mm_set1_epi8(0x1A);
    unsigned crBefore = 0;  // 1 when the byte before the block is a CR
    for (; i + 16 <= size; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        unsigned ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, ctrlZ))));
        if (ends != 0) break;
        unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeed)));
        unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, carriageReturn)));
        // Line feeds are a few in a block: one step for each is cheaper than
        // a popcount call where the processor's instruction is not assumed.
        for (unsigned bare = lf & ~((cr << 1) | crBefore); bare != 0; bare &= bare - 1) ++scan.bareLineFeeds;
        crBefore = cr >> 15;
    }
#endif
    for (; i < size; ++i) {
        char c = data[i];
        if ((c == '\n' || c == '\0' || c == '\x1A') && !ScanByte(data, i, scan)) return scan;
    }
    scan.end = size;
    return scan;
}

// The last LF in data[0, size); the caller knows there is one.
std::size_t FindLastLineFeed(const char* data, std::size_t size) {
#ifdef __GLIBC__
    // Looked for a window at a time: lines are short, and a sanitizer checks
    // the whole range it is given, which over the whole text would make the
    // line-end rewrite quadratic.
    constexpr std::size_t kWindow = 4096;
    for (;;) {
        const std::size_t from = size > kWindow ? size - kWindow : 0;
        if (const void* lineFeed = ::memrchr(data + from, '\n', size - from))
            return static_cast<std::size_t>(static_cast<const char*>(lineFeed) - data);
        size = from;
    }
#else
    while (data[--size] != '\n') {
    }
    return size;
#endif
}

// Whether the bytes of a file are text this program converts; `scan` tells
// where the text ends and how many CRs its line ends lack.
LoadStatus CheckText(std::string_view bytes, TextScan& scan) {
    if (HasUtf16Or32ByteOrderMark(bytes)) return LoadStatus::Utf16Or32Text;
    scan = ScanText(bytes.data(), bytes.size());
    return scan.hasNul ? LoadStatus::NotText : LoadStatus::Ok;
}

// What the C runtime's text mode and line-by-line reading make of a file: the
// first 0x1A ends it, and each line, the last one too, is given back with CR LF
// after it. A CR LF pair counts as one line end; any other CR stays where it
// is. `scan` is ScanText of `bytes`, which hold no NUL before its end.
void RewriteLineEnds(std::string& bytes, const TextScan& scan) {
    const std::size_t size = scan.end;
    const bool unterminated = size > 0 && bytes[size - 1] != '\n';
    const std::size_t grown = size + scan.bareLineFeeds + (unterminated ? 2 : 0);
    bytes.resize(size);
    if (grown == size) return;

    // Performance note: the text grows in place, from its end backwards, so a
    // large file needs no second buffer (the reader leaves room for the CRs).
    bytes.resize(grown);
    char* data = &bytes[0];
    std::size_t src = size;
    std::size_t dst = grown;
    if (unterminated) {
        data[--dst] = '\n';
        data[--dst] = '\r';
    }
    while (dst != src) {
        std::size_t lf = FindLastLineFeed(data, src);  // a bare LF lies before src
        std::size_t tail = src - lf - 1;
        dst -= tail;
        std::memmove(data + dst, data + lf + 1, tail);
        data[--dst] = '\n';
        if (lf == 0 || data[lf - 1] != '\r') data[--dst] = '\r';
        src = lf;
    }
}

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

bool ConvertTextInParts(std::string_view text, int mode, TextEncoding encoding, std::size_t parts,
                        std::size_t helpers, const CCore::TextSink& sink) {
    // Just after a line feed a character ends and no run of spaces goes on, in
    // GBK and in UTF-8 alike, and no line end is cut in two; so each part
    // loads and converts as it would within the whole text.
    std::vector<std::string_view> views;
    const std::size_t target = text.size() / std::max<std::size_t>(parts, 1);
    std::size_t begin = 0;
    while (views.size() + 1 < parts && begin < text.size()) {
        const std::size_t lineFeed = text.find('\n', begin + std::max<std::size_t>(target, 1) - 1);
        if (lineFeed == std::string_view::npos || lineFeed + 1 == text.size()) break;
        views.push_back(text.substr(begin, lineFeed + 1 - begin));
        begin = lineFeed + 1;
    }
    views.push_back(text.substr(begin));

    // The helpers take parts in order; this thread hands each to the sink as
    // soon as it is ready, while the later ones are being converted, and
    // converts a part itself when no helper has taken it yet.
    std::mutex mutex;
    std::condition_variable converted;
    std::vector<std::string> results(views.size());
    std::vector<bool> done(views.size(), false);
    std::size_t next = 0;  // the first part nobody has taken
    bool stop = false;
    auto convertPart = [&](std::size_t i) {
        std::string part(views[i]);
        RewriteLineEnds(part, ScanText(part.data(), part.size()));
        std::string result = ConvertWidth(part, mode, encoding);
        {
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(result);
            done[i] = true;
        }
        converted.notify_all();
    };
    auto help = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop || next == views.size()) return;
                i = next++;
            }
            convertPart(i);
        }
    };
    std::vector<std::thread> threads;
    helpers = std::min(helpers, views.size() - 1);
    threads.reserve(helpers);
    try {
        while (threads.size() < helpers) threads.emplace_back(help);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there are, and this one, do it.
    }

    bool ok = true;
    for (std::size_t i = 0; ok && i < views.size(); ++i) {
        std::string piece;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (next == i) {
                ++next;
                lock.unlock();
                convertPart(i);
                lock.lock();
            }
            converted.wait(lock, [&] { return done[i]; });
            piece = std::move(results[i]);
        }
        ok = sink(piece);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    for (std::thread& thread : threads) thread.join();
    return ok;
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
