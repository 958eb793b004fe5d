// paced_floor: the door's way of sending a screen in its plainest form, as
// a floor for the figures of a line that paces its reader. It takes the line
// as the door does (DOOR_COM1=fd:N), changes none of its flags, and plays the
// door's part of one figure:
//   paced_floor screen     OPENING.DAT in 64 KiB blocks, each line cut at 255
//                          bytes and its CR or CR LF dropped, then "Press
//                          Any Key"
//   paced_floor text FILE  the opening and menu prompts, each waiting for a
//                          key, then FILE's bytes as they are
// Every block goes out with MSG_DONTWAIT, waiting in poll while the line is
// full, and is copied to standard output as the door's local copy is. Then
// it waits for the hang-up and exits 1, as the door does.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = 1 << 16;
constexpr std::size_t kMaxLine = 255;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "paced_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

void SendAll(int line, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(line, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd room{line, POLLOUT, 0};
      if (::poll(&room, 1, 60'000) <= 0) Die("poll");
    } else if (errno != EINTR) {
      Die("send");
    }
  }
}

void Show(int line, std::string_view bytes) {
  SendAll(line, bytes);
  if (::write(1, bytes.data(), bytes.size()) < 0) Die("write");
}

// Returns once something has come, false when the caller has gone.
bool AwaitKey(int line) {
  char keys[512];
  for (;;) {
    const ssize_t got = ::recv(line, keys, sizeof keys, 0);
    if (got > 0) return true;
    if (got == 0 || errno != EINTR) return false;
  }
}

void Screen(int line) {
  const int file = ::open("OPENING.DAT", O_RDONLY | O_CLOEXEC);
  if (file < 0) Die("open OPENING.DAT");
  std::vector<char> in(kBlockBytes), out(kBlockBytes);
  std::size_t line_length = 0;
  bool after_cr = false;
  for (;;) {
    const ssize_t got = ::read(file, in.data(), in.size());
    if (got < 0) Die("read OPENING.DAT");
    if (got == 0) break;
    const char* at = in.data();
    const char* const end = at + got;
    if (after_cr && *at == '\n') ++at;
    after_cr = false;
    std::size_t size = 0;
    while (at < end) {
      const char* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
      const char* const stop = cr == nullptr ? end : cr;
      const std::size_t room = kMaxLine - std::min(line_length, kMaxLine);
      const std::size_t kept = std::min(static_cast<std::size_t>(stop - at), room);
      std::memcpy(out.data() + size, at, kept);
      size += kept;
      line_length += static_cast<std::size_t>(stop - at);
      if (cr == nullptr) break;
      line_length = 0;
      at = cr + 1;
      if (at == end) {
        after_cr = true;
      } else if (*at == '\n') {
        ++at;
      }
    }
    Show(line, {out.data(), size});
  }
  ::close(file);
}

void Text(int line, const char* path) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) Die(std::string("open ") + path);
  std::string bytes;
  char block[kBlockBytes];
  for (ssize_t got; (got = ::read(file, block, sizeof block)) != 0;) {
    if (got < 0) Die(std::string("read ") + path);
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(file);
  Show(line, "Press Any Key");
  if (!AwaitKey(line)) return;
  Show(line, "Enter Choice : ");
  if (!AwaitKey(line)) return;
  Show(line, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const char* com = std::getenv("DOOR_COM1");
  if (com == nullptr || std::strncmp(com, "fd:", 3) != 0) {
    std::fprintf(stderr, "paced_floor: DOOR_COM1 must be fd:N\n");
    return 2;
  }
  const int line = std::atoi(com + 3);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "screen") {
    Screen(line);
    Show(line, "Press Any Key");
  } else if (mode == "text" && argc > 2) {
    Text(line, argv[2]);
  } else {
    std::fprintf(stderr, "usage: paced_floor screen | paced_floor text FILE\n");
    return 2;
  }
  while (AwaitKey(line)) {
  }
  return 1;
}
