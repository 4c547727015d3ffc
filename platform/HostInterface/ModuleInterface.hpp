#pragma once

#include "HostInterface/HostFunctionTable.hpp"

// What the host and an add-on module exchange when the host loads the module.

// The host's environment record, which CheckEnvironment fills with the add-on's name and description
// (8-bit, system code page, zero-terminated).
struct HostEnvironment {
    char addOnName[256] = {};
    char addOnDescription[512] = {};
};

// CheckEnvironment's answer for an add-on that adds menus and commands.
constexpr GSErrCode HostAddOnKind_Normal = 2;

// The add-on's start-up callbacks, in the order the host calls them: CheckEnvironment, RegisterInterface,
// Initialize, and FreeData before the module is unloaded.
struct HostStartupCallbacks {
    GSErrCode (*checkEnvironment)(HostEnvironment* environment) = nullptr;
    GSErrCode (*registerInterface)() = nullptr;
    GSErrCode (*initialize)() = nullptr;
    GSErrCode (*freeData)() = nullptr;
};

// The module's only two exports. The host first hands over its entry points, then asks for the callbacks.
#define HOST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
HOST_MODULE_EXPORT GSErrCode SetImportedFuncAddrs(const HostFunctionTable* table);
HOST_MODULE_EXPORT GSErrCode GetExportedFuncAddrs(HostStartupCallbacks* callbacks);

using SetImportedFuncAddrsFunction = GSErrCode (*)(const HostFunctionTable* table);
using GetExportedFuncAddrsFunction = GSErrCode (*)(HostStartupCallbacks* callbacks);
constexpr const char* SetImportedFuncAddrsName = "SetImportedFuncAddrs";
constexpr const char* GetExportedFuncAddrsName = "GetExportedFuncAddrs";
