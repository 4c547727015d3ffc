/*
 * Checks the built-in library's singleton guid container: a guid set for a part id comes back as
 * itself and as a UnID with a null revision, while an unset id, or any id after Clear, throws.
 */
#include "BuiltInLibrary/BuiltInLibraryMainGuidContainer.hpp"

#include "GSRoot/Exceptions.hpp"

#include <gtest/gtest.h>

TEST(BuiltInLibraryMainGuids, TheHostNamesThePartsAndTheirUnIdsHaveANullRevision) {
    auto& container = BL::BuiltInLibraryMainGuidContainer::GetInstance();
    const GS::Guid main("F7CE8703-A287-4274-A6F7-01A5549405F4");
    container.SetMainGuid(BL::BuiltInLibPartID{183}, main);
    EXPECT_EQ(container.GetMainGuid(BL::BuiltInLibPartID{183}), main);
    EXPECT_EQ(container.GetUnIDWithNullRevGuid(BL::BuiltInLibPartID{183}), (GS::UnID{main, GS::NULLGuid}));
    // A part the host has not named has no id to make up.
    EXPECT_THROW(container.GetUnIDWithNullRevGuid(BL::BuiltInLibPartID{184}), GS::GeneralException);
    container.Clear();
    EXPECT_THROW(container.GetMainGuid(BL::BuiltInLibPartID{183}), GS::GeneralException);
}
