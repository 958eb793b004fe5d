// The input waiter: it must sleep in the kernel until a key or a byte from
// the caller may wait, and never spin.
#include "platform/posix_ports.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/posix_console.h"
#include "support/posix_test_io.h"

namespace {

using platform::Link;
using platform::PosixConsole;
using platform::PosixPorts;
using testing_support::NowMilliseconds;
using testing_support::PipePair;
using testing_support::ProcessCpuTime;
using testing_support::SocketPair;
using testing_support::WriteBytes;

class WaiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    link = ports.Open(0, "fd:" + std::to_string(sockets.near.fd()), reason);
    ASSERT_NE(link, nullptr) << reason;
  }

  // Milliseconds the wait took, and of them those it was blocked: neither
  // running nor waiting for a CPU, which on a loaded machine takes its time.
  double TimedWait(int timeout, double* blocked = nullptr) {
    const testing_support::ThreadTimes times = testing_support::ThisThreadTimes();
    const double start = NowMilliseconds();
    ports.WaitForInput(timeout);
    if (blocked != nullptr) *blocked = testing_support::BlockedMillisecondsSince(start, times);
    return NowMilliseconds() - start;
  }
  double BlockedWait(int timeout) {
    double blocked = 0;
    TimedWait(timeout, &blocked);
    return blocked;
  }

  PipePair console_in;
  PipePair console_out;
  PosixConsole console{console_in.read_end.fd(), console_out.write_end.fd()};
  PosixPorts ports{console};
  SocketPair sockets;
  std::unique_ptr<Link> link;
};

TEST_F(WaiterTest, WakesPromptlyWhenInputArrives) {
  struct Source {
    const char* name;
    int fd;
  };
  for (const Source source : {Source{"link", sockets.far.fd()}, Source{"console", console_in.write_end.fd()}}) {
    double written_at = 0;
    std::thread writer([&] {
      usleep(50'000);
      written_at = NowMilliseconds();
      WriteBytes(source.fd, "k");
    });
    ports.WaitForInput(60'000);
    const double woke_at = NowMilliseconds();
    writer.join();
    // Woken by the byte, not by the timeout: how soon is the machine's to
    // say (the benchmarks time a key's echo).
    EXPECT_LT(woke_at - written_at, 30'000) << source.name;
    EXPECT_GE(woke_at, written_at) << source.name;
    if (source.name == std::string("link")) {
      ASSERT_TRUE(link->DataReady());
      EXPECT_EQ(link->Receive(), 'k');
    } else {
      ASSERT_TRUE(console.KeyPressed());
      EXPECT_EQ(console.ReadKey(), 'k');
    }
  }
}

TEST_F(WaiterTest, SleepsOutTheTimeoutWithoutCpu) {
  const auto cpu_before = ProcessCpuTime();
  double blocked = 0;
  const double waited = TimedWait(300, &blocked);
  const auto cpu = ProcessCpuTime() - cpu_before;
  EXPECT_GE(waited, 299);
  EXPECT_LT(blocked, 350);
  EXPECT_LT(cpu.count(), 10'000) << cpu.count() << " us of CPU";
}

TEST_F(WaiterTest, ReturnsAtOnceWhileInputIsBuffered) {
  WriteBytes(sockets.far.fd(), "ab");
  WriteBytes(console_in.write_end.fd(), "cd");
  ASSERT_TRUE(link->DataReady());
  ASSERT_TRUE(console.KeyPressed());
  EXPECT_EQ(link->Receive(), 'a');
  EXPECT_EQ(console.ReadKey(), 'c');
  // Nothing is left to read on either descriptor, but a byte and a key wait.
  EXPECT_LT(BlockedWait(2000), 50);
  EXPECT_EQ(link->Receive(), 'b');
  EXPECT_LT(BlockedWait(2000), 50);
  EXPECT_EQ(console.ReadKey(), 'd');
  EXPECT_GE(TimedWait(100), 99);
}

// An input at its end is readable for ever; the waiter must note the end
// once and then leave that input out, even when nobody asks it for a key.
TEST_F(WaiterTest, EndedInputsDoNotKeepWakingIt) {
  console_in.write_end.Close();
  sockets.far.Close();
  TimedWait(300);
  const auto cpu_before = ProcessCpuTime();
  const double waited = TimedWait(300);
  EXPECT_GE(waited, 299);
  EXPECT_LT((ProcessCpuTime() - cpu_before).count(), 10'000);
  EXPECT_TRUE(console.InputEnded());
  EXPECT_FALSE(link->CarrierDetect());
}

TEST_F(WaiterTest, WorksWhenTheLinkIsGone) {
  link.reset();
  WriteBytes(console_in.write_end.fd(), "z");
  EXPECT_LT(BlockedWait(2000), 50);
  EXPECT_EQ(console.ReadKey(), 'z');
  EXPECT_GE(TimedWait(100), 99);
}

// With SIGHUP blocked here it lands on the other thread, so no poll is
// interrupted: the wait must end all the same.
TEST_F(WaiterTest, HangupSignalEndsTheWait) {
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigset_t old;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &hangup, &old), 0);
  std::thread signaller([&hangup] {
    pthread_sigmask(SIG_UNBLOCK, &hangup, nullptr);
    usleep(100'000);
    kill(getpid(), SIGHUP);
  });
  const double waited = TimedWait(60'000);
  signaller.join();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The signal ended it, however late a loaded machine let it come.
  EXPECT_GE(waited, 90);
  EXPECT_LT(waited, 30'000);
  EXPECT_TRUE(console.HangupPending());
}

}  // namespace
