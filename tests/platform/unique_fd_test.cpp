// Descriptor ownership, and transfers that survive signals and short writes.
#include "platform/unique_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::UniqueFd;

bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

TEST(UniqueFd, OwnsExactlyOneDescriptor) {
  Pipe p;
  const int fd = p.read_end.fd();
  {
    UniqueFd moved(std::move(p.read_end));
    EXPECT_FALSE(p.read_end.IsOpen());
    EXPECT_EQ(moved.fd(), fd);
    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.fd(), -1);
    EXPECT_TRUE(IsOpenDescriptor(fd));
  }
  EXPECT_FALSE(IsOpenDescriptor(fd));

  const int kept = p.write_end.Release();
  EXPECT_TRUE(IsOpenDescriptor(kept));
  UniqueFd again(kept);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_FALSE(IsOpenDescriptor(kept));
  EXPECT_EQ(again.Close(), EBADF);
}

TEST(UniqueFd, ResetClosesThePreviousDescriptor) {
  Pipe p;
  const int old_fd = p.read_end.fd();
  p.read_end.Reset(p.write_end.Release());
  EXPECT_FALSE(IsOpenDescriptor(old_fd));
  EXPECT_TRUE(p.read_end.IsOpen());
}

TEST(FdTransfer, ReadSomeReportsEndAndErrors) {
  Pipe p;
  ASSERT_EQ(platform::WriteAll(p.write_end.fd(), std::array<std::uint8_t, 2>{'h', 'i'}).error, 0);
  p.write_end.Close();
  std::array<std::uint8_t, 8> buf{};
  EXPECT_EQ(platform::ReadSome(p.read_end.fd(), buf).bytes, 2u);
  const platform::FdTransfer end = platform::ReadSome(p.read_end.fd(), buf);
  EXPECT_EQ(end.bytes, 0u);
  EXPECT_EQ(end.error, 0);
  EXPECT_EQ(platform::ReadSome(-1, buf).error, EBADF);
}

TEST(FdTransfer, WriteAllStopsAtAFullNonBlockingPipe) {
  Pipe p;
  ASSERT_EQ(fcntl(p.write_end.fd(), F_SETFL, O_NONBLOCK), 0);
  const int capacity = fcntl(p.write_end.fd(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(capacity) * 2, 'x');
  const platform::FdTransfer result = platform::WriteAll(p.write_end.fd(), bytes);
  EXPECT_EQ(result.error, EAGAIN);
  EXPECT_EQ(result.bytes, static_cast<std::size_t>(capacity));
}

// Signals without SA_RESTART make blocking calls fail with EINTR or return
// short; the wrappers must hide both.
class InterruptedTransfer : public ::testing::Test {
 protected:
  static void CountSignal(int) { ++signals_; }

  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved_), 0);
    signals_ = 0;
  }
  void TearDown() override { sigaction(SIGUSR1, &saved_, nullptr); }

  // Signals the calling thread until stop is set.
  static std::thread Interrupter(std::atomic<bool>& stop) {
    const pthread_t target = pthread_self();
    return std::thread([&stop, target] {
      while (!stop) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }

  static inline std::atomic<int> signals_{0};
  struct sigaction saved_ {};
};

TEST_F(InterruptedTransfer, ReadSomeWaitsThroughSignals) {
  Pipe p;
  std::atomic<bool> stop{false};
  std::thread interrupter = Interrupter(stop);
  std::thread writer([&] {
    while (signals_ < 20 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint8_t byte = 'k';
    platform::WriteAll(p.write_end.fd(), {&byte, 1});
  });
  std::array<std::uint8_t, 4> buf{};
  const platform::FdTransfer result = platform::ReadSome(p.read_end.fd(), buf);
  stop = true;
  interrupter.join();
  writer.join();
  EXPECT_GE(signals_, 20);
  EXPECT_EQ(result.error, 0);
  ASSERT_EQ(result.bytes, 1u);
  EXPECT_EQ(buf[0], 'k');
}

TEST_F(InterruptedTransfer, WriteAllWaitsThroughSignals) {
  Pipe p;
  // Fill the pipe: a write of at most PIPE_BUF bytes then blocks having moved
  // nothing, so each signal fails it with EINTR instead of cutting it short.
  ASSERT_EQ(fcntl(p.write_end.fd(), F_SETFL, O_NONBLOCK), 0);
  const std::vector<std::uint8_t> filler(1 << 20, 'f');
  const std::size_t capacity = platform::WriteAll(p.write_end.fd(), filler).bytes;
  ASSERT_EQ(fcntl(p.write_end.fd(), F_SETFL, 0), 0);
  std::atomic<bool> stop{false};
  std::thread interrupter = Interrupter(stop);
  std::size_t drained = 0;
  std::thread drainer([&] {
    while (signals_ < 20 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::array<std::uint8_t, 4096> buf{};
    while (drained < capacity + 100) {
      const platform::FdTransfer got = platform::ReadSome(p.read_end.fd(), buf);
      if (got.error != 0 || got.bytes == 0) return;
      drained += got.bytes;
    }
  });
  const std::vector<std::uint8_t> bytes(100, 'z');
  const platform::FdTransfer result = platform::WriteAll(p.write_end.fd(), bytes);
  stop = true;
  interrupter.join();
  p.write_end.Close();
  drainer.join();
  EXPECT_GE(signals_, 20);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.bytes, bytes.size());
  EXPECT_EQ(drained, capacity + bytes.size());
}

TEST_F(InterruptedTransfer, WriteAllDeliversEverythingThroughSignals) {
  Pipe p;
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 253);
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
      const platform::FdTransfer got = platform::ReadSome(p.read_end.fd(), buf);
      if (got.error != 0 || got.bytes == 0) return;
      received.insert(received.end(), buf.begin(), buf.begin() + got.bytes);
      // A slow reader keeps the pipe full: the writer blocks, and a signal
      // either cuts a write short or fails one that had moved nothing.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  std::atomic<bool> stop{false};
  std::thread interrupter = Interrupter(stop);
  const platform::FdTransfer result = platform::WriteAll(p.write_end.fd(), bytes);
  stop = true;
  interrupter.join();
  p.write_end.Close();
  reader.join();
  EXPECT_GT(signals_, 0);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.bytes, bytes.size());
  EXPECT_TRUE(received == bytes) << "received " << received.size() << " bytes";
}

}  // namespace
