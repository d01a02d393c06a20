#include "inputs.h"

#include <system_error>

#include "corelib/core.h"
#include "corelib/folder_files.h"
#include "platform/platform.h"

namespace cli {

RunInputs GatherInputs(const Options& options) {
    const CCore core;
    // In place, every output is its own input's file: no name to give.
    const bool tree = options.recursive && !options.inPlace;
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
                if (tree) inputs.outputNames.push_back(core.getFileName(path));
                continue;
            }
            FolderFiles found = FilesInFolder(path, patterns);
            for (const UnreadFolder& folder : found.unread)
                inputs.problems.push_back(folder.path + ": 无法读取目录: " + platform::ErrorText(folder.error));
            // As with a file that is not there, a folder with nothing to
            // convert is most likely a wrong name or a wrong --include.
            if (found.files.empty() && found.unread.empty())
                inputs.problems.push_back(path + ": 目录中没有名字匹配 " + patterns + " 的文件");
            inputs.files.insert(inputs.files.end(), found.files.begin(), found.files.end());
            if (tree) inputs.outputNames.insert(inputs.outputNames.end(), found.relative.begin(), found.relative.end());
        }
    }
    return inputs;
}

}  // namespace cli
