#pragma once

#include "network/websocketconnection.hpp"

#include "GSRoot/UniString.hpp"
#include "HostInterface/FourCharCode.hpp"

// The add-on's use of the relay: texture addresses that the maker's pages, opened in the system browser,
// push to the add-on through the relay arrive as add-on command ZV01 on the host's main loop.

// On the host's main thread. The first call starts the surface-check timer and the relay connection to the
// relay host of the settings; onRegistered is called on the relay thread once the relay has handed out the
// app id. Later calls hand the stored app id to onRegistered at once, on the calling thread, also after the
// exchange has ended; before the relay has registered the add-on they do nothing, since there is no app id
// to hand out yet. Nothing is reported when the relay cannot be reached; throws nothing.
void StartRelay(RelayRegisteredHandler onRegistered);

// The relay's message handler, on the relay thread: posts ZV01 (version 1) to the add-on itself with one
// parameter "DownloadUrl" (type 4) whose value is the text in the system code page. The text belongs to the
// command until EventLoopCommandDone. True when the command was posted.
bool OnRelayMessage(const GS::UniString& text);

// Unloading the add-on: stops and joins the relay thread and forgets the connection. On the main thread.
void ReleaseRelayConnection();

inline constexpr GSType DownloadUrlCommandCode = FourCharCode("ZV01");
inline constexpr Int32 DownloadUrlCommandVersion = 1;
