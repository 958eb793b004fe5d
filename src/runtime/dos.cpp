#include "runtime/dos.h"

#include "platform/services.h"

namespace runtime {

bool GetCurrentDir(std::string& path) {
  return platform::Platform().files->GetCurrentDirectory(path) == platform::kNoError;
}

void ChangeDir(std::string_view name, IoCheck check, runtime::SourceLocation where) {
  if (!IoErrorPending()) SetIoError(platform::Platform().files->ChangeDirectory(name));
  EndIo(check, where);
}

bool FindFirst(std::string_view name, std::uint8_t attribute_mask) {
  return platform::Platform().files->FindFirst(name, attribute_mask);
}

std::string HostPath(std::string_view name) { return platform::Platform().files->HostPath(name); }

std::string LastFailure() { return platform::Platform().files->LastFailure(); }

}  // namespace runtime
