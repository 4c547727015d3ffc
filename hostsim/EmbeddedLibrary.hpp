#pragma once

#include "GSRoot/Array.hpp"
#include "InputOutput/Location.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// The project's embedded library: a real folder tree on disk. The add-on may only make folders and copy
// files inside it; every location it passes is checked to lie below the library's root, also after
// following symbolic links, so that nothing it asks for lands elsewhere.
class EmbeddedLibrary {
public:
    // The end of the hidden names under which AddFiles copies files before they take their places.
    static constexpr const char* AddingSuffix = ".adding";
    // The end of the hidden names under which AddFiles keeps the files it replaces until all have landed.
    static constexpr const char* KeptSuffix = ".kept";
    // The end of the hidden names of folders that writes of the library's parts work in.
    static constexpr const char* UnfinishedFolderSuffix = ".writing";

    // The library in the folder, made when missing. What writes that a killed host never finished left in
    // it (the hidden copies and folders named above, in the library's folders) is removed, as a host does
    // at its start; only those of processes that have ended, since another host may be writing into it.
    explicit EmbeddedLibrary(std::filesystem::path root);

    // The hidden name beside `name` under which this process writes: "." name "." process id suffix.
    static std::string HiddenName(const std::string& name, const char* suffix);
    // The process id in a hidden name of that form with one of the suffixes above; nothing for any other.
    static std::optional<long> WriterOf(const std::string& name);

    const std::filesystem::path& Root() const { return root_; }

    // Makes one folder level: the parent must be the root or a folder inside it. 0 also when the folder is
    // there already; an error when something else stands there.
    GSErrCode MakeFolder(const IO::Location& folder) const;
    // Copies plain files into a folder of the library under their own names, all of them or none: each is
    // copied to a hidden name in that folder (see HiddenName) and flushed, and only when every copy is
    // whole do they take their places by renaming, so that neither a reader nor a host killed meanwhile
    // finds a cut file there; the files they replace are kept aside until every rename has succeeded. A file
    // of the same name is replaced only with `overwrite`; otherwise the call fails. A call that fails (a file
    // missing, a name taken, a full disk, a folder that cannot be written) leaves the folder as it was.
    GSErrCode AddFiles(const IO::Location& folder, const GS::Array<IO::Location>& files,
                       bool overwrite) const;
    // Every file AddFiles has copied into the library, in the order copied (a file copied twice is listed
    // twice), so that a driver can show what one step changed without walking the whole library.
    const std::vector<std::filesystem::path>& CopiedFiles() const { return copied_; }

    // The location's path inside the library, "/"-separated ("." for the root), or nothing when it lies
    // outside.
    std::optional<std::string> RelativePath(const IO::Location& location) const;

private:
    void RemoveUnfinishedWrites() const;
    // The location with "." and ".." and the symbolic links of its existing part resolved, when it still
    // lies below the root (or is the root, when that is allowed).
    std::optional<std::filesystem::path> Inside(const IO::Location& location, bool allowRoot) const;

    std::filesystem::path root_;
    // The library's contents live on disk; this is only the record of what was copied there.
    mutable std::vector<std::filesystem::path> copied_;
};

} // namespace hostsim
