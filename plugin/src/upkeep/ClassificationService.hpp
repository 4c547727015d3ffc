#pragma once

#include "services/SingletonHolder.hpp"

#include "models/MetaFile.hpp"

#include "HostInterface/AttributeRecords.hpp"

#include <memory>

namespace veltrano::services {

// Gives the building materials of brand surfaces the brand's classification and technical properties in the
// open project: the classification system "veltrano" with its root items "GevelStenen" (facade bricks) and
// "StraatStenen" (pavers), the property group "Veltrano" with one text property per technical value of a
// texture's article, and for one building material the facade-bricks item and the article's values.
//
// One instance serves one project: the constructor finds or makes the classification system in the
// project open at the time, and the instance is released whenever a project is created or opened
// (ResetInstance), so that the next use builds a new one. Main thread only; it runs inside the undoable
// step in which the building-material check classifies a new material. Nothing is thrown or reported:
// every creation, classification and property write is attempted once and a failure leaves the rest to go
// on.
class ClassificationService {
public:
    // The process's one service, made on first use.
    static std::shared_ptr<ClassificationService> getInstance();
    // Drops the process's service, if any; the next getInstance makes a new one for the project then open.
    static void ResetInstance();

    // Finds or makes the classification system (see EnsureClassification).
    ClassificationService();
    ClassificationService(const ClassificationService&) = delete;
    ClassificationService& operator=(const ClassificationService&) = delete;

    // Classifies the building material under the facade-bricks item unless it is already, and, for a
    // texture of exactly one article, makes the property definitions the article needs and writes each of
    // its technical values into the property whose definition's description is the value's "Id".
    void UpdateBuildingMaterial(const HostAttribute& attribute, const veltrano::models::MetaFile& meta);

    // The brand's classification system in the project and its two root items, and the brand's property
    // group. Before they are found or made they hold fixed identities; the items keep theirs when an
    // existing system lacks them.
    API_Guid classificationSystem;
    API_Guid facadeBricksItem;
    API_Guid paversItem;
    API_Guid propertyGroup;

private:
    // Finds the system by its name and version and its root items by their names; a system that is not
    // there is made, with the two items.
    void EnsureClassification();
    // Finds or makes the property group, then adds a text property definition for each technical value of
    // the (single) article whose "Id" no definition of the group describes yet, except the two values the
    // building material holds itself.
    void EnsurePropertyDefinitions(const veltrano::models::MetaFile& meta);

    static zorvane::services::SingletonHolder<ClassificationService> holder;
};

} // namespace veltrano::services
