#include "platform/posix_console.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_calls.h"
#include "platform/posix_errors.h"
#include "platform/posix_ports.h"
#include "support/posix_test_io.h"

namespace {

using platform::PosixConsole;
using testing_support::Bytes;
using testing_support::PipePair;
using testing_support::PtyPair;
using testing_support::ReadBytes;
using testing_support::Readable;
using testing_support::ScopedEnv;
using testing_support::WriteBytes;
using namespace std::chrono_literals;

std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<int> DrainKeys(PosixConsole& console) {
  std::vector<int> keys;
  while (console.KeyPressed()) keys.push_back(console.ReadKey());
  return keys;
}

std::string Show(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += (c >= 32 && c < 127) ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">";
  return out;
}

struct KeyCase {
  std::string input;
  std::vector<int> keys;
};

// The input is written whole and closed, so the console sees the end after it.
TEST(PosixConsoleKeys, DecodesTerminalSequencesIntoPcKeys) {
  const std::vector<KeyCase> cases = {
      {"a\r", {'a', 13}},
      {"\x03", {3}},
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1b[H", {0, 71}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[7~", {0, 71}},
      {"\x1bOH", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[8~", {0, 79}},
      {"\x1bOF", {0, 79}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1bOP", {0, 59}},
      {"\x1bOQ", {0, 60}},
      {"\x1bOR", {0, 61}},
      {"\x1bOS", {0, 62}},
      {"\x1b[11~", {0, 59}},
      {"\x1b[12~", {0, 60}},
      {"\x1b[13~", {0, 61}},
      {"\x1b[14~", {0, 62}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[17~", {0, 64}},
      {"\x1b[18~", {0, 65}},
      {"\x1b[19~", {0, 66}},
      {"\x1b[20~", {0, 67}},
      {"\x1b[21~", {0, 68}},
      // Modifiers are ignored.
      {"\x1b[1;5A", {0, 72}},
      {"\x1b[1;2D", {0, 75}},
      {"\x1b[5;3~", {0, 73}},
      {"\x1b[1;2P", {0, 59}},
      // Application cursor mode.
      {"\x1bOA", {0, 72}},
      // Unknown complete sequences vanish whole, letters and all.
      {"x\x1b[99~y", {'x', 'y'}},
      {"\x1b[?1;2c", {}},
      {"\x1b[200~hi\x1b[201~", {'h', 'i'}},
      {"\x1bOz!", {'!'}},
      {"\x1b[" + std::string(40, '1') + "A" + "k", {'k'}},
      // ESC followed by a plain character is the Escape key and the character.
      {"\x1bx", {27, 'x'}},
      {"\x1b\x1b[A", {27, 0, 72}},
      // A sequence cut short by the end of input is what was typed.
      {"\x1b[", {27, '['}},
      {"\x1b[5", {27, '[', '5'}},
      // A control byte cuts a sequence off and counts on its own.
      {"\x1b[1\x03", {3}},
      // Sequences run back to back.
      {"\x1b[A\x1b[B\x1bOPq", {0, 72, 0, 80, 0, 59, 'q'}},
      // High bytes pass as they are; a NUL is no key (it would read as the
      // first half of a PC key).
      {Bytes({200, 255, 0}), {200, 255}},
  };
  for (const KeyCase& c : cases) {
    PipePair input;
    PipePair output;
    PosixConsole console(input.read_end.fd(), output.write_end.fd());
    WriteBytes(input.write_end.fd(), c.input);
    input.write_end.Close();
    EXPECT_EQ(DrainKeys(console), c.keys) << "input " << Show(c.input);
    EXPECT_TRUE(console.InputEnded()) << "input " << Show(c.input);
  }
}

class PosixConsoleTest : public ::testing::Test {
 protected:
  PipePair input;
  PipePair output;
  PosixConsole console{input.read_end.fd(), output.write_end.fd()};
};

TEST_F(PosixConsoleTest, LoneEscapeIsTheEscapeKeyAfterTheGraceTime) {
  WriteBytes(input.write_end.fd(), "\x1b");
  const testing_support::ThreadTimes times = testing_support::ThisThreadTimes();
  const double start = testing_support::NowMilliseconds();
  ASSERT_TRUE(console.KeyPressed());
  const double waited = testing_support::NowMilliseconds() - start;
  const double blocked = testing_support::BlockedMillisecondsSince(start, times);
  EXPECT_EQ(console.ReadKey(), 27);
  EXPECT_GE(waited, PosixConsole::kEscapeGraceMilliseconds - 2);
  EXPECT_LT(blocked, PosixConsole::kEscapeGraceMilliseconds + 100);
  // What follows later is plain characters, not the rest of a sequence.
  WriteBytes(input.write_end.fd(), "[A");
  EXPECT_EQ(DrainKeys(console), (std::vector<int>{'[', 'A'}));
  EXPECT_FALSE(console.InputEnded());
}

TEST_F(PosixConsoleTest, SequenceSplitAcrossReadsIsStillOneKey) {
  // The console reads 256 bytes at a time, so the ESC ends the first read.
  WriteBytes(input.write_end.fd(), std::string(255, 'a') + "\x1b[A");
  std::vector<int> keys = DrainKeys(console);
  ASSERT_EQ(keys.size(), 257u);
  EXPECT_EQ(keys[254], 'a');
  EXPECT_EQ(keys[255], 0);
  EXPECT_EQ(keys[256], 72);
}

TEST_F(PosixConsoleTest, KeyPressedDoesNotBlockWithoutInput) {
  const double start = testing_support::NowMilliseconds();
  EXPECT_FALSE(console.KeyPressed());
  EXPECT_LT(testing_support::NowMilliseconds() - start, 20);
  EXPECT_FALSE(console.InputEnded());
}

TEST_F(PosixConsoleTest, EndOfInputEndsAfterTheLastKey) {
  WriteBytes(input.write_end.fd(), "ab");
  input.write_end.Close();
  ASSERT_TRUE(console.KeyPressed());
  EXPECT_FALSE(console.InputEnded());
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), 'b');
  EXPECT_FALSE(console.KeyPressed());
  EXPECT_TRUE(console.InputEnded());
  EXPECT_EQ(console.InputFd(), -1);
}

TEST_F(PosixConsoleTest, StoppedInputReadsNothing) {
  WriteBytes(input.write_end.fd(), "ab");
  console.StopInput();
  EXPECT_TRUE(console.InputEnded());
  EXPECT_FALSE(console.KeyPressed());
  EXPECT_EQ(console.InputFd(), -1);
  // The bytes are still there for whoever owns the line.
  EXPECT_EQ(ReadBytes(input.read_end.fd(), 2), "ab");
}

TEST_F(PosixConsoleTest, OutputIsGatheredUntilFlushOrFull) {
  EXPECT_EQ(console.Write(Span("hello")), platform::kNoError);
  EXPECT_EQ(console.WriteLocalCopy(Span(" there")), platform::kNoError);
  EXPECT_FALSE(Readable(output.read_end.fd(), 0ms));
  EXPECT_EQ(console.Flush(), platform::kNoError);
  EXPECT_EQ(ReadBytes(output.read_end.fd(), 11), "hello there");

  // Byte by byte, more than the buffer: a buffer's worth goes out before
  // the flush. More than a pipe holds, so a reader takes it as it comes.
  std::string big;
  const std::size_t size = platform::PosixConsole::kOutputBufferSize + 1000;
  for (std::size_t i = 0; i < size; ++i) big.push_back(static_cast<char>('a' + i % 26));
  std::string early;
  std::thread reader([&] { early = ReadBytes(output.read_end.fd(), platform::PosixConsole::kOutputBufferSize); });
  for (char c : big) console.Write(Span(std::string_view(&c, 1)));
  reader.join();
  EXPECT_EQ(early.size(), platform::PosixConsole::kOutputBufferSize);
  EXPECT_FALSE(Readable(output.read_end.fd(), 0ms));
  EXPECT_EQ(console.Flush(), platform::kNoError);  // what is left fits in the pipe
  EXPECT_TRUE(early + ReadBytes(output.read_end.fd(), big.size() - early.size()) == big);
}

// The local copy of a screen's block is written as it comes, after what
// was gathered before it, which keeps its place.
TEST_F(PosixConsoleTest, AScreensBlockIsWrittenAtOnceAfterWhatWaits) {
  EXPECT_EQ(console.Write(Span("report ")), platform::kNoError);
  const std::string block(platform::PosixConsole::kDirectWriteBytes, 'x');
  std::string got;
  std::thread reader([&] { got = ReadBytes(output.read_end.fd(), 7 + block.size()); });
  EXPECT_EQ(console.WriteLocalCopy(Span(block)), platform::kNoError);
  reader.join();
  EXPECT_TRUE(got == "report " + block);
  EXPECT_EQ(console.WriteLocalCopy(Span("tail")), platform::kNoError);
  EXPECT_FALSE(Readable(output.read_end.fd(), 0ms));
  EXPECT_EQ(console.Flush(), platform::kNoError);
  EXPECT_EQ(ReadBytes(output.read_end.fd(), 4), "tail");
}

TEST_F(PosixConsoleTest, FailedWriteIsStickyAndDoesNotKillTheProcess) {
  output.read_end.Close();  // writes now fail with EPIPE, SIGPIPE ignored
  console.Write(Span("lost"));
  const platform::DosError error = console.Flush();
  EXPECT_NE(error, platform::kNoError);
  EXPECT_EQ(error, platform::DosErrorFromErrno(EPIPE, platform::FileOperation::kWrite));
  EXPECT_EQ(console.Write(Span("x")), error);
  EXPECT_EQ(console.WriteLocalCopy(Span("x")), error);
  EXPECT_EQ(console.Flush(), error);
}

TEST_F(PosixConsoleTest, LocalCopyIsDroppedWhenTheScreenIsTheLink) {
  console.SetScreenIsLink(true);
  console.WriteLocalCopy(Span("caller sees this"));
  console.Write(Span("[report]"));
  console.SetScreenIsLink(false);
  console.WriteLocalCopy(Span("local"));
  console.Flush();
  EXPECT_EQ(ReadBytes(output.read_end.fd(), 13, 200ms), "[report]local");
}

TEST_F(PosixConsoleTest, Cp437DisplayTranslatesOnlyTheLocalCopy) {
  const std::string sent = Bytes({'A', 176, 219, 255, 128, 13, 10, 27, '[', 'm'});
  struct Case {
    bool show;
    bool local_copy;
    std::string expected;
  };
  const Case cases[] = {
      {true, true, Bytes({'A', 0xE2, 0x96, 0x91, 0xE2, 0x96, 0x88, 0xC2, 0xA0, 0xC3, 0x87, 13, 10, 27, '[', 'm'})},
      {false, true, sent},
      {true, false, sent},
  };
  for (const Case& c : cases) {
    console.SetShowCp437(c.show);
    if (c.local_copy) {
      console.WriteLocalCopy(Span(sent));
    } else {
      console.Write(Span(sent));
    }
    console.Flush();
    EXPECT_EQ(Show(ReadBytes(output.read_end.fd(), c.expected.size(), 200ms)), Show(c.expected))
        << "show " << c.show << " local copy " << c.local_copy;
    EXPECT_FALSE(Readable(output.read_end.fd(), 0ms));
  }
}

std::vector<std::string>* system_log = nullptr;
void RecordSystemLog(std::string_view line) { system_log->emplace_back(line); }

// The system log in a vector for one scope.
class SystemLogRecorder {
 public:
  SystemLogRecorder() : before_(platform::SetSystemLogWriter(RecordSystemLog)) { system_log = &lines; }
  ~SystemLogRecorder() {
    platform::SetSystemLogWriter(before_);
    system_log = nullptr;
  }
  std::vector<std::string> lines;

 private:
  platform::SystemLogWriter before_;
};

TEST(PosixConsoleDiagnostics, GoToTheSystemLogOnceStandardErrorIsTheCallersLine) {
  SystemLogRecorder log;
  PtyPair pty;  // the caller's line, as a board runs doors on a pty
  PipePair in;
  PipePair out;
  PosixConsole console(in.read_end.fd(), out.write_end.fd(), pty.slave.fd());
  console.WriteDiagnostic("before the line is known");
  EXPECT_EQ(ReadBytes(pty.master.fd(), 34, 2000ms), "caskro: before the line is known\r\n");

  platform::PosixPorts ports(console);
  ports.ExpectLine("fd:" + std::to_string(in.read_end.fd()));  // not standard error
  console.WriteDiagnostic("still on standard error");
  EXPECT_TRUE(Readable(pty.master.fd(), 2000ms));
  ReadBytes(pty.master.fd(), 33, 200ms);
  ports.ExpectLine("fd:" + std::to_string(pty.slave.fd()));
  console.WriteDiagnostic("USER.LST: /bbs/data/USER.LST: Permission denied");
  EXPECT_FALSE(Readable(pty.master.fd(), 100ms));
  EXPECT_EQ(log.lines, std::vector<std::string>{"USER.LST: /bbs/data/USER.LST: Permission denied"});
}

TEST(PosixConsoleDiagnostics, OpeningTheLineOnStandardErrorSendsThemToTheSystemLog) {
  SystemLogRecorder log;
  PtyPair pty;
  PipePair in;
  PipePair out;
  PosixConsole console(in.read_end.fd(), out.write_end.fd(), pty.slave.fd());
  platform::PosixPorts ports(console);
  std::string reason;
  // Another open of the same pty is the same line.
  std::unique_ptr<platform::Link> link = ports.Open(0, pty.slave_path, reason);
  ASSERT_NE(link, nullptr) << reason;
  console.WriteDiagnostic("drop file: /bbs/node1: no DORINFO1.DEF");
  EXPECT_FALSE(Readable(pty.master.fd(), 100ms));
  EXPECT_EQ(log.lines, std::vector<std::string>{"drop file: /bbs/node1: no DORINFO1.DEF"});
}

TEST(PosixConsoleDefaults, Cp437DisplayNeedsATerminalAndAUtf8Locale) {
  PtyPair pty;
  PipePair pipe;
  struct Case {
    const char* locale;
    bool terminal;
    bool expected;
  };
  for (const Case c : {Case{"C.UTF-8", true, true}, Case{"C", true, false}, Case{"C.UTF-8", false, false}}) {
    ScopedEnv lc_all("LC_ALL", c.locale);
    const int fd = c.terminal ? pty.slave.fd() : pipe.write_end.fd();
    EXPECT_EQ(PosixConsole::Cp437DisplayByDefault(fd), c.expected)
        << "locale " << c.locale << " terminal " << c.terminal;
  }
}

// Standard output is shared with whoever started the door. It is written
// so that no write blocks for good, and the shared file is never left
// non-blocking: a shell's terminal or a board's pipe would break.
TEST(PosixConsoleScreen, NeverBlocksForGoodAndLeavesTheSharedFlagsAlone) {
  using Writes = PosixConsole::ScreenWrites;
  PipePair pipe;
  PipePair non_blocking_pipe;
  ASSERT_EQ(fcntl(non_blocking_pipe.write_end.fd(), F_SETFL, O_NONBLOCK), 0);
  PtyPair pty;
  testing_support::SocketPair sockets;
  platform::UniqueFd file(memfd_create("screen", MFD_CLOEXEC));
  platform::UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(file.IsOpen() && null.IsOpen());
  struct Case {
    const char* name;
    int screen;
    int reader;  // -1: read back from the file, or not at all
    Writes writes;
  };
  const Case cases[] = {
      {"pipe", pipe.write_end.fd(), pipe.read_end.fd(), Writes::kNonBlocking},
      {"non-blocking pipe", non_blocking_pipe.write_end.fd(), non_blocking_pipe.read_end.fd(), Writes::kNonBlocking},
      {"terminal", pty.slave.fd(), pty.master.fd(), Writes::kNonBlocking},
      {"socket", sockets.near.fd(), sockets.far.fd(), Writes::kSocket},
      {"file", file.fd(), -1, Writes::kPlain},
      {"/dev/null", null.fd(), -1, Writes::kNonBlocking},
  };
  for (const Case& c : cases) {
    const int flags = fcntl(c.screen, F_GETFL);
    {
      PipePair input;
      PosixConsole console(input.read_end.fd(), c.screen);
      EXPECT_EQ(console.screen_writes(), c.writes) << c.name;
      console.WriteLocalCopy(Span("shown"));
      EXPECT_EQ(console.Flush(), platform::kNoError) << c.name;
    }
    EXPECT_EQ(fcntl(c.screen, F_GETFL), flags) << c.name;
    if (c.reader >= 0) {
      EXPECT_EQ(ReadBytes(c.reader, 5, 1s), "shown") << c.name;
    }
  }
  char back[8] = {};
  EXPECT_EQ(pread(file.fd(), back, sizeof back, 0), 5);
  EXPECT_EQ(std::string(back), "shown");
}

// No copy of its own can be had of a pty's master (a second open makes a
// new pty): the console polls before each write of at most PIPE_BUF bytes.
TEST(PosixConsoleScreen, WithoutACopyOfItsOwnItPollsFirst) {
  PipePair input;
  PtyPair pty;
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave.fd(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pty.slave.fd(), TCSANOW, &raw), 0);
  const int flags = fcntl(pty.master.fd(), F_GETFL);
  std::string shown;
  for (int i = 0; shown.size() < 10'000; ++i) shown += "line " + std::to_string(i) + "\r\n";
  {
    PosixConsole console(input.read_end.fd(), pty.master.fd());
    EXPECT_EQ(console.screen_writes(), PosixConsole::ScreenWrites::kPollFirst);
    std::string got;
    std::thread reader([&] { got = ReadBytes(pty.slave.fd(), shown.size()); });
    console.WriteLocalCopy(Span(shown));
    EXPECT_EQ(console.Flush(), platform::kNoError);
    reader.join();
    EXPECT_TRUE(got == shown) << got.size() << " of " << shown.size() << " bytes";
  }
  EXPECT_EQ(fcntl(pty.master.fd(), F_GETFL), flags);
}

int writes_made = 0;

ssize_t CountedWrite(int fd, const void* buffer, std::size_t count) {
  ++writes_made;
  return platform::HostSystemCalls().write(fd, buffer, count);
}

// Standard error is a pipe nobody reads, alone or shared with standard
// output (2>&1 into a board's logger): a line waits its second at most,
// then standard error is given up, and no later line waits or even tries.
TEST(PosixConsoleError, FullPipeDropsTheLineAndIsGivenUp) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared with standard output" : "alone");
    PipePair input;
    PipePair output;
    PipePair error;
    const PipePair& stderr_pipe = shared ? output : error;
    FillPipe(stderr_pipe);
    const int flags = fcntl(stderr_pipe.write_end.fd(), F_GETFL);
    testing_support::ScopedSystemCalls calls;
    {
      PosixConsole console(input.read_end.fd(), output.write_end.fd(), stderr_pipe.write_end.fd());
      EXPECT_EQ(console.error_writes(), PosixConsole::ScreenWrites::kNonBlocking);
      calls->write = CountedWrite;
      writes_made = 0;
      // Should the line block for good, the pipe is read after a while so
      // the test ends, failed, instead of hanging.
      std::promise<void> written;
      std::thread rescue([&, done = written.get_future()] {
        if (done.wait_for(10s) == std::future_status::ready) return;
        std::string sink(1 << 20, '\0');
        while (read(stderr_pipe.read_end.fd(), sink.data(), sink.size()) == static_cast<ssize_t>(sink.size())) {
        }
      });
      const double start = testing_support::NowMilliseconds();
      console.WriteDiagnostic("log: /var/log/caskro.log: Permission denied; calls are not logged");
      const double took = testing_support::NowMilliseconds() - start;
      written.set_value();
      rescue.join();
      EXPECT_GE(took, PosixConsole::kErrorLineMilliseconds);
      EXPECT_LT(took, 10'000) << "the line blocked";
      EXPECT_TRUE(console.error_given_up());
      EXPECT_GT(writes_made, 0);
      const int writes = writes_made;
      console.WriteDiagnostic("a second line");
      console.WriteDiagnostic("a third line");
      EXPECT_EQ(writes_made, writes);
    }
    calls->write = platform::HostSystemCalls().write;
    EXPECT_EQ(fcntl(stderr_pipe.write_end.fd(), F_GETFL), flags);
  }
}

TEST(PosixConsoleError, LinesGoOutWholeWithTheProgramsName) {
  PipePair input;
  PipePair output;
  PipePair error;
  PosixConsole console(input.read_end.fd(), output.write_end.fd(), error.write_end.fd());
  console.WriteDiagnostic("USER.LST: /bbs/USER.LST: Permission denied");
  EXPECT_EQ(ReadBytes(error.read_end.fd(), 51, 1s), "caskro: USER.LST: /bbs/USER.LST: Permission denied\n");
  EXPECT_FALSE(console.error_given_up());
}

class PosixConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tcgetattr(pty.slave.fd(), &before), 0); }

