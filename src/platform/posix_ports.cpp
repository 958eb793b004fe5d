#include "platform/posix_ports.h"

#include <errno.h>

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/posix_calls.h"
#include "platform/posix_signals.h"
#include "platform/posix_telnet.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

bool SameFileAs(const struct stat& link, int fd) {
  struct stat info {};
  return fd >= 0 && StatDescriptor(fd, info) == 0 && SameFile(link, info);
}

// The descriptor an "fd:N" or "telnet:N" target names, -1 for a bad
// number; nothing for a target of any other kind.
std::optional<int> InheritedDescriptor(std::string_view target) {
  if (!target.starts_with("fd:") && !target.starts_with("telnet:")) return std::nullopt;
  const std::string_view number = target.substr(target.find(':') + 1);
  int fd = -1;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
  if (error != std::errc() || end != number.data() + number.size() || fd < 0) return -1;
  return fd;
}

}  // namespace

PosixPorts::PosixPorts(PosixConsole& console, LinkOptions options)
    : console_(console), options_(options), open_link_(std::make_shared<PosixLink*>(nullptr)) {}

std::string PosixPorts::DefaultTarget(int port) { return port == 1 ? "/dev/ttyS1" : "/dev/ttyS0"; }

void PosixPorts::ExpectLine(std::string_view target) {
  const std::optional<int> fd = InheritedDescriptor(target);
  struct stat info {};
  if (fd.value_or(-1) >= 0 && StatDescriptor(*fd, info) == 0 && SameFileAs(info, console_.error_fd())) {
    console_.SetErrorIsLink(true);
  }
}

std::unique_ptr<Link> PosixPorts::Open(int port, std::string_view what, std::string& reason) {
  if (port != 0 && port != 1) {
    reason = "COM" + std::to_string(port + 1) + ": no such port";
    return nullptr;
  }
  const std::string target(what);
  const std::string label = (port == 0 ? "COM1 (" : "COM2 (") + target + ")";

  UniqueFd fd;
  const bool telnet = what.starts_with("telnet:");
  if (const std::optional<int> named = InheritedDescriptor(what)) {
    const int inherited = *named;
    if (inherited < 0) {
      reason = label + ": not a descriptor number";
      return nullptr;
    }
    if (!IsOpenDescriptor(inherited)) {
      reason = label + ": " + ErrorText(EBADF);
      return nullptr;
    }
    int copy = -1;
    if (const int error = DuplicateDescriptor(inherited, copy); error != 0) {
      reason = label + ": " + ErrorText(error);
      return nullptr;
    }
    fd.Reset(copy);
  } else {
    int opened = -1;
    if (const int error = OpenDevice(target, opened); error != 0) {
      reason = label + ": " + ErrorText(error);
      return nullptr;
    }
    fd.Reset(opened);
  }

  // Before the link takes the line over, so that the console has already
  // given back any terminal settings the link then saves.
  struct stat info {};
  if (StatDescriptor(fd.fd(), info) == 0) {
    if (SameFileAs(info, console_.input_fd())) console_.StopInput();
    if (SameFileAs(info, console_.output_fd())) console_.SetScreenIsLink(true);
    if (SameFileAs(info, console_.error_fd())) console_.SetErrorIsLink(true);
  }

  std::unique_ptr<PosixLink> link;
  if (telnet) {
    std::string why;
    link = PosixTelnetLink::Open(std::move(fd), options_, why);
    if (!link) {
      reason = label + ": " + why;
      return nullptr;
    }
    link->SetKind("telnet");
  } else if (IsTerminal(fd.fd())) {
    std::string why;
    std::unique_ptr<PosixTtyLink> tty = PosixTtyLink::Open(std::move(fd), options_, why);
    if (!tty) {
      reason = label + ": " + why;
      return nullptr;
    }
    tty->SetKind(tty->HasModemLines() ? "serial" : "pty");
    link = std::move(tty);
  } else {
    const bool socket = S_ISSOCK(info.st_mode);
    link = std::make_unique<PosixStreamLink>(std::move(fd), options_);
    link->SetKind(socket ? "socket" : "fd");
  }
  // A fresh slot per link: an older link going away must not clear this one.
  open_link_ = std::make_shared<PosixLink*>(nullptr);
  link->SetRegistration(open_link_);
  return link;
}

void PosixPorts::WaitForInput(int timeout_milliseconds) {
  PosixLink* const link = *open_link_;
  if (console_.InputBuffered() || (link != nullptr && link->InputBuffered())) return;

  std::array<pollfd, 3> fds{};
  std::size_t count = 0;
  const int console_fd = console_.InputFd();
  const int link_fd = link != nullptr ? link->PollFd() : -1;
  const int wake_fd = SignalWakeFd();
  for (int fd : {console_fd, link_fd, wake_fd}) {
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
  }
  int ready = 0;
  if (Poll(std::span(fds).first(count), timeout_milliseconds < 0 ? -1 : timeout_milliseconds, ready) != 0 ||
      ready == 0) {
    return;
  }
  // Take in what woke us, so that an input at its end is marked ended and
  // the next wait leaves it out instead of waking again at once.
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == wake_fd) {
      DrainSignalWake();
    } else if (fds[i].fd == console_fd) {
      console_.KeyPressed();
    } else if (fds[i].fd == link_fd) {
      link->DataReady();
    }
  }
}

}  // namespace platform
