/*
 * Each texture and hatch predicate is checked against package files of every role. A predicate
 * must accept a file only when its type is its own role in full, in any letter case. It must
 * refuse a longer or shorter type, a file with no type, and a null pointer.
 */
#include "import/FileTypePredicates.hpp"

#include "import/TextureFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

TEST(FileTypePredicates, MatchTheWholeTypeInAnyLetterCase) {
    using Predicate = bool (*)(const veltrano::models::File*);
    struct RoleCase {
        Predicate accepts;
        const char* role;
    };
    const RoleCase roles[] = {
        {IsDiffuseTexture, "diffuse texture"}, {IsAlbedoTexture, "albedo texture"},
        {IsAoTexture, "ao texture"},           {IsAlphaTexture, "alpha texture"},
        {IsNormalTexture, "normal texture"},   {IsVectorHatch, "vector hatch single"},
    };
    // Every predicate meets all six roles, so each must refuse the other five as well as accept
    // its own.
    for (const auto& role : roles) {
        for (const auto& other : roles) {
            const auto file = gdltest::PackageFile(other.role, GS::UniString("f.jpg"));
            EXPECT_EQ(role.accepts(&file), std::string_view(role.role) == other.role)
                << role.role << " / " << other.role;
            // The upper-cased type must match as well, for example "DIFFUSE TEXTURE".
            const auto upper = gdltest::PackageFile(GS::UniString(other.role).ToUpperCase().ToCStr().c_str(),
                                                    GS::UniString("f.jpg"));
            EXPECT_EQ(role.accepts(&upper), std::string_view(role.role) == other.role)
                << role.role << " / upper " << other.role;
        }
        // With a trailing space, "diffuse texture " must fail, so a type that only begins with the
        // role is refused.
        const std::string longer = std::string(role.role) + " ";
        const auto longerFile = gdltest::PackageFile(longer.c_str(), GS::UniString("f.jpg"));
        EXPECT_FALSE(role.accepts(&longerFile)) << role.role;
        // Dropping the first letter gives "iffuse texture", so a type that only ends the role is
        // refused.
        const std::string shorter = std::string(role.role).substr(1);
        const auto shorterFile = gdltest::PackageFile(shorter.c_str(), GS::UniString("f.jpg"));
        EXPECT_FALSE(role.accepts(&shorterFile)) << role.role;

        // A default-constructed File carries no type at all.
        veltrano::models::File untyped;
        EXPECT_FALSE(role.accepts(&untyped)) << role.role;
        EXPECT_FALSE(role.accepts(nullptr)) << role.role;
    }
}
