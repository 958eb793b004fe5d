#include "door/line_charset.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "door/modem.h"
#include "platform/cp437.h"
#include "platform/services.h"
#include "runtime/keyboard.h"
#include "runtime/timing.h"

namespace door {

using internal::call_charset;

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::int64_t kMillisecondsPerDay = 24LL * 60 * 60 * 1000;
// Text goes out in blocks this large, each made UTF-8 in one buffer.
constexpr std::size_t kTextBlock = 4096;
// The rest of a character (or of a late answer) comes in the same packet
// as its start, or soon after; the wait for it is this long, at most this
// many times for one key.
constexpr int kRestOfKeyMilliseconds = 100;
constexpr int kRestOfKeyWaits = 3;
// Characters the PC set lacks are dropped; this many at most per look for
// a key, so a flood of them still lets the watchdog run.
constexpr int kMostDroppedPerLook = 256;
// Keys held while the question waits for its answer; a caller who types
// more than this has not left room for one.
constexpr std::size_t kMostHeldDuringQuestion = 4096;

CharsetProbe probe;
// The terminal was asked and has not answered: an answer that comes late
// is still no key.
bool answer_awaited = false;
// Bytes off the line not yet made keys: those typed during the question,
// and the start of a character whose rest is awaited.
std::vector<std::uint8_t> held;
std::size_t held_at = 0;
std::optional<std::uint8_t> ready_key;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::span<const std::uint8_t> Held() { return std::span(held).subspan(held_at); }

// The keys go through NextKeyStep only when something needs it: on the PC
// set with nothing held, every byte is a key as the line has it.
bool KeysNeedDecoding() {
  return call_charset == LineCharset::kUtf8 || held_at < held.size() || answer_awaited;
}

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

enum class AnswerMatch { kNo, kPartial, kWhole };

// ESC [ row ; column R, each number of 1 to 5 digits.
AnswerMatch MatchAnswer(std::span<const std::uint8_t> bytes, std::size_t& length, int& column) {
  constexpr int kMostDigits = 5;
  std::size_t i = 0;
  if (bytes.empty() || bytes[i++] != kEsc) return AnswerMatch::kNo;
  if (i == bytes.size()) return AnswerMatch::kPartial;
  if (bytes[i++] != '[') return AnswerMatch::kNo;
  int number = 0;
  for (const std::uint8_t end : {std::uint8_t{';'}, std::uint8_t{'R'}}) {
    int digits = 0;
    number = 0;
    while (i < bytes.size() && IsDigit(bytes[i]) && digits < kMostDigits) {
      number = number * 10 + (bytes[i++] - '0');
      ++digits;
    }
    if (i == bytes.size()) return AnswerMatch::kPartial;
    if (digits == 0 || bytes[i++] != end) return AnswerMatch::kNo;
  }
  length = i;
  column = number;
  return AnswerMatch::kWhole;
}

// How many continuation bytes a UTF-8 lead byte takes, and the range the
// first of them must lie in (which rules out overlong forms, surrogates and
// code points past U+10FFFF); 0 for a byte that starts no character.
struct Lead {
  int continuations = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

Lead LeadOf(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

KeyStep Utf8Step(std::span<const std::uint8_t> bytes, bool more_to_come) {
  const std::uint8_t first = bytes[0];
  const KeyStep as_it_is{KeyStep::kKey, 1, first, 0};
  const Lead lead = LeadOf(first);
  if (lead.continuations == 0) return as_it_is;
  char32_t code = first & (0x3F >> lead.continuations);
  for (int i = 1; i <= lead.continuations; ++i) {
    if (static_cast<std::size_t>(i) == bytes.size()) return more_to_come ? KeyStep{KeyStep::kPartial} : as_it_is;
    const std::uint8_t next = bytes[static_cast<std::size_t>(i)];
    if (next < (i == 1 ? lead.low : 0x80) || next > (i == 1 ? lead.high : 0xBF)) return as_it_is;
    code = (code << 6) | (next & 0x3F);
  }
  const std::size_t used = static_cast<std::size_t>(lead.continuations) + 1;
  const std::optional<std::uint8_t> key = platform::UnicodeToCp437(code);
  if (!key) return {KeyStep::kNone, used};
  return {KeyStep::kKey, used, *key};
}

std::int64_t DayMilliseconds() {
  const platform::TimeOfDay now = runtime::GetTimeOfDay();
  return ((now.hour * 60LL + now.minute) * 60 + now.second) * 1000 + std::int64_t{now.hundredths} * 10;
}

// Time of day, as the rest of the door counts by: across midnight it wraps,
// and a clock set back reads as a day gone, which ends any wait.
std::int64_t MillisecondsSince(std::int64_t start) {
  return ((DayMilliseconds() - start) % kMillisecondsPerDay + kMillisecondsPerDay) % kMillisecondsPerDay;
}

// Takes the answer out of the held bytes, leaving the keys around it.
bool TakeAnswer() {
  for (std::size_t at = 0; at < held.size(); ++at) {
    if (held[at] != kEsc) continue;
    std::size_t length = 0;
    int column = 0;
    const AnswerMatch match = MatchAnswer(std::span(held).subspan(at), length, column);
    if (match == AnswerMatch::kPartial) return false;
    if (match == AnswerMatch::kWhole) {
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at),
                 held.begin() + static_cast<std::ptrdiff_t>(at + length));
      probe.column = column;
      return true;
    }
  }
  return false;
}

void AskTheTerminal(platform::Link& line) {
  probe.asked = true;
  line.SendBytes(AsBytes(kCharsetQuestion));
  line.Flush();
  const std::int64_t asked_at = DayMilliseconds();
  std::int64_t waited = 0;
  for (;;) {
    while (held.size() < kMostHeldDuringQuestion && line.DataReady()) held.push_back(line.Receive());
    const bool answered = TakeAnswer();
    waited = std::min<std::int64_t>(MillisecondsSince(asked_at), kCharsetAnswerMilliseconds);
    if (answered || waited >= kCharsetAnswerMilliseconds || held.size() >= kMostHeldDuringQuestion ||
        CallKnownLost()) {
      break;
    }
    runtime::CheckBreak();
    platform::Platform().waiter->WaitForInput(static_cast<int>(kCharsetAnswerMilliseconds - waited));
  }
  probe.milliseconds = static_cast<int>(waited);
  answer_awaited = probe.column == 0;
  call_charset = probe.column == 2 ? LineCharset::kUtf8 : LineCharset::kCp437;
  line.SendBytes(AsBytes(kCharsetQuestionCleanup));
  line.Flush();
  // The caller left during the question: the watchdog ends the call now.
  if (CallKnownLost()) CheckCall();
}

// The input bytes of text whose whole UTF-8 forms are within the first sent
// bytes of its translation.
std::size_t WholeCharactersIn(std::span<const std::uint8_t> text, std::size_t sent) {
  std::size_t count = 0;
  for (const std::uint8_t byte : text) {
    const std::size_t length = platform::Cp437Utf8Length(byte);
    if (length > sent) break;
    sent -= length;
    ++count;
  }
  return count;
}

bool AllAscii(std::span<const std::uint8_t> text) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  for (; i < text.size(); ++i) any |= text[i];
  return (any & 0x8080808080808080ULL) == 0;
}

