// Callers' records for test user files, with a recognisable pattern in the
// bytes the door does not read, so a changed byte anywhere shows. Needs no
// test framework, so the fuzz targets use it too.
#pragma once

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

}  // namespace testing_support
