#include "support/door_fixture.h"

namespace testing_support {

void DoorFixture::SetUp() {
  fakes.Install();
  door::DoorInit();
}

void DoorFixture::TearDown() { door::CloseLink(); }

void DoorFixture::GoRemote(bool ansi, int time_left) { ASSERT_EQ(OpenRemote(ansi, time_left), 0); }

int DoorFixture::OpenRemote(bool ansi, int time_left) {
  door::DoorState.LocalMode = false;
  door::DoorState.ComPort = 0;
  door::DoorState.AnsiGraphics = ansi;
  door::DoorState.TimeLeft = static_cast<std::int16_t>(time_left);
  // The first check of the call counts a minute; start level with the clock.
  const platform::TimeOfDay now = fakes.clock.Now();
  door::DoorState.LastMinuteStamp = static_cast<std::uint16_t>(now.hour * 60 + now.minute);
  return Run([] { door::OpenLink(); });
}

void DoorFixture::GoLocal(bool ansi) {
  door::DoorState.LocalMode = true;
  door::DoorState.AnsiGraphics = ansi;
}

int DoorFixture::Run(const std::function<void()>& body) { return runtime::RunProgram(body); }

}  // namespace testing_support
