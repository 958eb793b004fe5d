#include "command_line.h"

#include <getopt.h>
#include <stdlib.h>

#include <charconv>
#include <limits>

#include "platform/posix_ports.h"

#ifndef CASKRO_VERSION
#define CASKRO_VERSION "unknown"
#endif

namespace caskro {
namespace {

constexpr const char* kSynopsis = "caskro [OPTION]... [NODE [SOCKET]]";

// getopt's code for an operand, with the option string starting "-".
constexpr int kOperand = 1;

enum LongOnly {
  kRawSocket = 256,
  kStdio,
  kJoin,
  kLog,
  kJournal,
  kCharset,
  kNoLocalKeys,
  kAnsi,
  kNameFrom,
  kExactNames,
};

const option kOptions[] = {
    {"door-dir", required_argument, nullptr, 'C'},
    {"drop-file", required_argument, nullptr, 'D'},
    {"node", required_argument, nullptr, 'N'},
    {"socket", required_argument, nullptr, 'H'},
    {"raw-socket", required_argument, nullptr, kRawSocket},
    {"stdio", no_argument, nullptr, kStdio},
    {"join", required_argument, nullptr, kJoin},
    {"log", required_argument, nullptr, kLog},
    {"journal", required_argument, nullptr, kJournal},
    {"charset", required_argument, nullptr, kCharset},
    {"no-local-keys", no_argument, nullptr, kNoLocalKeys},
    {"ansi", no_argument, nullptr, kAnsi},
    {"name-from", required_argument, nullptr, kNameFrom},
    {"exact-names", no_argument, nullptr, kExactNames},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Digits only, within [low, high].
bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

std::string Absolute(std::string_view path, std::string_view start_directory) {
  if (path.starts_with('/')) return std::string(path);
  std::string absolute(start_directory);
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  absolute.append(path);
  return absolute;
}

class Reader {
 public:
  Reader(std::string_view start_directory, CommandLine& result)
      : start_directory_(start_directory), result_(result), settings_(result.settings) {}

  bool Option(int letter, std::string_view value, std::string_view spelt) {
    switch (letter) {
      case 'C':
        return Path(value, spelt, settings_.door_directory);
      case 'D':
        return Path(value, spelt, settings_.door.drop_file);
      case kLog:
        return Path(value, spelt, settings_.log_file);
      case kJournal:
        return Path(value, spelt, settings_.journal_file);
      case 'N':
        return Node(value, spelt);
      case 'H':
        return Line("telnet:", value, spelt);
      case kRawSocket:
        return Line("fd:", value, spelt);
      case kStdio:
        return Line("fd:", "0", spelt);
      case kJoin:
        return Join(value, spelt);
      case kCharset:
        return Charset(value, spelt);
      case kNoLocalKeys:
        settings_.local_keys = false;
        return true;
      case kAnsi:
        settings_.door.force_ansi = true;
        return true;
      case kNameFrom:
        return NameFrom(value, spelt);
      case kExactNames:
        settings_.exact_names = true;
        return true;
      default:
        return false;
    }
  }

  bool Positional(const std::vector<std::string_view>& operands) {
    if (operands.size() > 2) return Fail("too many operands: '" + std::string(operands[2]) + "'");
    if (!operands.empty() && !Node(operands[0], "NODE")) return false;
    if (operands.size() == 2 && !Line("telnet:", operands[1], "SOCKET")) return false;
    return true;
  }

  bool Fail(std::string error) {
    result_.error = std::move(error);
    return false;
  }

 private:
  bool Path(std::string_view value, std::string_view spelt, std::string& into) {
    if (value.empty()) return Fail("option '" + std::string(spelt) + "' needs a path");
    into = Absolute(value, start_directory_);
    return true;
  }

  bool Node(std::string_view value, std::string_view spelt) {
    long long node = 0;
    if (!ParseNumber(value, 1, 999, node)) {
      return Fail("invalid node number '" + std::string(value) + "' for " + std::string(spelt) + " (1 to 999)");
    }
    if (settings_.door.node != 0) return Fail("the node is given twice");
    settings_.door.node = static_cast<int>(node);
    return true;
  }

  bool Line(std::string_view kind, std::string_view value, std::string_view spelt) {
    long long fd = 0;
    if (!ParseNumber(value, 0, std::numeric_limits<int>::max(), fd)) {
      return Fail("invalid descriptor '" + std::string(value) + "' for " + std::string(spelt));
    }
    if (!settings_.door.line_override.empty()) return Fail("the caller's line is given twice");
    settings_.door.line_override = std::string(kind) + std::to_string(fd);
    return true;
  }

  bool Join(std::string_view value, std::string_view spelt) {
    const std::size_t comma = value.find(',');
    long long k = 0;
    long long minutes = 0;
    if (comma == std::string_view::npos ||
        !ParseNumber(value.substr(0, comma), 0, std::numeric_limits<std::int32_t>::max(), k) ||
        !ParseNumber(value.substr(comma + 1), 0, std::numeric_limits<std::int16_t>::max(), minutes)) {
      return Fail("invalid balance '" + std::string(value) + "' for " + std::string(spelt) +
                  " (K,MINUTES: K 0 to 2147483647, MINUTES 0 to 32767)");
    }
    settings_.join = casino::JoinBalance{static_cast<std::int32_t>(k), static_cast<std::int16_t>(minutes)};
    return true;
  }

  bool Charset(std::string_view value, std::string_view spelt) {
    for (const door::CharsetChoice choice :
         {door::CharsetChoice::kCp437, door::CharsetChoice::kUtf8, door::CharsetChoice::kAuto}) {
      if (value == door::CharsetChoiceName(choice)) {
        settings_.door.charset = choice;
        return true;
      }
    }
    return Fail("invalid character set '" + std::string(value) + "' for " + std::string(spelt) +
                " (cp437, utf8 or auto)");
  }

  bool NameFrom(std::string_view value, std::string_view spelt) {
    if (value == "real") {
      settings_.door.name_from = door::CallerNameLine::kRealName;
    } else if (value == "alias") {
      settings_.door.name_from = door::CallerNameLine::kAlias;
    } else {
      return Fail("invalid name '" + std::string(value) + "' for " + std::string(spelt) + " (real or alias)");
    }
    return true;
  }

  std::string_view start_directory_;
  CommandLine& result_;
  casino::ProgramSettings& settings_;
};

// getopt says '?' both for a name it does not know and for an abbreviation
// that fits several; the sysop is told which.
std::string UnknownOption(const std::string& spelt) {
  std::string fits;
  int count = 0;
  if (spelt.starts_with("--") && spelt.size() > 2) {
    for (const option* o = kOptions; o->name != nullptr; ++o) {
      if (std::string_view(o->name).starts_with(std::string_view(spelt).substr(2))) {
        fits += (count++ > 0 ? ", --" : "--") + std::string(o->name);
      }
    }
  }
  if (count > 1) return "ambiguous option '" + spelt + "' (" + fits + ")";
  return "unknown option '" + spelt + "'";
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments, std::string_view start_directory,
                            EnvironmentLookup environment) {
  CommandLine result;
  Reader reader(start_directory, result);

  std::vector<char*> argv;
  std::vector<std::string> copies(arguments.begin(), arguments.end());
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  // getopt keeps its place in globals: start over, and say nothing itself.
  // The leading "-" hands operands over in order wherever they stand, as
  // GNU tools take them, even with POSIXLY_CORRECT set.
  optind = 0;
  opterr = 0;
  bool ok = true;
  std::vector<std::string_view> operands;
  for (;;) {
    int long_index = -1;
    const int letter = ::getopt_long(argc, argv.data(), "-:C:D:N:H:hV", kOptions, &long_index);
    if (letter == -1) break;
    if (letter == kOperand) {
      operands.emplace_back(optarg);
      continue;
    }
    if (letter == 'h' || letter == 'V') {
      result.verdict = letter == 'h' ? CommandLineVerdict::kHelp : CommandLineVerdict::kVersion;
      return result;
    }
    // Messages name an option as it was written: "-N" or "--node". A value
    // given as the next argument leaves the option one further back.
    const bool separate_value = optarg != nullptr && optind >= 2 && optarg == argv[optind - 1];
    const std::string_view written = argv[optind - (separate_value ? 2 : 1)];
    const bool long_form = long_index >= 0 || written.starts_with("--");
    const std::string spelt = long_form ? std::string(written.substr(0, written.find('=')))
                                        : std::string("-") + static_cast<char>(letter == '?' || letter == ':' ? optopt : letter);
    if (letter == '?' || letter == ':') {
      reader.Fail(letter == ':' ? "option '" + spelt + "' needs a value" : UnknownOption(spelt));
      ok = false;
      break;
    }
    if (!reader.Option(letter, optarg != nullptr ? optarg : "", spelt)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    // What follows "--".
    for (int i = optind; i < argc; ++i) operands.emplace_back(argv[static_cast<std::size_t>(i)]);
    ok = reader.Positional(operands);
  }
  if (!ok) {
    result.verdict = CommandLineVerdict::kBadUsage;
    result.error = "caskro: " + result.error + "; usage: " + kSynopsis + " (see caskro --help)";
    return result;
  }

  // A variable set to nothing leaves the port to its default, as before.
  const char* variables[2] = {"DOOR_COM1", "DOOR_COM2"};
  for (int port = 0; port < 2; ++port) {
    std::optional<std::string> line = environment(variables[port]);
    if (line && !line->empty()) result.settings.door.com_lines[port] = std::move(line);
    result.settings.door.default_lines[port] = platform::PosixPorts::DefaultTarget(port);
  }
  return result;
}

std::string Usage() {
  // Within 80 columns, as a terminal shows it.
  return std::string("Usage: ") + kSynopsis +
         "\n"
         "A casino door for BBS callers: High / Low, Number Guess and BlackJack, played\n"
         "for download K-bytes or time-bank minutes of the caller's USER.LST record.\n"
         "\n"
         "  -C, --door-dir DIR     change into DIR first: CASKRO.CFG and the screens\n"
         "  -D, --drop-file PATH   the drop file, or the directory that holds it\n"
         "                         (in place of CASKRO.CFG's first line)\n"
         "  -N, --node N           the node number, 1 to 999: DORINFO<N>.DEF first\n"
         "  -H, --socket FD        the caller is on telnet socket FD, left open\n"
         "      --raw-socket FD    the caller is on FD, a socket already clean of telnet\n"
         "      --stdio            the caller is on standard input and output\n"
         "      --join K,MINUTES   add a caller the user file does not hold, with K\n"
         "                         download K-bytes and MINUTES in the time bank\n"
         "      --log FILE         append a line per call start, game and call end\n"
         "      --charset SET      what the caller's terminal reads: cp437 (the\n"
         "                         default: the screens' bytes as they are), utf8,\n"
         "                         or auto (ask it)\n"
         "      --no-local-keys    never read standard input as the sysop's keyboard\n"
         "      --ansi             send colour whatever the drop file says\n"
         "      --name-from WHICH  the DOOR32.SYS name the caller is looked up by:\n"
         "                         real (line 6, the default) or alias (line 7)\n"
         "      --exact-names      a caller's name must match a record's letter case\n"
         "      --journal FILE     keep saves that cannot be made in FILE, not in\n"
         "                         USER.LST.pending beside the user file\n"
         "  -h, --help             show this help and exit\n"
         "  -V, --version          show the version and exit\n"
         "\n"
         "NODE and SOCKET mean -N NODE and -H SOCKET, before or after the options.\n"
         "Without options the door reads dorinfo1.def (or DOOR32.SYS) from the directory\n"
         "on CASKRO.CFG's first line, and DOOR_COM1 or DOOR_COM2 name the caller's line.\n";
}

std::string Version() { return std::string("caskro ") + CASKRO_VERSION + "\n"; }

}  // namespace caskro
