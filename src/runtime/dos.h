// Directory services: the current directory, changing it, and testing for
// directory entries.
#pragma once

#include <cstdint>
#include "runtime/source_location.h"
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "runtime/io_result.h"

namespace runtime {

// How a name is read, as the layers above name it.
using NameRules = platform::NameRules;

// The current directory as drive letter, colon, backslash and path; false
// when it cannot be read.
bool GetCurrentDir(std::string& path);

void ChangeDir(std::string_view name, IoCheck check = IoCheck::kChecked,
               runtime::SourceLocation where = runtime::SourceLocation::current());
// The same for a name read by other rules: a Linux path from the command line.
void ChangeDir(std::string_view name, platform::NameRules rules, IoCheck check,
               runtime::SourceLocation where = runtime::SourceLocation::current());

inline constexpr std::uint8_t kAnyFileAttribute = 63;

// The first entry matching name with the attribute mask exists.
bool FindFirst(std::string_view name, std::uint8_t attribute_mask);
bool FindFirst(std::string_view name, std::uint8_t attribute_mask, platform::NameRules rules);
inline constexpr std::uint8_t kDirectoryAttribute = 0x10;

// For messages to the sysop: the host path name stands for, and the host's
// reason for the last failed open or change of directory.
std::string HostPath(std::string_view name);
std::string LastFailure();

}  // namespace runtime
