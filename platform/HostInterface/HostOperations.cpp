#include "HostInterface/HostOperations.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace {

// The add-on's copy of the host's table. The timer and relay threads post commands while the main thread
// runs, so readers take the entry they need under the lock and call it outside.
std::mutex tableMutex;
std::optional<HostFunctionTable>& Table() {
    static std::optional<HostFunctionTable> table;
    return table;
}

template <typename Entry> std::pair<Entry, void*> Lookup(Entry HostFunctionTable::*member) {
    std::lock_guard lock(tableMutex);
    if (!Table())
        return {nullptr, nullptr};
    return {(*Table()).*member, Table()->context};
}

template <typename Entry, typename... Args>
GSErrCode Forward(Entry HostFunctionTable::*member, Args&&... args) {
    const auto [entry, context] = Lookup(member);
    if (entry == nullptr)
        return HostErr_MissingEntry;
    return entry(context, std::forward<Args>(args)...);
}

} // namespace

void HostInterface::SetHostFunctionTable(const HostFunctionTable* table) {
    std::lock_guard lock(tableMutex);
    if (table != nullptr)
        Table() = *table;
    else
        Table().reset();
}

bool HostInterface::HasHostFunctionTable() {
    std::lock_guard lock(tableMutex);
    return Table().has_value();
}

GSErrCode HostReportMessage(const GS::UniString& format, bool alert, ...) {
    const auto [entry, context] = Lookup(&HostFunctionTable::reportMessage);
    if (entry == nullptr)
        return HostErr_MissingEntry;
    std::va_list args;
    va_start(args, alert);
    const GS::UniString text = GS::UniString::VPrintf(format, args);
    va_end(args);
    return entry(context, text, alert);
}

GSErrCode HostMenuAdd(Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags) {
    return Forward(&HostFunctionTable::menuAdd, menuResId, promptResId, position, flags);
}

GSErrCode HostCommandDeclare(GSType code, Int32 version) {
    return Forward(&HostFunctionTable::commandDeclare, code, version);
}

GSErrCode HostMenuSetHandler(Int16 menuResId, HostMenuHandler handler) {
    return Forward(&HostFunctionTable::menuSetHandler, menuResId, handler);
}

GSErrCode HostWatchSelection(HostSelectionHandler handler) {
    return Forward(&HostFunctionTable::watchSelection, handler);
}

GSErrCode HostWatchProjectEvents(UInt32 eventMask, HostProjectEventHandler handler) {
    return Forward(&HostFunctionTable::watchProjectEvents, eventMask, handler);
}

GSErrCode HostCommandSetHandler(GSType code, Int32 version, HostCommandHandler handler) {
    return Forward(&HostFunctionTable::commandSetHandler, code, version, handler);
}

GSErrCode HostKeepLoaded(bool keep) {
    return Forward(&HostFunctionTable::keepLoaded, keep);
}

GSErrCode HostMenuItemReadFlags(const HostMenuItemRef* item, Int32* flags) {
    return Forward(&HostFunctionTable::menuItemReadFlags, item, flags);
}

GSErrCode HostMenuItemWriteFlags(const HostMenuItemRef* item, Int32* flags) {
    return Forward(&HostFunctionTable::menuItemWriteFlags, item, flags);
}

GSErrCode HostMenuItemRetitle(const HostMenuItemRef* item, const GS::UniString& title) {
    return Forward(&HostFunctionTable::menuItemRetitle, item, title);
}

GSErrCode HostCommandParamsNew(HostCommandParamList** list) {
    return Forward(&HostFunctionTable::commandParamsNew, list);
}

GSErrCode HostCommandParamsAppend(HostCommandParamList* list, const HostCommandParam* param) {
    return Forward(&HostFunctionTable::commandParamsAppend, list, param);
}

GSErrCode HostCommandParamsCount(const HostCommandParamList* list, Int32* count) {
    return Forward(&HostFunctionTable::commandParamsCount, list, count);
}

GSErrCode HostCommandParamsAt(const HostCommandParamList* list, HostCommandParam* param) {
    return Forward(&HostFunctionTable::commandParamsAt, list, param);
}

GSErrCode HostCommandParamsRelease(HostCommandParamList* list) {
    return Forward(&HostFunctionTable::commandParamsRelease, list);
}

GSErrCode HostCommandPostToMainLoop(const HostAddOnIdentity* identity, GSType code, Int32 version,
                                    HostCommandParamList* list, bool waitForCompletion,
                                    HostCommandCompletion completion) {
    return Forward(&HostFunctionTable::commandPostToMainLoop, identity, code, version, list,
                   waitForCompletion, completion);
}

