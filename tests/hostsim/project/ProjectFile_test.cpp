/*
 * Tests the project file. SaveProjectFile writes the four parts reached through
 * ProjectFileContents to a path in a scratch folder, and LoadProjectFile fills a fresh set of
 * parts. Each part must then compare equal to what was saved. A file with invalid contents, or a
 * path with no file, makes LoadProjectFile throw std::runtime_error.
 */
#include "hostsim/project/ProjectFile.hpp"

#include "hostsim/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

using namespace hostsim;

namespace {

struct Contents {
    ProjectDataBlocks blocks;
    ProjectInformation information;
    ProjectStoreys storeys;
    BuildingElements elements;
    // The pointers refer to this object's members, so the Contents must outlive the save or load
    // call.
    ProjectFileContents Pointers() { return {&blocks, &information, &storeys, &elements}; }
};

// Everything a project file keeps comes back as it was: bytes of every value, texts with blanks and
// letters beyond ASCII, empty texts, blocks without data, element GUIDs and exact numbers.
TEST(ProjectFileTest, WhatIsSavedIsReadBack) {
    ScratchFolder scratch;
    Contents saved;
    // Covers bytes including a zero, no data at all, and empty data as three distinct block
    // states.
    saved.blocks.Put("", StoredBlock{1, 0x5757, std::string("\x01\x00\x00\x00", 4)});
    saved.blocks.Put("other name", StoredBlock{7, 1, std::nullopt});
    saved.blocks.Put("empty", StoredBlock{2, 3, std::string()});
    // Includes letters beyond ASCII and an empty text, which must keep its place in the list.
    saved.information.texts = {"Résidence Ter Beek", "Kerkstraat 1", "", "België"};
    // Storeys with negative numbers and one with an empty name.
    saved.storeys.Put(StoreyDefinition{-1, -1, -3.0, "Kelder"});
    saved.storeys.Put(StoreyDefinition{0, 0, 0.0, ""});
    saved.storeys.Put(StoreyDefinition{1, 5, 2.85, "Eerste verdieping"});
    saved.elements.AddZone(ZoneElement{{}, 1, {{0, 0}, {4.1, 0}, {4.1, 5.3}, {0, 5.3}}, 2.6});
    saved.elements.AddWall(WallElement{{}, 0, {0.1, 0.2}, {7.3, 0.2}, 2.85, 3, 0});
    saved.elements.AddWall(WallElement{{}, 1, {0, 0}, {0, 4}, 3.0, 0, 2});
    const auto file = scratch.Path() / "house.hsproj";
    SaveProjectFile(file, saved.Pointers());

    Contents read;
    LoadProjectFile(file, read.Pointers());
    EXPECT_EQ(saved.blocks.Blocks(), read.blocks.Blocks());
    EXPECT_EQ(saved.information.texts, read.information.texts);
    EXPECT_EQ(saved.storeys.All(), read.storeys.All());
    EXPECT_EQ(saved.elements.Zones(), read.elements.Zones());
    EXPECT_EQ(saved.elements.Walls(), read.elements.Walls());
    // New elements of the reopened project get GUIDs of their own.
    const API_Guid added = read.elements.AddWall(WallElement{});
    // The new wall's GUID must differ from every loaded wall's GUID.
    for (const auto& wall : saved.elements.Walls())
        EXPECT_NE(wall.guid, added);
}

TEST(ProjectFileTest, AFileThatIsNoProjectFileIsRefused) {
    ScratchFolder scratch;
    const auto file = scratch.Path() / "notes.txt";
    // This text is not a valid project file, so loading it must throw, as loading a missing path
    // must.
    std::ofstream(file) << "hostsim-project 1\nwall nonsense\n";
    Contents read;
    EXPECT_THROW(LoadProjectFile(file, read.Pointers()), std::runtime_error);
    EXPECT_THROW(LoadProjectFile(scratch.Path() / "missing", read.Pointers()), std::runtime_error);
}

} // namespace
