// The door as today's boards start it: one door directory for every node,
// the drop file in a directory of the node's own, and the caller handed
// over on the command line, as a telnet socket or as standard input and
// output on a pty. Each call plays a game and quits, and the record goes
// back to the shared user file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "runtime/real48.h"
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
    return door.UserFileAfterKGames(kCallerSlot, download_k, kKPerDownload);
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

using testing_support::DoorIn;

// A telnet caller on descriptor kSocket plays and quits; the record goes back.
void CallOnSocket(const Board& board, const std::filesystem::path& directory, std::vector<std::string> arguments) {
  testing_support::SocketPair sockets;
  ChildSetup setup = DoorIn(directory, std::move(arguments));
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
  ChildSetup setup = DoorIn(board.Path("bbs"), {"--stdio", "--node=4", "--drop-file", "node4", "-C",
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

// The README's entries, as written: each block "```LANG board=NAME" is taken
// from README.md, the install directory /opt/caskro and the board's own
// paths put where the test has them, the board's variables filled in as
// the board fills them, and run as that board runs it: its arguments, its
// drop file, its kind of line, with caskro found on the PATH as a package
// install puts it there. A caller unknown to the user file joins, plays
// and quits.

// The block's text, its indentation taken off.
std::string ReadmeBlock(const std::string& board) {
  const std::string readme = testing_support::ReadFile(std::filesystem::path(CASKRO_SOURCE_DIR) / "README.md");
  const std::regex fence("( *)```[a-z]* board=" + board + "\n");
  std::smatch found;
  if (!std::regex_search(readme, found, fence)) throw std::runtime_error("README.md has no block board=" + board);
  const std::string indent = found[1];
  std::string block;
  std::size_t at = static_cast<std::size_t>(found.position(0) + found.length(0));
  for (;;) {
    const std::size_t end = readme.find('\n', at);
    std::string line = readme.substr(at, end - at);
    if (line.starts_with(indent)) line.erase(0, indent.size());
    if (line.starts_with("```")) break;
    block += line + "\n";
    at = end + 1;
  }
  return block;
}

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

// The words of a one-line command, as a board splits its command line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A board's machine: the door installed in opt/caskro (CASKRO.CFG with an
// empty first line, the screens, a USER.LST without the caller), and the
// board's own tree beside it.
struct Installed {
  TempDir root;
  DoorNode door;

  Installed() {
    door.write_drop_file = false;
    door.drop_directory = "";
    door.user_directory = root.path().string() + "/opt/caskro";
    door.user_directory_on_disk = ".";
    door.callers = {{"BOB JONES", 10, 20, 1, 2, 3}, {"CAROL WHITE", 0, 0, 0, 0, 0}};
    TempDir staging;
    door.Write(staging);
    std::filesystem::create_directories(Dir());
    for (const auto& entry : std::filesystem::directory_iterator(staging.path())) {
      std::filesystem::copy(entry.path(), Dir() / entry.path().filename());
    }
  }
  std::filesystem::path Dir() const { return root.path() / "opt/caskro"; }
  // The README's own paths, as they are here.
  std::string Here(const std::string& text) const {
    return Replaced(text, {{"/opt/caskro", Dir().string()}, {"/path/to", root.path().string()}});
  }
  std::string UserFile() const { return testing_support::ReadFile(Dir() / "USER.LST"); }
  std::string Log() const { return testing_support::ReadFile(Dir() / "calls.log"); }
  // A script of the README's, where the board's configuration names it.
  std::filesystem::path Script(const std::string& board, const std::filesystem::path& at) const {
    const std::string text = Here(ReadmeBlock(board));
    EXPECT_TRUE(text.starts_with("#!/bin/sh\n")) << board;
    std::ofstream(at) << text;
    std::filesystem::permissions(at, std::filesystem::perms::owner_all);
    return at;
  }
};

// caskro on the PATH, as the package installs it.
ChildSetup OnThePath(const std::filesystem::path& directory, std::filesystem::path program,
                     std::vector<std::string> arguments) {
  ChildSetup setup = DoorIn(directory, std::move(arguments));
  setup.program = std::move(program);
  const char* path = ::getenv("PATH");
  setup.environment.push_back(
      {"PATH", testing_support::ToolPath("").string() + ":" + std::string(path != nullptr ? path : "/usr/bin:/bin")});
  return setup;
}

// A one-line command through env, which looks its first word up on the PATH.
ChildSetup Command(const std::filesystem::path& directory, const std::vector<std::string>& words) {
  EXPECT_EQ(words.at(0), "caskro");
  return OnThePath(directory, "/usr/bin/env", words);
}

// The caller, unknown to USER.LST, joins with 1000 K and 60 minutes, plays
// one game and quits; the door ends normally with the record added, the
// others as they were, and the call in the log.
void ExpectJoinedAndPlayed(const Installed& board, ChildProcess& door, ScriptedCaller& caller,
                           const std::string& name) {
  const GameResult game = PlayAndQuit(caller);
  caller.ReadToEnd();
  const testing_support::ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << door.StandardError();
  const std::string users = board.UserFile();
  const std::string before = board.door.UserFileBytes();
  ASSERT_EQ(users.size(), before.size() + casino::kUserRecordSize);
  EXPECT_EQ(users.substr(0, before.size()), before);
  casino::UserRecordImage joined;
  std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(before.size()), casino::kUserRecordSize,
              joined.bytes.begin());
  EXPECT_EQ(joined.Name(), name);
  EXPECT_EQ(joined.TimeBank(), 60);
  EXPECT_EQ(runtime::FormatWhole(joined.DownloadK()), std::to_string(game.result));
  EXPECT_NE(board.Log().find(" event=join caller=\"" + name + "\" k=1000 minutes=60\n"), std::string::npos)
      << board.Log();
  EXPECT_NE(board.Log().find(" event=end caller=\"" + name + "\" halt=0 "), std::string::npos) << board.Log();
}

// A pty the board holds, as standard input, output and error of the door.
struct BoardPty {
  testing_support::PtyPair pty;
  void HandTo(ChildSetup& setup) {
    setup.standard_input = platform::UniqueFd(::dup(pty.slave.fd()));
    setup.standard_output = platform::UniqueFd(::dup(pty.slave.fd()));
    setup.standard_error = platform::UniqueFd(::dup(pty.slave.fd()));
    pty.slave.Close();
  }
};

std::string Door32File(const std::string& comm_type, const std::string& handle, const std::string& real_name,
                       const std::string& alias, int node) {
  return Lines({comm_type, handle, "38400", "Board 1.0", "7", real_name, alias, "20", "45", "1", std::to_string(node)},
               "\r\n");
}

std::string DorinfoFile(const std::string& first, const std::string& last, std::string_view end) {
  return Lines({"Kro BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", first, last, "Springfield", "1", "20", "45"},
               end);
}

TEST(ReadmeEntries, SynchronetOnStandardIo) {
  Installed board;
  const int node = 12;
  const std::filesystem::path node_dir = board.root.path() / "sbbs/node12";
  board.root.Write("sbbs/node12/DORINFO1.DEF", DorinfoFile("ANN", "SMITH", "\n"));
  const std::string line = Replaced(board.Here(ReadmeBlock("synchronet")),
                                    {{"%N", node_dir.string() + "/"}, {"%#", std::to_string(node)}});
  ChildSetup setup = Command(board.root.path() / "sbbs", Words(line));
  BoardPty line_pty;
  line_pty.HandTo(setup);
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(line_pty.pty.master));
  ExpectJoinedAndPlayed(board, door, caller, "ANN SMITH");
}

TEST(ReadmeEntries, EnigmaWithDoor32OnItsPty) {
  Installed board;
  const std::string block = ReadmeBlock("enigma");
  EXPECT_NE(block.find("io: stdio"), std::string::npos);
  EXPECT_NE(block.find("encoding: cp437"), std::string::npos);
  EXPECT_NE(block.find("dropFileType: DOOR32"), std::string::npos);
  std::smatch cmd;
  ASSERT_TRUE(std::regex_search(block, cmd, std::regex("cmd: (\\S+)")));
  std::smatch args_line;
  ASSERT_TRUE(std::regex_search(block, args_line, std::regex("args: \\[(.*)\\]")));
  std::vector<std::string> words = {cmd[1]};
  const std::string args = args_line[1];
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted); it != std::sregex_iterator(); ++it) {
    words.push_back((*it)[1]);
  }
  // ENiGMA½ keeps the login unique; the real name is free text.
  const std::filesystem::path drop = board.root.path() / "enigma/drop/node3/DOOR32.SYS";
  board.root.Write("enigma/drop/node3/DOOR32.SYS", Door32File("2", "-1", "Tom Jones", "tom", 3));
  for (std::string& word : words) word = Replaced(board.Here(word), {{"{dropFilePath}", drop.string()}});
  ChildSetup setup = Command(board.root.path() / "enigma", words);
  BoardPty line_pty;
  line_pty.HandTo(setup);
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(line_pty.pty.master));
  ExpectJoinedAndPlayed(board, door, caller, "tom");
}