GSErrCode HostLibraries(GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex) {
    return Forward(&HostFunctionTable::libraries, libraries, embeddedIndex);
}

GSErrCode HostLibraryMakeFolder(const IO::Location* folder) {
    return Forward(&HostFunctionTable::libraryMakeFolder, folder);
}

GSErrCode HostLibraryAddFiles(const IO::Location* folder, const GS::Array<IO::Location>* files,
                              const bool* overwrite) {
    return Forward(&HostFunctionTable::libraryAddFiles, folder, files, overwrite);
}

GSErrCode HostLibraryPartAllowOverwrite(bool allow) {
    return Forward(&HostFunctionTable::libraryPartAllowOverwrite, allow);
}

GSErrCode HostLibraryPartBeginWrite(const HostLibraryPart* part) {
    return Forward(&HostFunctionTable::libraryPartBeginWrite, part);
}

GSErrCode HostLibraryPartOpenSection(const HostSectionHeader* header) {
    return Forward(&HostFunctionTable::libraryPartOpenSection, header);
}

GSErrCode HostLibraryPartAppendBytes(Int32 length, const void* bytes) {
    return Forward(&HostFunctionTable::libraryPartAppendBytes, length, bytes);
}

GSErrCode HostLibraryPartCloseSection() {
    return Forward(&HostFunctionTable::libraryPartCloseSection);
}

GSErrCode HostLibraryPartFinishWrite(HostLibraryPart* part) {
    return Forward(&HostFunctionTable::libraryPartFinishWrite, part);
}

GSErrCode HostLibraryPartTotal(Int32* count) {
    return Forward(&HostFunctionTable::libraryPartTotal, count);
}

GSErrCode HostLibraryPartAt(HostLibraryPart* part) {
    return Forward(&HostFunctionTable::libraryPartAt, part);
}

GSErrCode HostLibraryPartFind(HostLibraryPart* part, bool includeUnfinished, bool matchMainGuidOnly) {
    return Forward(&HostFunctionTable::libraryPartFind, part, includeUnfinished, matchMainGuidOnly);
}

GSErrCode HostLibraryPartSectionHeaders(Int32 partIndex, Int32* count, GSHandle* headers) {
    return Forward(&HostFunctionTable::libraryPartSectionHeaders, partIndex, count, headers);
}

GSErrCode HostLibraryPartReadSection(Int32 partIndex, const HostSectionHeader* header, GSHandle* data,
                                     GS::UniString* sectionText, void* reserved) {
    return Forward(&HostFunctionTable::libraryPartReadSection, partIndex, header, data, sectionText,
                   reserved);
}

GSErrCode HostLibraryPartReplaceSection(Int32 partIndex, const HostSectionHeader* header, GSConstHandle data,
                                        const GS::UniString* sectionText, void* reserved) {
    return Forward(&HostFunctionTable::libraryPartReplaceSection, partIndex, header, data, sectionText,
                   reserved);
}

GSErrCode HostAttributeCount(Int32 typeId, Int32* count) {
    return Forward(&HostFunctionTable::attributeCount, typeId, count);
}

GSErrCode HostAttributeForEach(Int32 typeId, const HostAttributeVisitor& visitor) {
    return Forward(&HostFunctionTable::attributeForEach, typeId, visitor);
}

GSErrCode HostAttributeRead(HostAttribute* attribute) {
    return Forward(&HostFunctionTable::attributeRead, attribute);
}

GSErrCode HostAttributeAdd(HostAttribute* attribute, HostAttributeDefinitions* definitions) {
    return Forward(&HostFunctionTable::attributeAdd, attribute, definitions);
}

GSErrCode HostAttributeReadDefinitions(Int32 typeId, Int32 index, HostAttributeDefinitions* definitions) {
    return Forward(&HostFunctionTable::attributeReadDefinitions, typeId, index, definitions);
}

GSErrCode HostAttributeFreeDefinitions(HostAttributeDefinitions* definitions) {
    return Forward(&HostFunctionTable::attributeFreeDefinitions, definitions);
}

GSErrCode HostAttributeReadAddOnData(const HostAttribute* attribute, HostAttributeAddOnData* data) {
    return Forward(&HostFunctionTable::attributeReadAddOnData, attribute, data);
}

GSErrCode HostAttributeWriteAddOnData(const HostAttribute* attribute, const HostAttributeAddOnData* data) {
    return Forward(&HostFunctionTable::attributeWriteAddOnData, attribute, data);
}

