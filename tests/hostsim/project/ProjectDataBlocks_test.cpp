/*
 * Tests named project data blocks. Write stores a version, a platform marker and a copy of the
 * data handle under a name. Read hands back a new handle that the caller must kill, and lookup is
 * by exact name.
 */
#include "hostsim/project/ProjectDataBlocks.hpp"

#include "HostInterface/HostErrors.hpp"

#include <gtest/gtest.h>

#include <string>

using hostsim::ProjectDataBlocks;

namespace {

// Copies the handle's whole contents, sized by BMGetHandleSize.
std::string HandleBytes(GSConstHandle handle) {
    return std::string(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)));
}

TEST(ProjectDataBlocksTest, ABlockIsReadBackUnderItsNameOnly) {
    ProjectDataBlocks blocks;
    HostProjectBlock block;
    // Reading before anything has been written finds nothing.
    EXPECT_EQ(HostErr_NotFound, blocks.Read("", &block));

    GSHandle data = nullptr;
    ASSERT_EQ(NoError, BMPtrToHandle("\x01\x00\x00\x00", &data, 4));
    block = HostProjectBlock{1, 0x5757, data};
    ASSERT_EQ(NoError, blocks.Write("", &block));
    BMKillHandle(&data); // the project keeps its own copy

    HostProjectBlock read;
    ASSERT_EQ(NoError, blocks.Read("", &read));
    EXPECT_EQ(1, read.version);
    EXPECT_EQ(0x5757, read.platformMarker);
    ASSERT_NE(nullptr, read.data);
    EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), HandleBytes(read.data));
    BMKillHandle(&read.data);
    // A block is found only under the name it was written with.
    EXPECT_EQ(HostErr_NotFound, blocks.Read("consent", &read));
}

TEST(ProjectDataBlocksTest, ABlockWrittenWithoutDataIsReadWithoutData) {
    ProjectDataBlocks blocks;
    const HostProjectBlock block{1, 0x5757, nullptr};
    // A block written with a null handle reads back with a null handle, not an empty one.
    ASSERT_EQ(NoError, blocks.Write("", &block));
    HostProjectBlock read;
    ASSERT_EQ(NoError, blocks.Read("", &read));
    EXPECT_EQ(nullptr, read.data);
}

} // namespace