std::size_t SendAsUtf8(platform::Link& line, std::span<const std::uint8_t> text) {
  std::uint8_t out[kTextBlock * platform::kMaxCp437Utf8Length];
  std::size_t done = 0;
  while (done < text.size()) {
    const std::span<const std::uint8_t> block = text.subspan(done, std::min(kTextBlock, text.size() - done));
    if (AllAscii(block)) {
      const std::size_t taken = line.SendBytes(block);
      if (taken < block.size()) return done + taken;
    } else {
      const std::size_t length = platform::Cp437ToUtf8(block, out);
      const std::size_t taken = line.SendBytes({out, length});
      if (taken < length) return done + WholeCharactersIn(block, taken);
    }
    done += block.size();
  }
  return done;
}

}  // namespace

std::string_view CharsetName(LineCharset charset) { return charset == LineCharset::kUtf8 ? "utf8" : "cp437"; }

std::string_view CharsetChoiceName(CharsetChoice choice) {
  switch (choice) {
    case CharsetChoice::kCp437:
      return "cp437";
    case CharsetChoice::kUtf8:
      return "utf8";
    case CharsetChoice::kAuto:
      return "auto";
  }
  return "?";
}

void StartLineCharset(platform::Link& line, CharsetChoice choice) {
  EndLineCharset();
  if (choice == CharsetChoice::kUtf8) call_charset = LineCharset::kUtf8;
  if (choice == CharsetChoice::kAuto) AskTheTerminal(line);
}

