// Reading files as text (internal to the worker): whole files in one piece,
// large ones in slices, and the text-mode rules applied to the bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "batch/convert_thread.h"

namespace tavrel_detail {

// Performance note: converting a large text takes longer than reading and
// writing it. From kParallelSize on, a file is read in slices on several
// threads, cut into parts of about kPartSize that the other processors convert
// side by side, and each part is written while the later ones are converted
// (and while it is still in the cache).
constexpr std::size_t kParallelSize = std::size_t{4} << 20;
constexpr std::size_t kPartSize = std::size_t{1} << 20;
constexpr std::size_t kMaxParts = 256;

// The processors this machine has, at least 1.
std::size_t Processors();

// Reads the whole file in one piece. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

#if defined(__unix__) || defined(__APPLE__)
// The same for an open descriptor (a file, a pipe), read to its end.
bool ReadWholeDescriptor(int fd, std::string& bytes);
#endif

// Reads a large file into `data` in slices, on several threads. False, with
// nothing kept, for anything but a regular file of at least kParallelSize
// bytes that reads whole at the size it had when opened (ReadWholeFile then
// reads it).
bool ReadLargeFileInSlices(const std::string& path, std::unique_ptr<char[]>& data, std::size_t& size);

struct TextScan {
    std::size_t end = 0;            // where the text ends: the first 0x1A, or the size
    std::size_t bareLineFeeds = 0;  // LFs before `end` without a CR before them
    bool hasNul = false;            // a NUL byte before `end`
};

// One pass over the bytes for 0x1A, NUL and LF.
TextScan ScanText(const char* data, std::size_t size);

// Whether the bytes of a file are text this program converts; `scan` tells
// where the text ends and how many CRs its line ends lack.
LoadStatus CheckText(std::string_view bytes, TextScan& scan);

// What the C runtime's text mode and line-by-line reading make of a file: the
// first 0x1A ends it, and each line, the last one too, is given back with CR LF
// after it. A CR LF pair counts as one line end; any other CR stays where it
// is. `scan` is ScanText of `bytes`, which hold no NUL before its end.
void RewriteLineEnds(std::string& bytes, const TextScan& scan);

}  // namespace tavrel_detail
