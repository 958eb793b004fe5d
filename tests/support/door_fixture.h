// A door on fakes: the door defaults set, optionally remote with the caller
// on a fake line. Door code runs inside Run, so a halt ends there with its
// exit status instead of ending the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/door_state.h"
#include "door/modem.h"
#include "runtime/halt.h"
#include "support/fake_platform.h"

namespace testing_support {

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Remote mode on COM1 with the caller's line open, ANSI as asked.
  void GoRemote(bool ansi = true, int time_left = 60);
  // The same, for a test of the opening itself: returns the exit status of
  // a halt while the line opens, 0 without one.
  int OpenRemote(bool ansi = true, int time_left = 60);
  void GoLocal(bool ansi = true);

  // Runs body as the program; returns the exit status.
  int Run(const std::function<void()>& body);

  // Bytes sent to the caller, and written to the local screen.
  const std::string& sent() const { return fakes.line.sent(); }
  const std::string& screen() const { return fakes.console.screen(); }
  void ClearOutput() {
    fakes.line.ClearSent();
    fakes.console.ClearScreen();
  }

  FakePlatform fakes;
};

}  // namespace testing_support
