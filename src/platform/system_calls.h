// The system calls the POSIX layer makes on files and descriptors, in one
// table. Every module of the layer calls through it, so a test can put a
// failing call in the place of one (an ENOLCK lock, an EINTR read, a short
// write, a full disk) and see the layer's own error paths, not only a
// fake's. Each entry behaves as the call it stands for: -1 with errno set.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace platform {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  ssize_t (*send)(int fd, const void* buffer, std::size_t count, int flags);
  ssize_t (*writev)(int fd, const iovec* pieces, int count);
  ssize_t (*sendmsg)(int fd, const msghdr* message, int flags);
  ssize_t (*recv)(int fd, void* buffer, std::size_t count, int flags);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  // fcntl with a whole-number argument (F_GETFL, F_SETFL, F_GETFD,
  // F_DUPFD_CLOEXEC), and with a lock command (F_OFD_SETLK, F_SETLK).
  int (*fcntl)(int fd, int command, int argument);
  int (*lock)(int fd, int command, struct flock* lock);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_milliseconds);
  int (*unlink)(const char* path);
  int (*chdir)(const char* path);
  char* (*getcwd)(char* buffer, std::size_t size);
};

// The table in use. It starts as the host's own calls; a test that changes
// an entry puts it back (see HostSystemCalls) before it ends.
SystemCalls& Sys();
// The host's own calls, for putting back and for calling through.
const SystemCalls& HostSystemCalls();

}  // namespace platform
