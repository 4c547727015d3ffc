#include "upkeep/UpdateService.hpp"

#include "upkeep/MakerServiceCredentials.hpp"

#include "Srv_ConfigurationService.hpp"
#include "import/LibraryPartWriter.hpp"
#include "network/RestClient.hpp"
#include "json/JsonFunctions.hpp"
#include "json/JsonMembers.hpp"

#include "HostInterface/HostOperations.hpp"

#include "BuiltInLibrary/BuiltInLibraryMainGuidContainer.hpp"
#include "GSRoot/Exceptions.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "InputOutput/URI.hpp"

#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrano::services {

namespace {

// The validation service's answer as the check reads it: the items, or nothing when the text is not the
// list the service promises (a JSON array of objects whose "Id", "State" and "ValidUntil" are strings). A
// reply that is no such list must not pass for an empty one: that would say every texture is still
// available without having checked any. The reader's outcome is kept so that an answer refused for its size
// or depth is reported as such, not as a text of the wrong shape.
struct ValidationReply {
    std::optional<GS::Array<veltrano::models::UpdateResponseItem>> items;
    zorvane::json::ParseOutcome outcome = zorvane::json::ParseOutcome::Read;
};

// One element of the answer as an item, or nothing when the element is no item: not an object, or a
// member of another type than a string. Missing members are allowed (the item is then skipped). A value
// of the right type that the readers cannot take affects this item alone: a date the host's date reader
// refuses stays unset, as the date-time property leaves it, and an Id that is no GUID stays unset too, so
// that it matches no texture.
std::optional<veltrano::models::UpdateResponseItem> AnswerItem(const zorvane::json::JsonValue& element) {
    namespace members = zorvane::json::members;
    if (!element.IsObject())
        return std::nullopt;
    const auto isTextOrNothing = [](const zorvane::json::JsonValue* member) {
        return member == nullptr || member->IsNull() || member->IsString();
    };
    const auto* id = members::FindExact(element, "Id");
    if (!isTextOrNothing(id) || !isTextOrNothing(members::FindIgnoringCase(element, "State")) ||
        !isTextOrNothing(members::FindExact(element, "ValidUntil")))
        return std::nullopt;
    veltrano::models::UpdateResponseItem item;
    item.FromJson(element);
    GS::Guid guid;
    if (id != nullptr && id->IsString() && !GS::Guid::TryParse(members::StringText(*id, GS::CC_System), guid))
        item.Id.value.reset();
    return item;
}

} // namespace

} // namespace veltrano::services

template <> struct restClientParsing::ReplyParser<veltrano::services::ValidationReply> {
    static veltrano::services::ValidationReply Parse(const std::string& text) {
        veltrano::services::ValidationReply reply;
        rapidjson::Document document;
        reply.outcome = zorvane::json::detail::Parse(
            document, text.data(), text.size(),
            zorvane::json::RootArrayElementCost<veltrano::models::UpdateResponseItem>);
        if (!document.IsArray())
            return reply;
        GS::Array<veltrano::models::UpdateResponseItem> items;
        items.SetCapacity(document.Size());
        for (const auto& element : document.GetArray()) {
            std::optional<veltrano::models::UpdateResponseItem> item =
                veltrano::services::AnswerItem(element);
            if (!item)
                return reply;
            items.Push(std::move(*item));
        }
        reply.items = std::move(items);
        return reply;
    }
};

