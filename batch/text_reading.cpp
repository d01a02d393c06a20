#include "batch/text_reading.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string.h>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/huge_pages.h"
#include "convert/text_encoding.h"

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

using tavrel_detail::TextScan;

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

}  // namespace

namespace tavrel_detail {

std::size_t Processors() {
    static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return processors;
}

#if defined(__unix__) || defined(__APPLE__)
bool ReadWholeDescriptor(int fd, std::string& bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    // The size is a hint only: a file may grow or shrink while it is read,
    // and a pipe has none.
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
            bytes.clear();
            return false;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return true;
}
#endif

bool ReadWholeFile(const std::string& path, std::string& bytes) {
#if defined(__unix__) || defined(__APPLE__)
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadWholeDescriptor(fd, bytes);
    ::close(fd);
    return read;
#else
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
#endif
}

// Performance note: a large file's bytes land in memory never touched
// before, and faulting that in costs more than the copy itself; reading the
// file in slices on several threads shares both out.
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


LoadStatus CheckText(std::string_view bytes, TextScan& scan) {
    if (HasUtf16Or32ByteOrderMark(bytes)) return LoadStatus::Utf16Or32Text;
    scan = ScanText(bytes.data(), bytes.size());
    return scan.hasNul ? LoadStatus::NotText : LoadStatus::Ok;
}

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

}  // namespace tavrel_detail
