#include "support/user_records.h"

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

}  // namespace testing_support
