// DOS names into host paths: the textual rules, the wildcards, and the loose
// matching of letter case, on a scripted disk and on a real one.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_files.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_view_literals;
using platform::DosName;
using platform::ParseDosName;

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "|") + part;
  return out;
}

struct ParseCase {
  std::string_view name;
  bool from_root;
  std::string_view components;  // "|" between components
};

constexpr ParseCase kParseCases[] = {
    {"C:\\BBS\\NODE1\\dorinfo1.def", true, "BBS|NODE1|dorinfo1.def"},
    {"d:/bbs/user.lst", true, "bbs|user.lst"},
    {"C:foo\\bar", false, "foo|bar"},
    {"C:", false, ""},
    {"C:\\", true, ""},
    {"", false, ""},
    {"\\BBS", true, "BBS"},
    {"/BBS//NODE1\\\\x", true, "BBS|NODE1|x"},
    {"BBS\\", false, "BBS"},
    {"a\\.\\b\\..\\c", false, "a|c"},
    {"..\\..\\a", false, "..|..|a"},
    {"a\\..\\..\\b", false, "..|b"},
    {"C:\\..\\a", true, "a"},
    {"\\a\\..\\..\\b\\.", true, "b"},
    {"1:\\x", false, "1:|x"},
    {"COM1:", false, "COM1:"},
    {"..foo\\...", false, "..foo|..."},
};

TEST(ParseDosName, SplitsAsDosDid) {
  for (const ParseCase& c : kParseCases) {
    const DosName parsed = ParseDosName(c.name);
    EXPECT_EQ(parsed.from_root, c.from_root) << c.name;
    EXPECT_EQ(Joined(parsed.components), c.components) << c.name;
  }
}

TEST(AbsoluteComponents, JoinsRelativeNamesToTheCurrentDirectory) {
  const std::vector<std::string> current = {"BBS", "NODE1"};
  const struct {
    std::string_view name;
    std::string_view absolute;
  } cases[] = {
      {"C:w", "BBS|NODE1|w"},     {"..\\x", "BBS|x"},  {"..\\..\\..\\z", "z"},
      {"\\y", "y"},               {"", "BBS|NODE1"},   {"C:\\", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Joined(platform::AbsoluteComponents(current, ParseDosName(c.name))), c.absolute)
        << c.name;
  }
}

struct PatternCase {
  std::string_view pattern;
  std::string_view name;
  bool matches;
};

constexpr PatternCase kPatternCases[] = {
    {"USER.LST", "user.lst", true},
    {"USER.LST", "USER.LS", false},
    {"*.*", "USER.LST", true},
    {"*.*", "README", true},
    {"*.*", ".", true},
    {"*", "a.b.c", true},
    {"*.LST", "user.lst", true},
    {"*.LST", "USER.LSTX", false},
    {"*.TXT", "notes.txt.bak", false},
    {"USER.*", "USER", true},
    {"USER.*", "USERS", false},
    {"FOO.", "FOO", true},
    {"DORINFO?.DEF", "DORINFO1.DEF", true},
    {"DORINFO?.DEF", "DORINFO.DEF", true},
    {"DORINFO?.DEF", "DORINFO12.DEF", false},
    {"NODE?", "NODE", true},
    {"NODE?", "NODE12", false},
    {"A?C", "ABC", true},
    {"A?C", "AC", false},
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY", false},
    {"*X*", "abxcd", true},
    // Only ASCII letters fold: é (C3 A9) is not É (C3 89).
    {"\xC3\xA9.TXT", "\xC3\x89.txt", false},
    {"\xC3\xA9.TXT", "\xC3\xA9.txt", true},
};

