#include "support/casino_fixture.h"

#include "casino/driver.h"
#include "door/modem.h"
#include "runtime/real48.h"

namespace testing_support {

casino::UserRecordImage MakeRecord(const Caller& caller, unsigned seed) {
  casino::UserRecordImage record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) {
    record.bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + 5) & 0xFF);
  }
  record.SetName(caller.name);
  record.SetUploadK(runtime::Real48::FromDouble(caller.upload_k));
  record.SetDownloadK(runtime::Real48::FromDouble(caller.download_k));
  record.SetUploads(caller.uploads);
  record.SetDownloads(caller.downloads);
  record.SetTimeBank(caller.time_bank);
  return record;
}

std::string UserFileBytes(const std::vector<Caller>& callers) {
  std::string bytes;
  unsigned seed = 0;
  for (const Caller& caller : callers) {
    const casino::UserRecordImage record = MakeRecord(caller, ++seed);
    bytes.append(record.bytes.begin(), record.bytes.end());
  }
  return bytes;
}

void CasinoFixture::WriteNode(const NodeSetup& setup) {
  fakes.files.SetCurrentDirectory(kNode);
  fakes.files.AddFile("C:\\NODE\\CASKRO.CFG", std::string(kNode) + "\r\n" + kNode + "\r\n" + setup.max_bet_k +
                                                  "\r\n" + setup.max_bet_minutes + "\r\n");
  const std::string drop_lines[] = {setup.bbs_name, "Sam",     "Sysop",    setup.port,
                                    "38400",        "x",       setup.first_name, setup.last_name,
                                    "Springfield",  setup.ansi, "50",      setup.time_left};
  std::string drop;
  for (const std::string& line : drop_lines) drop += line + "\r\n";
  fakes.files.AddFile("C:\\NODE\\DORINFO1.DEF", drop);
  original_user_file_ = UserFileBytes(setup.callers);
  fakes.files.AddFile(kUserFile, original_user_file_);
  if (setup.screens) {
    std::string docs;
    for (int i = 1; i <= 30; ++i) docs += "Rule " + std::to_string(i) + "\r\n";
    const std::pair<std::string, std::string> screens[] = {{"OPENING.DAT", "<opening>\r\n"},
                                                           {"MENU.DAT", "<menu>\r\n"},
                                                           {"SELECT.DAT", "<select>\r\n"},
                                                           {"FINAL.DAT", "<final>\r\n"},
                                                           {"UserDocs.TXT", docs}};
    for (const auto& [name, bytes] : screens) {
      if (name != setup.missing_screen) fakes.files.AddFile(std::string(kNode) + "\\" + name, bytes);
    }
  }
}

int CasinoFixture::RunCall() {
  const int status = casino::RunCasinoProgram();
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

std::string CasinoFixture::UserFile() const { return fakes.files.Contents(kUserFile).value_or(""); }

}  // namespace testing_support
