#pragma once

#include "GSRoot/Definitions.hpp"
#include "GSRoot/Guid.hpp"

#include <map>
#include <mutex>

namespace BL {

// The number of one of the host's built-in library parts. The host numbers them; the add-on names only
// the ones it uses.
enum class BuiltInLibPartID : Int32 {};

// The main GUIDs of the host's built-in library parts. The host fills the table when it starts and empties
// it when it ends; add-ons read it.
class BuiltInLibraryMainGuidContainer {
public:
    static BuiltInLibraryMainGuidContainer& GetInstance();

    // The part's unique id with its main GUID and a null revision GUID. Throws GS::GeneralException for a
    // number the host has not named: a made-up id would make parts that nothing recognises later.
    GS::UnID GetUnIDWithNullRevGuid(BuiltInLibPartID id) const;
    // The part's main GUID; throws like GetUnIDWithNullRevGuid.
    GS::Guid GetMainGuid(BuiltInLibPartID id) const;

    // For the host.
    void SetMainGuid(BuiltInLibPartID id, const GS::Guid& mainGuid);
    void Clear();

private:
    BuiltInLibraryMainGuidContainer() = default;

    mutable std::mutex mutex_;
    std::map<Int32, GS::Guid> mainGuids_;
};

} // namespace BL
