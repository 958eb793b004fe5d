// Callers' records for test user files, with a recognisable pattern in the
// bytes the door does not read, so a changed byte anywhere shows. Needs no
// test framework, so the fuzz targets use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "casino/user_record.h"

namespace testing_support {

struct Caller {
  std::string name;
  double upload_k = 0;
  double download_k = 0;
  std::int16_t uploads = 0;
  std::int16_t downloads = 0;
  std::int16_t time_bank = 0;
};

casino::UserRecordImage MakeRecord(const Caller& caller, unsigned seed);
// The callers' records one after the other, seeded 1, 2, ...
std::string UserFileBytes(const std::vector<Caller>& callers);

// The record in slot of a user file's bytes, and the bytes with it replaced.
casino::UserRecordImage RecordIn(const std::string& bytes, std::size_t slot);
std::string WithRecord(std::string bytes, std::size_t slot, const casino::UserRecordImage& record);
// The record after a game won 100 K: its DownloadK 100 less.
casino::UserRecordImage Won100K(casino::UserRecordImage record);

}  // namespace testing_support
