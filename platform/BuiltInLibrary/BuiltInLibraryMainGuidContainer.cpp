/*
 * A process-wide table from built-in part number to main GUID, filled and emptied through
 * SetMainGuid and Clear. Each access takes the one mutex, so a reader on another thread does not
 * see the map half-changed.
 */
#include "BuiltInLibrary/BuiltInLibraryMainGuidContainer.hpp"

#include "GSRoot/Exceptions.hpp"

namespace BL {

BuiltInLibraryMainGuidContainer& BuiltInLibraryMainGuidContainer::GetInstance() {
    static BuiltInLibraryMainGuidContainer instance;
    return instance;
}

GS::Guid BuiltInLibraryMainGuidContainer::GetMainGuid(BuiltInLibPartID id) const {
    std::lock_guard lock(mutex_);
    // Keyed by the enum's underlying Int32, since the enum names no values of its own.
    const auto found = mainGuids_.find(static_cast<Int32>(id));
    if (found == mainGuids_.end())
        throw GS::GeneralException(
            GS::UniString::Printf("the host names no built-in library part %d", static_cast<int>(id)),
            APIERR_GENERAL);
    return found->second;
}

GS::UnID BuiltInLibraryMainGuidContainer::GetUnIDWithNullRevGuid(BuiltInLibPartID id) const {
    return GS::UnID{GetMainGuid(id), GS::NULLGuid};
}

void BuiltInLibraryMainGuidContainer::SetMainGuid(BuiltInLibPartID id, const GS::Guid& mainGuid) {
    std::lock_guard lock(mutex_);
    // Setting a number that is already present overwrites its GUID.
    mainGuids_[static_cast<Int32>(id)] = mainGuid;
}

void BuiltInLibraryMainGuidContainer::Clear() {
    std::lock_guard lock(mutex_);
    mainGuids_.clear();
}

} // namespace BL
