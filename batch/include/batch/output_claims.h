// Where the inputs of a run lie and which outputs its earlier files have
// claimed, so that no file of the run replaces another one's input or output,
// or reads another one's output as its input.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tavrel {

// Where an output is to be written: a folder kept open for the run (none
// for a folder that a count-only run would make), and the name in it.
struct OutputPlace {
    const platform::OutputFolder* folder = nullptr;
    std::string folderKey;  // tells the run's folders apart: the folder's identity, or the path of one not made
    std::string name;

    // The key of a folder that exists.
    static std::string KeyOf(const platform::FileIdentity& folder)
    {
        return std::to_string(folder.device) + ':' + std::to_string(folder.inode);
    }
};

// Where a file's input lies, as far as it could be found out.
struct InputPlace {
    bool opened = false;  // `file` is the file that was read
    platform::FileIdentity file;
    std::string folder;  // the folder its name is in, as given ("" for the working folder)
    std::string name;    // its last component, which its output is named after
};

class OutputClaims {
public:
    enum class Conflict {
        None,
        SameOutput,     // its output is an earlier file's output
        InputIsOutput,  // its input is an earlier file's output
        OtherInput,     // its output is another input of the run, earlier or later in the list
    };
    struct Verdict {
        Conflict conflict = Conflict::None;
        std::size_t other = 0;  // the index of that other file
    };

    OutputClaims() = default;
    // `inputs`: each input's identity, taken before anything is written
    // (none for one that could not be found).
    explicit OutputClaims(std::vector<std::optional<platform::FileIdentity>> inputs) : m_inputs(std::move(inputs))
    {
        for (std::size_t index = 0; index < m_inputs.size(); ++index) {
            if (m_inputs[index])
                m_inputFiles.emplace(Key(*m_inputs[index]), index);
        }
    }

    // Whether file `index`, with input `input`, written at `place` (where
    // `outputNow` is what lies there now), would replace another input or
    // collide with an earlier claim: by folder and name, or, where the files
    // exist, by identity, which also tells two names of one file apart on a
    // file system that ignores case.
    Verdict Check(std::size_t index, const InputPlace& input, const OutputPlace& place,
                  const platform::EntryStatus& outputNow) const
    {
        if (input.opened) {
            if (const ClaimRecord* claim = ClaimOf(input.file))
                return {Conflict::InputIsOutput, claim->index};
        }
        if (m_names.count(input.name) != 0) {
            // Only now is its folder looked at: with an earlier output of its
            // name, it may be that output, even one not written yet.
            if (const std::string* folder = InputFolderKey(input.folder)) {
                if (auto at = m_places.find(PlaceKey(*folder, input.name)); at != m_places.end())
                    return {Conflict::InputIsOutput, m_claims[at->second].index};
            }
        }
        return CheckOutput(index, input, place, outputNow);
    }

    // The same for a second file that file `index` writes beside its output
    // (the backup of its input): only whether it would replace another input
    // or an earlier claim.
    Verdict CheckExtra(std::size_t index, const InputPlace& input, const OutputPlace& place,
                       const platform::EntryStatus& outputNow) const
    {
        return CheckOutput(index, input, place, outputNow);
    }

    // File `index`, read from `input`, is to be written at `place`, over
    // `before`. Both the file that was there and (AddWritten) the one that
    // replaces it are claimed: a read-ahead may have read either.
    void Claim(std::size_t index, const InputPlace& input, const OutputPlace& place,
               const platform::EntryStatus& before)
    {
        ClaimRecord claim;
        claim.index = index;
        claim.folder = place.folder;
        claim.name = place.name;
        if (before.exists) {
            claim.replaced = before.identity;
            claim.replacedHasOtherNames = before.links > 1;
            claim.inPlace = input.opened && input.file == before.identity;
        }
        m_names.insert(place.name);
        m_places.emplace(PlaceKey(place.folderKey, place.name), m_claims.size());
        if (before.exists)
            m_files.emplace(Key(before.identity), m_claims.size());
        m_claims.push_back(std::move(claim));
    }
    void AddWritten(std::size_t index, const platform::FileIdentity& written)
    {
        for (auto at = m_claims.rbegin(); at != m_claims.rend(); ++at) {
            if (at->index != index)
                continue;
            at->written = written;
            m_files.emplace(Key(written), static_cast<std::size_t>(m_claims.rend() - at - 1));
            return;
        }
    }

private:
    using IdentityKey = std::pair<std::uint64_t, std::uint64_t>;
    static IdentityKey Key(const platform::FileIdentity& identity) { return {identity.device, identity.inode}; }
    static std::string PlaceKey(const std::string& folderKey, const std::string& name)
    {
        return folderKey + '\0' + name;
    }

