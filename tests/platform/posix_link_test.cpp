#include "platform/posix_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/posix_console.h"
#include "platform/posix_ports.h"
#include "support/posix_test_io.h"

namespace {

using platform::Link;
using platform::LinkOptions;
using platform::PosixConsole;
using platform::PosixPorts;
using testing_support::ExpectSameTerminal;
using testing_support::NowMilliseconds;
using testing_support::PipePair;
using testing_support::PtyPair;
using testing_support::ReadBytes;
using testing_support::Readable;
using testing_support::SocketPair;
using testing_support::TerminalAttributes;
using testing_support::WriteBytes;
using namespace std::chrono_literals;

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

void SendAll(Link& link, std::string_view bytes) {
  for (char c : bytes) link.Send(static_cast<std::uint8_t>(c));
  link.Flush();
}

std::string Receive(Link& link, PosixPorts& waiter, std::size_t count) {
  std::string got;
  const double end = NowMilliseconds() + 5000;
  while (got.size() < count && NowMilliseconds() < end) {
    if (link.DataReady()) {
      got.push_back(static_cast<char>(link.Receive()));
    } else {
      waiter.WaitForInput(100);
    }
  }
  return got;
}

int StatusFlags(int fd) { return fcntl(fd, F_GETFL); }

class PosixLinkTest : public ::testing::Test {
 protected:
  std::unique_ptr<Link> Open(const std::string& setting, LinkOptions options = {}) {
    ports = std::make_unique<PosixPorts>(console, options);
    std::string reason;
    std::unique_ptr<Link> link = ports->Open(0, setting, reason);
    EXPECT_NE(link, nullptr) << setting << ": " << reason;
    return link;
  }

  PipePair console_in;
  PipePair console_out;
  PosixConsole console{console_in.read_end.fd(), console_out.write_end.fd()};
  std::unique_ptr<PosixPorts> ports;
};

TEST_F(PosixLinkTest, PtyByPathCarriesEveryByteUnchangedAndWithoutEcho) {
  PtyPair pty;
  // Flow control is the BBS's business and stays on; this line has none, so
  // that XON and XOFF are bytes like the others.
  termios no_flow_control = TerminalAttributes(pty.slave.fd());
  no_flow_control.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  ASSERT_EQ(tcsetattr(pty.slave.fd(), TCSANOW, &no_flow_control), 0);

  std::unique_ptr<Link> link = Open(pty.slave_path);
  ASSERT_NE(link, nullptr);
  EXPECT_FALSE(console.InputEnded());

  const std::string text = "line one\nline two\r\n" + AllBytes();
  SendAll(*link, text);
  EXPECT_EQ(ReadBytes(pty.master.fd(), text.size()), text);

  // Keys arrive one by one, with no Enter after them, and are not echoed.
  WriteBytes(pty.master.fd(), "y");
  EXPECT_EQ(Receive(*link, *ports, 1), "y");
  WriteBytes(pty.master.fd(), AllBytes());
  EXPECT_EQ(Receive(*link, *ports, 256), AllBytes());
  EXPECT_FALSE(Readable(pty.master.fd(), 50ms));
  EXPECT_TRUE(link->CarrierDetect());
}

TEST_F(PosixLinkTest, TtyIsRawWhileOpenAndGivenBackAsItWas) {
  PtyPair pty;
  termios before = TerminalAttributes(pty.slave.fd());
  // Settings the link must keep, and ones it must turn off, all set first.
  cfsetispeed(&before, B2400);
  cfsetospeed(&before, B2400);
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  before.c_iflag |= IXON | IXOFF | ISTRIP | ICRNL | INLCR;
  before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  before.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(pty.slave.fd(), TCSANOW, &before), 0);
  before = TerminalAttributes(pty.slave.fd());
  const int flags_before = StatusFlags(pty.slave.fd());
  ASSERT_EQ(flags_before & O_NONBLOCK, 0);

