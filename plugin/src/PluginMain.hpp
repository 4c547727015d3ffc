#pragma once

#include "HostInterface/CommandRecords.hpp"

// The completion of every command the add-on posts to itself (the surface check's tick, a pushed texture
// address): the host calls it on the main thread once the command's handler has run. It frees the texts the
// command carried and releases the parameter list. Nothing for a null list.
void EventLoopCommandDone(HostCommandParamList* params);
