#include "services/AddOnIdentity.hpp"

#include <gtest/gtest.h>

TEST(AddOnIdentity, IsReadFromTheIdentifierResource) {
    // 'VLTR' and 'TXTR', as the resource's fields give them.
    EXPECT_EQ(ReadAddOnIdentity(), (HostAddOnIdentity{0x564C5452u, 0x54585452u}));
}