  std::unique_ptr<Link> link = Open("fd:" + std::to_string(pty.slave.fd()));
  ASSERT_NE(link, nullptr);
  const termios raw = TerminalAttributes(pty.slave.fd());
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), before.c_iflag & (IXON | IXOFF));
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&raw), B2400);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  link.reset();
  ExpectSameTerminal(TerminalAttributes(pty.slave.fd()), before);
  // The inherited descriptor is still open, with its flags as they were.
  EXPECT_EQ(StatusFlags(pty.slave.fd()), flags_before);
}

// The board's descriptor and the door's copy share one open file: its
// status flags are the board's, even while the door has the line, and even
// when the door never gets to give anything back (a SIGKILL).
TEST_F(PosixLinkTest, SharedDescriptorsKeepTheirStatusFlags) {
  enum class Kind { kSocket, kPtySlave, kPtyMaster };
  for (const Kind kind : {Kind::kSocket, Kind::kPtySlave, Kind::kPtyMaster}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SocketPair sockets;
    PtyPair pty;
    if (kind != Kind::kSocket) {
      // Raw on both sides, so the bytes go through as they are.
      termios raw = TerminalAttributes(pty.slave.fd());
      cfmakeraw(&raw);
      ASSERT_EQ(tcsetattr(pty.slave.fd(), TCSANOW, &raw), 0);
    }
    const int board = kind == Kind::kSocket ? sockets.near.fd() : kind == Kind::kPtySlave ? pty.slave.fd()
                                                                                          : pty.master.fd();
    const int caller = kind == Kind::kSocket ? sockets.far.fd() : kind == Kind::kPtySlave ? pty.master.fd()
                                                                                           : pty.slave.fd();
    const int flags_before = StatusFlags(board);
    ASSERT_EQ(flags_before & O_NONBLOCK, 0);
    std::unique_ptr<Link> link = Open("fd:" + std::to_string(board));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(StatusFlags(board), flags_before);
    // Reads and writes still never wait.
    EXPECT_FALSE(link->DataReady());
    SendAll(*link, "hello");
    EXPECT_EQ(ReadBytes(caller, 5), "hello");
    WriteBytes(caller, "k");
    EXPECT_EQ(Receive(*link, *ports, 1), "k");
    EXPECT_FALSE(link->DataReady());
    EXPECT_EQ(StatusFlags(board), flags_before);
  }
}

TEST_F(PosixLinkTest, EnterIsOneCrOnEveryKindOfLine) {
  // CR NUL from a telnet client not in binary mode, CR LF from others; a lone
  // LF, or a NUL after anything but a CR, is a key of its own.
  const std::string typed = std::string("12\r\0", 4) + "34\r\n" + "5\r\r\n" + "\n6" + std::string("\0", 1);
  const std::string keys = "12\r34\r5\r\r\n6" + std::string("\0", 1);
  for (const bool use_pty : {false, true}) {
    SCOPED_TRACE(use_pty ? "pty" : "socket");
    PtyPair pty;
    SocketPair sockets;
    std::unique_ptr<Link> link = Open(use_pty ? pty.slave_path : "fd:" + std::to_string(sockets.near.fd()));
    ASSERT_NE(link, nullptr);
    const int caller = use_pty ? pty.master.fd() : sockets.far.fd();
    WriteBytes(caller, typed);
    EXPECT_EQ(Receive(*link, *ports, keys.size()), keys);
    // Byte by byte, so an Enter is split across reads.
    std::string got;
    for (const char c : typed) {
      WriteBytes(caller, std::string(1, c));
      for (int i = 0; i < 50 && !link->DataReady(); ++i) usleep(1000);
      while (link->DataReady()) got.push_back(static_cast<char>(link->Receive()));
    }
    EXPECT_EQ(got, keys);
  }
}

