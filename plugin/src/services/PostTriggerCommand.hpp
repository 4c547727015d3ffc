#pragma once

#include "services/GsTimer.hpp"

#include "HostInterface/FourCharCode.hpp"

#include <memory>

// The surface-check timer's tick, called on the timer thread: posts add-on command ZV02 (version 1) to the
// add-on itself on the host's main loop, with one parameter "Trigger" (type 4) whose value points at the
// trigger; the command's handler runs the check and then notifies the trigger. EventLoopCommandDone releases
// the list. When no command could be posted (no list, a refused post, the add-on's identity unreadable) no
// handler will notify, so the tick notifies the trigger itself and the timer goes on to its next tick.
void PostTriggerCommand(std::shared_ptr<zorvane::services::GsTimerTrigger> trigger);

inline constexpr GSType TriggerCommandCode = FourCharCode("ZV02");
inline constexpr Int32 TriggerCommandVersion = 1;
