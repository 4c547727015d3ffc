#include "hostsim/SimulatedHost.hpp"

#include "hostsim/ImageConversion.hpp"

#include "HostInterface/HostErrors.hpp"
#include "HostInterface/HostOperations.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

// The simulated host's entry points: each one records the call, applies the test's failure plan and hands
// the work to the part of the host that does it.

namespace hostsim {

namespace {

struct EntryRemover {
    const char* operation;
    void (*remove)(HostFunctionTable& table);
};

// One row per host operation, in the order of the table.
const EntryRemover entryRemovers[] = {
    {"HostMenuAdd", [](HostFunctionTable& table) { table.menuAdd = nullptr; }},
    {"HostCommandDeclare", [](HostFunctionTable& table) { table.commandDeclare = nullptr; }},
    {"HostMenuSetHandler", [](HostFunctionTable& table) { table.menuSetHandler = nullptr; }},
    {"HostWatchSelection", [](HostFunctionTable& table) { table.watchSelection = nullptr; }},
    {"HostWatchProjectEvents", [](HostFunctionTable& table) { table.watchProjectEvents = nullptr; }},
    {"HostCommandSetHandler", [](HostFunctionTable& table) { table.commandSetHandler = nullptr; }},
    {"HostKeepLoaded", [](HostFunctionTable& table) { table.keepLoaded = nullptr; }},
    {"HostMenuItemReadFlags", [](HostFunctionTable& table) { table.menuItemReadFlags = nullptr; }},
    {"HostMenuItemWriteFlags", [](HostFunctionTable& table) { table.menuItemWriteFlags = nullptr; }},
    {"HostMenuItemRetitle", [](HostFunctionTable& table) { table.menuItemRetitle = nullptr; }},
    {"HostReportMessage", [](HostFunctionTable& table) { table.reportMessage = nullptr; }},
    {"HostCommandParamsNew", [](HostFunctionTable& table) { table.commandParamsNew = nullptr; }},
    {"HostCommandParamsAppend", [](HostFunctionTable& table) { table.commandParamsAppend = nullptr; }},
    {"HostCommandParamsCount", [](HostFunctionTable& table) { table.commandParamsCount = nullptr; }},
    {"HostCommandParamsAt", [](HostFunctionTable& table) { table.commandParamsAt = nullptr; }},
    {"HostCommandParamsRelease", [](HostFunctionTable& table) { table.commandParamsRelease = nullptr; }},
    {"HostCommandPostToMainLoop", [](HostFunctionTable& table) { table.commandPostToMainLoop = nullptr; }},
    {"HostLibraries", [](HostFunctionTable& table) { table.libraries = nullptr; }},
    {"HostLibraryMakeFolder", [](HostFunctionTable& table) { table.libraryMakeFolder = nullptr; }},
    {"HostLibraryAddFiles", [](HostFunctionTable& table) { table.libraryAddFiles = nullptr; }},
    {"HostLibraryPartAllowOverwrite",
     [](HostFunctionTable& table) { table.libraryPartAllowOverwrite = nullptr; }},
    {"HostLibraryPartBeginWrite", [](HostFunctionTable& table) { table.libraryPartBeginWrite = nullptr; }},
    {"HostLibraryPartOpenSection", [](HostFunctionTable& table) { table.libraryPartOpenSection = nullptr; }},
    {"HostLibraryPartAppendBytes", [](HostFunctionTable& table) { table.libraryPartAppendBytes = nullptr; }},
    {"HostLibraryPartCloseSection",
     [](HostFunctionTable& table) { table.libraryPartCloseSection = nullptr; }},
    {"HostLibraryPartFinishWrite", [](HostFunctionTable& table) { table.libraryPartFinishWrite = nullptr; }},
    {"HostLibraryPartTotal", [](HostFunctionTable& table) { table.libraryPartTotal = nullptr; }},
    {"HostLibraryPartAt", [](HostFunctionTable& table) { table.libraryPartAt = nullptr; }},
    {"HostLibraryPartFind", [](HostFunctionTable& table) { table.libraryPartFind = nullptr; }},
    {"HostLibraryPartSectionHeaders",
     [](HostFunctionTable& table) { table.libraryPartSectionHeaders = nullptr; }},
    {"HostLibraryPartReadSection", [](HostFunctionTable& table) { table.libraryPartReadSection = nullptr; }},
    {"HostLibraryPartReplaceSection",
     [](HostFunctionTable& table) { table.libraryPartReplaceSection = nullptr; }},
    {"HostAttributeCount", [](HostFunctionTable& table) { table.attributeCount = nullptr; }},
    {"HostAttributeForEach", [](HostFunctionTable& table) { table.attributeForEach = nullptr; }},
    {"HostAttributeRead", [](HostFunctionTable& table) { table.attributeRead = nullptr; }},
    {"HostAttributeAdd", [](HostFunctionTable& table) { table.attributeAdd = nullptr; }},
    {"HostAttributeReadDefinitions",
     [](HostFunctionTable& table) { table.attributeReadDefinitions = nullptr; }},
    {"HostAttributeFreeDefinitions",
     [](HostFunctionTable& table) { table.attributeFreeDefinitions = nullptr; }},
    {"HostAttributeReadAddOnData", [](HostFunctionTable& table) { table.attributeReadAddOnData = nullptr; }},
    {"HostAttributeWriteAddOnData",
     [](HostFunctionTable& table) { table.attributeWriteAddOnData = nullptr; }},
    {"HostAttributeListClassifications",
     [](HostFunctionTable& table) { table.attributeListClassifications = nullptr; }},
    {"HostAttributeClassify", [](HostFunctionTable& table) { table.attributeClassify = nullptr; }},
    {"HostAttributeWriteProperty", [](HostFunctionTable& table) { table.attributeWriteProperty = nullptr; }},
    {"HostElementGuids", [](HostFunctionTable& table) { table.elementGuids = nullptr; }},
    {"HostElementReadHeader", [](HostFunctionTable& table) { table.elementReadHeader = nullptr; }},
    {"HostElementRead", [](HostFunctionTable& table) { table.elementRead = nullptr; }},
    {"HostElementMeasure", [](HostFunctionTable& table) { table.elementMeasure = nullptr; }},
    {"HostProjectFileInfo", [](HostFunctionTable& table) { table.projectFileInfo = nullptr; }},
    {"HostProjectInfoRecord", [](HostFunctionTable& table) { table.projectInfoRecord = nullptr; }},
    {"HostProjectStoreys", [](HostFunctionTable& table) { table.projectStoreys = nullptr; }},
    {"HostProjectBlockRead", [](HostFunctionTable& table) { table.projectBlockRead = nullptr; }},
    {"HostProjectBlockWrite", [](HostFunctionTable& table) { table.projectBlockWrite = nullptr; }},
    {"HostPropertyGroups", [](HostFunctionTable& table) { table.propertyGroups = nullptr; }},
    {"HostPropertyGroupAdd", [](HostFunctionTable& table) { table.propertyGroupAdd = nullptr; }},
    {"HostPropertyDefinitions", [](HostFunctionTable& table) { table.propertyDefinitions = nullptr; }},
    {"HostPropertyDefinitionAdd", [](HostFunctionTable& table) { table.propertyDefinitionAdd = nullptr; }},
    {"HostClassificationSystemRead",
     [](HostFunctionTable& table) { table.classificationSystemRead = nullptr; }},
    {"HostClassificationSystemAdd",
     [](HostFunctionTable& table) { table.classificationSystemAdd = nullptr; }},
    {"HostClassificationTopItems", [](HostFunctionTable& table) { table.classificationTopItems = nullptr; }},
    {"HostClassificationItemRead", [](HostFunctionTable& table) { table.classificationItemRead = nullptr; }},
    {"HostClassificationItemAdd", [](HostFunctionTable& table) { table.classificationItemAdd = nullptr; }},
    {"HostImageConvert", [](HostFunctionTable& table) { table.imageConvert = nullptr; }},
    {"HostRunAsUndoStep", [](HostFunctionTable& table) { table.runAsUndoStep = nullptr; }},
};

std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

std::string CommandText(GSType code, Int32 version) {
    return FourCharCodeText(code) + " " + std::to_string(version);
}

std::string MenuItemText(const HostMenuItemRef* item) {
    return item == nullptr ? "null" : std::to_string(item->menuResId) + " " + std::to_string(item->itemIndex);
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

std::string Text(const char* text) {
    return text == nullptr ? "null" : text;
}

std::string SectionText(Int32 partIndex, const HostSectionHeader* header) {
    return std::to_string(partIndex) + " " +
           (header == nullptr ? "null" : FourCharCodeText(header->sectionType));
}

std::string Hex(UInt32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

const std::vector<std::string>& SimulatedHost::OperationNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& row : entryRemovers)
            result.emplace_back(row.operation);
        return result;
    }();
    return names;
}

void SimulatedHost::RemoveEntry(const std::string& operation) {
    for (const auto& row : entryRemovers) {
        if (operation == row.operation) {
            row.remove(table_);
            HostInterface::SetHostFunctionTable(&table_);
            return;
        }
    }
    throw std::invalid_argument("no host operation is called " + operation);
}

struct SimulatedHost::EntryPoints {
    static SimulatedHost& Self(void* context) { return *static_cast<SimulatedHost*>(context); }

