// The caller's character set. The door's screens are in the PC character set
// (code page 437); a caller whose terminal reads UTF-8 gets bytes 128..255 as
// the UTF-8 forms of those characters, and that caller's keys are made PC
// bytes again. Which one a call uses is the sysop's choice, or the answer of
// the caller's terminal to a question asked as the line opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/link.h"

namespace door {

enum class LineCharset { kCp437, kUtf8 };
// As the sysop gives it: one of the two, or kAuto to ask the terminal.
enum class CharsetChoice { kCp437, kUtf8, kAuto };

// "cp437", "utf8", "auto": the option's words, and the log's.
std::string_view CharsetName(LineCharset charset);
std::string_view CharsetChoiceName(CharsetChoice choice);

// What the terminal said to the question, for the sysop's log.
struct CharsetProbe {
  bool asked = false;
  int column = 0;  // the cursor's column in the answer; 0 when none came
  int milliseconds = 0;  // from the question to the answer, or to giving up
};

// The question: a CR, one line-drawing character in UTF-8, and a request for
// the cursor's position. A terminal that reads UTF-8 draws one character and
// reports column 2; one that shows the PC set draws three and reports 4.
inline constexpr std::string_view kCharsetQuestion = "\r\xE2\x95\xAC\x1b[6n";
// What puts the cursor back and clears what the question drew.
inline constexpr std::string_view kCharsetQuestionCleanup = "\r\x1b[K";
inline constexpr int kCharsetAnswerMilliseconds = 2000;

// For a line just opened: sets the character set chosen, or for kAuto asks
// the terminal and waits for its answer (at most kCharsetAnswerMilliseconds;
// no answer means the PC set). Keys typed meanwhile are kept for later, in
// order. A hangup or a lost carrier meanwhile ends the call.
void StartLineCharset(platform::Link& line, CharsetChoice choice);
// Forgets the call's character set and any keys held back; when the line closes.
void EndLineCharset();

namespace internal {
inline LineCharset call_charset = LineCharset::kCp437;
}  // namespace internal

// The character set of the caller's line (the PC set when none is open), and
// what the terminal said when it was asked. Asked before every byte sent.
inline LineCharset CallCharset() { return internal::call_charset; }
const CharsetProbe& CallCharsetProbe();

// Sends text as the call's character set has it; returns how many of its
// bytes the line took before the carrier was lost.
std::size_t SendInCallCharset(platform::Link& line, std::span<const std::uint8_t> text);
// One byte of 128..255 in UTF-8.
void SendUpperByteInUtf8(platform::Link& line, std::uint8_t byte);
// A key from the caller, made a PC byte where the line needs it: as
// Link::DataReady and Link::Receive. After a part of a UTF-8 character or of
// a late answer to the question, KeyFromCallerReady waits a moment for the
// rest.
bool KeyFromCallerReady(platform::Link& line);
std::uint8_t KeyFromCaller(platform::Link& line);

// ---------------------------------------------------------------------------
// The steps underneath, for the tests.

// The next key in the bytes a caller sent.
struct KeyStep {
  enum Kind {
    kKey,      // used bytes made the key
    kNone,     // used bytes made a character the PC set does not have
    kAnswer,   // used bytes were an answer to the question, giving column
    kPartial,  // the bytes are the start of more: wait for the rest
  };
  Kind kind = kKey;
  std::size_t used = 0;
  std::uint8_t key = 0;
  int column = 0;
};
// bytes is not empty. With more_to_come false, a start that was never
// finished is taken as it is, byte by byte. An answer is looked for only
// when answer_awaited.
KeyStep NextKeyStep(std::span<const std::uint8_t> bytes, LineCharset charset, bool answer_awaited,
                    bool more_to_come);

}  // namespace door