TEST(MatchesDosPattern, FollowsDosWildcards) {
  for (const PatternCase& c : kPatternCases) {
    EXPECT_EQ(platform::MatchesDosPattern(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

// A disk given as a listing per directory. Exists is true only for listed
// entries; List fails for directories marked unreadable, as a directory with
// search but no read permission does.
class ScriptedDisk : public platform::DirectoryReader {
 public:
  void Add(const std::string& dir, std::vector<std::string> names) { dirs_[dir] = std::move(names); }
  void Lock(const std::string& dir) { locked_.insert(dir); }

  bool Exists(const std::string& host_path) override {
    EXPECT_EQ(host_path.find('\0'), std::string::npos) << "a NUL reached the disk";
    const std::size_t slash = host_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : host_path.substr(0, slash);
    const auto it = dirs_.find(dir);
    if (it == dirs_.end()) return false;
    const std::string name = host_path.substr(slash + 1);
    return std::find(it->second.begin(), it->second.end(), name) != it->second.end();
  }

  bool List(const std::string& dir, std::vector<std::string>& names) override {
    listed_.push_back(dir);
    const auto it = dirs_.find(dir);
    if (it == dirs_.end() || locked_.count(dir) != 0) return false;
    names.insert(names.end(), it->second.begin(), it->second.end());
    return true;
  }

  std::vector<std::string> listed_;

 private:
  std::map<std::string, std::vector<std::string>> dirs_;
  std::set<std::string> locked_;
};

platform::ResolvedName Resolve(std::string_view name, ScriptedDisk& disk) {
  return platform::ResolveDosName(ParseDosName(name), disk);
}

TEST(ResolveDosName, PrefersTheExactSpellingThenByteOrder) {
  ScriptedDisk disk;
  // Listed in an order that is neither byte order nor its reverse.
  disk.Add("/", {"case.txt", "CASE.TXT", "cAse.txt", "Case.txt"});
  EXPECT_EQ(Resolve("\\cAse.txt", disk).host_path, "/cAse.txt");
  EXPECT_EQ(Resolve("\\case.txt", disk).host_path, "/case.txt");
  EXPECT_EQ(Resolve("\\CASE.txt", disk).host_path, "/CASE.TXT");
  EXPECT_EQ(Resolve("\\caSE.TXT", disk).host_path, "/CASE.TXT");
  EXPECT_TRUE(disk.listed_.size() == 2) << "exact names need no listing";
}

TEST(ResolveDosName, MatchesEveryDirectoryOnTheWay) {
  ScriptedDisk disk;
  disk.Add("/", {"bbs", "doors"});
  disk.Add("/bbs", {"Node1", "USER.LST"});
  disk.Add("/bbs/Node1", {"DORINFO1.DEF"});
  const platform::ResolvedName found = Resolve("C:\\BBS\\NODE1\\dorinfo1.def", disk);
  EXPECT_EQ(found.host_path, "/bbs/Node1/DORINFO1.DEF");
  EXPECT_TRUE(found.AllFound());

  const platform::ResolvedName last = Resolve("C:\\BBS\\NODE1\\door.sys", disk);
  EXPECT_EQ(last.host_path, "/bbs/Node1/door.sys");
  EXPECT_EQ(last.found, 2u);
  EXPECT_FALSE(last.AllFound());
  EXPECT_FALSE(last.DirectoryMissing());

  // Once lost, the rest stays as written and the disk is not asked again.
  disk.listed_.clear();
  const platform::ResolvedName on_the_way = Resolve("C:\\BBS\\NODE2\\DORINFO1.DEF", disk);
  EXPECT_EQ(on_the_way.host_path, "/bbs/NODE2/DORINFO1.DEF");
  EXPECT_EQ(on_the_way.found, 1u);
  EXPECT_TRUE(on_the_way.DirectoryMissing());
  EXPECT_EQ(disk.listed_, std::vector<std::string>({"/", "/bbs"}));
}

TEST(ResolveDosName, RelativeNamesStartAtTheCurrentDirectory) {
  ScriptedDisk disk;
  disk.Add(".", {"USER.LST"});
  disk.Add("..", {"Other"});
  EXPECT_EQ(Resolve("user.lst", disk).host_path, "USER.LST");
  EXPECT_EQ(Resolve("..\\OTHER", disk).host_path, "../Other");
  EXPECT_EQ(Resolve("C:", disk).host_path, ".");
  EXPECT_EQ(Resolve("C:\\", disk).host_path, "/");
}

TEST(ResolveDosName, UnlistableDirectoryKeepsTheNameAsWritten) {
  ScriptedDisk disk;
  disk.Add("/", {"home"});
  disk.Add("/home", {"bbs"});
  disk.Lock("/home");
  EXPECT_TRUE(Resolve("\\HOME\\bbs", disk).AllFound());
  const platform::ResolvedName loose = Resolve("\\HOME\\BBS", disk);
  EXPECT_EQ(loose.host_path, "/home/BBS");
  EXPECT_EQ(loose.found, 1u);
}

TEST(ResolveDosName, NulEndsTheMatch) {
  ScriptedDisk disk;
  disk.Add("/", {"USER.LST"});
  const platform::ResolvedName resolved = Resolve("\\USER.LST\0X"sv, disk);
  EXPECT_EQ(resolved.found, 0u);
}

TEST(ResolveDosName, OnARealDisk) {
  testing_support::TempDir temp;
  temp.Write("bbs/Node1/DORINFO1.DEF", "x");
  temp.Write("bbs/UserDocs.txt", "x");
  temp.Write("bbs/userdocs.TXT", "x");
  const std::string root = std::filesystem::canonical(temp.path()).string();
  std::string dos_root = "C:" + root;
  std::replace(dos_root.begin(), dos_root.end(), '/', '\\');
  platform::PosixDirectoryReader disk;
  const auto resolve = [&](std::string_view tail) {
    return platform::ResolveDosName(ParseDosName(dos_root + std::string(tail)), disk);
  };
  EXPECT_EQ(resolve("\\BBS\\NODE1\\dorinfo1.def").host_path, root + "/bbs/Node1/DORINFO1.DEF");
  EXPECT_EQ(resolve("/bbs/node1/../userdocs.TXT").host_path, root + "/bbs/userdocs.TXT");
  EXPECT_EQ(resolve("\\BBS\\USERDOCS.TXT").host_path, root + "/bbs/UserDocs.txt");
  EXPECT_TRUE(resolve("\\BBS\\NODE2\\X").DirectoryMissing());
}

}  // namespace