GSErrCode HostAttributeListClassifications(const HostAttribute* attribute,
                                           GS::Array<GS::Pair<API_Guid, API_Guid>>* systemAndItem) {
    return Forward(&HostFunctionTable::attributeListClassifications, attribute, systemAndItem);
}

GSErrCode HostAttributeClassify(const HostAttribute* attribute, const API_Guid* item) {
    return Forward(&HostFunctionTable::attributeClassify, attribute, item);
}

GSErrCode HostAttributeWriteProperty(const HostAttribute* attribute, const HostProperty* property) {
    return Forward(&HostFunctionTable::attributeWriteProperty, attribute, property);
}

GSErrCode HostElementGuids(Int32 typeId, GS::Array<API_Guid>* guids, Int32 filter,
                           const API_Guid* variation) {
    return Forward(&HostFunctionTable::elementGuids, typeId, guids, filter, variation);
}

GSErrCode HostElementReadHeader(HostElementHeader* header, Int32 options) {
    return Forward(&HostFunctionTable::elementReadHeader, header, options);
}

GSErrCode HostElementRead(HostElement* element, Int32 options) {
    return Forward(&HostFunctionTable::elementRead, element, options);
}

GSErrCode HostElementMeasure(const API_Guid* element, const HostQuantityParams* params,
                             HostQuantities* quantities, const HostQuantityMask* mask) {
    return Forward(&HostFunctionTable::elementMeasure, element, params, quantities, mask);
}

GSErrCode HostProjectFileInfo(HostProjectLocations* info) {
    return Forward(&HostFunctionTable::projectFileInfo, info);
}

GSErrCode HostProjectInfoRecord(HostProjectInfo* info) {
    return Forward(&HostFunctionTable::projectInfoRecord, info);
}

GSErrCode HostProjectStoreys(HostStoreyInfo* storeys, Int32 options) {
    return Forward(&HostFunctionTable::projectStoreys, storeys, options);
}

GSErrCode HostProjectBlockRead(HostProjectBlock* block, const GS::UniString& name) {
    return Forward(&HostFunctionTable::projectBlockRead, block, name);
}

GSErrCode HostProjectBlockWrite(const HostProjectBlock* block, const GS::UniString& name) {
    return Forward(&HostFunctionTable::projectBlockWrite, block, name);
}

GSErrCode HostPropertyGroups(GS::Array<HostPropertyGroup>* groups) {
    return Forward(&HostFunctionTable::propertyGroups, groups);
}

GSErrCode HostPropertyGroupAdd(HostPropertyGroup* group) {
    return Forward(&HostFunctionTable::propertyGroupAdd, group);
}

GSErrCode HostPropertyDefinitions(const API_Guid* groupGuid, GS::Array<HostPropertyDefinition>* definitions) {
    return Forward(&HostFunctionTable::propertyDefinitions, groupGuid, definitions);
}

GSErrCode HostPropertyDefinitionAdd(HostPropertyDefinition* definition) {
    return Forward(&HostFunctionTable::propertyDefinitionAdd, definition);
}

GSErrCode HostClassificationSystemRead(HostClassificationSystem* system) {
    return Forward(&HostFunctionTable::classificationSystemRead, system);
}

GSErrCode HostClassificationSystemAdd(HostClassificationSystem* system) {
    return Forward(&HostFunctionTable::classificationSystemAdd, system);
}

GSErrCode HostClassificationTopItems(const API_Guid* systemGuid, GS::Array<HostClassificationItem>* items) {
    return Forward(&HostFunctionTable::classificationTopItems, systemGuid, items);
}

GSErrCode HostClassificationItemRead(HostClassificationItem* item) {
    return Forward(&HostFunctionTable::classificationItemRead, item);
}

GSErrCode HostClassificationItemAdd(HostClassificationItem* item, const API_Guid* systemGuid,
                                    const API_Guid* parentGuid, const API_Guid* nextSiblingGuid) {
    return Forward(&HostFunctionTable::classificationItemAdd, item, systemGuid, parentGuid, nextSiblingGuid);
}

GSErrCode HostImageConvert(HostImageConversion* conversion) {
    return Forward(&HostFunctionTable::imageConvert, conversion);
}

GSErrCode HostRunAsUndoStep(const GS::UniString& undoName, const HostUndoStep& step) {
    return Forward(&HostFunctionTable::runAsUndoStep, undoName, step);
}
