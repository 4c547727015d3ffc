#pragma once

#include "HostInterface/HostErrors.hpp"
#include "HostInterface/HostFunctionTable.hpp"

#include <type_traits>

// The add-on's way into its host. Each operation forwards to the entry of the table that the host handed
// over at load, passing the host's context for the add-on; without a table, or when the table has no entry
// for the operation, it fails with HostErr_MissingEntry. Every operation answers 0 for success.
//
// HostResourceModule is not among them: a module registers its own resources when it loads, and answers
// that handle itself (resources/Resources.hpp); the host finds them by the module's name.

namespace HostInterface {
// Takes a copy of the host's table; the host's own copy need not outlive the call. Null forgets the table.
void SetHostFunctionTable(const HostFunctionTable* table);
bool HasHostFunctionTable();
} // namespace HostInterface

// Menus, handlers and the report window.
GSErrCode HostMenuAdd(Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags);
GSErrCode HostCommandDeclare(GSType code, Int32 version);
GSErrCode HostMenuSetHandler(Int16 menuResId, HostMenuHandler handler);
GSErrCode HostWatchSelection(HostSelectionHandler handler);
GSErrCode HostWatchProjectEvents(UInt32 eventMask, HostProjectEventHandler handler);
GSErrCode HostCommandSetHandler(GSType code, Int32 version, HostCommandHandler handler);
GSErrCode HostKeepLoaded(bool keep);
GSErrCode HostMenuItemReadFlags(const HostMenuItemRef* item, Int32* flags);
GSErrCode HostMenuItemWriteFlags(const HostMenuItemRef* item, Int32* flags);
GSErrCode HostMenuItemRetitle(const HostMenuItemRef* item, const GS::UniString& title);
// Formats like printf (the format made with code 0, text arguments as 8-bit UTF-8) and shows the text in
// the host's report window, as an alert when asked.
GSErrCode HostReportMessage(const GS::UniString& format, bool alert, ...);

// Add-on commands and the main event loop. These may be called from any thread.
GSErrCode HostCommandParamsNew(HostCommandParamList** list);
GSErrCode HostCommandParamsAppend(HostCommandParamList* list, const HostCommandParam* param);
GSErrCode HostCommandParamsCount(const HostCommandParamList* list, Int32* count);
GSErrCode HostCommandParamsAt(const HostCommandParamList* list, HostCommandParam* param);
GSErrCode HostCommandParamsRelease(HostCommandParamList* list);
// Queues the command; the host runs its handler on the main thread later, then the completion. When the
// post is refused the list stays the caller's.
GSErrCode HostCommandPostToMainLoop(const HostAddOnIdentity* identity, GSType code, Int32 version,
                                    HostCommandParamList* list, bool waitForCompletion,
                                    HostCommandCompletion completion);

// Libraries and library parts.
GSErrCode HostLibraries(GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex);
// Makes one folder level inside the embedded library; 0 also when the folder exists.
GSErrCode HostLibraryMakeFolder(const IO::Location* folder);
// Copies the files into a folder of the embedded library; a file of the same name is replaced only when
// *overwrite is true.
GSErrCode HostLibraryAddFiles(const IO::Location* folder, const GS::Array<IO::Location>* files,
                              const bool* overwrite);
GSErrCode HostLibraryPartAllowOverwrite(bool allow);
GSErrCode HostLibraryPartBeginWrite(const HostLibraryPart* part);
GSErrCode HostLibraryPartOpenSection(const HostSectionHeader* header);
GSErrCode HostLibraryPartAppendBytes(Int32 length, const void* bytes);
GSErrCode HostLibraryPartCloseSection();
GSErrCode HostLibraryPartFinishWrite(HostLibraryPart* part);
GSErrCode HostLibraryPartTotal(Int32* count);
GSErrCode HostLibraryPartAt(HostLibraryPart* part);
GSErrCode HostLibraryPartFind(HostLibraryPart* part, bool includeUnfinished, bool matchMainGuidOnly);
GSErrCode HostLibraryPartSectionHeaders(Int32 partIndex, Int32* count, GSHandle* headers);
GSErrCode HostLibraryPartReadSection(Int32 partIndex, const HostSectionHeader* header, GSHandle* data,
                                     GS::UniString* sectionText, void* reserved);
