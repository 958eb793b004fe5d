#include "door/door_state.h"

#include <string>
#include <string_view>
#include <vector>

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
constexpr int kDoor32Lines = 11;

DoorSettings settings;
int call_node = 0;
// The caller's line a DOOR32.SYS names by its handle; empty for a DORINFO file.
std::string drop_file_line;

// A drop file found, and whether it is read as DOOR32.SYS.
struct DropFile {
  std::string name;
  bool door32 = false;
};

std::string JoinDosName(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
  joined.append(name);
  return joined;
}

bool IsDoor32Name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return runtime::EqualsIgnoringCase(last, kDoor32FileName);
}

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

// The names to look for, in order: the node's own DORINFO file first.
std::vector<std::string> DropFileNames() {
  std::vector<std::string> names;
  if (settings.node > 0) names.push_back("DORINFO" + std::to_string(settings.node) + ".DEF");
  names.emplace_back(kDropFileName);
  names.emplace_back(kDoor32FileName);
  return names;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

[[noreturn]] void NoDropFile(const std::string& where, const std::vector<std::string>& names) {
  if (names.size() == 1) {
    runtime::Diagnose("drop file: " + runtime::HostPath(JoinDosName(where, names[0])) +
                      ": No such file or directory");
  } else {
    runtime::Diagnose("drop file: " + runtime::HostPath(where.empty() ? "." : where) + ": no " + NameList(names));
  }
  runtime::HaltProgram(runtime::HaltCode::kNoDropFile);
}

// In the directory CASKRO.CFG names, under the 79-character limit of DOS
// names. A name the limit would cut is not there: the cut one names some
// other file.
DropFile FindConfiguredDropFile(const String255& directory) {
  const std::string where = directory.empty() ? std::string() : std::string(CheckDirectory(directory).view());
  const std::vector<std::string> names = DropFileNames();
  for (const std::string& name : names) {
    const String255 full = String255(where) + name;
    if (full.size() <= runtime::kMaxFileNameLength && FileExists(full)) {
      return {std::string(full.view()), name == kDoor32FileName};
    }
  }
  NoDropFile(where, names);
}

// A drop file or directory given on the command line: a host path, whole.
DropFile FindGivenDropFile(const std::string& path) {
  if (runtime::FindFirst(path, 0)) return {path, IsDoor32Name(path)};
  const std::vector<std::string> names = DropFileNames();
  if (!runtime::FindFirst(path, runtime::kDirectoryAttribute)) {
    runtime::Diagnose("drop file: " + runtime::HostPath(path) + ": No such file or directory");
    runtime::HaltProgram(runtime::HaltCode::kNoDropFile);
  }
  for (const std::string& name : names) {
    const std::string full = JoinDosName(path, name);
    if (runtime::FindFirst(full, 0)) return {full, name == kDoor32FileName};
  }
  NoDropFile(path, names);
}

template <std::size_t N>
void ReadLines(const DropFile& drop_file, String255 (&lines)[N], int count) {
  runtime::TextFile file;
  if (settings.drop_file.empty()) {
    file.Assign(drop_file.name);
  } else {
    file.AssignWhole(drop_file.name);
  }
  file.SetLabel("drop file");
  file.Reset(runtime::LineEnds::kCrOrLf);
  for (int i = 0; i < count; ++i) file.ReadLine(lines[i]);
  file.Close();
}

void ReadDorinfo(const DropFile& drop_file) {
  String255 lines[kDropFileLines];
  ReadLines(drop_file, lines, kDropFileLines);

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
}

// DOOR32.SYS: comm type, handle, baud rate, BBS, the board's user number,
// real name, handle, security level, minutes left, emulation, node.
void ReadDoor32(const DropFile& drop_file) {
  String255 lines[kDoor32Lines];
  ReadLines(drop_file, lines, kDoor32Lines);

  std::int32_t comm_type = 0;
  if (runtime::ParseInteger(lines[0].view(), comm_type) != 0) comm_type = 0;
  std::int32_t handle = 0;
  const bool has_handle = runtime::ParseInteger(lines[1].view(), handle) == 0 && handle >= 0;
  // Serial (1) and telnet (2) callers come on the handle; anything else is local.
  if (comm_type == 1 || comm_type == 2) {
    DoorState.LocalMode = false;
    DoorState.ComPort = 0;
    drop_file_line = (comm_type == 2 ? "telnet:" : "fd:") + (has_handle ? std::to_string(handle) : std::string(lines[1].view()));
  } else {
    DoorState.LocalMode = true;
  }
  DoorState.BaudRate = lines[2];
  DoorState.BbsName = lines[3];
  DoorState.UserName = lines[5];
  const std::size_t blank = lines[5].view().find(' ');
  DoorState.UserFirstName = lines[5].view().substr(0, blank);
  DoorState.UserLastName =
      blank == std::string_view::npos ? std::string_view() : lines[5].view().substr(blank + 1);
  DoorState.SecurityLevel = LowBitsOfNumber(lines[7]);
  DoorState.TimeLeft = LowBitsOfNumber(lines[8]);
  std::int32_t emulation = 0;
  DoorState.AnsiGraphics = runtime::ParseInteger(lines[9].view(), emulation) == 0 && emulation >= 1 && emulation <= 4;
  std::int32_t node = 0;
  if (call_node == 0 && runtime::ParseInteger(lines[10].view(), node) == 0 && node > 0 && node <= 999) {
    call_node = node;
  }
}

}  // namespace

void SetDoorSettings(const DoorSettings& door_settings) { settings = door_settings; }

const DoorSettings& CurrentDoorSettings() { return settings; }

int CallNode() { return call_node; }

std::string LineTarget() {
  const int port = DoorState.ComPort == 1 ? 1 : 0;
  if (!settings.line_override.empty()) return settings.line_override;
  if (settings.com_lines[port]) return *settings.com_lines[port];
  if (!drop_file_line.empty()) return drop_file_line;
  return settings.default_lines[port];
}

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
    runtime::Diagnose("current directory: " + runtime::LastFailure());
    runtime::WriteLnStdOut("Error reading current directory!  Aborting...");
    runtime::HaltProgram(runtime::HaltCode::kBadDirectory);
  }
  if (!dir.empty()) {
    runtime::ChangeDir(dir.view(), runtime::IoCheck::kUnchecked);
    if (runtime::TakeIoError() != 0) {
      const std::string reason = runtime::LastFailure();
      runtime::WriteLnStdOut((String255("Cannot change to directory ") + UpperString(dir) + "! Aborting...").view());
      runtime::Diagnose("drop-file directory: " + runtime::HostPath(dir.view()) + ": " + reason);
      runtime::HaltProgram(runtime::HaltCode::kBadDirectory);
    }
  }
  // A failure to get back stays pending for the next checked operation.
  runtime::ChangeDir(current, runtime::IoCheck::kUnchecked);
  return dir + "\\";
}

void ReadDropFile(const String255& directory) {
  call_node = settings.node;
  drop_file_line.clear();
  const DropFile drop_file =
      settings.drop_file.empty() ? FindConfiguredDropFile(directory) : FindGivenDropFile(settings.drop_file);
  if (drop_file.door32) {
    ReadDoor32(drop_file);
  } else {
    ReadDorinfo(drop_file);
  }
  // A board that hands the line over itself makes every call remote.
  if (!settings.line_override.empty()) DoorState.LocalMode = false;

  // From here on the call is remote for good, so the caller's line opens now.
  if (!DoorState.LocalMode) OpenLink();
}

}  // namespace door
