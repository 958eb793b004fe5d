// The process signals that stand for the console's break (SIGINT) and for a
// hangup or termination of the session (SIGHUP, SIGTERM). Handlers only set
// flags, which stay set, and wake the input waiter through a pipe; they are
// installed without SA_RESTART so a blocked poll also returns. SIGPIPE is
// ignored: a write to a closed socket must fail with EPIPE, not end the
// program; so are SIGTTOU and SIGTTIN, which would stop a door started in
// the background of a terminal.
#pragma once

namespace platform {

// Installs the handlers once for the process; later calls do nothing.
void InstallSignalHandlers();

bool BreakSignalled();
bool HangupSignalled();

// Readable after any of the signals arrived since the last drain; -1 before
// the handlers are installed. Poll it to wake from a wait without a race.
int SignalWakeFd();
void DrainSignalWake();

}  // namespace platform
