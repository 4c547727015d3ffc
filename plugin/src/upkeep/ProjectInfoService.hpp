#pragma once

#include "services/SingletonHolder.hpp"

#include "models/ServiceModels.hpp"

#include "HostInterface/APIGuid.hpp"
#include "HostInterface/ElementRecords.hpp"

#include "GSRoot/UniString.hpp"

#include <memory>
#include <optional>

namespace veltrano::services {

// The user's consent to share project data, kept in the project itself, and the sharing: a summary of the
// open project (name, file, address, zone area and volume on the reference storey, the add-on's version,
// the wall area of each brand texture) posted to the maker's project-data service, whose answer is a
// project id that the texture generator's address carries.
//
// All on the host's main thread; the request blocks it until the service has answered or the HTTPS
// client's time limits end the exchange. An id is handed out only with the project it was answered for and
// only while that project has consent: an id answered for another project must not travel with this one.
// A saved project is known by its file, so reopening it hands out its id again; a project without a file
// keeps its id until another project is created or opened. Nothing is thrown and nothing is reported to
// the host.
class ProjectInfoService {
public:
    static std::shared_ptr<ProjectInfoService> GetInstance();

    // Writes the consent block (1 or 0) into the open project; a failure is not reported.
    void SetConsent(bool consent);
    // Whether the open project holds the consent block with 1. Read anew on every call.
    bool HasConsent();
    // Collects the project's data and, with consent, sends it ("OnLoad" once a project has been created or
    // opened, "OnSave", "OnCtaCall"); keeps the id of a 201 answer together with the project it was
    // answered for. That id when it belongs to the open project and the project has consent, otherwise
    // nothing.
    std::optional<API_Guid> ShareProjectData(const GS::UniString& trigger);

    // The steps of a share.
    // The project's data, or nothing when its storeys or zones cannot be listed.
    std::optional<veltrano::models::ProjectData> CollectProjectData(const GS::UniString& fileName,
                                                                    const GS::UniString& trigger);
    // One face of the wall, as the host measures it; 0 when it cannot.
    double GetWallArea(const HostElement& wall);
    // The id of a 201 answer; nothing without consent (then nothing is sent), for another status, a
    // transport failure or a missing address.
    std::optional<API_Guid> PostProjectData(const veltrano::models::ProjectData& data);

private:
    std::optional<API_Guid> projectId;
    // The project `projectId` was answered for: its file's location text, empty for a project without a
    // file; nothing once another project is open.
    std::optional<GS::UniString> idProjectFile;

    static zorvane::services::SingletonHolder<ProjectInfoService> holder;
};

} // namespace veltrano::services
