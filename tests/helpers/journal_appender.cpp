// A node that only appends to a journal of saves: COUNT entries, each one
// more minute for CALLER (whose record, at SLOT, holds BANK minutes), as a
// door whose save found the lock taken writes them. For the tests of appends
// that race the appliers, PAUSE microseconds apart. Exits 0 once all are
// in, 1 at the first failure.
//
//   caskro_journal_appender JOURNAL CALLER SLOT BANK COUNT PAUSE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "casino/save_journal.h"
#include "platform/posix_clock.h"
#include "platform/posix_files.h"
#include "platform/services.h"
#include "runtime/line_journal.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s JOURNAL CALLER SLOT BANK COUNT PAUSE\n", argv[0]);
    return 64;
  }
  platform::PosixFileSystem files;
  platform::PosixClock clock;
  platform::Services services;
  services.files = &files;
  services.clock = &clock;
  platform::InstallServices(services);

  casino::RecordChange change;
  change.caller = argv[2];
  change.slot = std::atoi(argv[3]);
  change.node = static_cast<int>(::getpid() % 999) + 1;
  change.from.SetTimeBank(static_cast<std::int16_t>(std::atoi(argv[4])));
  change.to = change.from;
  change.to.SetTimeBank(static_cast<std::int16_t>(change.from.TimeBank() + 1));
  const int count = std::atoi(argv[5]);
  const int pause = std::atoi(argv[6]);
  runtime::LineJournal journal(argv[1]);
  for (int i = 0; i < count; ++i) {
    change.started = "call-" + std::to_string(::getpid()) + "-" + std::to_string(i);
    std::string why;
    if (journal.Append(casino::JournalLine(change, nullptr), why) != platform::kNoError) {
      std::fprintf(stderr, "caskro_journal_appender: %s: %s\n", argv[1], why.c_str());
      return 1;
    }
    ::usleep(static_cast<useconds_t>(pause));
  }
  return 0;
}