void EndLineCharset() {
  call_charset = LineCharset::kCp437;
  probe = CharsetProbe{};
  answer_awaited = false;
  held.clear();
  held_at = 0;
  ready_key.reset();
}

const CharsetProbe& CallCharsetProbe() { return probe; }

std::size_t SendInCallCharset(platform::Link& line, std::span<const std::uint8_t> text) {
  if (call_charset == LineCharset::kCp437) return line.SendBytes(text);
  return SendAsUtf8(line, text);
}

void SendUpperByteInUtf8(platform::Link& line, std::uint8_t byte) {
  std::uint8_t form[platform::kMaxCp437Utf8Length];
  line.SendBytes({form, platform::Cp437ToUtf8({&byte, 1}, form)});
}

KeyStep NextKeyStep(std::span<const std::uint8_t> bytes, LineCharset charset, bool awaited, bool more_to_come) {
  const std::uint8_t first = bytes[0];
  if (awaited && first == kEsc) {
    std::size_t length = 0;
    int column = 0;
    const AnswerMatch match = MatchAnswer(bytes, length, column);
    if (match == AnswerMatch::kWhole) return {KeyStep::kAnswer, length, 0, column};
    if (match == AnswerMatch::kPartial && more_to_come) return {KeyStep::kPartial};
  }
  if (charset == LineCharset::kCp437 || first < 0x80) return {KeyStep::kKey, 1, first};
  return Utf8Step(bytes, more_to_come);
}

bool KeyFromCallerReady(platform::Link& line) {
  if (ready_key) return true;
  if (!KeysNeedDecoding()) return line.DataReady();
  int waits = 0;
  for (int dropped = 0; dropped < kMostDroppedPerLook;) {
    if (held_at == held.size()) {
      held.clear();
      held_at = 0;
      if (!line.DataReady()) return false;
      held.push_back(line.Receive());
    }
    const KeyStep step = NextKeyStep(Held(), call_charset, answer_awaited, waits < kRestOfKeyWaits);
    switch (step.kind) {
      case KeyStep::kKey:
        held_at += step.used;
        ready_key = step.key;
        return true;
      case KeyStep::kAnswer:
        answer_awaited = false;
        [[fallthrough]];
      case KeyStep::kNone:
        held_at += step.used;
        ++dropped;
        break;
      case KeyStep::kPartial:
        if (line.DataReady()) {
          held.push_back(line.Receive());
        } else if (CallKnownLost()) {
          waits = kRestOfKeyWaits;  // nothing more will come
        } else {
          ++waits;
          platform::Platform().waiter->WaitForInput(kRestOfKeyMilliseconds);
        }
        break;
    }
  }
  return false;
}

std::uint8_t KeyFromCaller(platform::Link& line) {
  if (!ready_key && !KeysNeedDecoding()) return line.Receive();
  if (!KeyFromCallerReady(line)) return 0;
  const std::uint8_t key = *ready_key;
  ready_key.reset();
  return key;
}

}  // namespace door
