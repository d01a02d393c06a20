// How the worker talks back: messages posted to whoever runs the job.
#pragma once

#include <cstdint>

namespace tavrel {

// wParam: 0 when the file was converted and written, 1 when it failed;
// lParam: the index of the file.
constexpr unsigned WM_CONVERT_PROGRESS = 0x0401;
// Posted once, after the last file; wParam and lParam are 0.
constexpr unsigned WM_CONVERT_FINISHED = 0x0402;
// Posted after each piece of a large file is written (or counted), at most
// once a piece, so that a receiver can show progress within the file;
// wParam is 0, lParam the index of the file. How far the run has got is
// CConvertThread::ProgressDone against ProgressTotal. A receiver may ignore it.
constexpr unsigned WM_CONVERT_STEP = 0x0403;

constexpr std::uintptr_t kFileConverted = 0;
constexpr std::uintptr_t kFileFailed = 1;

// Receives the worker's messages. Post is called on the worker's thread, must
// be safe to call from any thread, and must not wait for the receiver.
class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;
    virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

}  // namespace tavrel
