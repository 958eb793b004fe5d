#include "platform/system_calls.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {
namespace {

// open and fcntl take variable arguments; the table's entries have fixed ones.
int HostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int HostLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

constexpr SystemCalls kHost = {
    HostOpen, ::close,     ::read,  ::write, ::send,    ::writev,   ::sendmsg, ::recv,   ::lseek,
    ::fsync,  ::ftruncate, ::fstat, ::stat,  HostFcntl, HostLock, ::poll,    ::unlink, ::chdir,
    ::getcwd,
};

SystemCalls in_use = kHost;

}  // namespace

SystemCalls& Sys() { return in_use; }
const SystemCalls& HostSystemCalls() { return kHost; }

}  // namespace platform
