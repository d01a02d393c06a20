// What one conversion run needs, copied out of the dialog when it starts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/message_target.h"
#include "batch/text_loading.h"
#include "convert/width_selection.h"
#include "convert/width_table.h"
#include "corelib/core.h"

namespace tavrel {

class CConvertThread;

// The job owns its copies of the paths and the output folder, and shares the
// core object by ownership, so nothing the dialog rewrites or frees during a
// run can reach the worker.
struct ConvertJob {
    std::shared_ptr<CMessageTarget> target;  // receives the progress messages
    CConvertThread* thread = nullptr;        // set by the thread object
    std::shared_ptr<const CCore> core;
    std::string outDir;  // already normalised by parsePath
    ConvertMode mode = ConvertMode::FullToHalf;
    EncodingChoice encoding = EncodingChoice::Auto;
    WidthSelection selection;        // the rows applied; every row unless chosen
    bool countOnly = false;          // count what would change, write nothing
    bool countChanges = false;       // when writing, count what each file's conversion changes too
    std::vector<std::string> files;  // full input paths, in order
    // Where each output goes below outDir, parallel to `files`: a path
    // relative to it ('/' between its folders, or the system's separator),
    // whose folders are made as they are needed, each with the permission
    // bits of the input's folder of that name where the input path ends in
    // the same relative path. Empty: each output is named after its input,
    // directly in outDir.
    std::vector<std::string> outputNames;
    // Each output replaces its own input, in that input's folder: outDir
    // and outputNames are not used.
    bool inPlace = false;
    // When not empty, an input about to be replaced by its own output is
    // first kept under its name plus this suffix (an earlier file of that
    // name is replaced), so that the old text is always under one of them.
    std::string backupSuffix;
    // For tests: called with a large file's path on the worker's side once
    // its first pass (the scan) is over and before its second (for a held
    // file, once it is read and decided on, before it is found unchanged),
    // so that a test can change the file in between.
    std::function<void(const std::string& path)> afterScan;
    // For tests: the largest file of 4 MiB or more that is read once and
    // held; 0 reads every one twice.
    std::uint64_t holdSize = kHeldFileSize;
    // For tests: called with a large file's index on the worker's side after
    // each of its pieces is written (or counted) and its WM_CONVERT_STEP
    // posted, so that a test can hold the run part way through the file.
    std::function<void(std::size_t index)> afterPiece;
};

}  // namespace tavrel
