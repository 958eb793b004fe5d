// Files every node shares, written by doors running at once: the call log,
// and USER.LST when callers it does not know join on two nodes together.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "support/caller.h"
#include "support/door_node.h"
#include "support/process.h"
#include "support/sweep_call.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::TempDir;

// A local call on node_dir with every key at once on standard input.
std::unique_ptr<ChildProcess> StartLocalDoor(const TempDir& node_dir, const std::string& keys,
                                             std::vector<std::string> arguments) {
  return std::make_unique<ChildProcess>(testing_support::LocalDoorIn(node_dir.path(), keys, std::move(arguments)));
}

TEST(SharedLogTest, TwoNodesAtOnceWriteWholeLines) {
  constexpr int kGames = 150;
  TempDir shared;
  const std::string log = (shared.path() / "calls.log").string();
  TempDir nodes[2];
  std::unique_ptr<ChildProcess> doors[2];
  const char* names[2][2] = {{"ANN", "SMITH"}, {"BOB", "JONES"}};
  std::string keys = " ";
  for (int i = 0; i < kGames; ++i) keys += "d1\rl ";
  keys += "q ";
  for (int n = 0; n < 2; ++n) {
    DoorNode node;
    node.first_name = names[n][0];
    node.last_name = names[n][1];
    node.callers = {{"ANN SMITH", 0, 20000, 1, 10, 50}, {"BOB JONES", 0, 20000, 1, 10, 50}};
    node.Write(nodes[n]);
  }
  for (int n = 0; n < 2; ++n) {
    doors[n] = StartLocalDoor(nodes[n], keys, {"--log", log, "--node", std::to_string(n + 1)});
  }
  for (auto& door : doors) {
    const testing_support::ExitStatus status = door->Finish(std::chrono::seconds(120));
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
    EXPECT_EQ(door->StandardError(), "");
  }

  const std::string text = shared.Read("calls.log");
  ASSERT_TRUE(text.ends_with("\n"));
  const std::regex line_form(
      R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d call=(\d{8}T\d{6}-\d+) node=([12]) event=(start|game|end) caller="(ANN SMITH|BOB JONES)"( [a-z_]+=("[^"]*"|[^ "]+))+)re");
  // Each call's lines carry one id, the other call's another.
  std::string ids[2];
  int starts[2] = {0, 0};
  int games[2] = {0, 0};
  int ends[2] = {0, 0};
  for (const std::string& line : testing_support::LfLines(text)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    const int node = std::stoi(match[2]) - 1;
    EXPECT_EQ(match[4], node == 0 ? "ANN SMITH" : "BOB JONES") << line;
    if (ids[node].empty()) ids[node] = match[1];
    EXPECT_EQ(match[1], ids[node]) << line;
    const std::string event = match[3];
    if (starts[node] == 0) {
      EXPECT_EQ(event, "start") << "the call's first line: " << line;
    }
    ++(event == "start" ? starts : event == "game" ? games : ends)[node];
  }
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(starts[n], 1);
    EXPECT_EQ(games[n], kGames);
    EXPECT_EQ(ends[n], 1);
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST(SharedLogTest, LogThatCannotBeWrittenLeavesTheCallAsItWas) {
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  // A directory stands where the log should be.
  std::filesystem::create_directory(dir.path() / "calls.log");
  std::unique_ptr<ChildProcess> door = StartLocalDoor(dir, " q ", {"--log", (dir.path() / "calls.log").string()});
  const testing_support::ExitStatus status = door->Finish(std::chrono::seconds(60));
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_TRUE(door->StandardOutput().ends_with("Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n"));
  EXPECT_EQ(door->StandardError(),
            "caskro: log: " + (dir.path() / "calls.log").string() + ": Is a directory; calls are not logged\n");
  EXPECT_EQ(node.UserFileIn(dir), node.UserFileBytes());
}

// A log that can take no more (here a file-size limit, as a full disk) is
// named as the system names it, once, and the call goes on.
TEST(SharedLogTest, LogWriteFailureSaysTheSystemsReason) {
  if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit (util-linux)";
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  const std::string log = (dir.path() / "calls.log").string();
  constexpr std::size_t kLimit = 8192;
  dir.Write("calls.log", std::string(kLimit, '#'));
  ASSERT_LT(node.UserFileBytes().size(), kLimit);
  ChildSetup setup = testing_support::LocalDoorIn(
      dir.path(), " q ", {"--fsize=" + std::to_string(kLimit), testing_support::CaskroBinary().string(), "--log", log});
  setup.program = "/usr/bin/prlimit";
  ChildProcess door(std::move(setup));
  const testing_support::ExitStatus status = door.Finish(std::chrono::seconds(60));
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_EQ(door.StandardError(), "caskro: log: " + log + ": write: File too large; no more calls are logged\n");
  EXPECT_EQ(node.UserFileIn(dir), node.UserFileBytes());
}

TEST(SharedUserFileTest, CallersJoiningOnTwoNodesAtOnceGetTwoWholeRecords) {
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir shared;
    const std::vector<testing_support::Caller> existing = {{"CAROL WHITE", 0, 0, 0, 0, 0}};
    // Every other round there is no user file yet: the first to join makes it.
    if (round % 2 == 0) shared.Write("USER.LST", testing_support::UserFileBytes(existing));
    TempDir nodes[2];
    const char* names[2][2] = {{"NEW", "ONE"}, {"NEW", "TWO"}};
    std::unique_ptr<ChildProcess> doors[2];
    for (int n = 0; n < 2; ++n) {
      DoorNode node;
      node.first_name = names[n][0];
      node.last_name = names[n][1];
      node.user_directory = shared.path().string();
      node.callers = {};
      node.Write(nodes[n]);
      std::filesystem::remove(nodes[n].path() / "USER.LST");
    }
    for (int n = 0; n < 2; ++n) doors[n] = StartLocalDoor(nodes[n], " q ", {"--join", n == 0 ? "100,10" : "200,20"});
    for (auto& door : doors) {
      const testing_support::ExitStatus status = door->Finish(std::chrono::seconds(60));
      EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << door->StandardError();
    }
    const std::string file = shared.Read("USER.LST");
    const std::size_t before = round % 2 == 0 ? casino::kUserRecordSize : 0;
    ASSERT_EQ(file.size(), before + 2 * casino::kUserRecordSize);
    if (before > 0) {
      EXPECT_EQ(file.substr(0, before), testing_support::UserFileBytes(existing));
    }
    std::vector<std::string> joined;
    for (std::size_t at = before; at < file.size(); at += casino::kUserRecordSize) {
      casino::UserRecordImage record;
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), casino::kUserRecordSize, record.bytes.begin());
      const bool one = record.Name() == "NEW ONE";
      EXPECT_EQ(record.DownloadK().ToDouble(), one ? 100 : 200);
      EXPECT_EQ(record.TimeBank(), one ? 10 : 20);
      joined.emplace_back(record.Name());
    }
    std::sort(joined.begin(), joined.end());
    EXPECT_EQ(joined, (std::vector<std::string>{"NEW ONE", "NEW TWO"}));
    if (HasFailure()) return;
  }
}

}  // namespace
