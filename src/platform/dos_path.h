// DOS names as sysops write them ("C:\BBS\NODE1\dorinfo1.def", "USER.LST"),
// turned into host paths. There is one drive, so a drive letter means the
// root; and since the names were written for a file system that ignored
// letter case, a name is matched loosely when it does not exist as written.
// Pure functions: the disk is seen only through DirectoryReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// A DOS name split into directory components, "." and ".." applied as DOS
// did: textually, before the disk is asked.
struct DosName {
  bool from_root = false;  // else relative to the current directory
  // No "." and no empty components. ".." only at the start of a relative
  // name, where it climbs above the current directory; at the root it is
  // dropped.
  std::vector<std::string> components;
  // Leading components matched only as written, never in another letter case.
  std::size_t exact_components = 0;
};

// Either slash separates and repeats collapse (so a trailing one is ignored);
// "C:" at the start is dropped, and "C:\x" is from the root while "C:x" stays
// relative, as DOS read them.
DosName ParseDosName(std::string_view name);

// A Linux path as the sysop wrote it on the command line: only "/"
// separates, there is no drive letter, and every component is exact. ".."
// stays a component, for the host to resolve.
DosName ParseHostPath(std::string_view path);
// A DOS name (the last component, matched as ever) in a directory given as
// a Linux path: the drop file a board writes in the directory the command
// line names.
DosName ParseNameInHostPath(std::string_view path);

// The name as the rules read it.
DosName ParseName(std::string_view name, NameRules rules);

// The absolute components of name when the current directory is current
// (itself absolute, without "." or "..").
std::vector<std::string> AbsoluteComponents(const std::vector<std::string>& current,
                                            const DosName& name);

// ASCII letters only: the bytes above 127 were code-page letters whose case
// pairs the host cannot know.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The attribute bit of a find's mask that lets directories count. Plain
// files always count; the host has no hidden, system or label entries.
inline constexpr std::uint8_t kDirectoryAttribute = 0x10;

// DOS wildcards for the last component of a find: * is any run of
// characters, ? any one character or none at a dot or at the end (so
// "DORINFO?.DEF" finds "DORINFO.DEF"), and a trailing ".*" also matches a
// name without a dot ("*.*" matches everything). Case is ignored.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);
bool HasDosWildcards(std::string_view name);

// dir + "/" + entry, where "" and "." stand for the current directory.
std::string JoinHostPath(std::string_view dir, std::string_view entry);

// The disk as the case resolution sees it.
class DirectoryReader {
 public:
  virtual ~DirectoryReader() = default;
  // An entry exists at host_path, spelt exactly so.
  virtual bool Exists(const std::string& host_path) = 0;
  // The entry names of a directory; false when it cannot be listed.
  virtual bool List(const std::string& host_directory, std::vector<std::string>& names) = 0;
};

struct ResolvedName {
  // Matched components in their spelling on disk; the unmatched rest as
  // written, so that the host call still reports its own error. "." or "/"
  // for a name without components.
  std::string host_path;
  std::size_t found = 0;  // leading components that matched an entry
  std::size_t components = 0;

  bool AllFound() const { return found == components; }
  // A directory before the last component is missing: "path not found".
  bool DirectoryMissing() const { return found + 1 < components; }
};

// Each component is taken as written when it exists so, else (unless it is
// one of the exact ones) the entry that equals it ignoring case; of several
// such, the first in byte order, which keeps the choice the same from run to
// run. Nothing is cached: files come and go between calls.
ResolvedName ResolveDosName(const DosName& name, DirectoryReader& disk);

// The same for a name relative to current (absolute components, spelt as on
// disk, so matched exactly); the name's loose tail stays loose.
ResolvedName ResolveDosNameFrom(const std::vector<std::string>& current, const DosName& name,
                                DirectoryReader& disk);

// The components of an absolute host path ("/a/b" gives "a", "b").
std::vector<std::string> SplitHostPath(std::string_view path);

}  // namespace platform
