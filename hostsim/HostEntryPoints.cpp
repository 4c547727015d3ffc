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
    return AllOperationNames();
}

void SimulatedHost::RemoveEntry(const std::string& operation) {
    const auto found = FindOperation(operation);
    if (!found)
        throw std::invalid_argument("no host operation is called " + operation);
    switch (*found) {
#define ZV_HOST_REMOVE_ENTRY(Name, entry, parameters, arguments, threads, form)                              \
    case HostOperation::Name:                                                                                \
        table_.entry = nullptr;                                                                              \
        break;
        ZV_HOST_OPERATIONS(ZV_HOST_REMOVE_ENTRY)
#undef ZV_HOST_REMOVE_ENTRY
    }
    HostInterface::SetHostFunctionTable(&table_);
}

struct SimulatedHost::EntryPoints {
    static SimulatedHost& Self(void* context) { return *static_cast<SimulatedHost*>(context); }

    // The entry of an operation the host declares but does not carry out: it records the call and answers
    // "not implemented". Every entry starts as one of these until the host gives it a body below.
    template <HostOperation Operation, typename... Parameters>
    static auto NotImplemented(GSErrCode (*)(void*, Parameters...)) -> GSErrCode (*)(void*, Parameters...) {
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
        table.context = host;
#define ZV_HOST_DEFAULT_ENTRY(Name, entry, parameters, arguments, threads, form)                             \
    table.entry = NotImplemented<HostOperation::Name>(table.entry);
        ZV_HOST_OPERATIONS(ZV_HOST_DEFAULT_ENTRY)
#undef ZV_HOST_DEFAULT_ENTRY

        // Menus, handlers and the report window.
        table.menuAdd = [](void* context, Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags) {
            SimulatedHost& self = Self(context);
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
                return handler == nullptr ? HostErr_BadParameter
                                          : self.registry_.SetMenuHandler(menuResId, handler);
            });
        };
        table.watchSelection = [](void* context, HostSelectionHandler handler) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::WatchSelection, "", [&] {
                self.registry_.WatchSelection(handler);
                return NoError;
            });
        };
        table.watchProjectEvents = [](void* context, UInt32 eventMask, HostProjectEventHandler handler) {
            SimulatedHost& self = Self(context);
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
            return self.Enter(HostOperation::KeepLoaded, Bool(keep), [&] {
                self.registry_.KeepLoaded(keep);
                return NoError;
            });
        };
        table.menuItemReadFlags = [](void* context, const HostMenuItemRef* item, Int32* flags) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::MenuItemReadFlags, MenuItemText(item),
                              [&] { return self.registry_.ReadItemFlags(item, flags); });
        };
        table.menuItemWriteFlags = [](void* context, const HostMenuItemRef* item, Int32* flags) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::MenuItemWriteFlags,
                              Join({MenuItemText(item), flags != nullptr ? std::to_string(*flags) : "null"}),
                              [&] { return self.registry_.WriteItemFlags(item, flags); });
        };
        table.menuItemRetitle = [](void* context, const HostMenuItemRef* item, const GS::UniString& title) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::MenuItemRetitle, Join({MenuItemText(item), title.ToUtf8()}),
                              [&] { return self.registry_.RetitleItem(item, title); });
        };
        table.reportMessage = [](void* context, const GS::UniString& text, bool alert) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::ReportMessage, Join({Bool(alert), text.ToUtf8()}), [&] {
                self.outputs_->AddReport(ReportEntry{text.ToUtf8(), alert});
                return NoError;
            });
        };

        // Add-on commands and the main event loop: the only operations for any thread.
        table.commandParamsNew = [](void* context, HostCommandParamList** list) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::CommandParamsNew, "",
                              [&] { return self.paramLists_.New(list); });
        };
        table.commandParamsAppend = [](void* context, HostCommandParamList* list,
                                       const HostCommandParam* param) {
            SimulatedHost& self = Self(context);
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
                    if (identity == nullptr)
                        return HostErr_BadParameter;
                    // Waiting for the command would block the poster's thread on the main loop; no caller
                    // needs it, so the host does not offer it.
                    if (waitForCompletion)
                        return HostErr_NotImplemented;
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
            return self.Enter(HostOperation::LibraryMakeFolder, LibraryText(self, folder), [&] {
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
            return self.Enter(HostOperation::LibraryAddFiles, arguments, [&] {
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
            if (part != nullptr)
                arguments = std::string(part->ownUnId, strnlen(part->ownUnId, sizeof part->ownUnId)) + " " +
                            LibraryText(self, part->location);
            return self.Enter(HostOperation::LibraryPartBeginWrite, arguments, [&] {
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
            return self.Enter(HostOperation::LibraryPartAppendBytes, self.project_->Parts().OpenSectionText(),
                              [&] { return self.project_->Parts().AppendBytes(length, bytes); });
        };
        table.libraryPartCloseSection = [](void* context) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::LibraryPartCloseSection,
                              self.project_->Parts().OpenSectionText(),
                              [&] { return self.project_->Parts().CloseSection(); });
        };
        table.libraryPartFinishWrite = [](void* context, HostLibraryPart* part) {
            SimulatedHost& self = Self(context);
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
            return self.Enter(HostOperation::LibraryPartSectionHeaders, std::to_string(partIndex), [&] {
                return self.project_->Parts().SectionHeaders(partIndex, count, headers);
            });
        };
        table.libraryPartReadSection = [](void* context, Int32 partIndex, const HostSectionHeader* header,
                                          GSHandle* data, GS::UniString*, void*) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::LibraryPartReadSection, SectionText(partIndex, header), [&] {
                return header == nullptr ? HostErr_BadParameter
                                         : self.project_->Parts().ReadSection(partIndex, *header, data);
            });
        };
        table.libraryPartReplaceSection = [](void* context, Int32 partIndex, const HostSectionHeader* header,
                                             GSConstHandle data, const GS::UniString*, void*) {
            SimulatedHost& self = Self(context);
            return self.Enter(HostOperation::LibraryPartReplaceSection, SectionText(partIndex, header), [&] {
                return header == nullptr ? HostErr_BadParameter
                                         : self.project_->Parts().ReplaceSection(partIndex, *header, data);
            });
        };
        table.imageConvert = [](void* context, HostImageConversion* conversion) {
            SimulatedHost& self = Self(context);
            std::string arguments = "null";
            if (conversion != nullptr)
                arguments = Join({Text(conversion->sourceMimeType), Text(conversion->destinationMimeType)});
            return self.Enter(HostOperation::ImageConvert, arguments, [&] {
                return conversion == nullptr ? HostErr_BadParameter : ConvertImage(*conversion);
            });
        };
        return table;
    }
};

HostFunctionTable SimulatedHost::MakeTable(SimulatedHost* host) {
    return EntryPoints::MakeTable(host);
}

} // namespace hostsim