TEST(ReadmeEntries, MagickaOnTheTelnetSocketBesideItsConsole) {
  Installed board;
  const std::string ini = ReadmeBlock("magicka");
  EXPECT_NE(ini.find("Stdio = false\n"), std::string::npos);
  std::smatch command;
  ASSERT_TRUE(std::regex_search(ini, command, std::regex("Command = (\\S+)")));
  const std::string script_path = board.Here(command[1]);
  EXPECT_LE(std::string(command[1]).size(), 199u);
  const std::filesystem::path script = board.Script("magicka-script", script_path);
  board.root.Write("bbs/node4/door32.sys", Door32File("2", std::to_string(kSocket), "Ann Smith", "annie", 4));

  // Magicka's console, in the foreground, with Magicka's process group.
  testing_support::PtyPair console;
  termios before{};
  ASSERT_EQ(tcgetattr(console.slave.fd(), &before), 0);
  ChildSetup setup = OnThePath(board.root.path() / "bbs", script, {"4", std::to_string(kSocket)});
  setup.standard_input = platform::UniqueFd(::dup(console.slave.fd()));
  setup.controlling_terminal = 0;
  testing_support::SocketPair sockets;
  setup.descriptors.emplace_back(kSocket, std::move(sockets.far));
  ChildProcess door(std::move(setup));
  testing_support::TelnetClient client(std::move(sockets.near));
  client.caller().ReadUntil("Welcome to the casino");
  testing_support::WriteBytes(console.master.fd(), "sysop\n");
  termios during{};
  ASSERT_EQ(tcgetattr(console.slave.fd(), &during), 0);
  EXPECT_EQ(during.c_lflag, before.c_lflag);
  ExpectJoinedAndPlayed(board, door, client.caller(), "annie");
  EXPECT_EQ(testing_support::ReadBytes(console.slave.fd(), 6), "sysop\n");
}

