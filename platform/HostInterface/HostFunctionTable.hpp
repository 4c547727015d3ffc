#pragma once

#include "HostInterface/AddOnIdentity.hpp"
#include "HostInterface/AttributeRecords.hpp"
#include "HostInterface/CommandRecords.hpp"
#include "HostInterface/ElementRecords.hpp"
#include "HostInterface/FourCharCode.hpp"
#include "HostInterface/HostOperationList.hpp"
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

#define ZV_HOST_TABLE_ENTRY(Name, entry, parameters, arguments, threads, form)                               \
    GSErrCode(*entry) ZV_HOST_WITH_CONTEXT parameters = nullptr;
    ZV_HOST_OPERATIONS(ZV_HOST_TABLE_ENTRY)
#undef ZV_HOST_TABLE_ENTRY
};
