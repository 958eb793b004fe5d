// Any bytes as the board's drop file "dorinfo1.def": the door must read it
// without a run-time error and fill its record from the twelve lines exactly
// as written, cut to each field's length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_state.h"
#include "door/modem.h"
#include "fuzz_support.h"
#include "runtime/halt.h"
#include "runtime/numbers.h"

namespace {

std::int16_t LowBits(const std::string& line) {
  std::int32_t value = 0;
  if (runtime::ParseInteger(line, value) != 0) return 0;
  return static_cast<std::int16_t>(value & 0xFFFF);
}

// Minutes left are held within 0..32767.
std::int16_t HeldMinutes(const std::string& line) {
  std::int32_t value = 0;
  if (runtime::ParseInteger(line, value) != 0) return 0;
  return static_cast<std::int16_t>(value < 0 ? 0 : value > 32767 ? 32767 : value);
}

std::string Joined(const std::string& first, const std::string& last) {
  return (last.empty() ? first : first + " " + last).substr(0, 35);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  testing_support::FakePlatform fakes;
  fakes.Install();
  fakes.files.SetCurrentDirectory(fuzzing::kNode);
  fakes.files.AddFile("C:\\NODE\\dorinfo1.def", bytes);

  door::DoorInit();
  const int status = runtime::RunProgram([] { door::ReadDropFile(""); });
  const bool link_opened = platform::Platform().link != nullptr;
  door::CloseLink();
  FUZZ_CHECK(status == 0, "status " + std::to_string(status) + " for \"" + fuzzing::Printable(bytes) + "\"");

  fuzzing::ReferenceText reference(bytes, /*lone_lf_ends_line=*/true);
  std::string lines[12];
  for (std::string& line : lines) line = reference.ReadLine(255);

  const door::DoorStateRecord& state = door::DoorState;
  const std::string context = "drop file \"" + fuzzing::Printable(bytes) + "\"";
  FUZZ_CHECK(state.BbsName.view() == lines[0], context);
  FUZZ_CHECK(state.SysopFirstName.view() == lines[1].substr(0, 35), context);
  FUZZ_CHECK(state.SysopLastName.view() == lines[2].substr(0, 35), context);
  FUZZ_CHECK(state.SysopName.view() == Joined(lines[1], lines[2]), context);
  FUZZ_CHECK(state.BaudRate.view() == lines[4].substr(0, 35), context);
  FUZZ_CHECK(state.UserFirstName.view() == lines[6].substr(0, 35), context);
  FUZZ_CHECK(state.UserLastName.view() == lines[7].substr(0, 35), context);
  FUZZ_CHECK(state.UserName.view() == Joined(lines[6], lines[7]), context);
  FUZZ_CHECK(state.City.view() == lines[8], context);
  FUZZ_CHECK(state.AnsiGraphics == (lines[9] == "1"), context);
  FUZZ_CHECK(state.SecurityLevel == LowBits(lines[10]), context);
  FUZZ_CHECK(state.TimeLeft == HeldMinutes(lines[11]), context);

  // Anything but COM1 or COM2 leaves the defaults: local, COM1.
  const bool remote = lines[3] == "COM1" || lines[3] == "COM2";
  FUZZ_CHECK(state.LocalMode == !remote, context);
  FUZZ_CHECK(state.ComPort == (lines[3] == "COM2" ? 1 : 0), context);
  FUZZ_CHECK(link_opened == remote, context);
  if (remote) FUZZ_CHECK(fakes.ports.opened_port() == state.ComPort, context);
  return 0;
}
