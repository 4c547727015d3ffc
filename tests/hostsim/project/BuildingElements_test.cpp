/*
 * Tests the element store. Walls and zones are added by value and get GUIDs. They are listed per
 * type in the order added and read back by GUID. Measure computes zone area from the outline
 * polygon, zone volume as that area times the height, and wall surface as its length times its
 * height. It fills only the quantities that the mask selects.
 */
#include "hostsim/project/BuildingElements.hpp"

#include "HostInterface/HostErrors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostsim::BuildingElements;
using hostsim::PlanPoint;
using hostsim::WallElement;
using hostsim::ZoneElement;

namespace {

// One parameter row: the test-name suffix, the zone outline, the height, and the expected area and
// volume.
struct ZoneCase {
    std::string name;
    std::vector<PlanPoint> outline;
    double height;
    double area;
    double volume;
};

class ZoneQuantitiesTest : public ::testing::TestWithParam<ZoneCase> {};

// The quantities come from the outline whichever way it runs and whatever its shape.
TEST_P(ZoneQuantitiesTest, AreaAndVolumeComeFromTheOutline) {
    BuildingElements elements;
    // The second field is the storey; the GUID is the one AddZone returns.
    const API_Guid guid = elements.AddZone(ZoneElement{{}, 1, GetParam().outline, GetParam().height});
    HostQuantities quantities;
    HostQuantityMask mask;
    mask.zoneArea = mask.zoneVolume = true;
    ASSERT_EQ(NoError, elements.Measure(guid, &quantities, mask));
    EXPECT_DOUBLE_EQ(GetParam().area, quantities.zone.area);
    EXPECT_DOUBLE_EQ(GetParam().volume, quantities.zone.volume);
    // No wall quantity was selected, so this one stays at zero.
    EXPECT_EQ(0.0, quantities.wall.surfaceArea);
}

// Worked values: the rectangle is 4 × 5 = 20, times 3 = 60. The clockwise run of the same corners
// gives the same positive area. The L is 6 × 2 + 2 × 3 = 18, times 2.5 = 45. The triangle's legs
// of 4 and 3 give 6, times 2 = 12. Two corners enclose no area.
INSTANTIATE_TEST_SUITE_P(
    Outlines, ZoneQuantitiesTest,
    ::testing::Values(ZoneCase{"Rectangle", {{0, 0}, {4, 0}, {4, 5}, {0, 5}}, 3.0, 20.0, 60.0},
                      ZoneCase{"Clockwise", {{0, 0}, {0, 5}, {4, 5}, {4, 0}}, 3.0, 20.0, 60.0},
                      ZoneCase{"LShape", {{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 5}, {0, 5}}, 2.5, 18.0, 45.0},
                      ZoneCase{"Triangle", {{1, 1}, {5, 1}, {1, 4}}, 2.0, 6.0, 12.0},
                      ZoneCase{"TooFewCorners", {{0, 0}, {4, 0}}, 3.0, 0.0, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(BuildingElementsTest, WallSurfaceIsOneFaceLengthTimesHeight) {
    BuildingElements elements;
    // Fields after the storey are start, end, height, building material index and composite index.
    // From (1,1) to (4,5) the length is √(9+16) = 5, times 2.7 = 13.5.
    const API_Guid guid = elements.AddWall(WallElement{{}, 0, {1, 1}, {4, 5}, 2.7, 3, 0});
    HostQuantities quantities;
    HostQuantityMask mask;
    mask.wallSurfaceArea = true;
    ASSERT_EQ(NoError, elements.Measure(guid, &quantities, mask));
    EXPECT_DOUBLE_EQ(5.0 * 2.7, quantities.wall.surfaceArea);
}

// A quantity the mask leaves out stays as the caller had it.
TEST(BuildingElementsTest, MeasureFillsOnlyWhatTheMaskSelects) {
    BuildingElements elements;
    const API_Guid zone = elements.AddZone(ZoneElement{{}, 0, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 3.0});
    HostQuantities quantities;
    // The -1 sentinel shows that the unselected volume is left untouched.
    quantities.zone.volume = -1.0;
    HostQuantityMask mask;
    mask.zoneArea = true;
    ASSERT_EQ(NoError, elements.Measure(zone, &quantities, mask));
    // A 2 × 2 square gives 4.
    EXPECT_EQ(4.0, quantities.zone.area);
    EXPECT_EQ(-1.0, quantities.zone.volume);
    // A null GUID matches no element.
    EXPECT_EQ(HostErr_NotFound, elements.Measure(API_Guid{}, &quantities, mask));
}

TEST(BuildingElementsTest, ListsReadsAndHeadersByType) {
    BuildingElements elements;
    const API_Guid wall1 = elements.AddWall(WallElement{{}, 2, {0, 0}, {1, 0}, 3.0, 7, 0});
    const API_Guid zone = elements.AddZone(ZoneElement{{}, 1, {{0, 0}, {1, 0}, {0, 1}}, 3.0});
    const API_Guid wall2 = elements.AddWall(WallElement{{}, 1, {0, 0}, {0, 1}, 3.0, 0, 4});
    EXPECT_NE(wall1, wall2);

    GS::Array<API_Guid> guids;
    ASSERT_EQ(NoError, elements.Guids(HostElementType_Wall, &guids));
    // The zone added between the walls does not disturb their order.
    EXPECT_EQ((std::vector<API_Guid>{wall1, wall2}), std::vector<API_Guid>(guids.begin(), guids.end()));
    ASSERT_EQ(NoError, elements.Guids(HostElementType_Zone, &guids));
    EXPECT_EQ((std::vector<API_Guid>{zone}), std::vector<API_Guid>(guids.begin(), guids.end()));

    HostElement element;
    element.header.guid = wall2;
    // Read finds the element by the GUID in its header and fills both the header and the wall
    // fields.
    ASSERT_EQ(NoError, elements.Read(&element));
    EXPECT_EQ(HostElementType_Wall, element.header.typeId);
    EXPECT_EQ(1, element.header.storey);
    EXPECT_EQ(0, element.wall.buildingMaterialIndex);
    EXPECT_EQ(4, element.wall.compositeIndex);

    HostElementHeader header;
    header.guid = zone;
    ASSERT_EQ(NoError, elements.ReadHeader(&header));
    EXPECT_EQ(HostElementType_Zone, header.typeId);
    EXPECT_EQ(1, header.storey);
    header.guid = API_Guid{};
    EXPECT_EQ(HostErr_NotFound, elements.ReadHeader(&header));
}

} // namespace
