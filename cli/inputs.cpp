#include "inputs.h"

#include <map>
#include <system_error>

#include "corelib/core.h"
#include "corelib/folder_files.h"
#include "platform/platform.h"

using namespace tavrel;

namespace cli {

namespace {

// Leaves out of `found` the files below the output folder, when the walk
// passed through it: they are this run's outputs, or an earlier run's, and
// walking them would nest a copy of the tree in itself at every run.
void LeaveOutOutputFolder(const platform::FileIdentity& outFolder, FolderFiles& found)
{
    std::map<std::string, bool> isOutput;  // by folder path, each looked up once
    FolderFiles kept;
    for (std::size_t i = 0; i < found.files.size(); ++i) {
        const std::string& file = found.files[i];
        const std::string& relative = found.relative[i];
        const std::size_t root = file.size() - relative.size();
        bool below = false;
        for (std::size_t end = 0; end < relative.size() && !below; ++end) {
            if (!platform::IsPathSeparator(relative[end]))
                continue;
            const std::string folder = file.substr(0, root + end);
            auto known = isOutput.find(folder);
            if (known == isOutput.end()) {
                platform::FileIdentity identity;
                known =
                    isOutput.emplace(folder, !platform::IdentityOf(folder, identity) && identity == outFolder).first;
            }
            below = known->second;
        }
        if (below)
            continue;
        kept.files.push_back(file);
        kept.relative.push_back(relative);
    }
    found.files = std::move(kept.files);
    found.relative = std::move(kept.relative);
}

}  // namespace

RunInputs GatherInputs(const Options& options)
{
    const CCore core;
    // In place, every output is its own input's file: no name to give.
    const bool tree = options.recursive && !options.inPlace;
    platform::FileIdentity outFolder;
    const bool outFolderKnown = tree && !platform::IdentityOf(options.outDir, outFolder);
    const std::string patterns = WalkPatterns(options);
    RunInputs inputs;
    for (const std::string& argument : options.files) {
        std::vector<std::string> paths;
        if (const std::error_code error = platform::ExpandWildcards(argument, paths)) {
            inputs.problems.push_back(argument + ": 没有与之匹配的文件: " + platform::ErrorText(error));
            continue;
        }
        for (const std::string& path : paths) {
            // Without -r a folder goes to the worker, which refuses it with its reason.
            if (!options.recursive || !platform::IsFolder(path)) {
                inputs.files.push_back(path);
                if (tree)
                    inputs.outputNames.push_back(core.getFileName(path));
                continue;
            }
            FolderFiles found = FilesInFolder(path, patterns);
            if (outFolderKnown)
                LeaveOutOutputFolder(outFolder, found);
            for (const UnreadFolder& folder : found.unread)
                inputs.problems.push_back(folder.path + ": 无法读取目录: " + platform::ErrorText(folder.error));
            // As with a file that is not there, a folder with nothing to
            // convert is most likely a wrong name or a wrong --include.
            if (found.files.empty() && found.unread.empty())
                inputs.problems.push_back(path + ": 目录中没有名字匹配 " + patterns + " 的文件");
            inputs.files.insert(inputs.files.end(), found.files.begin(), found.files.end());
            if (tree)
                inputs.outputNames.insert(inputs.outputNames.end(), found.relative.begin(), found.relative.end());
        }
    }
    return inputs;
}

}  // namespace cli