namespace veltrano::services {

namespace {

using veltrano::models::MetaFile;
using veltrano::models::UpdateResponseItem;

constexpr Int32 BuildingMaterialType = HostAttributeType_BuildingMaterial;
constexpr const char* WithdrawnNotice = "Veltrano texture no longer available";
// The error code of a check that could not be made.
constexpr GSErrCode ValidationFailed = -7010;

// The main GUID of a unique-id text "{main}-{revision}", or nothing when the text does not start so.
std::optional<GS::Guid> MainGuidOf(const char* unIdText, std::size_t capacity) {
    const std::string text(unIdText, strnlen(unIdText, capacity));
    if (text.size() < 2 || text[0] != '{')
        return std::nullopt;
    const std::size_t close = text.find('}');
    if (close == std::string::npos)
        return std::nullopt;
    GS::Guid guid;
    if (!GS::Guid::TryParse(GS::UniString(text.substr(1, close - 1).c_str(), GS::CC_System), guid))
        return std::nullopt;
    return guid;
}

// The bytes of a handle as text in the system code page.
GS::UniString HandleText(GSConstHandle handle) {
    return GS::UniString(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)), GS::CC_System);
}

// The index of the texture's library part, found by its unique id ("{G}-{G}"), or nothing.
std::optional<Int32> FindTexturePart(const GS::Guid& textureId) {
    HostLibraryPart record{};
    const std::string unId = LibPartUnIdToString(GS::UnID{textureId, textureId}).ToCStr(GS::CC_System);
    std::strncpy(record.ownUnId, unId.c_str(), sizeof record.ownUnId - 1);
    const GSErrCode err = HostLibraryPartFind(&record, false, false);
    delete record.location;
    if (err != NoError)
        return std::nullopt;
    return record.index;
}

// Replaces the first section of that type in the part with the bytes: the host's answer, or the error of
// the handle that could not be made for them.
GSErrCode ReplaceSection(Int32 partIndex, GSType sectionType, const std::string& bytes) {
    GSHandle data = nullptr;
    if (const GSErrCode made = BMPtrToHandle(bytes.data(), &data, static_cast<Int64>(bytes.size()));
        made != NoError)
        return made;
    HostSectionHeader header{};
    header.sectionType = sectionType;
    const GSErrCode err = HostLibraryPartReplaceSection(partIndex, &header, data, nullptr, nullptr);
    BMKillHandle(&data);
    return err;
}

// The failure of a check that could not be made, with the reason the user reads in the host's alert.
GS::GeneralException CheckFailed(const std::string& reason) {
    return GS::GeneralException(
        GS::UniString(("The textures could not be checked: " + reason + ".").c_str(), GS::CC_UTF8),
        ValidationFailed);
}

// The text of the first section of that type in the part, or nothing when it cannot be read.
std::optional<GS::UniString> SectionText(Int32 partIndex, GSType sectionType) {
    HostSectionHeader header{};
    header.sectionType = sectionType;
    GSHandle data = nullptr;
    std::optional<GS::UniString> text;
    if (HostLibraryPartReadSection(partIndex, &header, &data, nullptr, nullptr) == NoError && data != nullptr)
        text = GS::UniString(*data, static_cast<std::size_t>(BMGetHandleSize(data)), GS::CC_UTF8);
    BMKillHandle(&data);
    return text;
}

// The metadata that the section of the part holds, or nothing when the section cannot be read.
std::optional<MetaFile> ReadMetadata(Int32 partIndex, const HostSectionHeader& section) {
    HostSectionHeader header = section;
    GSHandle data = nullptr;
    std::optional<MetaFile> meta;
    if (HostLibraryPartReadSection(partIndex, &header, &data, nullptr, nullptr) == NoError && data != nullptr)
        meta = veltrano::models::StoredMetaFile(*data, static_cast<std::size_t>(BMGetHandleSize(data)));
    BMKillHandle(&data);
    return meta;
}

// Where an installed texture's metadata lies and the date it holds; the first one of a TextureId counts.
using InstalledTextures = std::unordered_map<GS::Guid, UsedTexture>;