TEST_F(PosixLinkTest, PtyCarrierIsLostWhenTheCallerHangsUp) {
  enum class Notice { kByReading, kByAsking, kBySending };
  for (const Notice notice : {Notice::kByReading, Notice::kByAsking, Notice::kBySending}) {
    SCOPED_TRACE(static_cast<int>(notice));
    PtyPair pty;
    std::unique_ptr<Link> link = Open(pty.slave_path);
    ASSERT_NE(link, nullptr);
    const double probed = NowMilliseconds();
    ASSERT_TRUE(link->CarrierDetect());
    pty.master.Close();

    switch (notice) {
      case Notice::kByReading:
        EXPECT_FALSE(link->DataReady());
        break;
      case Notice::kBySending:
        SendAll(*link, "are you there?");
        break;
      case Notice::kByAsking: {
        // Asked again within the interval, the line is not looked at.
        const bool at_once = link->CarrierDetect();
        if (NowMilliseconds() - probed < 0.8 * platform::StreamTransport::kProbeIntervalMilliseconds) {
          EXPECT_TRUE(at_once);
        }
        const double end = NowMilliseconds() + 10'000;  // however slow the machine
        while (link->CarrierDetect() && NowMilliseconds() < end) usleep(5000);
        break;
      }
    }
    EXPECT_FALSE(link->CarrierDetect());
    EXPECT_FALSE(link->DataReady());
    // Afterwards sending is a quiet no-op.
    const double start = NowMilliseconds();
    SendAll(*link, std::string(10000, 'x'));
    EXPECT_LT(NowMilliseconds() - start, 100);
  }
}

TEST_F(PosixLinkTest, SocketDescriptorCarriesBothWays) {
  SocketPair sockets;
  std::unique_ptr<Link> link = Open("fd:" + std::to_string(sockets.near.fd()));
  ASSERT_NE(link, nullptr);

  std::string text;
  while (text.size() < platform::PosixLink::kOutputQueueSize * 3 / 2) text += AllBytes();
  // A full queue goes out as far as the line takes it without waiting for
  // Flush; more than the socket holds, so the caller reads as it comes. The
  // last bytes sent wait for the flush.
  std::string got;
  std::atomic<std::size_t> got_count{0};
  std::thread caller([&] {
    while (got.size() < text.size()) {
      const std::string chunk = ReadBytes(sockets.far.fd(), text.size() - got.size(), 2000ms);
      if (chunk.empty()) break;
      got += chunk;
      got_count = got.size();
    }
  });
  for (char c : text) link->Send(static_cast<std::uint8_t>(c));
  for (int i = 0; i < 500 && got_count < platform::PosixLink::kOutputQueueSize / 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(got_count.load(), platform::PosixLink::kOutputQueueSize / 2);
  EXPECT_LT(got_count.load(), text.size());
  link->Flush();
  caller.join();
  EXPECT_TRUE(got == text);

  WriteBytes(sockets.far.fd(), AllBytes());
  EXPECT_EQ(Receive(*link, *ports, 256), AllBytes());
  EXPECT_TRUE(link->CarrierDetect());
}

// The last short block of a screen must not wait for the client's delayed
// acknowledgement; the board gets its socket back as it handed it over.
TEST_F(PosixLinkTest, NagleIsOffOnATcpLineWhileTheDoorHasIt) {
  testing_support::TcpConnection tcp;
  const auto no_delay = [&] {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(tcp.near.fd(), IPPROTO_TCP, TCP_NODELAY, &value, &size), 0);
    return value;
  };
  ASSERT_EQ(no_delay(), 0);
  {
    std::unique_ptr<Link> link = Open("fd:" + std::to_string(tcp.near.fd()));
    ASSERT_NE(link, nullptr);
    EXPECT_NE(no_delay(), 0);
    SendAll(*link, "hello");
    link->Flush();
    EXPECT_EQ(ReadBytes(tcp.far.fd(), 5), "hello");
  }
  EXPECT_EQ(no_delay(), 0);
}

