/*
 * Builds the host's function table for add-ons. MakeTable first fills every slot with a
 * placeholder that answers HostErr_NotImplemented, then overwrites the operations the host carries
 * out with captureless lambdas. Each lambda finds its SimulatedHost through the table's context
 * pointer, turns its arguments into the call's log text, and hands that text and a body to Enter.
 * The bodies check null pointers and forward to the registry, parameter lists, event loop, outputs
 * or project stores. RemoveEntry clears one slot by operation name and registers the table again.
 */
#include "hostsim/SimulatedHost.hpp"

#include "hostsim/HostOperation.hpp"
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

// A space goes before every part except when the text built so far is empty. So Join({"", "x"})
// gives "x", Join({"a", ""}) gives "a " and Join({"a", "", "b"}) gives "a  b" with two spaces.
std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

// The version follows the code's four-character text after one space, so version 2 logs as that
// text plus " 2".
std::string CommandText(GSType code, Int32 version) {
    return FourCharCodeText(code) + " " + std::to_string(version);
}

// A null item logs as "null"; otherwise menu resource id 32500 and item index 3 log as "32500 3".
std::string MenuItemText(const HostMenuItemRef* item) {
    return item == nullptr ? "null" : std::to_string(item->menuResId) + " " + std::to_string(item->itemIndex);
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

std::string Text(const char* text) {
    return text == nullptr ? "null" : text;
}

// The part index is logged even when the header is null, so part 4 without a header gives "4
// null".
std::string SectionText(Int32 partIndex, const HostSectionHeader* header) {
    return std::to_string(partIndex) + " " +
           (header == nullptr ? "null" : FourCharCodeText(header->sectionType));
}

// An attribute as the call log names it: its type and index.
std::string AttributeText(const HostAttribute* attribute) {
    // A null attribute logs as "null"; type id 5 at index 12 gives "5 12".
    return attribute == nullptr
               ? "null"
               : std::to_string(attribute->header.typeId) + " " + std::to_string(attribute->header.index);
}

std::string GuidText(const API_Guid* guid) {
    // The GUID is converted to a GS::Guid and logged as its UTF-8 string form; a null pointer logs
    // as "null".
    return guid == nullptr ? "null" : APIGuid2GSGuid(*guid).ToUniString().ToUtf8();
}

std::string MaskText(const HostQuantityMask* mask) {
    // A null mask gives "null", which stays distinct from a mask that selects nothing.
    if (mask == nullptr)
        return "null";
    std::string text;
    // The three flags are listed in a fixed order with commas between them, so zoneArea and
    // wallSurfaceArea set gives "zoneArea,wallSurfaceArea".
    for (const auto& [selected, name] :
         {std::pair{mask->zoneArea, "zoneArea"}, std::pair{mask->zoneVolume, "zoneVolume"},
          std::pair{mask->wallSurfaceArea, "wallSurfaceArea"}})
        if (selected)
            text += std::string(text.empty() ? "" : ",") + name;
    // A mask with none of the three flags set logs as "nothing".
    return text.empty() ? "nothing" : text;
}

std::string Hex(UInt32 value) {
    char text[16];
    // Uppercase hex with a 0x prefix, so 255 gives "0xFF"; the 16-byte buffer fits the longest
    // result, "0xFFFFFFFF", plus its terminator.
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

const std::vector<std::string>& SimulatedHost::OperationNames() {
    return AllOperationNames();
}

void SimulatedHost::RemoveEntry(const std::string& operation) {
    // An unknown name throws instead of being ignored, so a misspelt operation makes the test fail
    // at once.
    const auto found = FindOperation(operation);
    if (!found)
        throw std::invalid_argument("no host operation is called " + operation);
    switch (*found) {
// Expands to one case per entry of ZV_HOST_OPERATIONS and uses only the entry name of the six
// macro arguments; that slot is set to nullptr.
#define ZV_HOST_REMOVE_ENTRY(Name, entry, parameters, arguments, threads, form)                              \
    case HostOperation::Name:                                                                                \
        table_.entry = nullptr;                                                                              \
        break;
        ZV_HOST_OPERATIONS(ZV_HOST_REMOVE_ENTRY)
#undef ZV_HOST_REMOVE_ENTRY
    }
    // The table is registered again once the slot is cleared.
    HostInterface::SetHostFunctionTable(&table_);
}

// Because EntryPoints is nested in SimulatedHost, the code in its members and the lambdas defined
// there can reach the host's private members such as registry_, paramLists_ and project_.
struct SimulatedHost::EntryPoints {
    // MakeTable sets the table's context to the host, and each entry gets that pointer back as its
    // first argument, so this cast recovers the host.
    static SimulatedHost& Self(void* context) { return *static_cast<SimulatedHost*>(context); }

    // The entry of an operation the host declares but does not carry out: it records the call and answers
    // "not implemented". Every entry starts as one of these until the host gives it a body below.
    template <HostOperation Operation, typename... Parameters>
    static auto NotImplemented(GSErrCode (*)(void*, Parameters...)) -> GSErrCode (*)(void*, Parameters...) {
        // The lambda captures nothing, so it converts to a plain function pointer. The operation
        // is a template argument, and the parameter pack, deduced from the slot's own type, gives
        // the exact signature; the call's arguments are ignored and its log text is empty.
        return [](void* context, Parameters...) {
            return Self(context).Enter(Operation, "", [] { return HostErr_NotImplemented; });
        };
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
        // The entries reach their host only through this pointer.
        table.context = host;
// Passing the slot's still-default value lets NotImplemented deduce each entry's parameter types
// from the table field's type.
#define ZV_HOST_DEFAULT_ENTRY(Name, entry, parameters, arguments, threads, form)                             \
    table.entry = NotImplemented<HostOperation::Name>(table.entry);
        ZV_HOST_OPERATIONS(ZV_HOST_DEFAULT_ENTRY)
#undef ZV_HOST_DEFAULT_ENTRY

        // Menus, handlers and the report window.
        table.menuAdd = [](void* context, Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags) {
            SimulatedHost& self = Self(context);
            // The four numbers are logged in call order, for example "32500 1 -1 0".
            return self.Enter(
                HostOperation::MenuAdd,
                Join({std::to_string(menuResId), std::to_string(promptResId), std::to_string(position),
                      std::to_string(flags)}),
                [&] { return self.registry_.AddMenu(menuResId, promptResId, position, flags); });
        };
        table.commandDeclare = [](void* context, GSType code, Int32 version) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::CommandDeclare, CommandText(code, version),
                              [&] { return self.registry_.DeclareCommand(code, version); });
        };
        table.menuSetHandler = [](void* context, Int16 menuResId, HostMenuHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::MenuSetHandler, std::to_string(menuResId), [&] {
                // A null handler is turned away inside the body with HostErr_BadParameter, so the
                // call still goes through Enter.
                return handler == nullptr ? HostErr_BadParameter
                                          : self.registry_.SetMenuHandler(menuResId, handler);
            });
        };
        table.watchSelection = [](void* context, HostSelectionHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::WatchSelection, "", [&] {
                // Unlike the set-handler entries, this one takes any handler, null included, and
                // returns NoError once the body runs.
                self.registry_.WatchSelection(handler);
                return NoError;
            });
        };
        table.watchProjectEvents = [](void* context, UInt32 eventMask, HostProjectEventHandler handler) {
            SimulatedHost& self = Self(context);
            // The event mask is logged in hex, so mask 5 logs as "0x5".
            return self.Enter(HostOperation::WatchProjectEvents, Hex(eventMask), [&] {
                self.registry_.WatchProjectEvents(eventMask, handler);
                return NoError;
            });
        };
        table.commandSetHandler = [](void* context, GSType code, Int32 version, HostCommandHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::CommandSetHandler, CommandText(code, version), [&] {
                return handler == nullptr ? HostErr_BadParameter
                                          : self.registry_.SetCommandHandler(code, version, handler);
            });
        };
        table.keepLoaded = [](void* context, bool keep) {
            SimulatedHost& self = Self(context);
            // The flag is logged as "true" or "false".
            return self.Enter(HostOperation::KeepLoaded, Bool(keep), [&] {
                self.registry_.KeepLoaded(keep);
                return NoError;
            });
        };
        table.menuItemReadFlags = [](void* context, const HostMenuItemRef* item, Int32* flags) {
            SimulatedHost& self = Self(context);
            // The read flags are not part of the log text, which holds only the item reference.
            return self.Enter(HostOperation::MenuItemReadFlags, MenuItemText(item),
                              [&] { return self.registry_.ReadItemFlags(item, flags); });
        };
        table.menuItemWriteFlags = [](void* context, const HostMenuItemRef* item, Int32* flags) {
            SimulatedHost& self = Self(context);
            // The value to be written is logged before the body runs; a null flags pointer logs as
            // "null".
            return self.Enter(HostOperation::MenuItemWriteFlags,
                              Join({MenuItemText(item), flags != nullptr ? std::to_string(*flags) : "null"}),
                              [&] { return self.registry_.WriteItemFlags(item, flags); });
        };
        table.menuItemRetitle = [](void* context, const HostMenuItemRef* item, const GS::UniString& title) {
            SimulatedHost& self = Self(context);
            // The title is logged after the item, so item 32500 3 retitled "New Title" gives
            // "32500 3 New Title".
            return self.Enter(HostOperation::MenuItemRetitle, Join({MenuItemText(item), title.ToUtf8()}),
                              [&] { return self.registry_.RetitleItem(item, title); });
        };
        table.reportMessage = [](void* context, const GS::UniString& text, bool alert) {
            SimulatedHost& self = Self(context);
            // The alert flag comes first, then the message, for example "true Disk full".
            return self.Enter(HostOperation::ReportMessage, Join({Bool(alert), text.ToUtf8()}), [&] {
                self.outputs_->AddReport(ReportEntry{text.ToUtf8(), alert});
                return NoError;
            });
        };

        // Add-on commands and the main event loop: the only operations for any thread.
        table.commandParamsNew = [](void* context, HostCommandParamList** list) {
            SimulatedHost& self = Self(context);
            // The new list's description is not part of the log text, because the list does not
            // exist until New fills the pointer.
            return self.Enter(HostOperation::CommandParamsNew, "",
                              [&] { return self.paramLists_.New(list); });
        };
        table.commandParamsAppend = [](void* context, HostCommandParamList* list,
                                       const HostCommandParam* param) {
            SimulatedHost& self = Self(context);
            // Without a param, only the list's text is logged.
            std::string arguments = ListText(self, list);
            if (param != nullptr)
                arguments += " " + std::string(param->name, strnlen(param->name, sizeof param->name)) + " " +
                             std::to_string(param->type);
            return self.Enter(HostOperation::CommandParamsAppend, arguments,
                              [&] { return self.paramLists_.Append(list, param); });
        };
        table.commandParamsCount = [](void* context, const HostCommandParamList* list, Int32* count) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::CommandParamsCount, ListText(self, list),
                              [&] { return self.paramLists_.Count(list, count); });
        };
        table.commandParamsAt = [](void* context, const HostCommandParamList* list, HostCommandParam* param) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                HostOperation::CommandParamsAt,
                Join({ListText(self, list), param != nullptr ? std::to_string(param->index) : "null"}),
                [&] { return self.paramLists_.At(list, param); });
        };
        table.commandParamsRelease = [](void* context, HostCommandParamList* list) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::CommandParamsRelease, ListText(self, list),
                              [&] { return self.paramLists_.Release(list); });
        };
        table.commandPostToMainLoop = [](void* context, const HostAddOnIdentity* identity, GSType code,
                                         Int32 version, HostCommandParamList* list, bool waitForCompletion,
                                         HostCommandCompletion completion) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                HostOperation::CommandPostToMainLoop,
                Join({CommandText(code, version), ListText(self, list)}), [&] {
                    // The checks sit in the body, so a refused post still goes through Enter.
                    if (identity == nullptr)
                        return HostErr_BadParameter;
                    // Waiting for the command would block the poster's thread on the main loop; no caller
                    // needs it, so the host does not offer it.
                    if (waitForCompletion)
                        return HostErr_NotImplemented;
                    // The identity record is copied into PostedCommand by value, but the list
                    // pointer is stored as given, so that list has to stay usable until the
                    // command runs.
                    return self.PostCommand(PostedCommand{*identity, code, version, list, completion});
                });
        };

        // Libraries.
        table.libraries = [](void* context, GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::Libraries, "",
                              [&] { return self.project_->Libraries(libraries, embeddedIndex); });
        };
        table.libraryMakeFolder = [](void* context, const IO::Location* folder) {
            SimulatedHost& self = Self(context);
            // A null folder logs as "null" and the body answers HostErr_BadParameter.
            return self.Enter(HostOperation::LibraryMakeFolder, LibraryText(self, folder), [&] {
                return folder == nullptr ? HostErr_BadParameter
                                         : self.project_->Library().MakeFolder(*folder);
            });
        };
        table.libraryAddFiles = [](void* context, const IO::Location* folder,
                                   const GS::Array<IO::Location>* files, const bool* overwrite) {
            SimulatedHost& self = Self(context);
            // For folder text F, files a.png and b.png and no overwrite, the log reads "F a.png
            // b.png keep".
            std::string arguments = LibraryText(self, folder);
            if (files != nullptr)
                for (const auto& file : *files)
                    arguments += " " + file.GetLastLocalName().ToString().ToUtf8();
            // A null overwrite pointer counts as false, both here and in the body.
            arguments += overwrite != nullptr && *overwrite ? " overwrite" : " keep";
            return self.Enter(HostOperation::LibraryAddFiles, arguments, [&] {
                // A null files pointer still produces log text: only the folder and "keep" or
                // "overwrite".
                if (folder == nullptr || files == nullptr)
                    return HostErr_BadParameter;
                return self.project_->Library().AddFiles(*folder, *files, overwrite != nullptr && *overwrite);
            });
        };

        // Library parts.
        table.libraryPartAllowOverwrite = [](void* context, bool allow) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::LibraryPartAllowOverwrite, Bool(allow),
                              [&] { return self.project_->Parts().AllowOverwrite(allow); });
        };
        table.libraryPartBeginWrite = [](void* context, const HostLibraryPart* part) {
            SimulatedHost& self = Self(context);
            std::string arguments = "null";
            // The identifier is copied with at most the array's length, because the field need not
            // be terminated; it is followed by the part's library text.
            if (part != nullptr)
                arguments = std::string(part->ownUnId, strnlen(part->ownUnId, sizeof part->ownUnId)) + " " +
                            LibraryText(self, part->location);
            return self.Enter(HostOperation::LibraryPartBeginWrite, arguments, [&] {
                // A null part logs as "null" and is turned away here.
                return part == nullptr ? HostErr_BadParameter : self.project_->Parts().BeginWrite(*part);
            });
        };
        table.libraryPartOpenSection = [](void* context, const HostSectionHeader* header) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::LibraryPartOpenSection,
                              header == nullptr ? "null" : FourCharCodeText(header->sectionType), [&] {
                                  return header == nullptr ? HostErr_BadParameter
                                                           : self.project_->Parts().OpenSection(*header);
                              });
        };
        // Named by the open section's type, so that a test can make the append of one section fail.
        table.libraryPartAppendBytes = [](void* context, Int32 length, const void* bytes) {
            SimulatedHost& self = Self(context);
            // The open section's text is read before AppendBytes runs, so it names the section
            // that was open when the call came in.
            return self.Enter(HostOperation::LibraryPartAppendBytes, self.project_->Parts().OpenSectionText(),
                              [&] { return self.project_->Parts().AppendBytes(length, bytes); });
        };
        table.libraryPartCloseSection = [](void* context) {
            SimulatedHost& self = Self(context);
            // It is read before CloseSection runs, so the log names the section being closed.
            return self.Enter(HostOperation::LibraryPartCloseSection,
                              self.project_->Parts().OpenSectionText(),
                              [&] { return self.project_->Parts().CloseSection(); });
        };
        table.libraryPartFinishWrite = [](void* context, HostLibraryPart* part) {
            SimulatedHost& self = Self(context);
            // The part's text is taken before FinishWrite runs, so the log names the part being
            // finished.
            return self.Enter(HostOperation::LibraryPartFinishWrite, self.project_->Parts().BuildingText(),
                              [&] { return self.project_->Parts().FinishWrite(part); });
        };
        table.libraryPartTotal = [](void* context, Int32* count) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::LibraryPartTotal, "",
                              [&] { return self.project_->Parts().Total(count); });
        };
        table.libraryPartAt = [](void* context, HostLibraryPart* part) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::LibraryPartAt,
                              part == nullptr ? "null" : std::to_string(part->index),
                              [&] { return self.project_->Parts().At(part); });
        };
        table.libraryPartFind = [](void* context, HostLibraryPart* part, bool includeUnfinished,
                                   bool matchMainGuidOnly) {
            SimulatedHost& self = Self(context);
            // The identifier is copied with a bounded length, like the other fixed-size id fields.
            const std::string id =
                part == nullptr ? "null"
                                : std::string(part->ownUnId, strnlen(part->ownUnId, sizeof part->ownUnId));
            return self.Enter(
                HostOperation::LibraryPartFind, Join({id, Bool(includeUnfinished), Bool(matchMainGuidOnly)}),
                [&] { return self.project_->Parts().Find(part, includeUnfinished, matchMainGuidOnly); });
        };
        table.libraryPartSectionHeaders = [](void* context, Int32 partIndex, Int32* count,
                                             GSHandle* headers) {
            SimulatedHost& self = Self(context);
            // Only the part index is logged; the count and headers are outputs.
            return self.Enter(HostOperation::LibraryPartSectionHeaders, std::to_string(partIndex), [&] {
                return self.project_->Parts().SectionHeaders(partIndex, count, headers);
            });
        };
        table.libraryPartReadSection = [](void* context, Int32 partIndex, const HostSectionHeader* header,
                                          GSHandle* data, GS::UniString*, void*) {
            SimulatedHost& self = Self(context);
            // The log reads part index, then section type, for example "4 " followed by the type's
            // text.
            return self.Enter(HostOperation::LibraryPartReadSection, SectionText(partIndex, header), [&] {
                return header == nullptr ? HostErr_BadParameter
                                         : self.project_->Parts().ReadSection(partIndex, *header, data);
            });
        };
        table.libraryPartReplaceSection = [](void* context, Int32 partIndex, const HostSectionHeader* header,
                                             GSConstHandle data, const GS::UniString*, void*) {
            SimulatedHost& self = Self(context);
            // It is logged the same way as reading, so one argument text can match both
            // operations.
            return self.Enter(HostOperation::LibraryPartReplaceSection, SectionText(partIndex, header), [&] {
                return header == nullptr ? HostErr_BadParameter
                                         : self.project_->Parts().ReplaceSection(partIndex, *header, data);
            });
        };

        // Attributes and their add-on data.
        table.attributeCount = [](void* context, Int32 typeId, Int32* count) {
            SimulatedHost& self = Self(context);
            // Only the type id is logged.
            return self.Enter(HostOperation::AttributeCount, std::to_string(typeId),
                              [&] { return self.project_->Attributes().Count(typeId, count); });
        };
        table.attributeForEach = [](void* context, Int32 typeId, const HostAttributeVisitor& visitor) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::AttributeForEach, std::to_string(typeId), [&] {
                // The visitor is the add-on's: what it throws is its fault, and the visit ends there.
                return self.CallAddOn("attribute visitor",
                                      [&] { return self.project_->Attributes().ForEach(typeId, visitor); });
            });
        };
        table.attributeRead = [](void* context, HostAttribute* attribute) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::AttributeRead, AttributeText(attribute),
                              [&] { return self.project_->Attributes().Read(attribute); });
        };
        table.attributeAdd = [](void* context, HostAttribute* attribute, HostAttributeDefinitions*) {
            SimulatedHost& self = Self(context);
            // The text in the record is the host's from here on, whether the add succeeds or not.
            std::optional<GS::UniString> manufacturer;
            if (attribute != nullptr)
                manufacturer = AttributeStore::TakeManufacturer(*attribute);
            std::string arguments = "null";
            if (attribute != nullptr)
                arguments = std::to_string(attribute->header.typeId) + " " +
                            std::string(attribute->header.name,
                                        strnlen(attribute->header.name, sizeof attribute->header.name));
            return self.Enter(HostOperation::AttributeAdd, arguments, [&] {
                return self.project_->Attributes().Add(attribute, std::move(manufacturer));
            });
        };
        table.attributeReadAddOnData = [](void* context, const HostAttribute* attribute,
                                          HostAttributeAddOnData* data) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::AttributeReadAddOnData, AttributeText(attribute),
                              [&] { return self.project_->Attributes().ReadAddOnData(attribute, data); });
        };
        table.attributeWriteAddOnData = [](void* context, const HostAttribute* attribute,
                                           const HostAttributeAddOnData* data) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::AttributeWriteAddOnData, AttributeText(attribute),
                              [&] { return self.project_->Attributes().WriteAddOnData(attribute, data); });
        };
        table.attributeListClassifications = [](void* context, const HostAttribute* attribute,
                                                GS::Array<GS::Pair<API_Guid, API_Guid>>* systemAndItem) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::AttributeListClassifications, AttributeText(attribute), [&] {
                // Classifications and properties of attributes go through the project itself
                // rather than through the attribute store.
                return self.project_->AttributeClassifications(attribute, systemAndItem);
            });
        };
        table.attributeClassify = [](void* context, const HostAttribute* attribute, const API_Guid* item) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::AttributeClassify,
                              Join({AttributeText(attribute), GuidText(item)}),
                              [&] { return self.project_->ClassifyAttribute(attribute, item); });
        };
        table.attributeWriteProperty = [](void* context, const HostAttribute* attribute,
                                          const HostProperty* property) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                HostOperation::AttributeWriteProperty,
                Join({AttributeText(attribute),
                      property == nullptr ? "null" : property->definition.description.ToUtf8()}),
                [&] { return self.project_->WriteAttributeProperty(attribute, property); });
        };

        // Properties and classifications.
        table.propertyGroups = [](void* context, GS::Array<HostPropertyGroup>* groups) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::PropertyGroups, "",
                              [&] { return self.project_->Properties().Groups(groups); });
        };
        table.propertyGroupAdd = [](void* context, HostPropertyGroup* group) {
            SimulatedHost& self = Self(context);
            // A group is logged by its name.
            return self.Enter(HostOperation::PropertyGroupAdd,
                              group == nullptr ? "null" : group->name.ToUtf8(),
                              [&] { return self.project_->Properties().AddGroup(group); });
        };
        table.propertyDefinitions = [](void* context, const API_Guid* groupGuid,
                                       GS::Array<HostPropertyDefinition>* definitions) {
            SimulatedHost& self = Self(context);
            // A null group GUID logs as "null" and is still passed on to Definitions.
            return self.Enter(HostOperation::PropertyDefinitions, GuidText(groupGuid), [&] {
                return self.project_->Properties().Definitions(groupGuid, definitions);
            });
        };
        table.propertyDefinitionAdd = [](void* context, HostPropertyDefinition* definition) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::PropertyDefinitionAdd,
                              definition == nullptr ? "null" : definition->description.ToUtf8(),
                              [&] { return self.project_->Properties().AddDefinition(definition); });
        };
        table.classificationSystemRead = [](void* context, HostClassificationSystem* system) {
            SimulatedHost& self = Self(context);
            std::string arguments = "null";
            if (system != nullptr)
                arguments = system->guid != APINULLGuid
                                ? GuidText(&system->guid)
                                : Join({system->name.ToUtf8(), system->editionVersion.ToUtf8()});
            return self.Enter(HostOperation::ClassificationSystemRead, arguments,
                              [&] { return self.project_->Classifications().ReadSystem(system); });
        };
        table.classificationSystemAdd = [](void* context, HostClassificationSystem* system) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                HostOperation::ClassificationSystemAdd,
                system == nullptr ? "null" : Join({system->name.ToUtf8(), system->editionVersion.ToUtf8()}),
                [&] { return self.project_->Classifications().AddSystem(system); });
        };
        table.classificationTopItems = [](void* context, const API_Guid* systemGuid,
                                          GS::Array<HostClassificationItem>* items) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::ClassificationTopItems, GuidText(systemGuid),
                              [&] { return self.project_->Classifications().TopItems(systemGuid, items); });
        };
        table.classificationItemRead = [](void* context, HostClassificationItem* item) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::ClassificationItemRead,
                              item == nullptr ? "null" : GuidText(&item->guid),
                              [&] { return self.project_->Classifications().ReadItem(item); });
        };
        table.classificationItemAdd = [](void* context, HostClassificationItem* item,
                                         const API_Guid* systemGuid, const API_Guid* parentGuid,
                                         const API_Guid* nextSiblingGuid) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::ClassificationItemAdd,
                              item == nullptr ? "null" : item->id.ToUtf8(), [&] {
                                  return self.project_->Classifications().AddItem(
                                      item, systemGuid, parentGuid, nextSiblingGuid);
                              });
        };

        // Pictures and undo.
        table.runAsUndoStep = [](void* context, const GS::UniString& undoName, const HostUndoStep& step) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::RunAsUndoStep, undoName.ToUtf8(), [&] {
                // An empty step callable is turned away before history is touched.
                if (!step)
                    return HostErr_BadParameter;
                UndoHistory& history = self.project_->History();
                // Undoable steps do not nest.
                if (!history.Begin(undoName.ToUtf8()))
                    return HostErr_Refused;
                const GSErrCode result =
                    self.CallAddOn("undo step " + undoName.ToUtf8(), [&] { return step(); });
                // A step that fails leaves nothing behind.
                if (result == NoError)
                    history.Commit();
                else
                    history.Abandon();
                // The step's own error code goes back to the caller unchanged.
                return result;
            });
        };
        table.imageConvert = [](void* context, HostImageConversion* conversion) {
            SimulatedHost& self = Self(context);
            std::string arguments = "null";
            if (conversion != nullptr)
                arguments = Join({Text(conversion->sourceMimeType), Text(conversion->destinationMimeType)});
            return self.Enter(HostOperation::ImageConvert, arguments, [&] {
                // A null conversion record is turned away here; otherwise ConvertImage does the
                // work.
                return conversion == nullptr ? HostErr_BadParameter : ConvertImage(*conversion);
            });
        };

        // Composites' skins.
        table.attributeReadDefinitions = [](void* context, Int32 typeId, Int32 index,
                                            HostAttributeDefinitions* definitions) {
            SimulatedHost& self = Self(context);
            return self.Enter(
                HostOperation::AttributeReadDefinitions,
                Join({std::to_string(typeId), std::to_string(index)}),
                [&] { return self.project_->Attributes().ReadDefinitions(typeId, index, definitions); });
        };
        table.attributeFreeDefinitions = [](void* context, HostAttributeDefinitions* definitions) {
            SimulatedHost& self = Self(context);
            // FreeDefinitions is a static of AttributeStore, so this entry does not touch the
            // project.
            return self.Enter(HostOperation::AttributeFreeDefinitions, "",
                              [&] { return AttributeStore::FreeDefinitions(definitions); });
        };

        // Elements and their quantities.
        table.elementGuids = [](void* context, Int32 typeId, GS::Array<API_Guid>* guids, Int32,
                                const API_Guid*) {
            SimulatedHost& self = Self(context);
            // Only the type id is logged.
            return self.Enter(HostOperation::ElementGuids, std::to_string(typeId),
                              [&] { return self.project_->Elements().Guids(typeId, guids); });
        };
        table.elementReadHeader = [](void* context, HostElementHeader* header, Int32) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::ElementReadHeader,
                              GuidText(header == nullptr ? nullptr : &header->guid),
                              [&] { return self.project_->Elements().ReadHeader(header); });
        };
        table.elementRead = [](void* context, HostElement* element, Int32) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::ElementRead,
                              GuidText(element == nullptr ? nullptr : &element->header.guid),
                              [&] { return self.project_->Elements().Read(element); });
        };
        table.elementMeasure = [](void* context, const API_Guid* element, const HostQuantityParams*,
                                  HostQuantities* quantities, const HostQuantityMask* mask) {
            SimulatedHost& self = Self(context);
            // For example, a mask with only zoneArea set logs the GUID followed by "zoneArea".
            return self.Enter(HostOperation::ElementMeasure, Join({GuidText(element), MaskText(mask)}), [&] {
                // A null quantities pointer is passed on to Measure; only the element and the mask
                // are checked here.
                if (element == nullptr || mask == nullptr)
                    return HostErr_BadParameter;
                return self.project_->Elements().Measure(*element, quantities, *mask);
            });
        };

        // The project.
        table.projectFileInfo = [](void* context, HostProjectLocations* info) {
            SimulatedHost& self = Self(context);
            // Both project-information entries log no arguments.
            return self.Enter(HostOperation::ProjectFileInfo, "",
                              [&] { return self.project_->Information().FileInfo(info); });
        };
        table.projectInfoRecord = [](void* context, HostProjectInfo* info) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::ProjectInfoRecord, "",
                              [&] { return self.project_->Information().InfoRecord(info); });
        };
        table.projectStoreys = [](void* context, HostStoreyInfo* storeys, Int32) {
            SimulatedHost& self = Self(context);
            // Only the storeys pointer is passed to Read.
            return self.Enter(HostOperation::ProjectStoreys, "",
                              [&] { return self.project_->Storeys().Read(storeys); });
        };
        table.projectBlockRead = [](void* context, HostProjectBlock* block, const GS::UniString& name) {
            SimulatedHost& self = Self(context);
            // The name is quoted so an empty or spaced name stays readable: Settings logs as
            // "Settings", quotes included, and an empty name as a pair of quotes.
            return self.Enter(HostOperation::ProjectBlockRead, "\"" + name.ToUtf8() + "\"",
                              [&] { return self.project_->Blocks().Read(name, block); });
        };
        table.projectBlockWrite = [](void* context, const HostProjectBlock* block,
                                     const GS::UniString& name) {
            SimulatedHost& self = Self(context);
            // It is quoted the same way as reading, so one argument text can match a block's read
            // and write.
            return self.Enter(HostOperation::ProjectBlockWrite, "\"" + name.ToUtf8() + "\"",
                              [&] { return self.project_->Blocks().Write(name, block); });
        };
        return table;
    }
};

// Hands off to the nested EntryPoints, whose code has the private access the entries need.
HostFunctionTable SimulatedHost::MakeTable(SimulatedHost* host) {
    return EntryPoints::MakeTable(host);
}

} // namespace hostsim