// The installed textures of the part with that index: one per readable metadata section that names its
// TextureId, in section order. Each metadata is dropped once its TextureId and date are taken.
void ReadPartTextures(Int32 partIndex, InstalledTextures& installed) {
    Int32 count = 0;
    GSHandle headers = nullptr;
    if (HostLibraryPartSectionHeaders(partIndex, &count, &headers) != NoError) {
        BMKillHandle(&headers);
        return;
    }
    const auto available = headers == nullptr ? 0 : BMGetHandleSize(headers) / sizeof(HostSectionHeader);
    for (Int32 i = 0; i < count && static_cast<Int64>(i) < static_cast<Int64>(available); ++i) {
        HostSectionHeader header;
        std::memcpy(&header, *headers + i * sizeof(HostSectionHeader), sizeof header);
        if (header.sectionType != TextureMetadataSection)
            continue;
        const std::optional<MetaFile> meta = ReadMetadata(partIndex, header);
        if (!meta || !meta->TextureId.value || installed.contains(*meta->TextureId.value))
            continue;
        UsedTexture texture;
        texture.textureId = *meta->TextureId.value;
        texture.partIndex = partIndex;
        texture.metadataSection = header;
        texture.validUntil = meta->ValidUntil.value;
        installed.emplace(texture.textureId, std::move(texture));
    }
    BMKillHandle(&headers);
}

// The use of one building material: its name goes to the installed texture that its add-on data names.
void AddUse(const HostAttribute& visited, const InstalledTextures& installed, GS::Array<UsedTexture>& used,
            std::unordered_map<GS::Guid, USize>& usedAt) {
    HostAttribute attribute{};
    attribute.header.typeId = visited.header.typeId;
    attribute.header.index = visited.header.index;
    if (HostAttributeRead(&attribute) != NoError)
        return;
    HostAttributeAddOnData addOnData{};
    if (HostAttributeReadAddOnData(&attribute, &addOnData) != NoError) {
        BMKillHandle(&addOnData.data);
        return;
    }
    if (addOnData.data == nullptr)
        return;
    GS::Guid textureId;
    const bool isGuid = GS::Guid::TryParse(HandleText(addOnData.data), textureId);
    BMKillHandle(&addOnData.data);
    if (!isGuid)
        return;
    const auto texture = installed.find(textureId);
    if (texture == installed.end())
        return;
    const auto [at, first] = usedAt.try_emplace(textureId, used.GetSize());
    if (first)
        used.Push(texture->second);
    const std::string name(attribute.header.name,
                           strnlen(attribute.header.name, sizeof attribute.header.name));
    used[at->second].materials.Push(GS::UniString(name.c_str(), GS::CC_System));
}

// What the answer says of one used texture, all its items together: withdrawn when any item says
// "Removed"; otherwise valid when any says "Valid", the latest of their dates counting.
struct Verdict {
    bool removed = false;
    bool valid = false;
    std::optional<GSTime> validUntil;
};

bool IsEarlier(GSTime earlier, GSTime later) {
    return static_cast<Int32>(earlier) < static_cast<Int32>(later);
}

// What went wrong in one texture's part: the change that the host refused, with its answer.
std::string Refused(const UsedTexture& texture, const std::string& change, GSErrCode err) {
    return change + " of texture " + texture.textureId.ToUniString().ToUtf8() +
           " was refused by the host (error " + std::to_string(err) + ")";
}

// Puts the withdrawn notice into the comment of the texture's part; the host's answer.
GSErrCode MarkTextureRemoved(Int32 partIndex) {
    return ReplaceSection(partIndex, CommentSection, GS::UniString(WithdrawnNotice).ToCStr(GS::CC_UTF8));
}

// Gives a part that carries the withdrawn notice the import's comment back, once the maker reports its
// texture valid again; any other comment stays. The host's answer; NoError when nothing was to change.
GSErrCode RestoreTextureComment(Int32 partIndex) {
    const std::optional<GS::UniString> comment = SectionText(partIndex, CommentSection);
    if (!comment || *comment != GS::UniString(WithdrawnNotice))
        return NoError;
    return ReplaceSection(partIndex, CommentSection, GS::UniString(LibraryPartComment).ToCStr(GS::CC_UTF8));
}

