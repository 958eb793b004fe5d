// Cases every FileSystem must answer alike, so that the fake cannot drift from
// the real one: the tests of each run them over the same sample tree.
#pragma once

#include <span>
#include <string_view>

#include "platform/file_system.h"

namespace testing_support {

struct SampleEntry {
  std::string_view path;  // below the tree's root, "/" separated, as on disk
  std::string_view bytes;
  bool directory = false;
};

// Spellings on disk differ from the names the cases use, on purpose.
std::span<const SampleEntry> SampleTree();

// Each takes the file system with its current directory at the sample tree's
// root, and the root's DOS name as GetCurrentDirectory reports it. "{T}" in a
// case stands for that name. The current directory is the root again after.
void ExpectSharedOpenCases(platform::FileSystem& files, std::string_view root);
void ExpectSharedFindCases(platform::FileSystem& files, std::string_view root);
// Every access that creates makes a missing file, which then holds what was
// written to it.
void ExpectSharedCreateCases(platform::FileSystem& files);
void ExpectSharedDirectoryCases(platform::FileSystem& files, std::string_view root);
// Linux paths as the command line gives them: exact, and a DOS name in one.
void ExpectSharedHostPathCases(platform::FileSystem& files, std::string_view root);
// Reads, writes and seeks on the tree's "bbs/scores.dat"; changes it.
void ExpectSharedFileCalls(platform::FileSystem& files);

}  // namespace testing_support
