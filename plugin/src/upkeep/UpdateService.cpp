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

namespace veltrano::services {

namespace {

// The validation service's answer as the check reads it: the items, or nothing when the text is not the
// list the service promises (a JSON array of objects whose "Id", "State" and "ValidUntil" have their
// types). A reply that is no such list must not pass for an empty one: that would say every texture is
// still available without having checked any.
struct ValidationReply {
    std::optional<GS::Array<veltrano::models::UpdateResponseItem>> items;
};

// Whether one element of the answer is an item the check can read. Missing members are allowed (the item
// is then skipped), members of another type are not.
bool IsAnswerItem(const zorvane::json::JsonValue& element) {
    namespace members = zorvane::json::members;
    if (!element.IsObject())
        return false;
    const auto* id = members::FindExact(element, "Id");
    if (id != nullptr && !id->IsNull()) {
        GS::Guid guid;
        if (!id->IsString() || !GS::Guid::TryParse(members::StringText(*id, GS::CC_System), guid))
            return false;
    }
    const auto* state = members::FindIgnoringCase(element, "State");
    if (state != nullptr && !state->IsNull() && !state->IsString())
        return false;
    const auto* validUntil = members::FindExact(element, "ValidUntil");
    if (validUntil != nullptr && !validUntil->IsNull() && !members::ParseDateTime(*validUntil))
        return false;
    return true;
}

} // namespace

} // namespace veltrano::services

