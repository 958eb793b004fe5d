// Standard output, the local screen. Messages about the program and the
// termination report go here only; the local copy of what the caller sees
// goes through WriteLocalScreen. Output is gathered and pushed out by
// FlushOutput. The local screen never ends a call: a failure there is no
// run-time error, and the console gives a failed screen up for the rest of
// the run, so the caller's record is saved whatever became of it. (A write
// still reports an I/O error some other operation left pending.)
#pragma once

#include <cstdint>
#include "runtime/source_location.h"
#include <span>
#include <string_view>

namespace runtime {

void WriteStdOut(std::string_view text, runtime::SourceLocation where = runtime::SourceLocation::current());
// The text followed by CR LF.
void WriteLnStdOut(std::string_view text, runtime::SourceLocation where = runtime::SourceLocation::current());
// For the runtime's own last words, when no run-time error may follow.
void WriteStdOutUnchecked(std::string_view text);

// The local copy of bytes sent to the caller.
void WriteLocalScreen(std::string_view bytes, runtime::SourceLocation where = runtime::SourceLocation::current());
inline void WriteLocalScreen(char c, runtime::SourceLocation where = runtime::SourceLocation::current()) {
  WriteLocalScreen(std::string_view(&c, 1), where);
}

// One line for the sysop on standard error, after the program's name. For
// the reasons behind an early end; never part of the termination report.
void Diagnose(std::string_view line);
// Where Diagnose copies each line too (the call log); null for nowhere.
using DiagnosticCopy = void (*)(std::string_view line);
void CopyDiagnosticsTo(DiagnosticCopy copy);

// Pushes out everything gathered for the caller and the local screen. Runs
// before every key wait, every delay and at the end of the program.
void FlushOutput();

}  // namespace runtime
