// Where each file of a run is written: directly in the output folder, at its
// own path below it (the folders made as they are needed), or in its input's
// own folder. Used by the writing thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "batch/output_claims.h"
#include "platform/platform.h"

namespace tavrel::detail {

class OutputPlaces {
public:
    // `outputNames` as the job gives them (empty for every output directly in
    // the output folder); `inPlace` puts each output in its input's folder.
    void Start(const std::string& outDir, std::vector<std::string> outputNames, bool inPlace);

    // Where file `index` of input path `inputPath`, read as `input`, goes.
    // With `make`, folders that are not there are made; without, such a
    // place has no folder (nothing lies there yet). False with `reason` when
    // there is no place for it.
    bool Resolve(std::size_t index, const std::string& inputPath, const InputPlace& input, bool make,
                 OutputPlace& place, std::string& reason);

private:
    const platform::OutputFolder* InputFolder(const std::string& folder, std::string& reason);
    // The permission bits for the output folder `below` (a '/'-separated
    // path under the output folder) of a file whose input is `inputPath`
    // and whose output name is `relative`: those of the input's folder of
    // the same name, where the input's path ends in `relative`.
    static unsigned FolderMode(const std::string& inputPath, const std::string& relative, const std::string& below);

    std::string m_outDir;
    platform::OutputFolder m_root;
    std::error_code m_rootError;
    bool m_inPlace = false;
    std::vector<std::string> m_outputNames;
    // The folders opened so far, by their path below the output folder (or,
    // in place, by the input folder's path, after a '>'); a map keeps each
    // where it is, so that claims can point at it for the whole run.
    std::map<std::string, platform::OutputFolder> m_folders;
};

}  // namespace tavrel::detail
