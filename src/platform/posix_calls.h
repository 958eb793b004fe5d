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

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// poll(); ready is the number of descriptors with events. EINTR is returned.
int Poll(std::span<pollfd> fds, int timeout_milliseconds, int& ready);
// Waits up to timeout for fd to have one of events; revents 0 on timeout.
int PollOne(int fd, short events, int timeout_milliseconds, short& revents);

bool IsTerminal(int fd);
int GetTerminalAttributes(int fd, termios& attributes);
int SetTerminalAttributes(int fd, const termios& attributes);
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
// FIFO, a terminal), through /proc: flags set on it are its own, not shared
// with the holders of fd.
int ReopenForWritingNonBlocking(int fd, int& copy);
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

}  // namespace platform
