/*
 * Keeps named byte blocks in a map keyed by the UTF-8 form of the name, copying bytes into a
 * string on write and into a new handle on read.
 */
#include "hostsim/project/ProjectDataBlocks.hpp"

#include "HostInterface/HostErrors.hpp"

namespace hostsim {

GSErrCode ProjectDataBlocks::Read(const GS::UniString& name, HostProjectBlock* block) const {
    if (block == nullptr)
        return HostErr_BadParameter;
    const auto found = blocks_.find(name.ToUtf8());
    if (found == blocks_.end())
        return HostErr_NotFound;
    const StoredBlock& stored = found->second;
    GSHandle data = nullptr;
    // Only a block stored without data reads back with a null handle; stored data of zero bytes
    // still goes through BMPtrToHandle.
    if (stored.data) {
        const GSErrCode err =
            BMPtrToHandle(stored.data->data(), &data, static_cast<Int64>(stored.data->size()));
        // On an allocation failure the block record is returned unchanged.
        if (err != NoError)
            return err;
    }
    block->version = stored.version;
    block->platformMarker = stored.platformMarker;
    block->data = data;
    return NoError;
}

GSErrCode ProjectDataBlocks::Write(const GS::UniString& name, const HostProjectBlock* block) {
    if (block == nullptr)
        return HostErr_BadParameter;
    StoredBlock stored{block->version, block->platformMarker, std::nullopt};
    if (block->data != nullptr)
        stored.data = std::string(*block->data, static_cast<std::size_t>(BMGetHandleSize(block->data)));
    blocks_[name.ToUtf8()] = std::move(stored);
    return NoError;
}

} // namespace hostsim
