#pragma once

// The one list of the host's operations. Everything that names an operation is made from it: the entries
// of HostFunctionTable, the add-on's Host* functions that forward to them, and the simulated host's names,
// default entries and entry removal. Adding an operation means adding one row here.
//
// Each row: X(Name, entry, (parameters), (arguments), threads, form)
//   Name        the operation is called "Host" + Name
//   entry       the member of HostFunctionTable; the host's context for the add-on comes first
//   threads     main: the main thread only; any: any thread (the commands and the main event loop)
//   form        plain: the Host* function forwards its parameters unchanged; printf: written by hand
#define ZV_HOST_OPERATIONS(X)                                                                                    \
    /* Menus, handlers and the report window. */                                                            \
    X(MenuAdd, menuAdd, (Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags),                       \
      (menuResId, promptResId, position, flags), main, plain)                                                    \
    X(CommandDeclare, commandDeclare, (GSType code, Int32 version), (code, version), main, plain)                \
    X(MenuSetHandler, menuSetHandler, (Int16 menuResId, HostMenuHandler handler), (menuResId, handler), main,   \
      plain)                                                                                                     \
    X(WatchSelection, watchSelection, (HostSelectionHandler handler), (handler), main, plain)                     \
    X(WatchProjectEvents, watchProjectEvents, (UInt32 eventMask, HostProjectEventHandler handler),               \
      (eventMask, handler), main, plain)                                                                         \
    X(CommandSetHandler, commandSetHandler, (GSType code, Int32 version, HostCommandHandler handler),            \
      (code, version, handler), main, plain)                                                                     \
    X(KeepLoaded, keepLoaded, (bool keep), (keep), main, plain)                                                  \
    X(MenuItemReadFlags, menuItemReadFlags, (const HostMenuItemRef* item, Int32* flags), (item, flags), main,    \
      plain)                                                                                                     \
    X(MenuItemWriteFlags, menuItemWriteFlags, (const HostMenuItemRef* item, Int32* flags), (item, flags), main,  \
      plain)                                                                                                     \
    X(MenuItemRetitle, menuItemRetitle, (const HostMenuItemRef* item, const GS::UniString& title),               \
      (item, title), main, plain)                                                                                \
    X(ReportMessage, reportMessage, (const GS::UniString& text, bool alert), (text, alert), main, printf)        \
    /* Add-on commands and the main event loop. */                                                          \
    X(CommandParamsNew, commandParamsNew, (HostCommandParamList * *list), (list), any, plain)                    \
    X(CommandParamsAppend, commandParamsAppend, (HostCommandParamList * list, const HostCommandParam* param),    \
      (list, param), any, plain)                                                                                 \
    X(CommandParamsCount, commandParamsCount, (const HostCommandParamList* list, Int32* count), (list, count),   \
      main, plain)                                                                                               \
    X(CommandParamsAt, commandParamsAt, (const HostCommandParamList* list, HostCommandParam* param),             \
      (list, param), main, plain)                                                                                \
    X(CommandParamsRelease, commandParamsRelease, (HostCommandParamList * list), (list), any, plain)             \
    X(CommandPostToMainLoop, commandPostToMainLoop,                                                              \
      (const HostAddOnIdentity* identity, GSType code, Int32 version, HostCommandParamList* list,                \
       bool waitForCompletion, HostCommandCompletion completion),                                                \
      (identity, code, version, list, waitForCompletion, completion), any, plain)                                \
    /* Libraries and library parts. */                                                                      \
    X(Libraries, libraries, (GS::Array<API_LibraryInfo> * libraries, Int32* embeddedIndex),                      \
      (libraries, embeddedIndex), main, plain)                                                                   \
    X(LibraryMakeFolder, libraryMakeFolder, (const IO::Location* folder), (folder), main, plain)                 \
    X(LibraryAddFiles, libraryAddFiles,                                                                          \
      (const IO::Location* folder, const GS::Array<IO::Location>* files, const bool* overwrite),                 \
      (folder, files, overwrite), main, plain)                                                                   \
    X(LibraryPartAllowOverwrite, libraryPartAllowOverwrite, (bool allow), (allow), main, plain)                  \
    X(LibraryPartBeginWrite, libraryPartBeginWrite, (const HostLibraryPart* part), (part), main, plain)          \
    X(LibraryPartOpenSection, libraryPartOpenSection, (const HostSectionHeader* header), (header), main, plain)  \
    X(LibraryPartAppendBytes, libraryPartAppendBytes, (Int32 length, const void* bytes), (length, bytes), main,  \
      plain)                                                                                                     \
    X(LibraryPartCloseSection, libraryPartCloseSection, (), (), main, plain)                                     \
    X(LibraryPartFinishWrite, libraryPartFinishWrite, (HostLibraryPart * part), (part), main, plain)             \
    X(LibraryPartTotal, libraryPartTotal, (Int32 * count), (count), main, plain)                                 \
    X(LibraryPartAt, libraryPartAt, (HostLibraryPart * part), (part), main, plain)                               \
    X(LibraryPartFind, libraryPartFind, (HostLibraryPart * part, bool includeUnfinished, bool matchMainGuidOnly), \
      (part, includeUnfinished, matchMainGuidOnly), main, plain)                                                 \
    X(LibraryPartSectionHeaders, libraryPartSectionHeaders, (Int32 partIndex, Int32 * count, GSHandle * headers), \
      (partIndex, count, headers), main, plain)                                                                  \
    X(LibraryPartReadSection, libraryPartReadSection,                                                            \
      (Int32 partIndex, const HostSectionHeader* header, GSHandle* data, GS::UniString* sectionText,             \
       void* reserved),                                                                                          \
      (partIndex, header, data, sectionText, reserved), main, plain)                                             \
    X(LibraryPartReplaceSection, libraryPartReplaceSection,                                                      \
      (Int32 partIndex, const HostSectionHeader* header, GSConstHandle data, const GS::UniString* sectionText,    \
       void* reserved),                                                                                          \
      (partIndex, header, data, sectionText, reserved), main, plain)                                             \
    /* Attributes and their add-on data. */                                                                 \
    X(AttributeCount, attributeCount, (Int32 typeId, Int32 * count), (typeId, count), main, plain)               \
    X(AttributeForEach, attributeForEach, (Int32 typeId, const HostAttributeVisitor& visitor), (typeId, visitor), \
      main, plain)                                                                                               \
    X(AttributeRead, attributeRead, (HostAttribute * attribute), (attribute), main, plain)                       \
    X(AttributeAdd, attributeAdd, (HostAttribute * attribute, HostAttributeDefinitions * definitions),           \
      (attribute, definitions), main, plain)                                                                     \
    X(AttributeReadDefinitions, attributeReadDefinitions,                                                        \
      (Int32 typeId, Int32 index, HostAttributeDefinitions * definitions), (typeId, index, definitions), main,   \
      plain)                                                                                                     \
    X(AttributeFreeDefinitions, attributeFreeDefinitions, (HostAttributeDefinitions * definitions),              \
      (definitions), main, plain)                                                                                \
    X(AttributeReadAddOnData, attributeReadAddOnData,                                                            \
      (const HostAttribute* attribute, HostAttributeAddOnData* data), (attribute, data), main, plain)            \
    X(AttributeWriteAddOnData, attributeWriteAddOnData,                                                          \
      (const HostAttribute* attribute, const HostAttributeAddOnData* data), (attribute, data), main, plain)      \
    X(AttributeListClassifications, attributeListClassifications,                                                \
      (const HostAttribute* attribute, GS::Array<GS::Pair<API_Guid, API_Guid>>* systemAndItem),                 \
      (attribute, systemAndItem), main, plain)                                                                   \
    X(AttributeClassify, attributeClassify, (const HostAttribute* attribute, const API_Guid* item),              \
      (attribute, item), main, plain)                                                                            \
    X(AttributeWriteProperty, attributeWriteProperty, (const HostAttribute* attribute, const HostProperty* property), \
      (attribute, property), main, plain)                                                                        \
    /* Elements and their quantities. */                                                                    \
    X(ElementGuids, elementGuids,                                                                                \
      (Int32 typeId, GS::Array<API_Guid> * guids, Int32 filter, const API_Guid* variation),                      \
      (typeId, guids, filter, variation), main, plain)                                                           \
    X(ElementReadHeader, elementReadHeader, (HostElementHeader * header, Int32 options), (header, options), main, \
      plain)                                                                                                     \
    X(ElementRead, elementRead, (HostElement * element, Int32 options), (element, options), main, plain)         \
    X(ElementMeasure, elementMeasure,                                                                            \
      (const API_Guid* element, const HostQuantityParams* params, HostQuantities* quantities,                    \
       const HostQuantityMask* mask),                                                                            \
      (element, params, quantities, mask), main, plain)                                                          \
    /* The project. */                                                                                      \
    X(ProjectFileInfo, projectFileInfo, (HostProjectLocations * info), (info), main, plain)                      \
    X(ProjectInfoRecord, projectInfoRecord, (HostProjectInfo * info), (info), main, plain)                       \
    X(ProjectStoreys, projectStoreys, (HostStoreyInfo * storeys, Int32 options), (storeys, options), main, plain) \
    X(ProjectBlockRead, projectBlockRead, (HostProjectBlock * block, const GS::UniString& name), (block, name),   \
      main, plain)                                                                                               \
    X(ProjectBlockWrite, projectBlockWrite, (const HostProjectBlock* block, const GS::UniString& name),          \
      (block, name), main, plain)                                                                                \
    /* Properties and classifications. */                                                                  \
    X(PropertyGroups, propertyGroups, (GS::Array<HostPropertyGroup> * groups), (groups), main, plain)            \
    X(PropertyGroupAdd, propertyGroupAdd, (HostPropertyGroup * group), (group), main, plain)                     \
    X(PropertyDefinitions, propertyDefinitions,                                                                  \
      (const API_Guid* groupGuid, GS::Array<HostPropertyDefinition>* definitions), (groupGuid, definitions),     \
      main, plain)                                                                                               \
    X(PropertyDefinitionAdd, propertyDefinitionAdd, (HostPropertyDefinition * definition), (definition), main,   \
      plain)                                                                                                     \
    X(ClassificationSystemRead, classificationSystemRead, (HostClassificationSystem * system), (system), main,   \
      plain)                                                                                                     \
    X(ClassificationSystemAdd, classificationSystemAdd, (HostClassificationSystem * system), (system), main,     \
      plain)                                                                                                     \
    X(ClassificationTopItems, classificationTopItems,                                                            \
      (const API_Guid* systemGuid, GS::Array<HostClassificationItem>* items), (systemGuid, items), main, plain)  \
    X(ClassificationItemRead, classificationItemRead, (HostClassificationItem * item), (item), main, plain)      \
    X(ClassificationItemAdd, classificationItemAdd,                                                              \
      (HostClassificationItem * item, const API_Guid* systemGuid, const API_Guid* parentGuid,                    \
       const API_Guid* nextSiblingGuid),                                                                         \
      (item, systemGuid, parentGuid, nextSiblingGuid), main, plain)                                              \
    /* Pictures and undo. */                                                                                \
    X(ImageConvert, imageConvert, (HostImageConversion * conversion), (conversion), main, plain)                 \
    X(RunAsUndoStep, runAsUndoStep, (const GS::UniString& undoName, const HostUndoStep& step), (undoName, step), \
      main, plain)                                                                                                     \
    /* Windows, their items and embedded browsers. */                                                        \
    X(WindowCreate, windowCreate, (const HostWindowSetup* setup, Int32* windowId),                           \
      (setup, windowId), main, plain)                                                                         \
    X(WindowDestroy, windowDestroy, (Int32 windowId), (windowId), main, plain)                               \
    X(WindowSetTitle, windowSetTitle, (Int32 windowId, const GS::UniString& title),                          \
      (windowId, title), main, plain)                                                                        \
    X(WindowSetClientSize, windowSetClientSize, (Int32 windowId, Int32 width, Int32 height, bool minimum),   \
      (windowId, width, height, minimum), main, plain)                                                       \
    X(WindowGetClientSize, windowGetClientSize, (Int32 windowId, Int32* width, Int32* height),               \
      (windowId, width, height), main, plain)                                                                \
    X(WindowMoveResizeItems, windowMoveResizeItems, (Int32 windowId, bool begin),                            \
      (windowId, begin), main, plain)                                                                        \
    X(WindowSetVisible, windowSetVisible, (Int32 windowId, bool visible, Int32 flags),                       \
      (windowId, visible, flags), main, plain)                                                               \
    X(WindowIsVisible, windowIsVisible, (Int32 windowId, bool* visible), (windowId, visible), main, plain)   \
    X(WindowActivate, windowActivate, (Int32 windowId), (windowId), main, plain)                             \
    X(WindowBeginEvents, windowBeginEvents, (Int32 windowId), (windowId), main, plain)                       \
    X(WindowRunModal, windowRunModal, (Int32 windowId, Int32* response), (windowId, response), main, plain)  \
    X(WindowPostClose, windowPostClose, (Int32 windowId, Int32 response), (windowId, response), main, plain) \
    X(ItemSetSize, itemSetSize, (Int32 windowId, Int16 itemId, Int32 width, Int32 height),                   \
      (windowId, itemId, width, height), main, plain)                                                        \
    X(ItemGetSize, itemGetSize, (Int32 windowId, Int16 itemId, Int32* width, Int32* height),                 \
      (windowId, itemId, width, height), main, plain)                                                        \
    X(BrowserLoad, browserLoad, (Int32 windowId, Int16 itemId, const GS::UniString& url),                    \
      (windowId, itemId, url), main, plain)                                                                  \
    X(BrowserReload, browserReload, (Int32 windowId, Int16 itemId), (windowId, itemId), main, plain)         \
    X(BrowserRegisterObject, browserRegisterObject,                                                          \
      (Int32 windowId, Int16 itemId, const GS::Ref<JS::Object>& object),                                     \
      (windowId, itemId, object), main, plain)                                                               \
    X(BrowserDeleteCookies, browserDeleteCookies, (Int32 windowId, Int16 itemId),                            \
      (windowId, itemId), main, plain)                                                                       \
    X(BrowserExecute, browserExecute, (Int32 windowId, Int16 itemId, const GS::UniString& script),           \
      (windowId, itemId, script), main, plain)                                                               \
    X(BrowserGetURL, browserGetURL, (Int32 windowId, Int16 itemId, GS::UniString* url),                     \
      (windowId, itemId, url), main, plain)                                                                  \
    X(HotKeys, hotKeys, (bool enable, Int32 flags), (enable, flags), main, plain)

// A parameter list with the host's context in front: ZV_HOST_WITH_CONTEXT (Int32 a) is (void* context, Int32 a).
#define ZV_HOST_WITH_CONTEXT(...) (void* context __VA_OPT__(, ) __VA_ARGS__)
// The arguments with the context in front, for the call of an entry.
#define ZV_HOST_CONTEXT_ARGS(...) (context __VA_OPT__(, ) __VA_ARGS__)
