#include "platform/posix_telnet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/posix_test_io.h"

namespace platform {
namespace {

using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::SocketPair;
using testing_support::WriteBytes;

constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr int kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31, kLinemode = 34;

class TelnetLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    link = PosixTelnetLink::Open(std::move(sockets.near), LinkOptions{}, reason);
    ASSERT_NE(link, nullptr) << reason;
  }

  // Every key that has arrived, after the client's bytes.
  std::string KeysAfter(const std::string& from_client) {
    WriteBytes(sockets.far.fd(), from_client);
    std::string keys;
    for (int tries = 0; tries < 200 && keys.size() < 64; ++tries) {
      while (link->DataReady()) keys.push_back(static_cast<char>(link->Receive()));
      if (testing_support::Readable(sockets.far.fd(), std::chrono::milliseconds(0))) break;
      if (!testing_support::Readable(link->PollFd(), std::chrono::milliseconds(10))) break;
    }
    return keys;
  }

  SocketPair sockets;
  std::unique_ptr<PosixTelnetLink> link;
};

TEST_F(TelnetLinkTest, OffersEchoAndSuppressGoAheadAtTheStart) {
  EXPECT_EQ(ReadBytes(sockets.far.fd(), 6), Bytes({kIac, kWill, kEcho, kIac, kWill, kSga}));
}

TEST_F(TelnetLinkTest, NegotiationIsAnsweredAndNeverBecomesKeys) {
  ReadBytes(sockets.far.fd(), 6);
  const std::string client = Bytes({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kTtype, kIac, kWill, kNaws, kIac, kSb, kNaws,
                                    0, 80, 0, 24, kIac, kSe, kIac, kSb, kTtype, 0, 'A', 'N', 'S', 'I', kIac, kSe, kIac,
                                    kDo, kLinemode}) +
                             "d";
  EXPECT_EQ(KeysAfter(client), "d");
  // Our offers were accepted without a reply; the client's offers and
  // requests were refused, with the next flush.
  link->Flush();
  EXPECT_EQ(ReadBytes(sockets.far.fd(), 9), Bytes({kIac, kDont, kTtype, kIac, kDont, kNaws, kIac, kWont, kLinemode}));
}

TEST(TelnetLinkOnAFullLine, AKeyCheckWithNegotiationToAnswerNeverWaits) {
  SocketPair sockets;
  platform::UniqueFd filler(::dup(sockets.near.fd()));
  ASSERT_TRUE(filler.IsOpen());
  LinkOptions options;
  options.stall_timeout_milliseconds = 2000;  // a wait for the full line would drop the carrier soon
  std::string reason;
  auto link = PosixTelnetLink::Open(std::move(sockets.near), options, reason);
  ASSERT_NE(link, nullptr) << reason;
  ReadBytes(sockets.far.fd(), 6);
  // The client stops reading and the line fills.
  const std::string block(4096, 'x');
  std::size_t filled = 0;
  for (int i = 0; i < 100'000 && SendSomeNow(filler.fd(), {reinterpret_cast<const std::uint8_t*>(block.data()), block.size()}).bytes > 0; ++i) {
    filled += block.size();
  }
  ASSERT_GT(filled, 0u);

  WriteBytes(sockets.far.fd(), Bytes({kIac, kDo, kTtype}) + "k");
  ASSERT_TRUE(testing_support::Readable(link->PollFd(), std::chrono::seconds(5)));
  ASSERT_TRUE(link->DataReady());
  EXPECT_EQ(link->Receive(), 'k');
  EXPECT_FALSE(link->CarrierLost()) << "the key check waited for the full line";

  // The client reads again; the refusal goes out with the next flush.
  std::string drained;
  while (testing_support::Readable(sockets.far.fd(), std::chrono::milliseconds(100))) {
    drained += ReadBytes(sockets.far.fd(), 1 << 20, std::chrono::milliseconds(100));
  }
  EXPECT_GE(drained.size(), filled);
  link->Flush();
  EXPECT_EQ(ReadBytes(sockets.far.fd(), 3), Bytes({kIac, kWont, kTtype}));
  EXPECT_FALSE(link->CarrierLost());
}

TEST_F(TelnetLinkTest, EnterBecomesOneCr) {
  ReadBytes(sockets.far.fd(), 6);
  EXPECT_EQ(KeysAfter(std::string("12\r\0", 4) + "34\r\n" + "5\r\r\n"), "12\r34\r5\r\r");
}

TEST_F(TelnetLinkTest, EnterSplitAcrossReads) {
  ReadBytes(sockets.far.fd(), 6);
  EXPECT_EQ(KeysAfter("7\r"), "7\r");
  EXPECT_EQ(KeysAfter(std::string("\0", 1) + "8"), "8");
  // A NUL or LF not after a CR is a key like any other.
  EXPECT_EQ(KeysAfter(std::string("\0\n", 2)), std::string("\0\n", 2));
}

TEST_F(TelnetLinkTest, DoubledIacArrivesAsOneByte) {
  ReadBytes(sockets.far.fd(), 6);
  EXPECT_EQ(KeysAfter(Bytes({kIac, kIac, 'x'})), Bytes({255, 'x'}));
}

TEST_F(TelnetLinkTest, A255ByteSentIsDoubled) {
  ReadBytes(sockets.far.fd(), 6);
  for (const int byte : std::initializer_list<int>{'a', 255, 'b', 176}) link->Send(static_cast<std::uint8_t>(byte));
  link->Flush();
  EXPECT_EQ(ReadBytes(sockets.far.fd(), 5), Bytes({'a', 255, 255, 'b', 176}));
}

TEST_F(TelnetLinkTest, Every255InABlockIsDoubled) {
  ReadBytes(sockets.far.fd(), 6);
  const std::string block = Bytes({255, 'a', 255, 255, 'b', 0, 255});
  link->SendBytes({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
  link->Flush();
  EXPECT_EQ(ReadBytes(sockets.far.fd(), 11), Bytes({255, 255, 'a', 255, 255, 255, 255, 'b', 0, 255, 255}));
  EXPECT_FALSE(testing_support::Readable(sockets.far.fd(), std::chrono::milliseconds(50)));
}

// A screen's block, large enough to go out as it is queued: its 255s are
// doubled wherever they fall, first and last bytes too.
TEST_F(TelnetLinkTest, Every255InAScreensBlockIsDoubled) {
  ReadBytes(sockets.far.fd(), 6);
  std::string block;
  std::string expected;
  for (std::size_t i = 0; i < 3 * platform::PosixLink::kStraightWriteBytes; ++i) {
    const char byte = i % 97 == 0 || i + 1 == 3 * platform::PosixLink::kStraightWriteBytes ? '\xff' : static_cast<char>('a' + i % 26);
    block += byte;
    expected += byte;
    if (byte == '\xff') expected += byte;
  }
  std::string got;
  std::thread client([&] { got = ReadBytes(sockets.far.fd(), expected.size()); });
  EXPECT_EQ(link->SendBytes({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()}), block.size());
  link->Flush();
  client.join();
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
}

TEST_F(TelnetLinkTest, ClientClosingDropsTheCarrier) {
  ReadBytes(sockets.far.fd(), 6);
  sockets.far.Reset();
  for (int tries = 0; tries < 50 && link->CarrierDetect(); ++tries) {
    link->DataReady();
    testing_support::Readable(link->PollFd(), std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(link->CarrierDetect());
}

}  // namespace
}  // namespace platform
