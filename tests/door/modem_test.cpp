/*
 * Exercises the watch kept over a remote call: how CheckCall and DoorWriteStr take minutes off
 * DoorState.TimeLeft, and how a call ends. Each test sets the mode and the global DoorState, moves
 * the fake clock or line, then passes the code to Run, which yields 0 if it returns normally and
 * the halt code otherwise. Here 1 means a lost carrier or a link that failed to open, and 2 means
 * no time left.
 */
#include "door/modem.h"

#include <gtest/gtest.h>

#include "door/color_output.h"
#include "support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::FakeClock;

class ModemTest : public DoorFixture {};

TEST_F(ModemTest, FirstCheckOfTheCallCountsAMinute) {
  GoRemote(true, 10);
  // Stamps are minutes of the day, so 0 reads as 0:00; 14:30 gives 870, which differs, and 10
  // minutes become 9.
  DoorState.LastMinuteStamp = 0;
  fakes.clock.Set(14, 30, 10);
  ASSERT_EQ(Run([] { CheckCall(); }), 0);
  EXPECT_EQ(DoorState.TimeLeft, 9);
  EXPECT_EQ(DoorState.LastMinuteStamp, 14 * 60 + 30);
  EXPECT_EQ(DoorState.ClockHour, 14);
  EXPECT_EQ(DoorState.ClockMinute, 30);
}

TEST_F(ModemTest, NoMinuteCountedWithinTheMinuteAtMidnight) {
  GoRemote(true, 1);
  // At 0:00 the stamp equals 0, so nothing changes; one counted minute would end this call.
  DoorState.LastMinuteStamp = 0;
  fakes.clock.Set(0, 0, 30);
  EXPECT_EQ(Run([] { CheckCall(); }), 0);
  EXPECT_EQ(DoorState.TimeLeft, 1);
}

TEST_F(ModemTest, TimeLeftOneEndsTheCallAtTheFirstCharacter) {
  GoRemote(true, 1);
  DoorState.LastMinuteStamp = 0;
  EXPECT_EQ(Run([] { DoorWriteStr(0, 15, 0, "x"); }), 2);
  EXPECT_EQ(sent(), "");
}

TEST_F(ModemTest, MinutesAreCountedByChangeNotByElapsedTime) {
  GoRemote(true, 10);
  ASSERT_EQ(Run([&] {
              // One jump is one change of stamp, and the second check sees the same stamp.
              fakes.clock.Advance(5 * FakeClock::kMsPerMinute);  // a gap of five minutes
              CheckCall();
              CheckCall();
            }),
            0);
  EXPECT_EQ(DoorState.TimeLeft, 9);
}

TEST_F(ModemTest, MidnightCountsLikeAnyOtherMinute) {
  fakes.clock.Set(23, 59, 50);
  GoRemote(true, 10);
  ASSERT_EQ(Run([&] {
              // The stamp falls from 1439 to 0, so the test must be for a difference, not an
              // increase.
              fakes.clock.Set(0, 0, 5);
              CheckCall();
            }),
            0);
  EXPECT_EQ(DoorState.TimeLeft, 9);
}

TEST_F(ModemTest, TenMinutesEndAtTheNinthChangeAfterTheFirstCheck) {
  GoRemote(true, 10);
  DoorState.LastMinuteStamp = 0;
  int changes = 0;
  EXPECT_EQ(Run([&] {
              CheckCall();
              // Only the halt leaves this loop: the first check makes 10 into 9, and nine changes
              // bring it to 0.
              for (;;) {
                fakes.clock.Advance(FakeClock::kMsPerMinute);
                ++changes;
                CheckCall();
              }
            }),
            2);
  EXPECT_EQ(changes, 9);
}

TEST_F(ModemTest, OutputAloneCountsNoIdleMinutes) {
  GoRemote(true, 60);
  DoorState.IdleMinutesLeft = 6;
  ASSERT_EQ(Run([&] {
              // Ten minutes exceed the idle allowance of 6, yet only TimeLeft drops.
              for (int i = 0; i < 10; ++i) {
                fakes.clock.Advance(FakeClock::kMsPerMinute);
                DoorWriteStr(0, 15, 0, "line");
              }
            }),
            0);
  EXPECT_EQ(DoorState.IdleMinutesLeft, 6);
  EXPECT_EQ(DoorState.TimeLeft, 50);
}

TEST_F(ModemTest, LostCarrierIsHaltCodeOne) {
  GoRemote();
  fakes.line.DropCarrier();
  EXPECT_EQ(Run([] { CheckCall(); }), 1);
}

TEST_F(ModemTest, LocalModeHasNoWatch) {
  GoLocal();
  DoorState.TimeLeft = 1;
  fakes.line.DropCarrier();
  ASSERT_EQ(Run([&] {
              for (int i = 0; i < 100; ++i) {
                fakes.clock.Advance(FakeClock::kMsPerMinute);
                CheckCall();
              }
            }),
            0);
  EXPECT_EQ(DoorState.TimeLeft, 1);
}

TEST_F(ModemTest, ALinkThatCannotOpenIsReportedAndEndsTheCall) {
  DoorState.LocalMode = false;
  fakes.ports.FailOpen("COM1 (/dev/ttyS0): No such file or directory");
  EXPECT_EQ(Run([] { OpenLink(); }), 1);
  EXPECT_EQ(fakes.console.stdout_only(), "COM1 (/dev/ttyS0): No such file or directory\r\n");
  EXPECT_EQ(platform::Platform().link, nullptr);
}

TEST_F(ModemTest, TheDropFilesPortIsTheOneOpened) {
  DoorState.LocalMode = false;
  DoorState.ComPort = 1;
  ASSERT_EQ(Run([] { OpenLink(); }), 0);
  EXPECT_EQ(fakes.ports.opened_port(), 1);
}

}  // namespace
}  // namespace door
