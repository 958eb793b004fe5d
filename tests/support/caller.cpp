#include "support/caller.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// A door that has already gone must fail the test, not kill it.
void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (byte < 32 || byte >= 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text;
}

std::string Tail(std::string_view text, std::size_t size) {
  return Printable(text.size() > size ? text.substr(text.size() - size) : text);
}

std::string WithoutLineEnds(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

std::vector<std::string> LfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    lines.emplace_back(text.substr(start, end - start));
  }
  return lines;
}

ScriptedCaller::ScriptedCaller(platform::UniqueFd line) : from_door_(std::move(line)), one_descriptor_(true) {
  IgnoreBrokenPipes();
}

ScriptedCaller::ScriptedCaller(platform::UniqueFd from_door, platform::UniqueFd to_door)
    : from_door_(std::move(from_door)), to_door_(std::move(to_door)) {
  IgnoreBrokenPipes();
}

bool ScriptedCaller::ReadMore(Clock::time_point deadline) {
  if (ended_ || !from_door_.IsOpen()) {
    ended_ = true;
    return false;
  }
  pollfd entry{from_door_.fd(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return true;
  std::array<char, 4096> buffer;
  ssize_t got;
  do {
    got = ::read(from_door_.fd(), buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  // End of file from a socket or pipe, EIO from a pty master whose slave
  // side is closed everywhere.
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  received_.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

std::size_t ScriptedCaller::ReadUntilAny(std::initializer_list<std::string_view> texts, std::string* through,
                                         std::chrono::milliseconds limit, runtime::SourceLocation where) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    std::size_t best = std::string::npos;
    std::size_t best_at = std::string::npos;
    std::size_t index = 0;
    for (std::string_view text : texts) {
      const std::size_t at = received_.find(text, cursor_);
      if (at != std::string::npos && (best_at == std::string::npos || at < best_at)) {
        best = index;
        best_at = at;
      }
      ++index;
    }
    if (best != std::string::npos) {
      const std::size_t end = best_at + texts.begin()[best].size();
      if (through != nullptr) *through = received_.substr(cursor_, end - cursor_);
      cursor_ = end;
      return best;
    }
    if (Clock::now() >= deadline || !ReadMore(deadline)) {
      std::string wanted;
      for (std::string_view text : texts) wanted += (wanted.empty() ? "\"" : " or \"") + Printable(text) + "\"";
      FailWaiting(wanted, limit, where);
    }
  }
}

std::string ScriptedCaller::ReadUntil(std::string_view text, std::chrono::milliseconds limit,
                                      runtime::SourceLocation where) {
  std::string through;
  ReadUntilAny({text}, &through, limit, where);
  return through;
}

bool ScriptedCaller::ReadToEnd(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (ReadMore(deadline)) {
    if (Clock::now() >= deadline) break;
  }
  cursor_ = received_.size();
  return ended_;
}

std::string ScriptedCaller::ReadFor(std::chrono::milliseconds time) {
  const std::size_t from = received_.size();
  const Clock::time_point deadline = Clock::now() + time;
  while (Clock::now() < deadline && ReadMore(deadline)) {
  }
  return received_.substr(from);
}

void ScriptedCaller::Send(std::string_view typed) {
  const int fd = one_descriptor_ ? from_door_.fd() : to_door_.fd();
  if (fd < 0) throw std::logic_error("the caller has hung up");
  std::string bytes;
  for (const char c : typed) {
    bytes.push_back(c);
    if (c == '\r') bytes += enter_tail_;
  }
  std::string_view keys = bytes;
  while (!keys.empty()) {
    const ssize_t put = ::write(fd, keys.data(), keys.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw std::system_error(errno, std::generic_category(), "sending keys \"" + Printable(keys) + "\"");
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

void ScriptedCaller::EndKeys() {
  if (one_descriptor_) {
    ::shutdown(from_door_.fd(), SHUT_WR);
  } else {
    to_door_.Reset();
  }
}

void ScriptedCaller::HangUp() {
  from_door_.Reset();
  to_door_.Reset();
}

void ScriptedCaller::FailWaiting(std::string_view what, std::chrono::milliseconds limit,
                                 runtime::SourceLocation where) const {
  constexpr std::size_t kTail = 600;
  const std::string_view rest = unread();
  const std::string_view tail = rest.size() > kTail ? rest.substr(rest.size() - kTail) : rest;
  const std::string file = where.file_name();
  throw std::runtime_error(file.substr(file.rfind('/') + 1) + ":" + std::to_string(where.line()) + ": waited for " +
                           std::string(what) +
                           (ended_ ? ", but the line was closed" : " for " + std::to_string(limit.count()) + " ms") +
                           "; unread bytes (" + std::to_string(rest.size()) + "): " + Printable(tail));
}

}  // namespace testing_support
