#include "platform/dos_path.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Applies one component to a list of components, DOS style.
void AppendComponent(std::vector<std::string>& parts, bool from_root, std::string_view part) {
  if (part.empty() || part == ".") return;
  if (part == "..") {
    if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!from_root) {
      parts.emplace_back(part);
    }
    return;
  }
  parts.emplace_back(part);
}

bool OnlyWildcards(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '*' || c == '?'; });
}

}  // namespace

DosName ParseDosName(std::string_view name) {
  DosName parsed;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') name.remove_prefix(2);
  parsed.from_root = !name.empty() && IsSeparator(name[0]);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    AppendComponent(parsed.components, parsed.from_root, name.substr(start, end - start));
    start = end + 1;
  }
  return parsed;
}

DosName ParseHostPath(std::string_view path) {
  DosName parsed;
  parsed.from_root = path.starts_with('/');
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parsed.components.emplace_back(part);
    start = end + 1;
  }
  parsed.exact_components = parsed.components.size();
  return parsed;
}

DosName ParseNameInHostPath(std::string_view path) {
  DosName parsed = ParseHostPath(path);
  if (!parsed.components.empty()) parsed.exact_components = parsed.components.size() - 1;
  return parsed;
}

DosName ParseName(std::string_view name, NameRules rules) {
  switch (rules) {
    case NameRules::kHost:
      return ParseHostPath(name);
    case NameRules::kNameInHost:
      return ParseNameInHostPath(name);
    case NameRules::kDos:
      break;
  }
  return ParseDosName(name);
}

std::vector<std::string> AbsoluteComponents(const std::vector<std::string>& current,
                                            const DosName& name) {
  std::vector<std::string> parts;
  if (!name.from_root) parts = current;
  for (const std::string& part : name.components) AppendComponent(parts, true, part);
  return parts;
}

ResolvedName ResolveDosNameFrom(const std::vector<std::string>& current, const DosName& name,
                                DirectoryReader& disk) {
  DosName absolute;
  absolute.from_root = true;
  absolute.components = AbsoluteComponents(current, name);
  const std::size_t loose = name.components.size() - std::min(name.exact_components, name.components.size());
  absolute.exact_components = absolute.components.size() - std::min(loose, absolute.components.size());
  return ResolveDosName(absolute, disk);
}

std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  for (std::size_t at = 1; at < path.size();) {  // past the root's slash
    const std::size_t slash = std::min(path.find('/', at), path.size());
    parts.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool HasDosWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const std::size_t p = pattern.size();
  const std::size_t n = name.size();
  // matches[i][j]: pattern from i matches name from j. Quadratic, but both
  // are file names and the rules need the backtracking.
  std::vector<std::vector<std::uint8_t>> matches(p + 1, std::vector<std::uint8_t>(n + 1, 0));
  matches[p][n] = 1;
  for (std::size_t i = p; i-- > 0;) {
    for (std::size_t j = n + 1; j-- > 0;) {
      const char c = pattern[i];
      const bool more = j < n;
      bool ok = false;
      if (c == '*') {
        ok = matches[i + 1][j] || (more && matches[i][j + 1]);
      } else if (c == '?') {
        ok = (more && matches[i + 1][j + 1]) || ((!more || name[j] == '.') && matches[i + 1][j]);
      } else if (c == '.' && !more) {
        ok = OnlyWildcards(pattern.substr(i + 1));
      } else {
        ok = more && AsciiLower(c) == AsciiLower(name[j]) && matches[i + 1][j + 1];
      }
      matches[i][j] = ok ? 1 : 0;
    }
  }
  return matches[0][0] != 0;
}

std::string JoinHostPath(std::string_view dir, std::string_view entry) {
  if (dir.empty() || dir == ".") return std::string(entry);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += entry;
  return path;
}

ResolvedName ResolveDosName(const DosName& name, DirectoryReader& disk) {
  ResolvedName resolved;
  resolved.components = name.components.size();
  std::string dir = name.from_root ? "/" : ".";
  bool lost = false;
  std::vector<std::string> names;
  std::size_t index = 0;
  for (const std::string& part : name.components) {
    const bool exact = index++ < name.exact_components;
    const std::string as_written = JoinHostPath(dir, part);
    if (lost) {
      dir = as_written;
      continue;
    }
    // No entry can hold a NUL, and the host would cut the name there.
    if (part.find('\0') != std::string::npos) {
      lost = true;
      dir = as_written;
      continue;
    }
    // A leading ".." of a relative name is the parent, whatever the listing says.
    if (part == ".." || disk.Exists(as_written)) {
      dir = as_written;
      ++resolved.found;
      continue;
    }
    names.clear();
    const std::string* best = nullptr;
    if (!exact && disk.List(dir, names)) {
      for (const std::string& entry : names) {
        if (EqualsIgnoringAsciiCase(entry, part) && (best == nullptr || entry < *best)) {
          best = &entry;
        }
      }
    }
    if (best == nullptr) {
      lost = true;
      dir = as_written;
      continue;
    }
    dir = JoinHostPath(dir, *best);
    ++resolved.found;
  }
  resolved.host_path = dir;
  return resolved;
}

}  // namespace platform
