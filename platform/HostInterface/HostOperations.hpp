#pragma once

#include "HostInterface/HostErrors.hpp"
#include "HostInterface/HostFunctionTable.hpp"

#include "GSRoot/UniString.hpp"

#include <utility>

// The add-on's way into its host. Each operation forwards to the entry of the table that the host handed
// over at load, passing the host's context for the add-on; without a table, or when the table has no entry
// for the operation, it fails with HostErr_MissingEntry. Every operation answers 0 for success.
//
// The operations are declared from the one list in HostOperationList.hpp. What some of them promise:
// - HostCommandParamsNew, HostCommandParamsAppend, HostCommandParamsRelease and HostCommandPostToMainLoop
//   may be called from any thread; every other operation belongs to the main thread.
// - HostCommandPostToMainLoop queues the command; the host runs its handler on the main thread later, then
//   the completion. When the post is refused the list stays the caller's.
// - HostLibraryMakeFolder makes one folder level inside the embedded library; 0 also when it exists.
// - HostLibraryAddFiles copies files into a folder of the embedded library; a file of the same name is
//   replaced only when *overwrite is true.
// - HostRunAsUndoStep runs the step as one undoable command before it returns.
//
// HostResourceModule is not among them: a module registers its own resources when it loads, and answers
// that handle itself (resources/Resources.hpp); the host finds them by the module's name.

namespace HostInterface {
// Takes a copy of the host's table; the host's own copy need not outlive the call. Null forgets the table.
void SetHostFunctionTable(const HostFunctionTable* table);
bool HasHostFunctionTable();
// Formats the text printf-style and hands it to the report window's entry; the format comes last among the
// named parameters so that va_start is defined for it.
GSErrCode ReportFormatted(bool alert, const char* format, ...);
} // namespace HostInterface

#define ZV_HOST_DECLARE_plain(Name, parameters) GSErrCode Host##Name parameters;
#define ZV_HOST_DECLARE_printf(Name, parameters)
#define ZV_HOST_DECLARE(Name, entry, parameters, arguments, threads, form)                                   \
    ZV_HOST_DECLARE_##form(Name, parameters)
ZV_HOST_OPERATIONS(ZV_HOST_DECLARE)
#undef ZV_HOST_DECLARE
#undef ZV_HOST_DECLARE_printf
#undef ZV_HOST_DECLARE_plain

// Formats like printf (the format made with code 0, text arguments as 8-bit UTF-8) and shows the text in
// the host's report window, as an alert when asked. A template rather than a C variadic function, so that
// the alert flag needs no va_start after a promoted parameter.
template <typename... Arguments>
GSErrCode HostReportMessage(const GS::UniString& format, bool alert, Arguments&&... arguments) {
    return HostInterface::ReportFormatted(alert, format.ToCStr(GS::CC_System).c_str(),
                                          std::forward<Arguments>(arguments)...);
}
