// The door's one record of the call, its defaults, and the reading of the
// BBS drop file "dorinfo1.def" that fills it.
#pragma once

#include <cstdint>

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

inline constexpr const char* kDropFileName = "dorinfo1.def";

// Clears the record and sets the defaults; once, at program start.
void DoorInit();
// Local mode, no ANSI, COM1, last colour 15 on 0, inactivity limit 6.
void DoorDefaults();

// Reads the drop file from directory (empty: the current one). Halts with
// code 5 when there is no drop file and 6 when the directory is unusable.
void ReadDropFile(const String255& directory);

// The directory with exactly one trailing backslash, after making sure it
// can be entered; halts with code 6 when it cannot.
String255 CheckDirectory(const String255& directory);
String255 UpperString(const String255& text);
bool FileExists(const String255& file_name);

}  // namespace door
