#pragma once

#include "HostInterface/AddOnIdentity.hpp"
#include "HostInterface/AttributeRecords.hpp"
#include "HostInterface/CommandRecords.hpp"
#include "HostInterface/ElementRecords.hpp"
#include "HostInterface/FourCharCode.hpp"
#include "HostInterface/LibraryRecords.hpp"
#include "HostInterface/MenuRecords.hpp"
#include "HostInterface/ProjectRecords.hpp"
#include "HostInterface/PropertyRecords.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Pair.hpp"

#include <functional>

using HostUndoStep = std::function<GSErrCode()>;

// The host's entry points, one per operation, handed to the add-on at load. Every entry gets the host's
// context for the add-on first; a null entry is an operation the host does not offer. Each entry answers 0
// for success.
struct HostFunctionTable {
    void* context = nullptr;

    // Menus, handlers and the report window.
    GSErrCode (*menuAdd)(void* context, Int16 menuResId, Int16 promptResId, Int32 position,
                         Int32 flags) = nullptr;
    GSErrCode (*commandDeclare)(void* context, GSType code, Int32 version) = nullptr;
    GSErrCode (*menuSetHandler)(void* context, Int16 menuResId, HostMenuHandler handler) = nullptr;
    GSErrCode (*watchSelection)(void* context, HostSelectionHandler handler) = nullptr;
    GSErrCode (*watchProjectEvents)(void* context, UInt32 eventMask,
                                    HostProjectEventHandler handler) = nullptr;
    GSErrCode (*commandSetHandler)(void* context, GSType code, Int32 version,
                                   HostCommandHandler handler) = nullptr;
    GSErrCode (*keepLoaded)(void* context, bool keep) = nullptr;
    GSErrCode (*menuItemReadFlags)(void* context, const HostMenuItemRef* item, Int32* flags) = nullptr;
    GSErrCode (*menuItemWriteFlags)(void* context, const HostMenuItemRef* item, Int32* flags) = nullptr;
    GSErrCode (*menuItemRetitle)(void* context, const HostMenuItemRef* item,
                                 const GS::UniString& title) = nullptr;
    GSErrCode (*reportMessage)(void* context, const GS::UniString& text, bool alert) = nullptr;

    // Add-on commands and the main event loop.
    GSErrCode (*commandParamsNew)(void* context, HostCommandParamList** list) = nullptr;
    GSErrCode (*commandParamsAppend)(void* context, HostCommandParamList* list,
                                     const HostCommandParam* param) = nullptr;
    GSErrCode (*commandParamsCount)(void* context, const HostCommandParamList* list, Int32* count) = nullptr;
    GSErrCode (*commandParamsAt)(void* context, const HostCommandParamList* list,
                                 HostCommandParam* param) = nullptr;
    GSErrCode (*commandParamsRelease)(void* context, HostCommandParamList* list) = nullptr;
    GSErrCode (*commandPostToMainLoop)(void* context, const HostAddOnIdentity* identity, GSType code,
                                       Int32 version, HostCommandParamList* list, bool waitForCompletion,
                                       HostCommandCompletion completion) = nullptr;

    // Libraries and library parts.
    GSErrCode (*libraries)(void* context, GS::Array<API_LibraryInfo>* libraries,
                           Int32* embeddedIndex) = nullptr;
    GSErrCode (*libraryMakeFolder)(void* context, const IO::Location* folder) = nullptr;
    GSErrCode (*libraryAddFiles)(void* context, const IO::Location* folder,
                                 const GS::Array<IO::Location>* files, const bool* overwrite) = nullptr;
    GSErrCode (*libraryPartAllowOverwrite)(void* context, bool allow) = nullptr;
    GSErrCode (*libraryPartBeginWrite)(void* context, const HostLibraryPart* part) = nullptr;
    GSErrCode (*libraryPartOpenSection)(void* context, const HostSectionHeader* header) = nullptr;
    GSErrCode (*libraryPartAppendBytes)(void* context, Int32 length, const void* bytes) = nullptr;
    GSErrCode (*libraryPartCloseSection)(void* context) = nullptr;
    GSErrCode (*libraryPartFinishWrite)(void* context, HostLibraryPart* part) = nullptr;
    GSErrCode (*libraryPartTotal)(void* context, Int32* count) = nullptr;
    GSErrCode (*libraryPartAt)(void* context, HostLibraryPart* part) = nullptr;
    GSErrCode (*libraryPartFind)(void* context, HostLibraryPart* part, bool includeUnfinished,
                                 bool matchMainGuidOnly) = nullptr;
    GSErrCode (*libraryPartSectionHeaders)(void* context, Int32 partIndex, Int32* count,
                                           GSHandle* headers) = nullptr;
    GSErrCode (*libraryPartReadSection)(void* context, Int32 partIndex, const HostSectionHeader* header,
                                        GSHandle* data, GS::UniString* sectionText, void* reserved) = nullptr;
    GSErrCode (*libraryPartReplaceSection)(void* context, Int32 partIndex, const HostSectionHeader* header,
                                           GSConstHandle data, const GS::UniString* sectionText,
                                           void* reserved) = nullptr;