// Rewrites the texture's metadata, read again from where the check found it, with the new date into the
// metadata section of the part. The host's answer; NoError when nothing was to change.
GSErrCode UpdateValidUntil(const UsedTexture& texture, Int32 partIndex, GSTime validUntil) {
    std::optional<MetaFile> meta = ReadMetadata(texture.partIndex, texture.metadataSection);
    if (!meta)
        return NoError;
    meta->ValidUntil.Set(validUntil);
    // A section grown past what the readers take would lose the texture; the old date is the lesser harm.
    const std::string bytes = zorvane::json::ToJsonBytes(*meta, true);
    if (bytes.size() > veltrano::models::MaxMetadataBytes)
        return NoError;
    return ReplaceSection(partIndex, TextureMetadataSection, bytes);
}

} // namespace

zorvane::services::SingletonHolder<UpdateService> UpdateService::holder;

std::shared_ptr<UpdateService> UpdateService::getInstance() {
    return holder.Get();
}

GS::Array<UsedTexture> UpdateService::collectInstalledTextures() {
    GS::Array<UsedTexture> used;
    GS::Guid parentGuid;
    try {
        parentGuid = BL::BuiltInLibraryMainGuidContainer::GetInstance()
                         .GetUnIDWithNullRevGuid(BL::BuiltInLibPartID{TextureParentBuiltInPart})
                         .mainGuid;
    } catch (const std::exception&) {
        // A host that names no parent part has no texture parts either.
        return used;
    }

    Int32 total = 0;
    if (HostLibraryPartTotal(&total) != NoError)
        return used;

    InstalledTextures installed;
    for (Int32 index = 1; index <= total; ++index) {
        HostLibraryPart record{};
        record.index = index;
        const GSErrCode err = HostLibraryPartAt(&record);
        delete record.location;
        if (err != NoError)
            continue;
        const std::optional<GS::Guid> parent = MainGuidOf(record.parentUnId, sizeof record.parentUnId);
        if (!parent || *parent != parentGuid)
            continue;
        ReadPartTextures(index, installed);
    }

    std::unordered_map<GS::Guid, USize> usedAt;
    // The visitor runs inside the host's call: nothing may leave it.
    HostAttributeForEach(BuildingMaterialType, [&](HostAttribute& visited) noexcept {
        try {
            AddUse(visited, installed, used, usedAt);
        } catch (...) {
        }
    });
    return used;
}

GS::Array<UpdateResponseItem> UpdateService::verifyTextures(const GS::Array<UsedTexture>& textures) {
    GS::Array<API_Guid> textureIds;
    textureIds.SetCapacity(textures.GetSize());
    for (const UsedTexture& texture : textures)
        textureIds.Push(GSGuid2APIGuid(texture.textureId));

    // No current language, or one without the address: there is nothing to send to.
    const auto language = zorvane::services::ConfigurationService::getInstance()->getCurrentLanguage();
    const GS::UniString address =
        language.has_value() ? language->updatesUrl.value.value_or(GS::UniString()) : GS::UniString();
    if (address.IsEmpty())
        throw CheckFailed("no address of the texture service is set for the current language");

    RestResult<ValidationReply> result;
    try {
        RestClient client;
        client.headers.Add("Authorization", MakerServiceAuthorization);
        result = client.Post<ValidationReply>(IO::URI::URI(address), zorvane::json::ToJsonString(textureIds));
    } catch (const std::exception&) {
        // Setting up TLS failed on this computer: the request never went out.
        throw CheckFailed("a secure connection could not be set up on this computer");
    }
    switch (result.failure) {
    case HttpsFailure::None:
        break;
    case HttpsFailure::NotSent:
    case HttpsFailure::Unreachable:
        throw CheckFailed("the texture service could not be reached");
    case HttpsFailure::Handshake:
        throw CheckFailed("no secure connection to the texture service could be made");
    case HttpsFailure::Exchange:
        throw CheckFailed("no complete answer came from the texture service");
    }
    if (result.status != 200)
        throw CheckFailed("the texture service answered with status " + std::to_string(result.status));
    const zorvane::json::ParseOutcome outcome = result.reply.outcome;
    if (outcome == zorvane::json::ParseOutcome::TooCostly || outcome == zorvane::json::ParseOutcome::TooDeep)
        throw CheckFailed(std::string("the texture service's answer is refused: ") +
                          zorvane::json::ParseOutcomeText(outcome));
    if (!result.reply.items)
        throw CheckFailed("the texture service's answer is not a list of textures");
    return *result.reply.items;
}

