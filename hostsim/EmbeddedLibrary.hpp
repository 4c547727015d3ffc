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
    // The end of the hidden name of the record of one AddFiles batch (".files.<writer>.batch").
    static constexpr const char* BatchSuffix = ".batch";
    static constexpr const char* BatchRecordName = "files";
    // The end of the hidden names of folders that writes of the library's parts work in; a part set aside
    // from its place while its successor takes it carries AsideMark after its own name.
    static constexpr const char* UnfinishedFolderSuffix = ".writing";
    static constexpr const char* AsideMark = ".old";

    // The library in the folder, made when missing. What writes that a killed host never finished left in
    // it is settled, as a host does at its start: a batch of AddFiles that was cut is undone whole (see
    // AddFiles), a part set aside goes back to its place when that stands empty, and the hidden copies and
    // folders named above go. Only what no writer holds: another host may be writing into the library, and
    // a writer holds the lock on what it writes (see LibraryFiles.hpp), whatever its process id.
    //
    // The start trusts only what it can tell a writer of the host made: it settles each folder through the
    // folder's descriptor, follows no link and opens nothing that is not a regular file or folder. A batch's
    // record that names anything but a plain name of its own folder, is not a regular file, is larger than
    // any batch writes or cannot be read is left as it is, with the hidden files of its batch, and told (see
    // StartNotes); so is a batch that cannot be undone now. An undo touches only the names that still hold
    // the very file the batch's writer put there (see BatchRecord.hpp).
    explicit EmbeddedLibrary(std::filesystem::path root);

    // What the start left unsettled, a line each for the report window.
    const std::vector<std::string>& StartNotes() const { return startNotes_; }

    // The hidden name beside `name` under which writer `writer` writes: "." name "." writer suffix. A
    // writer's number is its process id, unless a living writer with that number holds the name.
    static std::string HiddenName(const std::string& name, long writer, const char* suffix);
    // A hidden name of that form with one of the suffixes above, taken apart.
    struct Hidden {
        std::string name;
        long writer = 0;
        std::string suffix;
    };
    static std::optional<Hidden> ParseHiddenName(const std::string& name);

    const std::filesystem::path& Root() const { return root_; }

    // Makes one folder level: the parent must be the root or a folder inside it. 0 also when the folder is
    // there already; an error when something else stands there.
    GSErrCode MakeFolder(const IO::Location& folder) const;
    // Copies plain files into a folder of the library under their own names, all of them or none: each is
    // copied to a hidden name in that folder (see HiddenName) and flushed, and only when every copy is
    // whole do they take their places by renaming, so that neither a reader nor a host killed meanwhile
    // finds a cut file there. The files they replace are kept aside, and a record of the batch (which
    // files, which replace one, and the identity of each file it puts in place and keeps aside) is written
    // whole and flushed before the first rename and removed after
    // the last, then the files kept aside go. A batch whose rename fails half-way, or whose host was killed
    // between its renames, is undone whole from its record: at once, or at the next start when a file
    // kept aside cannot be put back now (the record and that file stay until then). A file of the same
    // name is replaced only with `overwrite`; otherwise the call fails. A call that fails (a file missing, a
    // name taken, a full disk, a folder that cannot be written, more than batch::MaxFiles files, a file
    // system without locks) leaves the folder as it was.
    GSErrCode AddFiles(const IO::Location& folder, const GS::Array<IO::Location>& files,
                       bool overwrite) const;
    // Every file AddFiles has copied into the library, in the order copied (a file copied twice is listed
    // twice), so that a driver can show what one step changed without walking the whole library.
    const std::vector<std::filesystem::path>& CopiedFiles() const { return copied_; }

    // The location's path inside the library, "/"-separated ("." for the root), or nothing when it lies
    // outside.
    std::optional<std::string> RelativePath(const IO::Location& location) const;

private:
    void SettleUnfinishedWrites();
    // Settles the folder (its descriptor, at `relative` below the root, "/"-ended) and the folders in it.
    void SettleFolder(int folder, const std::string& relative);
    // The location with "." and ".." and the symbolic links of its existing part resolved, when it still
    // lies below the root (or is the root, when that is allowed).
    std::optional<std::filesystem::path> Inside(const IO::Location& location, bool allowRoot) const;

    std::filesystem::path root_;
    // The library's contents live on disk; this is only the record of what was copied there.
    mutable std::vector<std::filesystem::path> copied_;
    std::vector<std::string> startNotes_;
};

} // namespace hostsim