template <> struct restClientParsing::ReplyParser<veltrano::services::ValidationReply> {
    static veltrano::services::ValidationReply Parse(const std::string& text) {
        veltrano::services::ValidationReply reply;
        rapidjson::Document document;
        zorvane::json::detail::Parse(document, text.c_str());
        if (!document.IsArray())
            return reply;
        GS::Array<veltrano::models::UpdateResponseItem> items;
        for (const auto& element : document.GetArray()) {
            if (!veltrano::services::IsAnswerItem(element))
                return reply;
            veltrano::models::UpdateResponseItem item;
            item.FromJson(element);
            items.Push(std::move(item));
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

// Replaces the section of that type in the texture's part with the text's UTF-8 bytes; a part that cannot
// be found is left alone, and a refused replacement is not reported.
void ReplaceTextureSection(const MetaFile& meta, GSType sectionType, const std::string& bytes) {
    if (!meta.TextureId.value)
        return;
    const std::optional<Int32> partIndex = FindTexturePart(*meta.TextureId.value);
    if (!partIndex)
        return;
    GSHandle data = nullptr;
    if (BMPtrToHandle(bytes.data(), &data, static_cast<Int64>(bytes.size())) != NoError)
        return;
    HostSectionHeader header{};
    header.sectionType = sectionType;
    HostLibraryPartReplaceSection(*partIndex, &header, data, nullptr, nullptr);
    BMKillHandle(&data);
}

// The failure of a check that could not be made, with the reason the user reads in the host's alert.
GS::GeneralException CheckFailed(const std::string& reason) {
    return GS::GeneralException(GS::UniString(("The textures could not be checked: " + reason + ".").c_str(),
                                              GS::CC_UTF8),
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

// An installed texture's TextureId and its metadata, which every use of the texture shares.
using InstalledTexture = GS::Pair<GS::Guid, std::shared_ptr<const MetaFile>>;

// The installed textures of the part with that index: one per readable metadata section that names its
// TextureId, in section order.
void ReadPartTextures(Int32 partIndex, GS::Array<InstalledTexture>& installed) {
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
        GSHandle data = nullptr;
        if (HostLibraryPartReadSection(partIndex, &header, &data, nullptr, nullptr) == NoError &&
            data != nullptr) {
            MetaFile meta =
                veltrano::models::StoredMetaFile(*data, static_cast<std::size_t>(BMGetHandleSize(data)));
            if (meta.TextureId.value) {
                GS::Guid textureId = *meta.TextureId.value;
                installed.Push(InstalledTexture(std::move(textureId),
                                                std::make_shared<const MetaFile>(std::move(meta))));
            }
        }
        BMKillHandle(&data);
    }
    BMKillHandle(&headers);
}

// The use of one building material: its name and the installed texture that its add-on data names.
void AddUse(const HostAttribute& visited, const GS::Array<InstalledTexture>& installed,
            GS::Array<TextureUse>& uses) {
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
    for (const auto& texture : installed) {
        if (texture.first == textureId) {
            const std::string name(attribute.header.name,
                                   strnlen(attribute.header.name, sizeof attribute.header.name));
            uses.Push(TextureUse(GS::UniString(name.c_str(), GS::CC_System), texture.second));
            break;
        }
    }
}

} // namespace

zorvane::services::SingletonHolder<UpdateService> UpdateService::holder;

std::shared_ptr<UpdateService> UpdateService::getInstance() {
    return holder.Get();
}

GS::Array<TextureUse> UpdateService::collectInstalledTextures() {
    GS::Array<TextureUse> uses;
    GS::Guid parentGuid;
    try {
        parentGuid = BL::BuiltInLibraryMainGuidContainer::GetInstance()
                         .GetUnIDWithNullRevGuid(BL::BuiltInLibPartID{TextureParentBuiltInPart})
                         .mainGuid;
    } catch (const std::exception&) {
        // A host that names no parent part has no texture parts either.
        return uses;
    }

    Int32 total = 0;
    if (HostLibraryPartTotal(&total) != NoError)
        return uses;

    GS::Array<InstalledTexture> installed;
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

    // The visitor runs inside the host's call: nothing may leave it.
    HostAttributeForEach(BuildingMaterialType, [&](HostAttribute& visited) noexcept {
        try {
            AddUse(visited, installed, uses);
        } catch (...) {
        }
    });
    return uses;
}

GS::Array<UpdateResponseItem> UpdateService::verifyTextures(const GS::Array<TextureUse>& uses) {
    GS::Array<API_Guid> textureIds;
    for (const TextureUse& use : uses)
        if (use.second->TextureId.value)
            textureIds.Push(GSGuid2APIGuid(*use.second->TextureId.value));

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
    if (!result.reply.items)
        throw CheckFailed("the texture service's answer is not a list of textures");
    return *result.reply.items;
}

void UpdateService::UpdateValidUntil(MetaFile meta, GSTime validUntil) {
    meta.ValidUntil.Set(validUntil);
    // A section grown past what the readers take would lose the texture; the old date is the lesser harm.
    const std::string bytes = zorvane::json::ToJsonBytes(meta, true);
    if (bytes.size() <= veltrano::models::MaxMetadataBytes)
        ReplaceTextureSection(meta, TextureMetadataSection, bytes);
}

void UpdateService::MarkTextureRemoved(const MetaFile& meta) {
    ReplaceTextureSection(meta, CommentSection, GS::UniString(WithdrawnNotice).ToCStr(GS::CC_UTF8));
}

void UpdateService::RestoreTextureComment(const MetaFile& meta) {
    if (!meta.TextureId.value)
        return;
    const std::optional<Int32> partIndex = FindTexturePart(*meta.TextureId.value);
    if (!partIndex)
        return;
    // Only the notice goes: a comment someone else wrote into the part stays.
    const std::optional<GS::UniString> comment = SectionText(*partIndex, CommentSection);
    if (!comment || *comment != GS::UniString(WithdrawnNotice))
        return;
    ReplaceTextureSection(meta, CommentSection, GS::UniString(LibraryPartComment).ToCStr(GS::CC_UTF8));
}

std::optional<GS::Array<RemovedTexture>> UpdateService::ValidateTextures() {
    const GS::Array<TextureUse> uses = collectInstalledTextures();
    if (uses.IsEmpty())
        return std::nullopt;

    GS::Array<RemovedTexture> removed;
    for (const UpdateResponseItem& item : verifyTextures(uses)) {
        if (!item.Id.value || !item.State.value)
            continue;
        const TextureUse* use = nullptr;
        for (const TextureUse& candidate : uses) {
            if (candidate.second->TextureId.value == item.Id.value) {
                use = &candidate;
                break;
            }
        }
        if (use == nullptr)
            continue;
        const GS::UniString& state = *item.State.value;
        const MetaFile& meta = *use->second;
        if (state == "Valid") {
            // A texture the maker offers again loses the withdrawn notice, dated or not.
            RestoreTextureComment(meta);
            // A "Valid" without a date has nothing to renew.
            if (!item.ValidUntil.value)
                continue;
            if (!meta.ValidUntil.value ||
                static_cast<Int32>(*meta.ValidUntil.value) < static_cast<Int32>(*item.ValidUntil.value))
                UpdateValidUntil(meta, *item.ValidUntil.value);
        } else if (state == "Removed") {
            MarkTextureRemoved(meta);
            removed.Push(RemovedTexture(use->first, GSGuid2APIGuid(*meta.TextureId.value)));
        }
    }
    return removed;
}

} // namespace veltrano::services