    // What the host answers for the operations it declares but does not carry out yet.
    static GSErrCode NotImplemented(void* context, const char* operation) {
        return Self(context).Enter(operation, "", [] { return HostErr_NotImplemented; });
    }

    // Text of a parameter list for the call log: its number, or what else the pointer is.
    static std::string ListText(SimulatedHost& host, const HostCommandParamList* list) {
        return host.paramLists_.Describe(list);
    }

    // The location's path inside the embedded library, or "outside" for anything else.
    static std::string LibraryText(SimulatedHost& host, const IO::Location* location) {
        if (location == nullptr)
            return "null";
        return host.project_->Library().RelativePath(*location).value_or("outside");
    }

    static HostFunctionTable MakeTable(SimulatedHost* host) {
        HostFunctionTable table;
        table.context = host;

        // Menus, handlers and the report window.
        table.menuAdd = [](void* context, Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                "HostMenuAdd",
                Join({std::to_string(menuResId), std::to_string(promptResId), std::to_string(position),
                      std::to_string(flags)}),
                [&] { return self.registry_.AddMenu(menuResId, promptResId, position, flags); });
        };
        table.commandDeclare = [](void* context, GSType code, Int32 version) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostCommandDeclare", CommandText(code, version),
                              [&] { return self.registry_.DeclareCommand(code, version); });
        };
        table.menuSetHandler = [](void* context, Int16 menuResId, HostMenuHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostMenuSetHandler", std::to_string(menuResId), [&] {
                return handler == nullptr ? HostErr_BadParameter
                                          : self.registry_.SetMenuHandler(menuResId, handler);
            });
        };
        table.watchSelection = [](void* context, HostSelectionHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostWatchSelection", "", [&] {
                self.registry_.WatchSelection(handler);
                return NoError;
            });
        };
        table.watchProjectEvents = [](void* context, UInt32 eventMask, HostProjectEventHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostWatchProjectEvents", Hex(eventMask), [&] {
                self.registry_.WatchProjectEvents(eventMask, handler);
                return NoError;
            });
        };
        table.commandSetHandler = [](void* context, GSType code, Int32 version, HostCommandHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostCommandSetHandler", CommandText(code, version), [&] {
                return handler == nullptr ? HostErr_BadParameter
                                          : self.registry_.SetCommandHandler(code, version, handler);
            });
        };
        table.keepLoaded = [](void* context, bool keep) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostKeepLoaded", Bool(keep), [&] {
                self.registry_.KeepLoaded(keep);
                return NoError;
            });
        };
        table.menuItemReadFlags = [](void* context, const HostMenuItemRef* item, Int32* flags) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostMenuItemReadFlags", MenuItemText(item),
                              [&] { return self.registry_.ReadItemFlags(item, flags); });
        };
        table.menuItemWriteFlags = [](void* context, const HostMenuItemRef* item, Int32* flags) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostMenuItemWriteFlags",
                              Join({MenuItemText(item), flags != nullptr ? std::to_string(*flags) : "null"}),
                              [&] { return self.registry_.WriteItemFlags(item, flags); });
        };
        table.menuItemRetitle = [](void* context, const HostMenuItemRef* item, const GS::UniString& title) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostMenuItemRetitle", Join({MenuItemText(item), title.ToUtf8()}),
                              [&] { return self.registry_.RetitleItem(item, title); });
        };
        table.reportMessage = [](void* context, const GS::UniString& text, bool alert) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostReportMessage", Join({Bool(alert), text.ToUtf8()}), [&] {
                self.outputs_->AddReport(ReportEntry{text.ToUtf8(), alert});
                return NoError;
            });
        };

        // Add-on commands and the main event loop: the only operations for any thread.
        table.commandParamsNew = [](void* context, HostCommandParamList** list) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                "HostCommandParamsNew", "", [&] { return self.paramLists_.New(list); }, true);
        };
        table.commandParamsAppend = [](void* context, HostCommandParamList* list,
                                       const HostCommandParam* param) {
            SimulatedHost& self = Self(context);
            std::string arguments = ListText(self, list);
            if (param != nullptr)
                arguments += " " + std::string(param->name, strnlen(param->name, sizeof param->name)) + " " +
                             std::to_string(param->type);
            return self.Enter(
                "HostCommandParamsAppend", arguments, [&] { return self.paramLists_.Append(list, param); },
                true);
        };
        table.commandParamsCount = [](void* context, const HostCommandParamList* list, Int32* count) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostCommandParamsCount", ListText(self, list),
                              [&] { return self.paramLists_.Count(list, count); });
        };
        table.commandParamsAt = [](void* context, const HostCommandParamList* list, HostCommandParam* param) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                "HostCommandParamsAt",
                Join({ListText(self, list), param != nullptr ? std::to_string(param->index) : "null"}),
                [&] { return self.paramLists_.At(list, param); });
        };
        table.commandParamsRelease = [](void* context, HostCommandParamList* list) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                "HostCommandParamsRelease", ListText(self, list),
                [&] { return self.paramLists_.Release(list); }, true);
        };
        table.commandPostToMainLoop = [](void* context, const HostAddOnIdentity* identity, GSType code,
                                         Int32 version, HostCommandParamList* list, bool waitForCompletion,
                                         HostCommandCompletion completion) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                "HostCommandPostToMainLoop", Join({CommandText(code, version), ListText(self, list)}),
                [&] {
                    if (identity == nullptr)
                        return HostErr_BadParameter;
                    // Waiting for the command would block the poster's thread on the main loop; no caller
                    // needs it, so the host does not offer it.
                    if (waitForCompletion)
                        return HostErr_NotImplemented;
                    return self.PostCommand(PostedCommand{*identity, code, version, list, completion});
                },
                true);
        };

        // Libraries.
        table.libraries = [](void* context, GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraries", "",
                              [&] { return self.project_->Libraries(libraries, embeddedIndex); });
        };
        table.libraryMakeFolder = [](void* context, const IO::Location* folder) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryMakeFolder", LibraryText(self, folder), [&] {
                return folder == nullptr ? HostErr_BadParameter
                                         : self.project_->Library().MakeFolder(*folder);
            });
        };
        table.libraryAddFiles = [](void* context, const IO::Location* folder,
                                   const GS::Array<IO::Location>* files, const bool* overwrite) {
            SimulatedHost& self = Self(context);
            std::string arguments = LibraryText(self, folder);
            if (files != nullptr)
                for (const auto& file : *files)
                    arguments += " " + file.GetLastLocalName().ToString().ToUtf8();
            arguments += overwrite != nullptr && *overwrite ? " overwrite" : " keep";
            return self.Enter("HostLibraryAddFiles", arguments, [&] {
                if (folder == nullptr || files == nullptr)
                    return HostErr_BadParameter;
                return self.project_->Library().AddFiles(*folder, *files, overwrite != nullptr && *overwrite);
            });
        };

        // Library parts.
        table.libraryPartAllowOverwrite = [](void* context, bool allow) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartAllowOverwrite", Bool(allow),
                              [&] { return self.project_->Parts().AllowOverwrite(allow); });
        };
        table.libraryPartBeginWrite = [](void* context, const HostLibraryPart* part) {
            SimulatedHost& self = Self(context);
            std::string arguments = "null";
            if (part != nullptr)
                arguments = std::string(part->ownUnId, strnlen(part->ownUnId, sizeof part->ownUnId)) + " " +
                            LibraryText(self, part->location);
            return self.Enter("HostLibraryPartBeginWrite", arguments, [&] {
                return part == nullptr ? HostErr_BadParameter : self.project_->Parts().BeginWrite(*part);
            });
        };
        table.libraryPartOpenSection = [](void* context, const HostSectionHeader* header) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartOpenSection",
                              header == nullptr ? "null" : FourCharCodeText(header->sectionType), [&] {
                                  return header == nullptr ? HostErr_BadParameter
                                                           : self.project_->Parts().OpenSection(*header);
                              });
        };
        // Named by the open section's type, so that a test can make the append of one section fail.
        table.libraryPartAppendBytes = [](void* context, Int32 length, const void* bytes) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartAppendBytes", self.project_->Parts().OpenSectionText(),
                              [&] { return self.project_->Parts().AppendBytes(length, bytes); });
        };
        table.libraryPartCloseSection = [](void* context) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartCloseSection", self.project_->Parts().OpenSectionText(),
                              [&] { return self.project_->Parts().CloseSection(); });
        };
        table.libraryPartFinishWrite = [](void* context, HostLibraryPart* part) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartFinishWrite", self.project_->Parts().BuildingText(),
                              [&] { return self.project_->Parts().FinishWrite(part); });
        };
        table.libraryPartTotal = [](void* context, Int32* count) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartTotal", "",
                              [&] { return self.project_->Parts().Total(count); });
        };
        table.libraryPartAt = [](void* context, HostLibraryPart* part) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartAt", part == nullptr ? "null" : std::to_string(part->index),
                              [&] { return self.project_->Parts().At(part); });
        };
        table.libraryPartFind = [](void* context, HostLibraryPart* part, bool includeUnfinished,
                                   bool matchMainGuidOnly) {
            SimulatedHost& self = Self(context);
            const std::string id =
                part == nullptr ? "null"
                                : std::string(part->ownUnId, strnlen(part->ownUnId, sizeof part->ownUnId));
            return self.Enter(
                "HostLibraryPartFind", Join({id, Bool(includeUnfinished), Bool(matchMainGuidOnly)}),
                [&] { return self.project_->Parts().Find(part, includeUnfinished, matchMainGuidOnly); });
        };
        table.libraryPartSectionHeaders = [](void* context, Int32 partIndex, Int32* count,
                                             GSHandle* headers) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartSectionHeaders", std::to_string(partIndex), [&] {
                return self.project_->Parts().SectionHeaders(partIndex, count, headers);
            });
        };
        table.libraryPartReadSection = [](void* context, Int32 partIndex, const HostSectionHeader* header,
                                          GSHandle* data, GS::UniString*, void*) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartReadSection", SectionText(partIndex, header), [&] {
                return header == nullptr ? HostErr_BadParameter
                                         : self.project_->Parts().ReadSection(partIndex, *header, data);
            });
        };
        table.libraryPartReplaceSection = [](void* context, Int32 partIndex, const HostSectionHeader* header,
                                             GSConstHandle data, const GS::UniString*, void*) {
            SimulatedHost& self = Self(context);
            return self.Enter("HostLibraryPartReplaceSection", SectionText(partIndex, header), [&] {
                return header == nullptr ? HostErr_BadParameter
                                         : self.project_->Parts().ReplaceSection(partIndex, *header, data);
            });
        };
        table.attributeCount = [](void* context, Int32, Int32*) {
            return NotImplemented(context, "HostAttributeCount");
        };
        table.attributeForEach = [](void* context, Int32, const HostAttributeVisitor&) {
            return NotImplemented(context, "HostAttributeForEach");
        };
        table.attributeRead = [](void* context, HostAttribute*) {
            return NotImplemented(context, "HostAttributeRead");
        };
        table.attributeAdd = [](void* context, HostAttribute*, HostAttributeDefinitions*) {
            return NotImplemented(context, "HostAttributeAdd");
        };
        table.attributeReadDefinitions = [](void* context, Int32, Int32, HostAttributeDefinitions*) {
            return NotImplemented(context, "HostAttributeReadDefinitions");
        };
        table.attributeFreeDefinitions = [](void* context, HostAttributeDefinitions*) {
            return NotImplemented(context, "HostAttributeFreeDefinitions");
        };
        table.attributeReadAddOnData = [](void* context, const HostAttribute*, HostAttributeAddOnData*) {
            return NotImplemented(context, "HostAttributeReadAddOnData");
        };
        table.attributeWriteAddOnData = [](void* context, const HostAttribute*,
                                           const HostAttributeAddOnData*) {
            return NotImplemented(context, "HostAttributeWriteAddOnData");
        };
        table.attributeListClassifications = [](void* context, const HostAttribute*,
                                                GS::Array<GS::Pair<API_Guid, API_Guid>>*) {
            return NotImplemented(context, "HostAttributeListClassifications");
        };
        table.attributeClassify = [](void* context, const HostAttribute*, const API_Guid*) {
            return NotImplemented(context, "HostAttributeClassify");
        };
        table.attributeWriteProperty = [](void* context, const HostAttribute*, const HostProperty*) {
            return NotImplemented(context, "HostAttributeWriteProperty");
        };
        table.elementGuids = [](void* context, Int32, GS::Array<API_Guid>*, Int32, const API_Guid*) {
            return NotImplemented(context, "HostElementGuids");
        };
        table.elementReadHeader = [](void* context, HostElementHeader*, Int32) {
            return NotImplemented(context, "HostElementReadHeader");
        };
        table.elementRead = [](void* context, HostElement*, Int32) {
            return NotImplemented(context, "HostElementRead");
        };
        table.elementMeasure = [](void* context, const API_Guid*, const HostQuantityParams*, HostQuantities*,
                                  const HostQuantityMask*) {
            return NotImplemented(context, "HostElementMeasure");
        };
        table.projectFileInfo = [](void* context, HostProjectLocations*) {
            return NotImplemented(context, "HostProjectFileInfo");
        };
        table.projectInfoRecord = [](void* context, HostProjectInfo*) {
            return NotImplemented(context, "HostProjectInfoRecord");
        };
        table.projectStoreys = [](void* context, HostStoreyInfo*, Int32) {
            return NotImplemented(context, "HostProjectStoreys");
        };
        table.projectBlockRead = [](void* context, HostProjectBlock*, const GS::UniString&) {
            return NotImplemented(context, "HostProjectBlockRead");
        };
        table.projectBlockWrite = [](void* context, const HostProjectBlock*, const GS::UniString&) {
            return NotImplemented(context, "HostProjectBlockWrite");
        };
        table.propertyGroups = [](void* context, GS::Array<HostPropertyGroup>*) {
            return NotImplemented(context, "HostPropertyGroups");
        };
        table.propertyGroupAdd = [](void* context, HostPropertyGroup*) {
            return NotImplemented(context, "HostPropertyGroupAdd");
        };
        table.propertyDefinitions = [](void* context, const API_Guid*, GS::Array<HostPropertyDefinition>*) {
            return NotImplemented(context, "HostPropertyDefinitions");
        };
        table.propertyDefinitionAdd = [](void* context, HostPropertyDefinition*) {
            return NotImplemented(context, "HostPropertyDefinitionAdd");
        };
        table.classificationSystemRead = [](void* context, HostClassificationSystem*) {
            return NotImplemented(context, "HostClassificationSystemRead");
        };
        table.classificationSystemAdd = [](void* context, HostClassificationSystem*) {
            return NotImplemented(context, "HostClassificationSystemAdd");
        };
        table.classificationTopItems = [](void* context, const API_Guid*,
                                          GS::Array<HostClassificationItem>*) {
            return NotImplemented(context, "HostClassificationTopItems");
        };
        table.classificationItemRead = [](void* context, HostClassificationItem*) {
            return NotImplemented(context, "HostClassificationItemRead");
        };
        table.classificationItemAdd = [](void* context, HostClassificationItem*, const API_Guid*,
                                         const API_Guid*, const API_Guid*) {
            return NotImplemented(context, "HostClassificationItemAdd");
        };
        table.imageConvert = [](void* context, HostImageConversion* conversion) {
            SimulatedHost& self = Self(context);
            std::string arguments = "null";
            if (conversion != nullptr)
                arguments = Join({Text(conversion->sourceMimeType), Text(conversion->destinationMimeType)});
            return self.Enter("HostImageConvert", arguments, [&] {
                return conversion == nullptr ? HostErr_BadParameter : ConvertImage(*conversion);
            });
        };
        table.runAsUndoStep = [](void* context, const GS::UniString&, const HostUndoStep&) {
            return NotImplemented(context, "HostRunAsUndoStep");
        };
        return table;
    }
};

HostFunctionTable SimulatedHost::MakeTable(SimulatedHost* host) {
    return EntryPoints::MakeTable(host);
}

} // namespace hostsim
