#include "runtime/std_output.h"

#include "platform/services.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

DiagnosticCopy diagnostic_copy = nullptr;

}  // namespace

void WriteStdOut(std::string_view text, runtime::SourceLocation where) {
  if (!IoErrorPending()) platform::Platform().console->Write(Bytes(text));
  EndIo(IoCheck::kChecked, where);
}

void WriteLnStdOut(std::string_view text, runtime::SourceLocation where) {
  WriteStdOut(text, where);
  WriteStdOut("\r\n", where);
}

void WriteStdOutUnchecked(std::string_view text) { platform::Platform().console->Write(Bytes(text)); }

void WriteLocalScreen(std::string_view bytes, runtime::SourceLocation where) {
  if (!IoErrorPending()) platform::Platform().console->WriteLocalCopy(Bytes(bytes));
  EndIo(IoCheck::kChecked, where);
}

void Diagnose(std::string_view line) {
  platform::Platform().console->WriteDiagnostic(line);
  if (diagnostic_copy != nullptr) diagnostic_copy(line);
}

void CopyDiagnosticsTo(DiagnosticCopy copy) { diagnostic_copy = copy; }

void FlushOutput() {
  platform::Services& services = platform::Platform();
  if (services.link != nullptr) services.link->Flush();
  if (services.console != nullptr) services.console->Flush();
}

}  // namespace runtime