TEST_F(PosixLinkTest, SocketCarrierIsLostWhenThePeerCloses) {
  enum class Notice { kByReading, kByAsking, kBySending };
  for (const Notice notice : {Notice::kByReading, Notice::kByAsking, Notice::kBySending}) {
    SCOPED_TRACE(static_cast<int>(notice));
    SocketPair sockets;
    std::unique_ptr<Link> link = Open("fd:" + std::to_string(sockets.near.fd()));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->CarrierDetect());
    sockets.far.Close();
    switch (notice) {
      case Notice::kByReading:
        EXPECT_FALSE(link->DataReady());
        break;
      case Notice::kBySending:
        SendAll(*link, "hello");  // EPIPE, and the process lives on
        break;
      case Notice::kByAsking: {
        const double end = NowMilliseconds() + 10'000;  // however slow the machine
        while (link->CarrierDetect() && NowMilliseconds() < end) usleep(5000);
        break;
      }
    }
    EXPECT_FALSE(link->CarrierDetect());
  }
}

// A socket's reads go through the system-call table like every other call,
// so a reset the kernel reports there ends the call, the peer still open.
TEST_F(PosixLinkTest, SocketReadFailingInTheSystemCallTableLosesTheCarrier) {
  SocketPair sockets;
  std::unique_ptr<Link> link = Open("fd:" + std::to_string(sockets.near.fd()));
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(link->CarrierDetect());
  testing_support::ScopedSystemCalls calls;
  calls->recv = [](int, void*, std::size_t, int) -> ssize_t {
    errno = ECONNRESET;
    return -1;
  };
  EXPECT_FALSE(link->DataReady());
  EXPECT_FALSE(link->CarrierDetect());
}

// A caller who typed ahead and then hung up leaves the socket readable, the
// keys and then the end of input waiting: the peer's shutdown alone says the
// caller is gone, before any key is read.
TEST_F(PosixLinkTest, SocketCarrierIsLostWhenThePeerHalfClosesAfterTypingAhead) {
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "unix");
    SocketPair pair;
    testing_support::TcpConnection connection;
    const int near = tcp ? connection.near.fd() : pair.near.fd();
    const int far = tcp ? connection.far.fd() : pair.far.fd();
    std::unique_ptr<Link> link = Open("fd:" + std::to_string(near));
    ASSERT_NE(link, nullptr);
    WriteBytes(far, "d150\rl q ");
    ASSERT_EQ(shutdown(far, SHUT_WR), 0);
    ASSERT_TRUE(Readable(near, 1000ms));

    const double end = NowMilliseconds() + 1000;
    while (link->CarrierDetect() && NowMilliseconds() < end) usleep(5000);
    EXPECT_FALSE(link->CarrierDetect());
    EXPECT_FALSE(link->DataReady());
  }
}

