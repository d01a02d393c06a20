// Which outputs the earlier files of a run have claimed, so that no file of
// the run overwrites another one's output, or reads one as its input.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "platform/platform.h"

// Where a file's input lies, as far as it could be found out.
struct InputPlace {
    bool opened = false;         // `file` is the file that was read
    platform::FileIdentity file;
    std::string folder;          // the folder its name is in, as given ("" for the working folder)
    std::string name;            // its last component, which its output is named after
};

class OutputClaims {
public:
    enum class Conflict {
        None,
        SameOutput,     // its output is an earlier file's output
        InputIsOutput,  // its input is an earlier file's output
    };
    struct Verdict {
        Conflict conflict = Conflict::None;
        std::size_t earlier = 0;  // the index of that earlier file
    };

    explicit OutputClaims(platform::FileIdentity outputFolder = {}) : m_folder(outputFolder) {}

    // Whether a file with input `input`, written as `outputName` (where
    // `outputNow` is what lies there now), collides with an earlier claim: by
    // name, or, where the files exist, by identity, which also tells two names
    // of one file apart on a file system that ignores case.
    Verdict Check(const InputPlace& input, const std::string& outputName,
                  const platform::EntryStatus& outputNow) const {
        if (input.opened) {
            if (auto at = m_files.find(Key(input.file)); at != m_files.end()) return {Conflict::InputIsOutput, at->second};
        }
        if (auto at = m_names.find(input.name); at != m_names.end()) {
            // Only now is its folder looked at: with an earlier output of its
            // name, it may be that output, even one not written yet.
            platform::FileIdentity folder;
            if (!platform::IdentityOf(input.folder.empty() ? "." : input.folder, folder) && folder == m_folder)
                return {Conflict::InputIsOutput, at->second};
        }
        if (auto at = m_names.find(outputName); at != m_names.end()) return {Conflict::SameOutput, at->second};
        if (outputNow.exists) {
            if (auto at = m_files.find(Key(outputNow.identity)); at != m_files.end())
                return {Conflict::SameOutput, at->second};
        }
        return {};
    }

    // File `index` is to be written as `outputName`, over `before`. Both the
    // file that was there and (AddWritten) the one that replaces it are
    // claimed: a read-ahead may have read either.
    void Claim(std::size_t index, const std::string& outputName, const platform::EntryStatus& before) {
        m_names.emplace(outputName, index);
        if (before.exists) m_files.emplace(Key(before.identity), index);
    }
    void AddWritten(std::size_t index, const platform::FileIdentity& written) { m_files.emplace(Key(written), index); }

private:
    using IdentityKey = std::pair<std::uint64_t, std::uint64_t>;
    static IdentityKey Key(const platform::FileIdentity& identity) { return {identity.device, identity.inode}; }

    platform::FileIdentity m_folder;
    std::map<std::string, std::size_t> m_names;
    std::map<IdentityKey, std::size_t> m_files;
};
