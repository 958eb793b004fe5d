#include "support/file_system_cases.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace testing_support {
namespace {

using namespace std::string_view_literals;
using platform::DosError;
using platform::FileAccess;

constexpr std::array kSampleTree = {
    SampleEntry{"bbs/user.lst", "users"},
    SampleEntry{"bbs/userdocs.txt", "docs"},
    SampleEntry{"bbs/scores.dat", "12345"},
    SampleEntry{"bbs/NODE1/DORINFO1.DEF", "dorinfo"},
    // Two case variants: an exact spelling wins, otherwise the first in byte
    // order ("Case.txt" < "case.txt"), whatever order the directory lists.
    SampleEntry{"Twins/case.txt", "lower"},
    SampleEntry{"Twins/Case.txt", "mixed"},
    SampleEntry{"Empty", "", true},
};

std::string WithRoot(std::string_view text, std::string_view root) {
  std::string out(text);
  if (const std::size_t at = out.find("{T}"); at != std::string::npos) out.replace(at, 3, root);
  return out;
}

std::string Printable(std::string_view name) {
  std::string out;
  for (const char c : name) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

// All of an open file, read in small pieces so that the position matters.
std::string ReadAll(platform::File& file) {
  std::string bytes;
  std::array<std::uint8_t, 3> buf{};
  for (;;) {
    std::size_t got = 0;
    const DosError error = file.Read(buf, got);
    EXPECT_EQ(error, platform::kNoError);
    if (error != platform::kNoError || got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buf.data()), got);
  }
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct OpenCase {
  std::string_view name;
  FileAccess access;
  DosError error;
  std::string_view contents;
};

constexpr OpenCase kOpenCases[] = {
    {"BBS\\USER.LST", FileAccess::kReadOnly, 0, "users"},
    {"bbs/USER.lst", FileAccess::kReadWrite, 0, "users"},
    {"{T}\\BBS\\USER.LST", FileAccess::kReadOnly, 0, "users"},
    {"c:BBS\\USER.LST", FileAccess::kReadOnly, 0, "users"},
    {"BBS\\\\node1//dorinfo1.def", FileAccess::kReadOnly, 0, "dorinfo"},
    {"bbs\\node1\\..\\UserDocs.TXT", FileAccess::kReadOnly, 0, "docs"},
    {".\\BBS\\.\\NODE1\\..\\..\\bbs\\user.lst", FileAccess::kReadOnly, 0, "users"},
    {"twins\\case.txt", FileAccess::kReadOnly, 0, "lower"},
    {"twins\\Case.txt", FileAccess::kReadOnly, 0, "mixed"},
    {"twins\\CASE.TXT", FileAccess::kReadOnly, 0, "mixed"},
    {"BBS\\NOSUCH.LST", FileAccess::kReadOnly, platform::kFileNotFound, ""},
    {"BBS\\NOSUCH.LST", FileAccess::kReadWrite, platform::kFileNotFound, ""},
    {"", FileAccess::kReadOnly, platform::kFileNotFound, ""},
    {"NOSUCH\\USER.LST", FileAccess::kReadOnly, platform::kPathNotFound, ""},
    {"BBS\\NOSUCH\\NODE1\\DORINFO1.DEF", FileAccess::kReadOnly, platform::kPathNotFound, ""},
    {"BBS\\USER.LST\\X", FileAccess::kReadOnly, platform::kPathNotFound, ""},
    {"BBS\\NODE1", FileAccess::kReadOnly, platform::kAccessDenied, ""},
    {"BBS\\NODE1\\", FileAccess::kReadWrite, platform::kAccessDenied, ""},
    {"C:\\", FileAccess::kReadOnly, platform::kAccessDenied, ""},
    {"C:", FileAccess::kReadOnly, platform::kAccessDenied, ""},
    // The host would cut the name at the NUL and open USER.LST.
    {"bbs\\user.lst\0.BAK"sv, FileAccess::kReadOnly, platform::kFileNotFound, ""},
};

struct FindCase {
  std::string_view name;
  std::uint8_t mask;
  bool found;
};

constexpr FindCase kFindCases[] = {
    {"bbs\\user.lst", 0, true},
    {"BBS\\USER.LS", 63, false},
    {"BBS\\*.*", 0, true},
    {"BBS\\*.LST", 0, true},
    {"BBS\\*.DEF", 63, false},
    {"BBS\\NODE1", 0, false},
    {"BBS\\NODE1", 0x10, true},
    {"BBS\\node?", 63, true},
    {"{T}\\BBS", 63, true},
    {"BBS\\NODE1\\DORINFO?.DEF", 0, true},
    {"BBS\\NODE1\\D*1.*", 0, true},
    {"BBS\\NODE1\\*.TXT", 63, false},
    {"Empty\\*.*", 0, false},
    {"Empty\\*.*", 0x10, true},  // "." and ".."
    {"NOSUCH\\*.*", 63, false},
    {"BBS\\USER.LST\\*.*", 63, false},
    {"C:\\", 63, false},
    {"", 63, false},
};

struct DirectoryCase {
  std::string_view name;
  DosError error;
  std::string_view after;  // the current directory afterwards
};

constexpr DirectoryCase kDirectoryCases[] = {
    {"BBS\\NODE1", 0, "{T}\\bbs\\NODE1"},
    {"bbs/node1/", 0, "{T}\\bbs\\NODE1"},
    {"{T}\\empty", 0, "{T}\\Empty"},
    {"c:BBS", 0, "{T}\\bbs"},
    {"BBS\\NODE1\\..\\..", 0, "{T}"},
    {"", 0, "{T}"},
    {"C:", 0, "{T}"},
    {"C:\\", 0, "C:\\"},
    {"NOSUCH", platform::kPathNotFound, "{T}"},
    {"NOSUCH\\DEEPER", platform::kPathNotFound, "{T}"},
    {"BBS\\USER.LST", platform::kPathNotFound, "{T}"},
};

// Linux paths from the command line; "{H}" is the tree's root as a Linux path.
struct HostCase {
  std::string_view name;
  platform::NameRules rules;
  DosError error;  // of an open for reading
  bool found;      // by a find of plain files, or of directories for a trailing "/"
};

constexpr HostCase kHostCases[] = {
    {"{H}/bbs/user.lst", platform::NameRules::kHost, 0, true},
    {"bbs/user.lst", platform::NameRules::kHost, 0, true},
    {"{H}//bbs/./user.lst", platform::NameRules::kHost, 0, true},
    // Another letter case, a DOS separator or a wildcard is another name.
    {"{H}/bbs/USER.LST", platform::NameRules::kHost, platform::kFileNotFound, false},
    {"{H}/BBS/user.lst", platform::NameRules::kHost, platform::kPathNotFound, false},
    {"{H}\\bbs\\user.lst", platform::NameRules::kHost, platform::kFileNotFound, false},
    {"{H}/bbs/user.*", platform::NameRules::kHost, platform::kFileNotFound, false},
    // A DOS name in a Linux directory: the name in any case, the directory exact.
    {"{H}/bbs/NODE1/dorinfo1.def", platform::NameRules::kNameInHost, 0, true},
    {"{H}/bbs/NODE1/DORINFO?.DEF", platform::NameRules::kNameInHost, platform::kFileNotFound, true},
    {"{H}/bbs/node1/DORINFO1.DEF", platform::NameRules::kNameInHost, platform::kPathNotFound, false},
    {"{H}/twins/case.txt", platform::NameRules::kNameInHost, platform::kPathNotFound, false},
};

std::string WithHostRoot(std::string_view text, std::string_view root) {
  std::string host;
  for (const char c : root.substr(2)) host += c == '\\' ? '/' : c;  // past "C:"
  std::string out(text);
  if (const std::size_t at = out.find("{H}"); at != std::string::npos) out.replace(at, 3, host);
  return out;
}

}  // namespace

std::span<const SampleEntry> SampleTree() { return kSampleTree; }

void ExpectSharedHostPathCases(platform::FileSystem& files, std::string_view root) {
  for (const HostCase& c : kHostCases) {
    const std::string name = WithHostRoot(c.name, root);
    SCOPED_TRACE(name + (c.rules == platform::NameRules::kHost ? " as a Linux path" : " as a DOS name in one"));
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(files.Open(name, FileAccess::kReadOnly, file, c.rules), c.error);
    EXPECT_EQ(files.FindFirst(name, 0, c.rules), c.found);
  }
  // A failure's message names the path as the open read it: a Linux path as
  // written, a DOS name in a Linux directory with only its name matched.
  struct NamedCase {
    std::string_view name;
    platform::NameRules rules;
    std::string_view path;
  };
  constexpr NamedCase kNamed[] = {
      {"{H}/bbs/USER.LST", platform::NameRules::kHost, "{H}/bbs/USER.LST"},
      {"{H}/BBS/user.lst", platform::NameRules::kHost, "{H}/BBS/user.lst"},
      {"{H}/BBS/user.lst", platform::NameRules::kDos, "{H}/bbs/user.lst"},
      {"{H}/bbs/NODE1/dorinfo1.def", platform::NameRules::kNameInHost, "{H}/bbs/NODE1/DORINFO1.DEF"},
      {"{H}/bbs/node1/DORINFO1.DEF", platform::NameRules::kNameInHost, "{H}/bbs/node1/DORINFO1.DEF"},
  };
  for (const NamedCase& c : kNamed) {
    SCOPED_TRACE(std::string(c.name) + " read by rules " + std::to_string(static_cast<int>(c.rules)));
    EXPECT_EQ(files.HostPath(WithHostRoot(c.name, root), c.rules), WithHostRoot(c.path, root));
  }
  // A log made where the command line says, and nowhere else.
  std::unique_ptr<platform::File> file;
  EXPECT_EQ(files.Open(WithHostRoot("{H}/BBS/calls.log", root), FileAccess::kAppendCreate, file,
                       platform::NameRules::kHost),
            platform::kPathNotFound);
  EXPECT_FALSE(files.FindFirst("BBS\\calls.log", 0));
  EXPECT_TRUE(files.FindFirst(WithHostRoot("{H}/bbs", root), 0x10, platform::NameRules::kHost));
  EXPECT_FALSE(files.FindFirst(WithHostRoot("{H}/bbs", root), 0, platform::NameRules::kHost));
  EXPECT_FALSE(files.FindFirst(WithHostRoot("{H}/Bbs", root), 0x10, platform::NameRules::kHost));
  // Directories the same way.
  EXPECT_EQ(files.ChangeDirectory(WithHostRoot("{H}/bbs/node1", root), platform::NameRules::kHost),
            platform::kPathNotFound);
  ASSERT_EQ(files.ChangeDirectory(WithHostRoot("{H}/bbs/NODE1", root), platform::NameRules::kHost),
            platform::kNoError);
  std::string now;
  EXPECT_EQ(files.GetCurrentDirectory(now), platform::kNoError);
  EXPECT_EQ(now, std::string(root) + "\\bbs\\NODE1");
  ASSERT_EQ(files.ChangeDirectory(root), platform::kNoError);
}

void ExpectSharedOpenCases(platform::FileSystem& files, std::string_view root) {
  for (const OpenCase& c : kOpenCases) {
    const std::string name = WithRoot(c.name, root);
    SCOPED_TRACE("Open(\"" + Printable(name) + "\", " +
                 (c.access == FileAccess::kReadOnly ? "read-only" : "read-write") + ")");
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(files.Open(name, c.access, file), c.error);
    EXPECT_EQ(file != nullptr, c.error == platform::kNoError);
    if (file == nullptr) continue;
    EXPECT_EQ(ReadAll(*file), c.contents);
    EXPECT_EQ(file->Close(), platform::kNoError);
  }
}

void ExpectSharedCreateCases(platform::FileSystem& files) {
  struct CreateCase {
    std::string_view name;
    FileAccess access;
  };
  constexpr CreateCase kCases[] = {
      {"BBS\\MADE1.TXT", FileAccess::kReadWriteCreate},
      {"BBS\\MADE2.TXT", FileAccess::kAppendCreate},
      {"BBS\\MADE3.TXT", FileAccess::kReadAppendCreate},
  };
  for (const CreateCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    std::unique_ptr<platform::File> file;
    ASSERT_EQ(files.Open(c.name, c.access, file), platform::kNoError);
    ASSERT_NE(file, nullptr);
    std::size_t put = 0;
    EXPECT_EQ(file->Write(Bytes("made"), put), platform::kNoError);
    EXPECT_EQ(put, 4u);
    EXPECT_EQ(file->Close(), platform::kNoError);
    ASSERT_EQ(files.Open(c.name, FileAccess::kReadOnly, file), platform::kNoError);
    EXPECT_EQ(ReadAll(*file), "made");
    EXPECT_EQ(file->Close(), platform::kNoError);
  }
}

void ExpectSharedFindCases(platform::FileSystem& files, std::string_view root) {
  for (const FindCase& c : kFindCases) {
    const std::string name = WithRoot(c.name, root);
    SCOPED_TRACE("FindFirst(\"" + name + "\", " + std::to_string(c.mask) + ")");
    EXPECT_EQ(files.FindFirst(name, c.mask), c.found);
  }
}

void ExpectSharedDirectoryCases(platform::FileSystem& files, std::string_view root) {
  const std::string start(root);
  for (const DirectoryCase& c : kDirectoryCases) {
    const std::string name = WithRoot(c.name, root);
    SCOPED_TRACE("ChangeDirectory(\"" + name + "\")");
    EXPECT_EQ(files.ChangeDirectory(name), c.error);
    std::string now;
    EXPECT_EQ(files.GetCurrentDirectory(now), platform::kNoError);
    EXPECT_EQ(now, WithRoot(c.after, root));
    ASSERT_EQ(files.ChangeDirectory(start), platform::kNoError);
  }

  // Names relative to a current directory other than the tree's root.
  ASSERT_EQ(files.ChangeDirectory("BBS\\NODE1"), platform::kNoError);
  std::unique_ptr<platform::File> file;
  EXPECT_EQ(files.Open("..\\USER.LST", FileAccess::kReadOnly, file), platform::kNoError);
  EXPECT_EQ(files.Open("dorinfo1.def", FileAccess::kReadOnly, file), platform::kNoError);
  EXPECT_EQ(files.Open("..\\..\\Twins\\CASE.TXT", FileAccess::kReadOnly, file),
            platform::kNoError);
  if (file != nullptr) {
    EXPECT_EQ(ReadAll(*file), "mixed");
  }
  EXPECT_TRUE(files.FindFirst("..", 0x10));
  EXPECT_TRUE(files.FindFirst("..\\..\\twins\\*.TXT", 0));
  EXPECT_EQ(files.ChangeDirectory(start), platform::kNoError);
}

void ExpectSharedFileCalls(platform::FileSystem& files) {
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(files.Open("BBS\\SCORES.DAT", FileAccess::kReadWrite, file), platform::kNoError);
  std::size_t put = 0;
  EXPECT_EQ(file->Write(Bytes("ab"), put), platform::kNoError);
  EXPECT_EQ(put, 2u);
  // Past the end: the gap reads as zeros.
  EXPECT_EQ(file->Seek(7), platform::kNoError);
  EXPECT_EQ(file->Write(Bytes("Z"), put), platform::kNoError);
  EXPECT_EQ(file->Sync(), platform::kNoError);
  EXPECT_EQ(file->Seek(1), platform::kNoError);
  EXPECT_EQ(ReadAll(*file), "b345\0\0Z"sv);
  // At and past the end a read is empty, not an error.
  std::array<std::uint8_t, 4> buf{};
  std::size_t got = 99;
  EXPECT_EQ(file->Seek(100), platform::kNoError);
  EXPECT_EQ(file->Read(buf, got), platform::kNoError);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file->Close(), platform::kNoError);

  // What was written is there for the next opener.
  ASSERT_EQ(files.Open("bbs\\scores.DAT", FileAccess::kReadOnly, file), platform::kNoError);
  EXPECT_EQ(ReadAll(*file), "ab345\0\0Z"sv);
  put = 99;
  EXPECT_EQ(file->Write(Bytes("x"), put), platform::kAccessDenied);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(file->Close(), platform::kNoError);

  // A closed file refuses everything, a second Close too.
  got = 99;
  EXPECT_EQ(file->Read(buf, got), platform::kInvalidHandle);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file->Write(Bytes("x"), put), platform::kInvalidHandle);
  EXPECT_EQ(file->Seek(0), platform::kInvalidHandle);
  EXPECT_EQ(file->Sync(), platform::kInvalidHandle);
  EXPECT_EQ(file->Close(), platform::kInvalidHandle);
}

}  // namespace testing_support
