#pragma once

#include "HostInterface/ProjectRecords.hpp"

#include "GSRoot/UniString.hpp"

#include <map>
#include <optional>
#include <string>

namespace hostsim {

// One data block as the project keeps it. A block may have been written without a data handle.
struct StoredBlock {
    Int32 version = 0;
    UInt16 platformMarker = 0;
    std::optional<std::string> data;
    bool operator==(const StoredBlock& other) const = default;
};

// The add-on's own data blocks in the project, by name. They are saved with the project and read back when
// it is opened again.
class ProjectDataBlocks {
public:
    // Fills the block record with a new handle of the block's bytes (null when it was written without
    // data); the caller frees the handle. Not found for a name never written.
    GSErrCode Read(const GS::UniString& name, HostProjectBlock* block) const;
    // Keeps a copy of the block's bytes under the name, replacing what was there.
    GSErrCode Write(const GS::UniString& name, const HostProjectBlock* block);

    void Put(const std::string& name, StoredBlock block) { blocks_[name] = std::move(block); }
    const std::map<std::string, StoredBlock>& Blocks() const { return blocks_; }

private:
    std::map<std::string, StoredBlock> blocks_;
};

} // namespace hostsim