std::optional<GS::Array<RemovedTexture>> UpdateService::ValidateTextures() {
    const GS::Array<UsedTexture> used = collectInstalledTextures();
    if (used.IsEmpty())
        return std::nullopt;
    const GS::Array<UpdateResponseItem> answer = verifyTextures(used);

    std::unordered_map<GS::Guid, USize> usedAt;
    for (USize i = 0; i < used.GetSize(); ++i)
        usedAt.emplace(used[i].textureId, i);
    // The used textures in the order in which the answer first names them, and what it says of each.
    std::vector<USize> named;
    std::vector<std::optional<Verdict>> verdicts(used.GetSize());
    for (const UpdateResponseItem& item : answer) {
        if (!item.Id.value || !item.State.value)
            continue;
        const auto at = usedAt.find(*item.Id.value);
        if (at == usedAt.end())
            continue;
        std::optional<Verdict>& verdict = verdicts[at->second];
        if (!verdict) {
            verdict.emplace();
            named.push_back(at->second);
        }
        const GS::UniString& state = *item.State.value;
        if (state == "Removed") {
            verdict->removed = true;
        } else if (state == "Valid") {
            verdict->valid = true;
            if (item.ValidUntil.value &&
                (!verdict->validUntil || IsEarlier(*verdict->validUntil, *item.ValidUntil.value)))
                verdict->validUntil = item.ValidUntil.value;
        }
    }

    GS::Array<RemovedTexture> removed;
    // A part the host refuses to change fails the check, once every other texture had its turn: a withdrawn
    // texture left without its notice must not read as a checked one.
    std::string refusals;
    const auto refused = [&](const UsedTexture& texture, const std::string& change, GSErrCode err) {
        if (err != NoError)
            refusals += (refusals.empty() ? "" : "; ") + Refused(texture, change, err);
    };
    for (const USize i : named) {
        const UsedTexture& texture = used[i];
        const Verdict& verdict = *verdicts[i];
        if (!verdict.removed && !verdict.valid)
            continue;
        const std::optional<Int32> partIndex = FindTexturePart(texture.textureId);
        if (verdict.removed) {
            if (partIndex)
                refused(texture, "the withdrawn notice in the library part", MarkTextureRemoved(*partIndex));
            // Reported also when its part is gone: the building materials still use the texture.
            for (const GS::UniString& material : texture.materials)
                removed.Push(RemovedTexture(material, GSGuid2APIGuid(texture.textureId)));
            continue;
        }
        if (!partIndex)
            continue;
        // A texture the maker offers again loses the withdrawn notice, dated or not.
        refused(texture, "the restored comment of the library part", RestoreTextureComment(*partIndex));
        // A "Valid" without a date that can be read has nothing to renew; an equal or later stored date
        // stays.
        if (verdict.validUntil &&
            (!texture.validUntil || IsEarlier(*texture.validUntil, *verdict.validUntil)))
            refused(texture, "the renewed validity date in the library part",
                    UpdateValidUntil(texture, *partIndex, *verdict.validUntil));
    }
    if (!refusals.empty())
        throw CheckFailed(refusals);
    return removed;
}

} // namespace veltrano::services
