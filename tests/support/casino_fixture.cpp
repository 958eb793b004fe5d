#include "support/casino_fixture.h"

#include "casino/driver.h"
#include "door/modem.h"
#include "runtime/random.h"
#include "runtime/real48.h"

namespace testing_support {

void HoldLockOnceTheCallStarts(FakePlatform& fakes, std::int64_t for_ms) {
  fakes.line.CallAfterSent(1, [&fakes, for_ms] {
    fakes.files.HoldLock(kUserFilePath, platform::LockKind::kExclusive,
                         for_ms == FakeFileSystem::kForever ? for_ms : fakes.clock.now_ms() + for_ms);
  });
}

std::string WriteNodeFiles(FakeFileSystem& files, const NodeSetup& setup) {
  const std::string node = kNodeDirectory;
  files.SetCurrentDirectory(node);
  files.AddFile(node + "\\CASKRO.CFG",
                node + "\r\n" + node + "\r\n" + setup.max_bet_k + "\r\n" + setup.max_bet_minutes + "\r\n");
  const std::string drop_lines[] = {setup.bbs_name, "Sam",     "Sysop",    setup.port,
                                    "38400",        "x",       setup.first_name, setup.last_name,
                                    "Springfield",  setup.ansi, "50",      setup.time_left};
  std::string drop;
  for (const std::string& line : drop_lines) drop += line + "\r\n";
  files.AddFile(node + "\\DORINFO1.DEF", drop);
  const std::string user_file = UserFileBytes(setup.callers);
  files.AddFile(node + "\\USER.LST", user_file);
  if (setup.screens) {
    std::string docs;
    for (int i = 1; i <= 30; ++i) docs += "Rule " + std::to_string(i) + "\r\n";
    const std::pair<std::string, std::string> screens[] = {{"OPENING.DAT", "<opening>\r\n"},
                                                           {"MENU.DAT", "<menu>\r\n"},
                                                           {"SELECT.DAT", "<select>\r\n"},
                                                           {"FINAL.DAT", "<final>\r\n"},
                                                           {"UserDocs.TXT", docs}};
    for (const auto& [name, bytes] : screens) {
      if (name != setup.missing_screen) files.AddFile(node + "\\" + name, bytes);
    }
  }
  return user_file;
}

void CasinoFixture::WriteNode(const NodeSetup& setup) { original_user_file_ = WriteNodeFiles(fakes.files, setup); }

int CasinoFixture::RunCall(const casino::ProgramSettings& settings) {
  const int status = casino::RunCasinoProgram(settings);
  door::CloseLink();
  return status;
}

casino::UserRecordImage CasinoFixture::RecordAt(std::size_t slot) const {
  casino::UserRecordImage record;
  const std::string bytes = UserFile();
  const std::size_t offset = slot * casino::kUserRecordSize;
  if (offset + casino::kUserRecordSize <= bytes.size()) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), casino::kUserRecordSize, record.bytes.begin());
  }
  return record;
}

void CasinoFixture::TearDown() {
  runtime::ScriptRandomDraws({});
  DoorFixture::TearDown();
}

namespace {

const std::string kClearSequence = "\x1b[0m\x1b[2J\x1b[H";

}  // namespace

std::string CasinoFixture::GameScreen() const {
  const std::string& all = sent();
  const std::size_t start = all.find(kClearSequence + Sgr(12) + "             ----");
  if (start == std::string::npos) return "";
  const std::size_t end = all.find(kClearSequence + "<menu>", start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Sgr(int fg, int bg) {
  // Written out rather than computed, so a wrong colour digit shows here.
  static const char* const kForegrounds[16] = {"0;0;30", "0;0;34", "0;0;32", "0;0;36", "0;0;31", "0;0;35",
                                               "0;0;33", "0;0;37", "0;1;30", "0;1;34", "0;1;32", "0;1;36",
                                               "0;1;31", "0;1;35", "0;1;33", "0;1;37"};
  return std::string("\x1b[") + kForegrounds[fg & 15] + (bg == 1 ? ";44m" : ";40m");
}

ExpectedScreen& ExpectedScreen::Clear() {
  bytes_ += kClearSequence;
  return *this;
}

ExpectedScreen& ExpectedScreen::Text(int fg, std::string_view text, int bg) {
  if (fg != fg_ || bg != bg_) {
    fg_ = fg;
    bg_ = bg;
    bytes_ += Sgr(fg, bg);
  }
  bytes_ += text;
  return *this;
}

ExpectedScreen& ExpectedScreen::NewLine(int count) {
  for (int i = 0; i < count; ++i) bytes_ += "\r\n";
  return *this;
}

ExpectedScreen& ExpectedScreen::Echo(std::string_view keys) {
  bytes_ += keys;
  return *this;
}

ExpectedScreen& ExpectedScreen::PressAnyKey() {
  bytes_ += "\x1b[22;33H";
  return Text(10, "Press Any Key");
}

ExpectedScreen& ExpectedScreen::BetEntry(std::string_view echo, int entry_fg,
                                         const std::vector<std::string>& messages) {
  Text(13, "How much do you want to gamble : ").Echo(echo).NewLine();
  for (const std::string& message : messages) Line(entry_fg, message);
  return *this;
}

ExpectedScreen GameOpening(std::string_view title, std::string_view stake_line, std::string_view max_bet_line) {
  ExpectedScreen screen(14, 1);
  screen.Clear().Text(12, "             ----").Text(13, title).Line(12, " ----").NewLine(2);
  screen.Line(14, stake_line).NewLine().Line(14, max_bet_line);
  return screen;
}

std::string CasinoFixture::UserFile() const { return fakes.files.Contents(kUserFile).value_or(""); }

}  // namespace testing_support
