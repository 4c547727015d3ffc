#pragma once

#include "hostsim/LibraryFiles.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace hostsim {

// The record of one batch of EmbeddedLibrary::AddFiles, and the undo of a batch from it.
//
// A record names the files of a batch in their folder and the identity of each file its writer put there:
// the copy it renames into the file's place and, for a file that replaces one, the file it keeps aside
// meanwhile. An undo touches only names that still hold those very files, so that a later writer's work,
// or a file no host wrote, is never undone.
//
// The text: "files 2", then a line per file: "r" (it replaces a file) or "n", the byte length of its name,
// the name, and the identities (device, inode, size, content time in ns) of the copy and, with "r", of the
// file kept aside; "end" last, so that a record cut while it was written is told from a whole one.
namespace batch {

// AddFiles takes at most this many files at once, so that no record it writes is larger than a start reads.
constexpr std::size_t MaxFiles = 2048;
// The longest record that a batch writes: a line per file of at most 8 numbers of 20 digits and a sign,
// and a name of at most 255 bytes.
constexpr std::size_t MaxRecordBytes = 1 << 20;
static_assert(MaxFiles * (2 + 3 + 1 + 255 + 8 * 22 + 1) + 16 <= MaxRecordBytes);

struct Entry {
    std::string name;
    bool replaces = false;
    FileIdentity copy; // the file the writer renames into the place
    FileIdentity kept; // with `replaces`: the file it keeps aside meanwhile
};

std::string RecordText(const std::vector<Entry>& entries);

// A name a record may hold: a plain name in the record's own folder.
bool IsPlainName(const std::string& name);

// What a record read from disk says.
struct Reading {
    enum class Kind {
        Whole,   // every file of the batch, in `entries`
        Cut,     // cut while it was written, so before the batch's first rename: there is nothing to undo
        Refused, // not a record this host trusts (`reason` says why): it is never acted on
    };
    Kind kind = Kind::Refused;
    std::vector<Entry> entries;
    std::string reason;
};
// Reads the record from the open descriptor (from its start), at most MaxRecordBytes.
Reading ReadRecord(const Descriptor& record);

// Undoes the batch of writer `writer` in the folder (its descriptor), whole: a copy that never took its
// place goes, with the file kept aside for it; a file the writer put in its place makes way for the file
// kept aside for it, or goes when it replaced none. A name that holds anything but the writer's own file is
// left as it is. True when the folder holds nothing of the batch's any more (the record itself excepted);
// false when a step failed, and then what is still needed stays for a later try. Everything goes through the
// folder's descriptor and no link is followed.
bool UndoBatch(int folder, long writer, const std::vector<Entry>& entries);

} // namespace batch

} // namespace hostsim
