// The files a run takes from its FILE arguments: each argument's wildcards
// expanded (where the shell leaves them to the program), and, with -r, each
// folder walked for the files below it.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace cli {

struct RunInputs {
    std::vector<std::string> files;  // the paths to convert, in order
    // Parallel to `files` when outputs go into a tree (-r without -i): each
    // walked file's path relative to its folder, each file named directly
    // its own name. Empty otherwise: every output is named after its input.
    std::vector<std::string> outputNames;
    // What could not be taken, one line each ("path: reason"): an argument
    // that matches nothing, a folder that could not be read or holds no file
    // to convert. The files that were found are still in `files`.
    std::vector<std::string> problems;
};

RunInputs GatherInputs(const Options& options);

}  // namespace cli
