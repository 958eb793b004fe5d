#include "door/door_state.h"

#include <string>

#include "door/modem.h"
#include "runtime/dos.h"
#include "runtime/file_name.h"
#include "runtime/halt.h"
#include "runtime/numbers.h"
#include "runtime/std_output.h"
#include "runtime/text_file.h"

namespace door {

DoorStateRecord DoorState;

namespace {

constexpr int kDropFileLines = 12;

// Line 2 alone when line 3 is empty, otherwise both joined by a blank.
Name35 JoinName(const String255& first, const String255& last) {
  if (last.empty()) return Name35(first);
  return Name35(first + " " + last);
}

std::int16_t LowBitsOfNumber(const String255& line) {
  std::int32_t value = 0;
  if (runtime::ParseInteger(line.view(), value) != 0) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace

void DoorDefaults() {
  DoorState.InactivityLimit = 6;
  DoorState.LastMinuteStamp = 0;
  DoorState.ComPort = 0;
  DoorState.LocalMode = true;
  DoorState.AnsiGraphics = false;
  DoorState.LastBackground = 0;
  DoorState.LastForeground = 15;
  DoorState.LastBlink = 0;
  DoorState.LocalEcho = true;
}

void DoorInit() {
  DoorState = DoorStateRecord{};
  DoorDefaults();
}

String255 UpperString(const String255& text) {
  String255 upper;
  for (const char c : text.view()) upper.Append(runtime::UpCase(c));
  return upper;
}

bool FileExists(const String255& file_name) {
  return runtime::FindFirst(runtime::CutFileName(file_name.view()), runtime::kAnyFileAttribute);
}

String255 CheckDirectory(const String255& directory) {
  String255 dir = directory;
  if (!dir.empty() && dir.back() == '\\') dir.Truncate(dir.size() - 1);

  std::string current;
  if (!runtime::GetCurrentDir(current)) {
    runtime::WriteLnStdOut("Error reading current directory!  Aborting...");
    runtime::HaltProgram(runtime::HaltCode::kBadDirectory);
  }
  if (!dir.empty()) {
    runtime::ChangeDir(dir.view(), runtime::IoCheck::kUnchecked);
    if (runtime::TakeIoError() != 0) {
      runtime::WriteLnStdOut((String255("Cannot change to directory ") + UpperString(dir) + "! Aborting...").view());
      runtime::HaltProgram(runtime::HaltCode::kBadDirectory);
    }
  }
  // A failure to get back stays pending for the next checked operation.
  runtime::ChangeDir(current, runtime::IoCheck::kUnchecked);
  return dir + "\\";
}

void ReadDropFile(const String255& directory) {
  String255 name = kDropFileName;
  if (!directory.empty()) name = CheckDirectory(directory) + kDropFileName;
  if (!FileExists(name)) runtime::HaltProgram(runtime::HaltCode::kNoDropFile);

  runtime::TextFile drop_file;
  drop_file.Assign(name.view());
  drop_file.Reset(runtime::LineEnds::kCrOrLf);
  String255 lines[kDropFileLines];
  for (String255& line : lines) drop_file.ReadLine(line);
  drop_file.Close();

  DoorState.BbsName = lines[0];
  DoorState.SysopFirstName = lines[1];
  DoorState.SysopLastName = lines[2];
  DoorState.SysopName = JoinName(lines[1], lines[2]);
  if (lines[3] == "COM0") {
    DoorState.LocalMode = true;
  } else if (lines[3] == "COM1") {
    DoorState.LocalMode = false;
    DoorState.ComPort = 0;
  } else if (lines[3] == "COM2") {
    DoorState.LocalMode = false;
    DoorState.ComPort = 1;
  }
  DoorState.BaudRate = lines[4];
  DoorState.UserFirstName = lines[6];
  DoorState.UserLastName = lines[7];
  DoorState.UserName = JoinName(lines[6], lines[7]);
  DoorState.City = lines[8];
  DoorState.AnsiGraphics = lines[9] == "1";
  DoorState.SecurityLevel = LowBitsOfNumber(lines[10]);
  DoorState.TimeLeft = LowBitsOfNumber(lines[11]);

  // From here on the call is remote for good, so the caller's line opens now.
  if (!DoorState.LocalMode) OpenLink();
}

}  // namespace door
