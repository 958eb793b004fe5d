#include "support/user_records.h"

#include <algorithm>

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

casino::UserRecordImage RecordIn(const std::string& bytes, std::size_t slot) {
  casino::UserRecordImage record;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(slot * casino::kUserRecordSize), casino::kUserRecordSize,
              record.bytes.begin());
  return record;
}

std::string WithRecord(std::string bytes, std::size_t slot, const casino::UserRecordImage& record) {
  std::copy(record.bytes.begin(), record.bytes.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(slot * casino::kUserRecordSize));
  return bytes;
}

casino::UserRecordImage Won100K(casino::UserRecordImage record) {
  record.SetDownloadK(runtime::Subtract(record.DownloadK(), runtime::Real48::FromInt32(100)));
  return record;
}

}  // namespace testing_support
