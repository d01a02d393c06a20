// The worker's run over files, and the CLI's walk of folders, for the module.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/text_loading.h"
#include "convert/width_selection.h"

namespace pytavrel {

struct FileRun {
    std::vector<std::string> files;
    std::vector<std::string> outputNames;  // parallel to files, or empty: each output named after its input
    std::string outDir;
    tavrel::ConvertMode mode = tavrel::ConvertMode::FullToHalf;
    tavrel::EncodingChoice encoding = tavrel::EncodingChoice::Auto;
    tavrel::WidthSelection selection;
    bool countOnly = false;
    bool countChanges = false;  // a run that writes counts what it changes too
};

struct FileOutcome {
    bool ok = false;
    std::string reason;                            // why it failed; empty when ok
    std::optional<tavrel::TextEncoding> encoding;  // the one it was converted in, when it was read
    std::optional<tavrel::WidthCounts> counts;     // what it changed (or would), in a run that counts
};

// Why `outDir` cannot take a run's outputs, as the command-line tool says
// it; empty when it can.
std::string OutputFolderProblem(const std::string& outDir);

// Runs the worker over the files and waits for it, asking `interrupted`
// every tenth of a second whether to stop (the run then stops as the
// dialog's Stop stops it). One outcome per file, in order.
std::vector<FileOutcome> RunFiles(const FileRun& run, const std::function<bool()>& interrupted);

// The files -r finds under each of `paths` (a file among them is taken as
// it is), with their names below the output folder and what could not be
// read, as tavrel-cli -r gathers them.
struct TreeFiles {
    std::vector<std::string> files;
    std::vector<std::string> outputNames;
    std::vector<std::string> problems;
};
TreeFiles GatherTree(const std::vector<std::string>& paths, const std::string& outDir,
                     const std::vector<std::string>& includes);

}  // namespace pytavrel
