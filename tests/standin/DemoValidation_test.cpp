#include "standin/DemoValidation.hpp"

#include "standin/FixtureTextures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The demo's answers, as the add-on's update asks for them: the texture the website pages offer first is
// reported withdrawn, "normal" valid with its date, any other waiting for an update.
TEST(DemoValidation, TheOfferedTextureIsWithdrawnNormalValidTheOthersToUpdate) {
    const standin::TextureCatalogue catalogue(standin::MakeFixtureTextures());
    standin::ValidationService validation;
    standin::SetDemoValidationStates(validation, catalogue);

    standin::ServiceRequest request;
    request.method = "POST";
    request.target = request.path = standin::validationPath;
    request.headers = {{"Authorization", "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg="}};
    request.body = std::string("[\"") + standin::fixtureIds::threeArticles + "\",\"" +
                   standin::fixtureIds::normal + "\",\"" + standin::fixtureIds::noJoint +
                   "\",\"00000000-0000-0000-0000-000000000001\"]";
    const standin::ServiceResponse response = validation.Answer(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(
        response.body,
        R"([{"Id":"1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D","State":"Removed"},)"
        R"({"Id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","State":"Valid","ValidUntil":"2041-06-30T00:00:00Z"},)"
        R"({"Id":"7A8B9CAD-BECF-4D01-92E3-5D6E7F8091A2","State":"ToUpdate"}])");
    EXPECT_EQ(catalogue.Named(standin::demoWithdrawnTexture).textureId,
              GS::Guid(standin::fixtureIds::threeArticles));
}

} // namespace
