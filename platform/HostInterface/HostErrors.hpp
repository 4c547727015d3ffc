#pragma once

#include "GSRoot/Definitions.hpp"

// Error codes of the host's add-on interface. Every operation answers 0 for success; these are the
// failures that the interface itself produces, beside whatever the host answers.

// The host handed over no entry point for the operation (or no table at all).
constexpr GSErrCode HostErr_MissingEntry = -7100;
// The host knows the operation but does not carry it out.
constexpr GSErrCode HostErr_NotImplemented = -7101;
// An argument the operation needs is missing or out of range.
constexpr GSErrCode HostErr_BadParameter = -7102;
// The operation names something the host does not have (a list, a folder, a command handler).
constexpr GSErrCode HostErr_NotFound = -7103;
// The operation would create something that exists already and may not be replaced.
constexpr GSErrCode HostErr_AlreadyExists = -7104;
// A location that must lie inside the embedded library lies outside it.
constexpr GSErrCode HostErr_OutsideLibrary = -7105;
// The host refused the call (for example a posted command that nobody handles).
constexpr GSErrCode HostErr_Refused = -7106;
// The host cannot do it now because the add-on's own code is running (an unload asked for while a call into
// the module is still on the stack).
constexpr GSErrCode HostErr_Busy = -7107;