std::string Text(std::span<const std::uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
std::span<const std::uint8_t> Span(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// New bytes go on after the oldest even where that runs past the end of the
// ring's storage; the line takes the oldest first, a piece at a time.
TEST(OutputRingTest, PutsRoundTheEndAndGivesTheOldestFirst) {
  platform::OutputRing ring(10);
  EXPECT_EQ(ring.Put(Span("abcdefg")), 7u);
  ring.Drop(5);
  EXPECT_EQ(ring.Put(Span("hijklmnop")), 8u);  // room for eight: "p" left out
  EXPECT_TRUE(ring.full());
  EXPECT_EQ(Text(ring.Front()), "fghij");
  EXPECT_EQ(Text(ring.Wrapped()), "klmno");
  ring.Drop(5);
  EXPECT_TRUE(ring.Wrapped().empty());
  EXPECT_EQ(Text(ring.Front()), "klmno");
  ring.Put('!');
  EXPECT_EQ(ring.Put(Span("?")), 1u);
  ring.Drop(4);
  EXPECT_EQ(Text(ring.Front()), "o!?");
  ring.Drop(3);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.Put(Span("0123456789")), 10u);  // an empty ring starts at its beginning
  EXPECT_EQ(Text(ring.Front()), "0123456789");
}

// Pieces the size of a screen's blocks and of prompts, through a line that
// holds little and a caller who reads slowly: every byte arrives once and
// in order, however the queue wraps and waits for room.
TEST_F(PosixLinkTest, BlocksAndTextsArriveInOrderOverALineThatPacesTheDoor) {
  SocketPair sockets;
  const int small = 4096;
  ASSERT_EQ(setsockopt(sockets.near.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(setsockopt(sockets.far.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  std::unique_ptr<Link> link = Open("fd:" + std::to_string(sockets.near.fd()));
  ASSERT_NE(link, nullptr);
  std::string text;
  std::uint32_t state = 5;
  std::vector<std::size_t> pieces;
  while (text.size() < (3u << 20)) {
    state = state * 1103515245u + 12345u;
    const std::size_t size = (state >> 8) % 3 == 0 ? (state >> 12) % 100 : (state >> 12) % (80u << 10);
    pieces.push_back(size);
    for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>((text.size() * 7 + i) % 251));
  }
  std::string got;
  std::thread caller([&] {
    std::string chunk;
    while (got.size() < text.size()) {
      chunk = ReadBytes(sockets.far.fd(), std::min<std::size_t>(1000, text.size() - got.size()));
      if (chunk.empty()) break;
      got += chunk;
      std::this_thread::sleep_for(std::chrono::microseconds(got.size() % 7 == 0 ? 200 : 0));
    }
  });
  std::size_t at = 0;
  for (const std::size_t size : pieces) {
    EXPECT_EQ(link->SendBytes({reinterpret_cast<const std::uint8_t*>(text.data()) + at, size}), size);
    at += size;
  }
  link->Flush();
  caller.join();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

// A screen's block goes to a line with room as it is queued; a prompt waits
// for the flush before the next key wait, so a game's texts stay one write.
TEST_F(PosixLinkTest, ABlockGoesOutAtOnceAndAPromptAtTheFlush) {
  SocketPair sockets;
  std::unique_ptr<Link> link = Open("fd:" + std::to_string(sockets.near.fd()));
  ASSERT_NE(link, nullptr);
  const std::string prompt = "More? (Y,n) ";
  link->SendBytes({reinterpret_cast<const std::uint8_t*>(prompt.data()), prompt.size()});
  EXPECT_FALSE(Readable(sockets.far.fd(), 50ms));
  link->Flush();
  EXPECT_EQ(ReadBytes(sockets.far.fd(), prompt.size()), prompt);

  const std::string block(platform::PosixLink::kStraightWriteBytes, 'b');
  link->SendBytes({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
  EXPECT_EQ(ReadBytes(sockets.far.fd(), block.size()), block);
}

TEST_F(PosixLinkTest, StalledCallerDropsTheCarrier) {
  for (const bool use_pty : {false, true}) {
    SCOPED_TRACE(use_pty ? "pty" : "socket");
    PtyPair pty;
    SocketPair sockets;
    std::unique_ptr<Link> link =
        Open(use_pty ? pty.slave_path : "fd:" + std::to_string(sockets.near.fd()), LinkOptions{200});
    ASSERT_NE(link, nullptr);
    // Nobody reads the far end; fill the line until it gives up.
    // A full queue is written from Send, so the time is taken around both.
    double longest_write = 0;
    double longest_blocked = 0;  // of it neither running nor waiting for a CPU
    std::size_t sent = 0;
    while (link->CarrierDetect() && sent < (64u << 20)) {
      const testing_support::ThreadTimes times = testing_support::ThisThreadTimes();
      const double start = NowMilliseconds();
      for (int i = 0; i < 1000; ++i) link->Send('z');
      link->Flush();
      longest_write = std::max(longest_write, NowMilliseconds() - start);
      longest_blocked = std::max(longest_blocked, testing_support::BlockedMillisecondsSince(start, times));
      sent += 1000;
    }
    EXPECT_FALSE(link->CarrierDetect()) << "sent " << sent;
    EXPECT_GE(longest_write, 195);
    EXPECT_LT(longest_blocked, 2000);
  }
}

TEST_F(PosixLinkTest, ConsoleOnTheCallersLineStandsAside) {
  PtyPair pty;
  const termios before = TerminalAttributes(pty.slave.fd());
  auto shared = std::make_unique<PosixConsole>(pty.slave.fd(), pty.slave.fd());
  ports = std::make_unique<PosixPorts>(*shared);
  std::unique_ptr<Link> link;
  {
    // Another open of the same pty: a different descriptor, the same file.
    std::string reason;
    link = ports->Open(0, pty.slave_path, reason);
    ASSERT_NE(link, nullptr) << reason;
  }
  EXPECT_TRUE(shared->InputEnded());
  shared->WriteLocalCopy({reinterpret_cast<const std::uint8_t*>("LOCAL"), 5});
  shared->Flush();
  SendAll(*link, "X");
  EXPECT_EQ(ReadBytes(pty.master.fd(), 6, 300ms), "X");

  link.reset();
  shared.reset();
  const termios after = TerminalAttributes(pty.slave.fd());
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(PosixPortsOpen, FailuresNameThePortTheSettingAndTheCause) {
  PipePair in;
  PipePair out;
  PosixConsole console(in.read_end.fd(), out.write_end.fd());
  PosixPorts ports(console);
  struct Case {
    int port;
    const char* setting;
    const char* reason;
  };
  const Case cases[] = {
      {0, "/nonexistent/ttyQ9", "COM1 (/nonexistent/ttyQ9): No such file or directory"},
      {1, "/nonexistent/ttyQ9", "COM2 (/nonexistent/ttyQ9): No such file or directory"},
      {0, "fd:abc", "COM1 (fd:abc): not a descriptor number"},
      {0, "fd:", "COM1 (fd:): not a descriptor number"},
      {0, "fd:-3", "COM1 (fd:-3): not a descriptor number"},
      {0, "fd:987", "COM1 (fd:987): Bad file descriptor"},
      {0, "telnet:x", "COM1 (telnet:x): not a descriptor number"},
      {0, "telnet:987", "COM1 (telnet:987): Bad file descriptor"},
      {2, "/dev/null", "COM3: no such port"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(ports.Open(c.port, c.setting, reason), nullptr) << c.setting;
    EXPECT_EQ(reason, c.reason) << c.setting;
  }
  EXPECT_EQ(PosixPorts::DefaultTarget(0), "/dev/ttyS0");
  EXPECT_EQ(PosixPorts::DefaultTarget(1), "/dev/ttyS1");
}

// Each signal is raised in a child of its own, as the flags stay set for the
// life of the process.
TEST(PosixSignals, BreakAndHangupFlags) {
  struct Case {
    int signal;
    bool breaks;
    bool hangs_up;
  };
  for (const Case c : {Case{SIGHUP, false, true}, Case{SIGTERM, false, true}, Case{SIGINT, true, false},
                       Case{SIGPIPE, false, false}}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PipePair in;
      PipePair out;
      PosixConsole console(in.read_end.fd(), out.write_end.fd());
      const bool clean = !console.BreakPending() && !console.HangupPending();
      raise(c.signal);
      _exit((console.BreakPending() ? 1 : 0) | (console.HangupPending() ? 2 : 0) | (clean ? 4 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << c.signal << " ended the process";
    EXPECT_EQ(WEXITSTATUS(status), (c.breaks ? 1 : 0) | (c.hangs_up ? 2 : 0) | 4) << "signal " << c.signal;
  }
}

TEST(PosixSignals, HangupEndsAStalledFlush) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PipePair in;
    PipePair out;
    PosixConsole console(in.read_end.fd(), out.write_end.fd());
    SocketPair sockets;
    platform::PosixStreamLink link(platform::UniqueFd(sockets.near.Release()), LinkOptions{20'000});
    // A hangup 150 ms from now, while the flush below waits for the caller.
    timer_t timer;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGHUP;
    itimerspec when{};
    when.it_value.tv_nsec = 150'000'000;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 || timer_settime(timer, 0, &when, nullptr) != 0) _exit(10);
    const double start = NowMilliseconds();
    for (int i = 0; i < (16 << 20) && link.CarrierDetect(); ++i) link.Send('z');
    link.Flush();
    const double took = NowMilliseconds() - start;
    _exit(console.HangupPending() && !link.CarrierDetect() && took < 5000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
