// The door as today's boards start it: one door directory for every node,
// the drop file in a directory of the node's own, and the caller handed
// over on the command line, as a telnet socket or as standard input and
// output on a pty. Each call plays a game and quits, and the record goes
// back to the shared user file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/sweep_call.h"
#include "support/user_records.h"
#include "support/telnet_client.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::GameResult;
using testing_support::ScriptedCaller;
using testing_support::TempDir;

constexpr int kSocket = 5;
constexpr std::size_t kCallerSlot = 1;  // ANN SMITH: 3000 K over 10 downloads
constexpr double kKPerDownload = 300;
constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";

// A board's layout: the door's own directory (the root) with CASKRO.CFG,
// the screens and USER.LST; below it the board's directory the door is
// started in, and a directory per node for the drop files.
struct Board {
  TempDir root;
  DoorNode door;

  explicit Board(std::string config_drop_directory = "") {
    std::filesystem::create_directories(root.path() / "bbs/node4");
    door.port = "COM0";
    door.drop_directory = std::move(config_drop_directory);
    door.write_drop_file = false;
    door.Write(root);
  }
  std::filesystem::path Path(const std::string& relative) const { return root.path() / relative; }
  void WriteFile(const std::string& relative, const std::string& bytes) const { root.Write(relative, bytes); }
  std::string UserFile() const { return root.Read("USER.LST"); }

  // The user file as the door writes it after these K-byte results.
  std::string UserFileAfter(std::int32_t download_k) const {
    const casino::UserRecordImage start = testing_support::MakeRecord(door.callers[kCallerSlot], kCallerSlot + 1);
    return testing_support::UserFileWithTallies(door.UserFileBytes(), kCallerSlot,
                                                {download_k, start.TimeBank(), true}, kKPerDownload);
  }
};

std::string Lines(const std::vector<std::string>& lines, std::string_view end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + std::string(end);
  return bytes;
}

// One game of High / Low for 10 K-bytes, then quit.
GameResult PlayAndQuit(ScriptedCaller& caller) {
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_EQ(testing_support::ReadMenu(caller), "Gamble Mode : Download K-Bytes");
  GameResult game = testing_support::PlayHighLow(caller, 10);
  caller.Send(" ");
  testing_support::ReadMenu(caller);
  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  return game;
}

std::filesystem::path root_dir(const Board& board) { return board.root.path(); }

ChildSetup StartIn(const std::filesystem::path& directory, std::vector<std::string> arguments) {
  ChildSetup setup;
  setup.directory = directory;
  setup.arguments = std::move(arguments);
  setup.environment = {{"DOOR_COM1", std::nullopt}, {"DOOR_COM2", std::nullopt}};
  return setup;
}

// A telnet caller on descriptor kSocket plays and quits; the record goes back.
void CallOnSocket(const Board& board, const std::filesystem::path& directory, std::vector<std::string> arguments) {
  testing_support::SocketPair sockets;
  ChildSetup setup = StartIn(directory, std::move(arguments));
  setup.descriptors.emplace_back(kSocket, std::move(sockets.far));
  testing_support::PipePair keys;  // the sysop's keyboard, left alone
  setup.standard_input = std::move(keys.read_end);
  ChildProcess door(std::move(setup));
  testing_support::TelnetClient client(std::move(sockets.near));

  const GameResult game = PlayAndQuit(client.caller());
  EXPECT_TRUE(client.caller().ReadToEnd());
  const testing_support::ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << door.StandardError();
  EXPECT_TRUE(door.StandardOutput().ends_with(kNormalReport));
  EXPECT_EQ(board.UserFile(), board.UserFileAfter(game.result));
}

TEST(BoardsTest, Door32SysOnATelnetSocketWithTheDropFileGiven) {
  Board board;
  // Comm type 2 on handle 5, as boards of the DOOR32 family write it.
  board.WriteFile("bbs/node4/door32.sys",
                  Lines({"2", std::to_string(kSocket), "115200", "Kro BBS 3.0", "42", "ANN SMITH", "annie", "50",
                         "45", "1", "4"},
                        "\n"));
  CallOnSocket(board, root_dir(board), {"-D", board.Path("bbs/node4").string()});
}

TEST(BoardsTest, NodeAndSocketAfterTheOptionsStartedInTheBoardsDirectory) {
  // Started the way a board runs COMMAND NODE SOCKET from its own directory;
  // CASKRO.CFG names the drop files' directory, and the drop file there says
  // COM0, which the socket overrides.
  Board board("bbs\\node4");
  board.WriteFile("bbs/node4/DORINFO2.DEF",
                  Lines({"Kro BBS", "Sam", "Sysop", "COM0", "38400", "x", "ANN", "SMITH", "Springfield", "1", "50",
                         "45"},
                        "\r\n"));
  CallOnSocket(board, board.Path("bbs"), {"-C", "..", "2", std::to_string(kSocket)});
}

TEST(BoardsTest, PtyAsStandardInputAndOutputWithTheNodesOwnDorinfo) {
  Board board;
  // The node's own file wins over dorinfo1.def, which names someone else.
  board.WriteFile("bbs/node4/DORINFO4.DEF",
                  Lines({"Kro BBS", "Sam", "Sysop", "COM1", "38400", "x", "ANN", "SMITH", "Springfield", "1", "50",
                         "45"},
                        "\n"));
  board.WriteFile("bbs/node4/dorinfo1.def",
                  Lines({"Kro BBS", "Sam", "Sysop", "COM1", "38400", "x", "BOB", "JONES", "Springfield", "1", "50",
                         "45"},
                        "\n"));
  testing_support::PtyPair pty;
  ChildSetup setup = StartIn(board.Path("bbs"), {"--stdio", "--node=4", "--drop-file", "node4", "-C",
                                                 root_dir(board).string()});
  setup.standard_output = platform::UniqueFd(::dup(pty.slave.fd()));
  setup.standard_input = std::move(pty.slave);
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(pty.master));

  const GameResult game = PlayAndQuit(caller);
  // Standard output is the caller's line: the report reaches the caller.
  caller.ReadUntil(kNormalReport);
  const testing_support::ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << door.StandardError();
  EXPECT_EQ(board.UserFile(), board.UserFileAfter(game.result));
}

}  // namespace