TEST(ReadmeEntries, MagickaForSshCallersOnItsPty) {
  Installed board;
  const std::filesystem::path script = board.Script("magicka-ssh-script", board.Dir() / "magicka-ssh.sh");
  board.root.Write("bbs/node2/door32.sys", Door32File("2", "-1", "Ann Smith", "annie", 2));
  ChildSetup setup = OnThePath(board.root.path() / "bbs", script, {"2"});
  BoardPty line_pty;
  line_pty.HandTo(setup);
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(line_pty.pty.master));
  ExpectJoinedAndPlayed(board, door, caller, "annie");
}

TEST(ReadmeEntries, WwivOnTheTelnetSocket) {
  Installed board;
  const std::filesystem::path temp = board.root.path() / "wwiv/e/1/temp";
  board.root.Write("wwiv/e/1/temp/dorinfo1.def", DorinfoFile("ANN SMITH", "", "\r\n"));
  const std::string line = Replaced(board.Here(ReadmeBlock("wwiv")),
                                    {{"%D", temp.string()}, {"%N", "1"}, {"%H", std::to_string(kSocket)}});
  ChildSetup setup = Command(board.root.path() / "wwiv", Words(line));
  testing_support::SocketPair sockets;
  setup.descriptors.emplace_back(kSocket, std::move(sockets.far));
  ChildProcess door(std::move(setup));
  testing_support::TelnetClient client(std::move(sockets.near));
  ExpectJoinedAndPlayed(board, door, client.caller(), "ANN SMITH");
}

TEST(ReadmeEntries, EnvyScriptOnARawPty) {
  Installed board;
  const std::filesystem::path script = board.Script("envy-script", board.Dir() / "envy.sh");
  board.root.Write("envy/temp/11/DORINFO1.DEF", DorinfoFile("ANN", "SMITH", "\r\n"));
  ChildSetup setup = OnThePath(board.root.path() / "envy", script, {"11"});
  BoardPty line_pty;
  termios raw{};
  ASSERT_EQ(tcgetattr(line_pty.pty.slave.fd(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(line_pty.pty.slave.fd(), TCSANOW, &raw), 0);
  line_pty.HandTo(setup);
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(line_pty.pty.master));
  ExpectJoinedAndPlayed(board, door, caller, "ANN SMITH");
}

TEST(ReadmeEntries, Door32FamilyOnTheTelnetSocket) {
  Installed board;
  board.root.Write("node/door32.sys", Door32File("2", std::to_string(kSocket), "ANN SMITH", "annie", 1));
  ChildSetup setup = Command(board.root.path(), Words(board.Here(ReadmeBlock("door32"))));
  testing_support::SocketPair sockets;
  setup.descriptors.emplace_back(kSocket, std::move(sockets.far));
  ChildProcess door(std::move(setup));
  testing_support::TelnetClient client(std::move(sockets.near));
  ExpectJoinedAndPlayed(board, door, client.caller(), "ANN SMITH");
}

}  // namespace
