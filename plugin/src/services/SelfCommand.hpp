#pragma once

#include "HostInterface/CommandRecords.hpp"
#include "HostInterface/FourCharCode.hpp"

#include <functional>

// Posting an add-on command to the add-on itself from any thread: the host runs the command's handler on its
// main thread later, then EventLoopCommandDone.
namespace zorvane::services {

// Makes a parameter list, appends one parameter (a zero-filled record with name, type 4 and the value that
// valueFor gives for the new list, so that a text can be held under it) and posts command code (version) to
// the add-on's own identity, without waiting. True when the command was posted: the list then belongs to it.
// False when anything failed (no list, a refused append or post, the identity unreadable); the list and the
// texts held under it are gone then. Throws nothing.
bool PostSelfCommand(GSType code, Int32 version, const char* name,
                     const std::function<const void*(HostCommandParamList*)>& valueFor) noexcept;

} // namespace zorvane::services
