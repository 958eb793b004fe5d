// The door's one record of the call, its defaults, and the reading of the
// BBS drop file "dorinfo1.def" that fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/line_charset.h"
#include "runtime/counted_string.h"

namespace door {

using runtime::CountedString;
using runtime::String255;
using Name35 = CountedString<35>;

struct DoorStateRecord {
  bool IdleWatchOn = false;
  std::uint8_t IdleMinutesLeft = 0;
  std::uint8_t InactivityLimit = 0;
  std::uint16_t ClockHour = 0;
  std::uint16_t ClockMinute = 0;
  std::uint16_t LastMinuteStamp = 0;
  std::uint8_t ComPort = 0;  // 0 is COM1, 1 is COM2
  bool LocalMode = false;
  bool AnsiGraphics = false;
  std::int16_t TimeLeft = 0;
  std::uint8_t LastBackground = 0;
  std::uint8_t LastForeground = 0;
  std::uint8_t LastBlink = 0;
  String255 BbsName;
  Name35 SysopName;
  Name35 UserName;
  Name35 UserFirstName;
  Name35 UserLastName;
  Name35 SysopFirstName;
  Name35 SysopLastName;
  Name35 BaudRate;
  String255 City;
  std::int16_t SecurityLevel = 0;
  bool LocalEcho = false;
};

extern DoorStateRecord DoorState;

enum class CallerNameLine {
  kRealName,  // DOOR32.SYS line 6
  kAlias,     // line 7, the handle
};

// How the board handed this call over, as the program was told at start.
// Kept apart from DoorState, which DoorInit clears.
struct DoorSettings {
  // The drop file, or the directory that holds it, as a host path; empty:
  // the directory on CASKRO.CFG's first line.
  std::string drop_file;
  int node = 0;  // 1..999; 0 when none was given
  // The caller's line whatever the drop file says ("telnet:5", "fd:0");
  // empty when the drop file decides.
  std::string line_override;
  // COM1 and COM2 as the environment names them, when it does, and the
  // lines used when nothing names one.
  std::optional<std::string> com_lines[2];
  std::string default_lines[2] = {"/dev/ttyS0", "/dev/ttyS1"};
  // What the caller's terminal reads: the PC set, UTF-8, or ask it.
  CharsetChoice charset = CharsetChoice::kCp437;
  // ANSI colour whatever the drop file says (boards that write 2 for it).
  bool force_ansi = false;
  // Which of DOOR32.SYS's names is the caller's: where a board keeps real
  // names neither unique nor checked, the handle is the one to go by.
  CallerNameLine name_from = CallerNameLine::kRealName;
};

void SetDoorSettings(const DoorSettings& settings);
const DoorSettings& CurrentDoorSettings();

inline constexpr const char* kDropFileName = "dorinfo1.def";
inline constexpr const char* kDoor32FileName = "DOOR32.SYS";

// Clears the record and sets the defaults; once, at program start.
void DoorInit();
// Local mode, no ANSI, COM1, last colour 15 on 0, inactivity limit 6.
void DoorDefaults();

// Finds the drop file (the settings' one, or one in directory, empty
// meaning the current one), reads it as DORINFO or DOOR32.SYS, and opens
// the caller's line when the call is remote. Halts with code 5 when there
// is no drop file and 6 when the directory is unusable.
void ReadDropFile(const String255& directory);
// The node number the call was given (settings or DOOR32.SYS); 0 for none.
int CallNode();
// What the caller's line is, for the port to open: the command line's line,
// else the environment's for the port, else the one DOOR32.SYS names, else
// the port's default.
std::string LineTarget();

// The directory with exactly one trailing backslash, after making sure it
// can be entered; halts with code 6 when it cannot.
String255 CheckDirectory(const String255& directory);
String255 UpperString(const String255& text);
bool FileExists(const String255& file_name);

}  // namespace door
