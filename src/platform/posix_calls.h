// The system calls the console, the clock, the caller's line and the waiter
// share, each made in one place. They return 0 or the errno value, so callers
// never read errno themselves. Whether EINTR is retried depends on the call:
// attribute changes are retried, a poll is not (its caller decides whether a
// signal ends the wait).
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// poll(); ready is the number of descriptors with events. EINTR is returned.
int Poll(std::span<pollfd> fds, int timeout_milliseconds, int& ready);
// Waits up to timeout for fd to have one of events; revents 0 on timeout.
int PollOne(int fd, short events, int timeout_milliseconds, short& revents);

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so no file
// or pipe the program opens later takes a standard slot (where a stray
// diagnostic or read would reach it). First thing at start.
void HoldStandardDescriptors();

bool IsTerminal(int fd);
// The foreground process group of fd, which works only on the process's own
// controlling terminal.
int ForegroundGroup(int fd, pid_t& group);
pid_t OwnProcessGroup();
// fd is a terminal that some process has as its controlling terminal: one
// that belongs to a session, whichever. A terminal no process can be seen
// to hold (a pty a board or a test hands over alone) is none.
bool IsSomeSessionsTerminal(int fd);
int GetTerminalAttributes(int fd, termios& attributes);
int SetTerminalAttributes(int fd, const termios& attributes);
// The master side of a pty, which a second open would not reach: that
// makes a new pty.
bool IsPtyMaster(int fd);
// The modem control lines (TIOCM_* bits); fails on a pty.
int GetModemLines(int fd, int& lines);

// Nagle's algorithm on a TCP socket (TCP_NODELAY); fails on anything else.
int GetTcpNoDelay(int fd, bool& no_delay);
int SetTcpNoDelay(int fd, bool no_delay);

int GetStatusFlags(int fd, int& flags);
int SetStatusFlags(int fd, int flags);
// A descriptor is open (F_GETFD works).
bool IsOpenDescriptor(int fd);
// A close-on-exec copy numbered 3 or above, so it never takes a standard slot.
int DuplicateDescriptor(int fd, int& copy);
int OpenDevice(const std::string& path, int& fd);
// A second, non-blocking, close-on-exec open of what fd names (a pipe, a
// FIFO, a terminal), through /proc, with the access mode given (O_RDONLY,
// O_WRONLY or O_RDWR): flags set on it are its own, not shared with the
// holders of fd.
int ReopenNonBlocking(int fd, int access_mode, int& copy);
int StatDescriptor(int fd, struct stat& info);
// Both name the same file, or the same character device through two nodes.
bool SameFile(const struct stat& a, const struct stat& b);

// CLOCK_MONOTONIC; a vDSO call, no system call.
timespec MonotonicNow();
std::int64_t MonotonicMilliseconds();
// The same to a system tick (a few milliseconds), for a fraction of the cost.
std::int64_t CoarseMonotonicMilliseconds();
// A fresh non-blocking close-on-exec pipe.
int MakeNonBlockingPipe(int& read_end, int& write_end);

// The C library's text for an errno value.
std::string ErrorText(int error);

// One line to the system log (facility user, ident "caskro", with the pid),
// for the sysop when standard error is the caller's own line. Never waits: a
// log that cannot take the line now loses it.
void WriteSystemLog(std::string_view line);
// Tests put a recorder in the system log's place; returns the one before.
using SystemLogWriter = void (*)(std::string_view line);
SystemLogWriter SetSystemLogWriter(SystemLogWriter writer);

}  // namespace platform