  termios Now() {
    termios now{};
    EXPECT_EQ(tcgetattr(pty.slave.fd(), &now), 0);
    return now;
  }

  PtyPair pty;
  termios before{};
};

termios Now(PtyPair& pty) {
  termios now{};
  EXPECT_EQ(tcgetattr(pty.slave.fd(), &now), 0);
  return now;
}

using testing_support::ExpectSameTerminal;

TEST_F(PosixConsoleOnPty, RawModeWhileOpenAndRestoredAfter) {
  // The starting point must have what raw mode turns off, or the test proves nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ISIG, 0u);
  ASSERT_NE(before.c_iflag & ICRNL, 0u);
  ASSERT_NE(before.c_iflag & IXON, 0u);
  {
    PosixConsole console(pty.slave.fd(), pty.slave.fd());
    const termios raw = Now();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
    EXPECT_EQ(raw.c_oflag, before.c_oflag);  // output processing is left alone
    EXPECT_EQ(raw.c_cflag, before.c_cflag);

    // Ctrl-C, Enter and an arrow, typed without Enter and not echoed.
    WriteBytes(pty.master.fd(), "\x03\r\x1b[A");
    ASSERT_TRUE(Readable(pty.slave.fd(), 2000ms));
    EXPECT_EQ(DrainKeys(console), (std::vector<int>{3, 13, 0, 72}));
    EXPECT_FALSE(Readable(pty.master.fd(), 50ms));
  }
  ExpectSameTerminal(Now(), before);
}