    // Attributes and their add-on data.
    GSErrCode (*attributeCount)(void* context, Int32 typeId, Int32* count) = nullptr;
    GSErrCode (*attributeForEach)(void* context, Int32 typeId, const HostAttributeVisitor& visitor) = nullptr;
    GSErrCode (*attributeRead)(void* context, HostAttribute* attribute) = nullptr;
    GSErrCode (*attributeAdd)(void* context, HostAttribute* attribute,
                              HostAttributeDefinitions* definitions) = nullptr;
    GSErrCode (*attributeReadDefinitions)(void* context, Int32 typeId, Int32 index,
                                          HostAttributeDefinitions* definitions) = nullptr;
    GSErrCode (*attributeFreeDefinitions)(void* context, HostAttributeDefinitions* definitions) = nullptr;
    GSErrCode (*attributeReadAddOnData)(void* context, const HostAttribute* attribute,
                                        HostAttributeAddOnData* data) = nullptr;
    GSErrCode (*attributeWriteAddOnData)(void* context, const HostAttribute* attribute,
                                         const HostAttributeAddOnData* data) = nullptr;
    GSErrCode (*attributeListClassifications)(void* context, const HostAttribute* attribute,
                                              GS::Array<GS::Pair<API_Guid, API_Guid>>* systemAndItem) =
        nullptr;
    GSErrCode (*attributeClassify)(void* context, const HostAttribute* attribute,
                                   const API_Guid* item) = nullptr;
    GSErrCode (*attributeWriteProperty)(void* context, const HostAttribute* attribute,
                                        const HostProperty* property) = nullptr;

    // Elements and their quantities.
    GSErrCode (*elementGuids)(void* context, Int32 typeId, GS::Array<API_Guid>* guids, Int32 filter,
                              const API_Guid* variation) = nullptr;
    GSErrCode (*elementReadHeader)(void* context, HostElementHeader* header, Int32 options) = nullptr;
    GSErrCode (*elementRead)(void* context, HostElement* element, Int32 options) = nullptr;
    GSErrCode (*elementMeasure)(void* context, const API_Guid* element, const HostQuantityParams* params,
                                HostQuantities* quantities, const HostQuantityMask* mask) = nullptr;

    // The project.
    GSErrCode (*projectFileInfo)(void* context, HostProjectLocations* info) = nullptr;
    GSErrCode (*projectInfoRecord)(void* context, HostProjectInfo* info) = nullptr;
    GSErrCode (*projectStoreys)(void* context, HostStoreyInfo* storeys, Int32 options) = nullptr;
    GSErrCode (*projectBlockRead)(void* context, HostProjectBlock* block,
                                  const GS::UniString& name) = nullptr;
    GSErrCode (*projectBlockWrite)(void* context, const HostProjectBlock* block,
                                   const GS::UniString& name) = nullptr;

    // Properties and classifications.
    GSErrCode (*propertyGroups)(void* context, GS::Array<HostPropertyGroup>* groups) = nullptr;
    GSErrCode (*propertyGroupAdd)(void* context, HostPropertyGroup* group) = nullptr;
    GSErrCode (*propertyDefinitions)(void* context, const API_Guid* groupGuid,
                                     GS::Array<HostPropertyDefinition>* definitions) = nullptr;
    GSErrCode (*propertyDefinitionAdd)(void* context, HostPropertyDefinition* definition) = nullptr;
    GSErrCode (*classificationSystemRead)(void* context, HostClassificationSystem* system) = nullptr;
    GSErrCode (*classificationSystemAdd)(void* context, HostClassificationSystem* system) = nullptr;
    GSErrCode (*classificationTopItems)(void* context, const API_Guid* systemGuid,
                                        GS::Array<HostClassificationItem>* items) = nullptr;
    GSErrCode (*classificationItemRead)(void* context, HostClassificationItem* item) = nullptr;
    GSErrCode (*classificationItemAdd)(void* context, HostClassificationItem* item,
                                       const API_Guid* systemGuid, const API_Guid* parentGuid,
                                       const API_Guid* nextSiblingGuid) = nullptr;

    // Pictures and undo.
    GSErrCode (*imageConvert)(void* context, HostImageConversion* conversion) = nullptr;
    GSErrCode (*runAsUndoStep)(void* context, const GS::UniString& undoName,
                               const HostUndoStep& step) = nullptr;
};
