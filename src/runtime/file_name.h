// File names as the runtime keeps them: at most 79 characters, the rest cut.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

inline constexpr std::size_t kMaxFileNameLength = 79;

inline std::string CutFileName(std::string_view name) {
  return std::string(name.substr(0, kMaxFileNameLength));
}

}  // namespace runtime
