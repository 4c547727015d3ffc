#pragma once

#include "GSRoot/Definitions.hpp"

// A parameter list of an add-on command. The host makes and owns it; the add-on only holds the pointer,
// between HostCommandParamsNew and HostCommandParamsRelease.
struct HostCommandParamList;

// Parameter types.
constexpr Int32 HostCommandParamType_Text = 4; // the value points at a zero-terminated 8-bit text

// One parameter. For HostCommandParamsAt the caller sets the 0-based index and the host fills the rest; for
// HostCommandParamsAppend the caller fills name, type and value. The host keeps the value pointer as it is
// given: what it points at belongs to the caller and must stay valid until the command has completed.
struct HostCommandParam {
    Int32 index = 0;
    char name[64] = {};
    Int32 type = 0;
    const void* value = nullptr;
};

// A command handler runs on the main thread with the command's parameter list; the completion runs right
// after it with the same list, so the poster can release the list and what its values point at.
using HostCommandHandler = GSErrCode (*)(HostCommandParamList* params);
using HostCommandCompletion = void (*)(HostCommandParamList* params);
