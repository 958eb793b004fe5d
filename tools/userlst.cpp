// userlst: makes and shows BBS user files ("USER.LST") of 585-byte records,
// for the demo node, the tests and sysops trying the door.
//
//   userlst make FILE [--filler N] "Name|UploadK|DownloadK|Uploads|Downloads|TimeBank" ...
//   userlst show FILE
//
// Filler records ("Caller 00001" ...) come first, so a caller can be put at
// the end of a large file. Bytes the door does not read get a fixed pattern,
// so a changed byte outside the door's fields is easy to see.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "runtime/halt.h"
#include "runtime/real48.h"

namespace {

using casino::UserRecordImage;

int Usage() {
  std::cerr << "usage: userlst make FILE [--filler N] \"Name|UploadK|DownloadK|Uploads|Downloads|TimeBank\" ...\n"
               "       userlst show FILE\n";
  return 2;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

UserRecordImage PatternRecord(unsigned seed) {
  UserRecordImage record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) {
    record.bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13) & 0xFF);
  }
  return record;
}

bool ParseRecord(const std::string& text, unsigned seed, UserRecordImage& record) {
  const std::vector<std::string> fields = Split(text, '|');
  if (fields.size() != 6) return false;
  record = PatternRecord(seed);
  record.SetName(fields[0]);
  record.SetUploadK(runtime::Real48::FromDouble(std::strtod(fields[1].c_str(), nullptr)));
  record.SetDownloadK(runtime::Real48::FromDouble(std::strtod(fields[2].c_str(), nullptr)));
  record.SetUploads(static_cast<std::int16_t>(std::atoi(fields[3].c_str())));
  record.SetDownloads(static_cast<std::int16_t>(std::atoi(fields[4].c_str())));
  record.SetTimeBank(static_cast<std::int16_t>(std::atoi(fields[5].c_str())));
  return true;
}

int Make(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "userlst: cannot write " << argv[2] << "\n";
    return 1;
  }
  unsigned seed = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--filler" && i + 1 < argc) {
      const long count = std::strtol(argv[++i], nullptr, 10);
      for (long k = 1; k <= count; ++k) {
        UserRecordImage record = PatternRecord(++seed);
        char name[32];
        std::snprintf(name, sizeof name, "Caller %05ld", k);
        record.SetName(name);
        record.SetDownloadK(runtime::Real48::FromInt32(static_cast<std::int32_t>(k * 10)));
        out.write(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
      }
      continue;
    }
    UserRecordImage record;
    if (!ParseRecord(argument, ++seed, record)) {
      std::cerr << "userlst: bad record \"" << argument << "\"\n";
      return 2;
    }
    out.write(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  return out ? 0 : 1;
}

int Show(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "userlst: cannot read " << argv[2] << "\n";
    return 1;
  }
  UserRecordImage record;
  int slot = 0;
  while (in.read(reinterpret_cast<char*>(record.bytes.data()), record.bytes.size())) {
    std::cout << slot++ << "|" << record.Name() << "|" << runtime::FormatWhole(record.UploadK()) << "|"
              << runtime::FormatWhole(record.DownloadK()) << "|" << record.Uploads() << "|"
              << record.Downloads() << "|" << record.TimeBank() << "\n";
  }
  if (in.gcount() != 0) std::cout << "partial record of " << in.gcount() << " bytes at the end\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "make") return Make(argc, argv);
  if (command == "show") return Show(argc, argv);
  return Usage();
}