    struct ClaimRecord {
        std::size_t index = 0;
        const platform::OutputFolder* folder = nullptr;  // open for the whole run; none for one not made
        std::string name;
        std::optional<platform::FileIdentity> replaced;  // what was there before
        bool replacedHasOtherNames = false;
        bool inPlace = false;  // `replaced` was its own input
        std::optional<platform::FileIdentity> written;
    };

    Verdict CheckOutput(std::size_t index, const InputPlace& input, const OutputPlace& place,
                        const platform::EntryStatus& outputNow) const
    {
        const std::optional<platform::FileIdentity> own = OwnInput(index, input);
        // A later input, or an earlier one that was not converted in place.
        if (outputNow.exists) {
            if (auto at = m_inputFiles.find(Key(outputNow.identity));
                at != m_inputFiles.end() && !(own && *own == outputNow.identity))
                return {Conflict::OtherInput, at->second};
        }
        const ClaimRecord* earlier = nullptr;
        if (auto at = m_places.find(PlaceKey(place.folderKey, place.name)); at != m_places.end())
            earlier = &m_claims[at->second];
        if (!earlier && outputNow.exists)
            earlier = ClaimOf(outputNow.identity);
        if (!earlier)
            return {};
        // An earlier file converted in place: its output is its own input.
        if (earlier->inPlace && !(own && *own == earlier->replaced))
            return {Conflict::OtherInput, earlier->index};
        return {Conflict::SameOutput, earlier->index};
    }

    // The key of the folder an input's name is in, looked up once a folder
    // (files of one folder share it); none when it cannot be found.
    const std::string* InputFolderKey(const std::string& folder) const
    {
        auto at = m_inputFolders.find(folder);
        if (at == m_inputFolders.end()) {
            platform::FileIdentity identity;
            std::string key;
            if (!platform::IdentityOf(folder.empty() ? "." : folder, identity))
                key = OutputPlace::KeyOf(identity);
            at = m_inputFolders.emplace(folder, std::move(key)).first;
        }
        return at->second.empty() ? nullptr : &at->second;
    }

    std::optional<platform::FileIdentity> OwnInput(std::size_t index, const InputPlace& input) const
    {
        if (input.opened)
            return input.file;
        if (index < m_inputs.size())
            return m_inputs[index];
        return std::nullopt;
    }

    // The claim a file of identity `identity` belongs to, if any. An identity
    // counts only while the claimed name still leads to it: another program
    // (another run into the same folder) may have replaced the file, and its
    // number then be given to a new file. The file that was replaced stays
    // that file while it has another name.
    const ClaimRecord* ClaimOf(const platform::FileIdentity& identity) const
    {
        auto at = m_files.find(Key(identity));
        if (at == m_files.end())
            return nullptr;
        const ClaimRecord& claim = m_claims[at->second];
        platform::EntryStatus now;
        if (!claim.folder || claim.folder->LookUp(claim.name, now) || !now.exists)
            return nullptr;
        if (now.identity == identity)
            return &claim;
        if (claim.replaced && *claim.replaced == identity && claim.replacedHasOtherNames && claim.written &&
            now.identity == *claim.written)
            return &claim;
        return nullptr;
    }

    std::vector<std::optional<platform::FileIdentity>> m_inputs;  // by index
    std::map<IdentityKey, std::size_t> m_inputFiles;              // the first input of each identity
    std::vector<ClaimRecord> m_claims;
    std::set<std::string> m_names;                              // every name claimed, in any folder
    std::map<std::string, std::size_t> m_places;                // folder and name, into m_claims
    std::map<IdentityKey, std::size_t> m_files;                 // the same
    mutable std::map<std::string, std::string> m_inputFolders;  // InputFolderKey's, by the folder's path
};

}  // namespace tavrel