TEST_F(PosixConsoleOnPty, RestoreRunsOnce) {
  auto console = std::make_unique<PosixConsole>(pty.slave.fd(), pty.slave.fd());
  console->Restore();
  ExpectSameTerminal(Now(), before);
  // A change made after the restore must survive the destructor.
  termios changed = before;
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(tcsetattr(pty.slave.fd(), TCSANOW, &changed), 0);
  console.reset();
  EXPECT_EQ(Now().c_lflag, changed.c_lflag);
}

// What the keyboard rule leaves alone: neither read nor changed, so keys
// typed there are still waiting for their owner afterwards.
void ExpectLeftAlone(PosixConsole& console, PtyPair& pty, const termios& before) {
  ExpectSameTerminal(Now(pty), before);
  WriteBytes(pty.master.fd(), "sysop\n");
  EXPECT_FALSE(console.KeyPressed());
  EXPECT_TRUE(console.InputEnded());
  EXPECT_EQ(console.InputFd(), -1);
  EXPECT_EQ(ReadBytes(pty.slave.fd(), 6, 2000ms), "sysop\n");
}

TEST_F(PosixConsoleOnPty, WithoutLocalKeysTheTerminalIsLeftAlone) {
  {
    PosixConsole console(pty.slave.fd(), pty.slave.fd(), 2, platform::LocalKeys::kNever);
    ExpectLeftAlone(console, pty, before);
  }
  ExpectSameTerminal(Now(), before);
}

TEST_F(PosixConsoleOnPty, AnotherSessionsTerminalIsLeftAlone) {
  // Alone, the pty serves as the local keyboard, as the tests hand it over.
  EXPECT_TRUE(PosixConsole::MayTakeTerminal(pty.slave.fd()));
  testing_support::SessionHolder sysop(pty.slave.fd());
  EXPECT_FALSE(PosixConsole::MayTakeTerminal(pty.slave.fd()));
  {
    PosixConsole console(pty.slave.fd(), pty.slave.fd());
    ExpectLeftAlone(console, pty, before);
  }
  ExpectSameTerminal(Now(), before);
}

TEST_F(PosixConsoleOnPty, StoppingInputGivesTheTerminalBack) {
  PosixConsole console(pty.slave.fd(), pty.slave.fd());
  console.StopInput();
  ExpectSameTerminal(Now(), before);
}

}  // namespace