GSErrCode HostLibraryPartReplaceSection(Int32 partIndex, const HostSectionHeader* header, GSConstHandle data,
                                        const GS::UniString* sectionText, void* reserved);

// Attributes and their add-on data.
GSErrCode HostAttributeCount(Int32 typeId, Int32* count);
GSErrCode HostAttributeForEach(Int32 typeId, const HostAttributeVisitor& visitor);
GSErrCode HostAttributeRead(HostAttribute* attribute);
GSErrCode HostAttributeAdd(HostAttribute* attribute, HostAttributeDefinitions* definitions);
GSErrCode HostAttributeReadDefinitions(Int32 typeId, Int32 index, HostAttributeDefinitions* definitions);
GSErrCode HostAttributeFreeDefinitions(HostAttributeDefinitions* definitions);
GSErrCode HostAttributeReadAddOnData(const HostAttribute* attribute, HostAttributeAddOnData* data);
GSErrCode HostAttributeWriteAddOnData(const HostAttribute* attribute, const HostAttributeAddOnData* data);
GSErrCode HostAttributeListClassifications(const HostAttribute* attribute,
                                           GS::Array<GS::Pair<API_Guid, API_Guid>>* systemAndItem);
GSErrCode HostAttributeClassify(const HostAttribute* attribute, const API_Guid* item);
GSErrCode HostAttributeWriteProperty(const HostAttribute* attribute, const HostProperty* property);

// Elements and their quantities.
GSErrCode HostElementGuids(Int32 typeId, GS::Array<API_Guid>* guids, Int32 filter, const API_Guid* variation);
GSErrCode HostElementReadHeader(HostElementHeader* header, Int32 options);
GSErrCode HostElementRead(HostElement* element, Int32 options);
GSErrCode HostElementMeasure(const API_Guid* element, const HostQuantityParams* params,
                             HostQuantities* quantities, const HostQuantityMask* mask);

// The project.
GSErrCode HostProjectFileInfo(HostProjectLocations* info);
GSErrCode HostProjectInfoRecord(HostProjectInfo* info);
GSErrCode HostProjectStoreys(HostStoreyInfo* storeys, Int32 options);
GSErrCode HostProjectBlockRead(HostProjectBlock* block, const GS::UniString& name);
GSErrCode HostProjectBlockWrite(const HostProjectBlock* block, const GS::UniString& name);

// Properties and classifications.
GSErrCode HostPropertyGroups(GS::Array<HostPropertyGroup>* groups);
GSErrCode HostPropertyGroupAdd(HostPropertyGroup* group);
GSErrCode HostPropertyDefinitions(const API_Guid* groupGuid, GS::Array<HostPropertyDefinition>* definitions);
GSErrCode HostPropertyDefinitionAdd(HostPropertyDefinition* definition);
GSErrCode HostClassificationSystemRead(HostClassificationSystem* system);
GSErrCode HostClassificationSystemAdd(HostClassificationSystem* system);
GSErrCode HostClassificationTopItems(const API_Guid* systemGuid, GS::Array<HostClassificationItem>* items);
GSErrCode HostClassificationItemRead(HostClassificationItem* item);
GSErrCode HostClassificationItemAdd(HostClassificationItem* item, const API_Guid* systemGuid,
                                    const API_Guid* parentGuid, const API_Guid* nextSiblingGuid);

// Pictures and undo.
GSErrCode HostImageConvert(HostImageConversion* conversion);
// Runs the step as one undoable command before it returns.
GSErrCode HostRunAsUndoStep(const GS::UniString& undoName, const HostUndoStep& step);
