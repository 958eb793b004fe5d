#include "runtime/dos.h"

#include "platform/services.h"

namespace runtime {

bool GetCurrentDir(std::string& path) {
  return platform::Platform().files->GetCurrentDirectory(path) == platform::kNoError;
}

void ChangeDir(std::string_view name, IoCheck check, runtime::SourceLocation where) {
  ChangeDir(name, platform::NameRules::kDos, check, where);
}

void ChangeDir(std::string_view name, platform::NameRules rules, IoCheck check, runtime::SourceLocation where) {
  if (!IoErrorPending()) SetIoError(platform::Platform().files->ChangeDirectory(name, rules));
  EndIo(check, where);
}

bool FindFirst(std::string_view name, std::uint8_t attribute_mask) {
  return FindFirst(name, attribute_mask, platform::NameRules::kDos);
}

bool FindFirst(std::string_view name, std::uint8_t attribute_mask, platform::NameRules rules) {
  return platform::Platform().files->FindFirst(name, attribute_mask, rules);
}

std::string HostPath(std::string_view name) { return platform::Platform().files->HostPath(name); }

std::string LastFailure() { return platform::Platform().files->LastFailure(); }

}  // namespace runtime
