#include "door/door_state.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "door/call_log.h"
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

// The lines each format defines; whatever a board writes after them is not read.
constexpr std::size_t kDorinfoLines = 12;
constexpr std::size_t kDoor32Lines = 11;

DoorSettings settings;
int call_node = 0;
// The caller's line a DOOR32.SYS names by its handle; empty for a DORINFO file.
std::string drop_file_line;

// A drop file found, whether it is read as DOOR32.SYS, and how its name is
// read: a DOS name, or one found in a directory the command line gave.
struct DropFile {
  std::string name;
  bool door32 = false;
  platform::NameRules rules = platform::NameRules::kDos;
};

// In a Linux directory a backslash is part of a name.
std::string JoinHostName(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined += '/';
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

// Minutes left, held within 0..32767 as the other 16-bit counts are: the low
// 16 bits of 32768 would be a negative count that the first minute wraps to
// a call of 22 days.
std::int16_t MinutesLeft(const String255& line) {
  std::int32_t value = 0;
  if (runtime::ParseInteger(line.view(), value) != 0) return 0;
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, 0, INT16_MAX));
}

// The node's own DORINFO file as each board names it: the node in decimal;
// in hexadecimal (A for 10, 10 for 16); one letter as door kits write it (A
// for 10 to Z for 35); and 0 for 10, then A for 11 to Z for 36.
std::vector<std::string> NodeDropFileNames(int node) {
  std::vector<std::string> names;
  const auto add = [&names](const std::string& form) {
    const std::string name = "DORINFO" + form + ".DEF";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  add(std::to_string(node));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(node));
  add(hex);
  if (node >= 10 && node <= 35) add(std::string(1, static_cast<char>('A' + node - 10)));
  if (node == 10) add("0");
  if (node >= 11 && node <= 36) add(std::string(1, static_cast<char>('A' + node - 11)));
  return names;
}

// The names to look for, in order: the node's own DORINFO file first.
std::vector<std::string> DropFileNames() {
  std::vector<std::string> names;
  if (settings.node > 0) names = NodeDropFileNames(settings.node);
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

// where is the directory as the sysop should read it.
[[noreturn]] void NoDropFile(const std::string& where, const std::vector<std::string>& names) {
  runtime::Diagnose("drop file: " + where + ": no " + NameList(names));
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
  NoDropFile(runtime::HostPath(where.empty() ? "." : where), names);
}

// A drop file or directory given on the command line: a Linux path, whole
// and exact; the drop file's name in a directory is found in any case.
DropFile FindGivenDropFile(const std::string& path) {
  if (runtime::FindFirst(path, 0, platform::NameRules::kHost)) {
    return {path, IsDoor32Name(path), platform::NameRules::kHost};
  }
  const std::vector<std::string> names = DropFileNames();
  if (!runtime::FindFirst(path, runtime::kDirectoryAttribute, platform::NameRules::kHost)) {
    runtime::Diagnose("drop file: " + path + ": No such file or directory");
    runtime::HaltProgram(runtime::HaltCode::kNoDropFile);
  }
  for (const std::string& name : names) {
    const std::string full = JoinHostName(path, name);
    if (runtime::FindFirst(full, 0, platform::NameRules::kNameInHost)) {
      return {full, name == kDoor32FileName, platform::NameRules::kNameInHost};
    }
  }
  NoDropFile(path, names);
}

// Fills lines in order, one line of the file each; a line past the file's
// end is empty.
template <std::size_t N>
void ReadLines(const DropFile& drop_file, String255 (&lines)[N]) {
  runtime::TextFile file;
  if (drop_file.rules == platform::NameRules::kDos) {
    file.Assign(drop_file.name);
  } else {
    file.Assign(drop_file.name, drop_file.rules);
  }
  file.SetLabel("drop file");
  file.Reset(runtime::LineEnds::kCrOrLf);
  for (String255& line : lines) file.ReadLine(line);
  file.Close();
}

void ReadDorinfo(const DropFile& drop_file) {
  String255 lines[kDorinfoLines];
  ReadLines(drop_file, lines);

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
  DoorState.TimeLeft = MinutesLeft(lines[11]);
}

// DOOR32.SYS: comm type, handle, baud rate, BBS, the board's user number,
// real name, handle, security level, minutes left, emulation, node.
void ReadDoor32(const DropFile& drop_file) {
  String255 lines[kDoor32Lines];
  ReadLines(drop_file, lines);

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
  const std::string_view name = lines[settings.name_from == CallerNameLine::kAlias ? 6 : 5].view();
  DoorState.UserName = name;
  const std::size_t blank = name.find(' ');
  DoorState.UserFirstName = name.substr(0, blank);
  DoorState.UserLastName = blank == std::string_view::npos ? std::string_view() : name.substr(blank + 1);
  DoorState.SecurityLevel = LowBitsOfNumber(lines[7]);
  DoorState.TimeLeft = MinutesLeft(lines[8]);
  std::int32_t emulation = 0;
  DoorState.AnsiGraphics = runtime::ParseInteger(lines[9].view(), emulation) == 0 && emulation >= 1 && emulation <= 4;
  std::int32_t node = 0;
  if (call_node == 0 && runtime::ParseInteger(lines[10].view(), node) == 0 && node > 0 && node <= 999) {
    call_node = node;
  }
}

}  // namespace

void SetDoorSettings(const DoorSettings& door_settings) {
  settings = door_settings;
  // The log names the node from the start, before any drop file is read.
  call_node = settings.node;
}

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
  if (settings.force_ansi) DoorState.AnsiGraphics = true;
  // The log names the caller from now on, found in the user file or not.
  SetLogCaller(DoorState.UserName.view());
  // A board that hands the line over itself makes every call remote.
  if (!settings.line_override.empty()) DoorState.LocalMode = false;

  // From here on the call is remote for good, so the caller's line opens now.
  if (!DoorState.LocalMode) OpenLink();
}

}  // namespace door
