/*
 * Sets up a temporary directory with the files a door call reads, and generates the large screen
 * and text that go into them. The Node constructor writes the fixed files, then runs the userlst
 * tool to create USER.LST; the destructor deletes the whole tree. The generators append random
 * lines until the size is reached, then FitTo rebuilds the last line to hit the exact byte count.
 * AnsiAsSent turns such a screen into the bytes a receiver should see, for comparison with the
 * door's output.
 */
#include "bench_node.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "pty_session.h"

namespace bench {
namespace {

// Shared by MakeAnsiScreen, which keeps lines within it, and AnsiAsSent, which drops bytes beyond
// it.
constexpr std::size_t kMaxDatLine = 255;

// A fixed sequence, so every run shows the same bytes.
class Lcg {
 public:
  std::uint32_t Next(std::uint32_t below) {
    // Unsigned overflow wraps modulo 2^64, which the generator relies on.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Uses the high bits, because the low bits of such a generator repeat after short periods.
    // below must not be zero.
    return static_cast<std::uint32_t>(state_ >> 33) % below;
  }

 private:
  std::uint64_t state_ = 0x5eed;
};

constexpr const char* kWords[] = {"the", "dealer", "shows", "an", "ace", "and", "you", "may", "double",
                                  "down", "when", "your", "first", "two", "cards", "make", "eleven",
                                  "bet", "minutes", "from", "time", "bank", "or", "K-bytes", "of",
                                  "download", "credit", "High/Low", "guess", "number", "win", "lose"};

std::string Words(Lcg& random, std::size_t length) {
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += kWords[random.Next(sizeof kWords / sizeof kWords[0])];
  }
  // The loop may overshoot, so the last word can be cut short.
  text.resize(length);
  return text;
}

// Pads or cuts the last line so the whole is exactly bytes long.
std::string FitTo(std::string text, std::size_t last_line_start, std::size_t bytes) {
  text.resize(last_line_start);
  // Callers start a line only while the text is shorter than bytes, so this cannot underflow.
  const std::size_t room = bytes - last_line_start;
  // The last line becomes dots: with bytes 100 and a line start of 60, room is 40, giving 38 dots
  // and CR LF.
  if (room >= 2) text += std::string(room - 2, '.') + "\r\n";
  else text += std::string(room, '.');
  return text;
}

}  // namespace

Node::Node(const NodeSetup& setup) {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/caskro-bench.XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;

  // Drop file in the node directory, user file beside it, bets of 500 K / 30 minutes.
  Write("CASKRO.CFG", "\r\n.\r\n500\r\n30\r\n");
  Write("dorinfo1.def", std::string("Bench BBS\r\nSam\r\nSysop\r\nCOM1\r\n38400\r\n0\r\n") + kCallerFirstName +
                            "\r\n" + kCallerLastName + "\r\nTestville\r\n1\r\n50\r\n60\r\n");
  Write("OPENING.DAT", setup.opening);
  Write("MENU.DAT", setup.menu);
  Write("SELECT.DAT", "\x1b[1;1H1) K-bytes  2) Minutes\r\n");
  Write("FINAL.DAT", "\x1b[2J\x1b[1;1HSee you\r\n");
  Write("UserDocs.TXT", setup.user_docs);

  SpawnOptions make;
  make.argv = {setup.userlst, "make", Path("USER.LST")};
  if (setup.filler_records > 0) {
    make.argv.push_back("--filler");
    make.argv.push_back(std::to_string(setup.filler_records));
  }
  make.argv.push_back(kCallerRecord);
  Child maker(make);
  // Waiting here ensures USER.LST is complete before a door starts.
  if (maker.Wait() != 0) throw std::runtime_error("userlst failed: " + setup.userlst);
}

Node::~Node() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

void Node::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Path(name));
}

std::string MakeAnsiScreen(std::size_t bytes) {
  Lcg random;
  std::string screen;
  std::size_t line_start = 0;
  for (int row = 0; screen.size() < bytes; ++row) {
    line_start = screen.size();
    std::string line = "\x1b[" + std::to_string(row % 24 + 1) + ";1H";
    while (line.size() < 200) {
      const char fg = static_cast<char>('0' + random.Next(8));
      const char bg = static_cast<char>('0' + random.Next(8));
      line += std::string("\x1b[0;") + (random.Next(2) == 0 ? '0' : '1') + ";3" + fg + ";4" + bg + "m";
      if (random.Next(2) == 0) {
        line += std::string(1 + random.Next(12), static_cast<char>(0xB0 + random.Next(4)));  // shades
        line += static_cast<char>(0xBA);                                                    // a double bar
      } else {
        line += Words(random, 4 + random.Next(20));
      }
    }
    // A line reaches at most 199 + 12 + 23 = 234 bytes, so this cuts only if the pieces above
    // grow.
    line.resize(std::min(line.size(), kMaxDatLine));
    screen += line + "\r\n";
  }
  return FitTo(std::move(screen), line_start, bytes);
}

std::string AnsiAsSent(std::string_view screen) {
  std::string sent;
  std::size_t line = 0;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\r') {
      if (i + 1 < screen.size() && screen[i + 1] == '\n') ++i;
      line = 0;
    } else if (line < kMaxDatLine) {
      // A line feed without a carriage return before it counts as an ordinary byte.
      sent += screen[i];
      ++line;
    }
  }
  return sent;
}

std::string MakeTextFile(std::size_t bytes) {
  Lcg random;
  std::string text;
  std::size_t line_start = 0;
  while (text.size() < bytes) {
    line_start = text.size();
    text += Words(random, 20 + random.Next(60)) + "\r\n";
  }
  return FitTo(std::move(text), line_start, bytes);
}

std::size_t CountLines(std::string_view text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace bench
