// The caller's character set on a fake line: the PC bytes a UTF-8 terminal
// is sent, and what it shows of them (a terminal emulator decides, against
// one that shows the PC set); the keys of a UTF-8 caller; and the question
// the door asks the terminal when told to find out, answered by emulators
// of either kind, by none, and while the caller types.
#include "door/line_charset.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "door/color_output.h"
#include "door/door_state.h"
#include "door/key_input.h"
#include "door/modem.h"
#include "support/caller.h"
#include "support/door_fixture.h"
#include "support/vterm_screen.h"

namespace door {
namespace {

using testing_support::Cp437ToUtf8;
using testing_support::FakePlatform;
using testing_support::Printable;
using testing_support::ScreenPosition;
using testing_support::TerminalCharset;
using testing_support::TerminalScreen;

class LineCharsetTest : public testing_support::DoorFixture {
 protected:
  void TearDown() override {
    DoorFixture::TearDown();
    SetDoorSettings({});
  }

  static void Choose(CharsetChoice choice) {
    DoorSettings settings;
    settings.charset = choice;
    SetDoorSettings(settings);
  }

  // The keys waiting now, as the door takes them.
  std::string KeysWaiting() {
    std::string keys;
    EXPECT_EQ(Run([&] {
                for (int i = 0; i < 1000 && ComDataReady(); ++i) keys.push_back(static_cast<char>(ComReceive()));
              }),
              0);
    return keys;
  }

  // Runs body on fakes of its own, then puts the fixture's back.
  void WithOwnFakes(const std::function<void(FakePlatform&)>& body) {
    {
      FakePlatform own;
      own.Install();
      body(own);
      CloseLink();
    }
    fakes.Install();
  }

  void Send(std::string_view text) {
    ASSERT_EQ(Run([&] { ComSendBytes(text); }), 0);
  }
};

// ---------------------------------------------------------------------------
// What the caller is sent.

TEST_F(LineCharsetTest, EveryUpperByteShowsOnAUtf8TerminalAsAPcTerminalShowsIt) {
  Choose(CharsetChoice::kUtf8);
  GoRemote();
  for (int byte = 128; byte < 256; ++byte) {
    const std::string text = std::string("[") + static_cast<char>(byte) + "]";
    for (const bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string("byte ") + std::to_string(byte) + (byte_by_byte ? " by ComSend" : " by ComSendBytes"));
      ClearOutput();
      ASSERT_EQ(Run([&] {
                  if (byte_by_byte) {
                    for (const char c : text) ComSend(static_cast<std::uint8_t>(c));
                  } else {
                    ComSendBytes(text);
                  }
                }),
                0);
      EXPECT_EQ(Printable(sent()), Printable(Cp437ToUtf8(text)));
      TerminalScreen utf8(TerminalCharset::kUtf8);
      TerminalScreen pc(TerminalCharset::kCp437);
      utf8.Feed(sent());
      pc.Feed(text);
      EXPECT_EQ(static_cast<std::uint32_t>(utf8.Cell({1, 2}).code_point),
                static_cast<std::uint32_t>(pc.Cell({1, 2}).code_point));
      EXPECT_EQ(utf8.Row(1), pc.Row(1));
      EXPECT_EQ(utf8.Cursor(), (ScreenPosition{1, 4}));
    }
  }
}

TEST_F(LineCharsetTest, TheSysopsCopyKeepsThePcBytes) {
  Choose(CharsetChoice::kUtf8);
  GoRemote(false);
  const std::string text = "Dealer has : \xB0 5 \xDB\xDB";
  ASSERT_EQ(Run([&] { DoorWriteLn(0, DoorState.LastForeground, 0, text); }), 0);
  EXPECT_EQ(Printable(sent()), Printable(Cp437ToUtf8(text + "\r\n")));
  // The local screen has its own rule: it is given the bytes the caller's
  // screen stands for, all of them.
  EXPECT_EQ(Printable(screen()), Printable(text + "\r\n"));
}

TEST_F(LineCharsetTest, BytesBelow128GoOutAsTheyAreAndLongTextsWhole) {
  Choose(CharsetChoice::kUtf8);
  GoRemote();
  std::string low;
  for (int byte = 0; byte < 128; ++byte) low.push_back(static_cast<char>(byte));
  low += "\x1b[0;1;33;44m\r\n\b\a\x1b[2J\x1b[H";
  Send(low);
  EXPECT_EQ(sent(), low);

  // Longer than a block, the drawing bytes on either side of block edges,
  // a block of plain text in between.
  std::string screen_text;
  for (int i = 0; i < 10'000; ++i) screen_text.push_back(static_cast<char>(i % 3 == 0 ? 0xB0 + i % 48 : 'a' + i % 26));
  screen_text += std::string(5000, '-') + "\xDB\xDB";
  ClearOutput();
  Send(screen_text);
  EXPECT_EQ(sent(), Cp437ToUtf8(screen_text));
}

TEST_F(LineCharsetTest, ACarrierLostInsideACharacterCountsOnlyTheWholeOnesSent) {
  struct Case {
    std::string text;
    std::size_t carrier_after;  // bytes on the line
    std::size_t taken;          // bytes of the text
  };
  const std::string plain(5000, 'a');
  const Case cases[] = {
      {"A\xB0" "B", 1, 1},
      {"A\xB0" "B", 3, 1},
      {"A\xB0" "B", 4, 2},
      {plain + "\xB0\xB0", 4096, 4096},
      {plain + "\xB0\xB0", 5004, 5001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, carrier lost after " + std::to_string(c.carrier_after));
    Choose(CharsetChoice::kUtf8);
    WithOwnFakes([&](FakePlatform& own) {
      own.line.DropCarrierAfterSent(c.carrier_after);
      DoorState.LocalMode = false;
      std::size_t taken = 0;
      ASSERT_EQ(Run([&] {
                  OpenLink();
                  taken = ComSendBytes(c.text);
                }),
                0);
      EXPECT_EQ(taken, c.taken);
      EXPECT_EQ(own.line.sent().size(), c.carrier_after);
    });
  }
}

TEST_F(LineCharsetTest, ThePcSetSendsAndTakesEveryByteAsItIs) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  for (const bool said : {false, true}) {
    SCOPED_TRACE(said ? "--charset cp437" : "no option");
    if (said) Choose(CharsetChoice::kCp437);
    ClearOutput();
    GoRemote();
    Send(all);
    ASSERT_EQ(Run([] { ComSend(0xB0); }), 0);
    EXPECT_EQ(sent(), all + "\xB0");
    fakes.line.Type(all);
    EXPECT_EQ(Printable(KeysWaiting()), Printable(all));
    CloseLink();
  }
}

// ---------------------------------------------------------------------------
// The keys of a UTF-8 caller.

TEST_F(LineCharsetTest, Utf8KeysBecomeTheirPcBytes) {
  struct Case {
    const char* name;
    std::string typed;
    std::string keys;
  };
  const Case cases[] = {
      {"plain keys", "Az 1\r\x1b", "Az 1\r\x1b"},
      {"two bytes", "\xC3\xA9", "\x82"},
      {"three bytes", "\xE2\x96\x91", "\xB0"},
      {"no-break space", "\xC2\xA0", "\xFF"},
      {"euro sign, not in the set", "\xE2\x82\xAC", ""},
      {"four bytes, not in the set", "\xF0\x9F\x98\x80", ""},
      {"between other keys", "y\xC3\xA9\xF0\x9F\x98\x80n", "y\x82n"},
      {"a lone Latin-1 letter", "\xE9x", "\xE9x"},
      {"lone continuations", "\x80\xBF", "\x80\xBF"},
      {"an overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past the last code point", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"a start, then a whole one", "\xC3\xC3\xA9", "\xC3\x82"},
      {"cut short at the end", "a\xE2\x96", "a\xE2\x96"},
  };
  Choose(CharsetChoice::kUtf8);
  GoRemote();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = fakes.clock.now_ms();
    fakes.line.Type(c.typed);
    EXPECT_EQ(Printable(KeysWaiting()), Printable(c.keys));
    // Only a character cut short waits, and briefly, for its rest.
    EXPECT_LE(fakes.clock.now_ms() - before, 300);
  }
}

TEST_F(LineCharsetTest, TheRestOfACharacterIsWaitedForBriefly) {
  Choose(CharsetChoice::kUtf8);
  GoRemote();
  fakes.line.Type("\xE2");
  fakes.line.TypeAt(fakes.clock.now_ms() + 40, "\x96");
  fakes.line.TypeAt(fakes.clock.now_ms() + 80, "\x91");
  EXPECT_EQ(Printable(KeysWaiting()), Printable("\xB0"));

  // Rest that never comes: the start is a key of its own, after a bounded wait.
  const std::int64_t before = fakes.clock.now_ms();
  fakes.line.Type("\xC3");
  EXPECT_EQ(Printable(KeysWaiting()), Printable("\xC3"));
  EXPECT_GT(fakes.clock.now_ms(), before);
  EXPECT_LE(fakes.clock.now_ms() - before, 300);
}

// ---------------------------------------------------------------------------
// Asking the terminal.

// The caller's terminal on the fake line: shown what the door sends, and
// answering as the emulator answers, a while after the question came.
class TerminalOnTheLine {
 public:
  TerminalOnTheLine(testing_support::FakePlatform& fakes, TerminalCharset charset) : fakes_(fakes), screen_(charset) {}

  // Answers after latency_ms, with the caller's keys before and after the
  // answer in the same packet; with split_at > 0 the packet comes in two,
  // the second latency_ms later again.
  void AnswerAfter(int latency_ms, std::string before = "", std::string after = "", std::size_t split_at = 0) {
    fakes_.line.CallAfterSent(kCharsetQuestion.size(), [=, this] {
      const std::string packet = before + Now().TakeAnswers() + after;
      answered_ = !packet.empty();
      const std::int64_t at = fakes_.clock.now_ms() + latency_ms;
      if (split_at == 0) {
        fakes_.line.TypeAt(at, packet);
      } else {
        fakes_.line.TypeAt(at, packet.substr(0, split_at));
        fakes_.line.TypeAt(at + latency_ms, packet.substr(split_at));
      }
    });
  }

  // The screen with everything sent so far.
  TerminalScreen& Now() {
    screen_.Feed(std::string_view(fakes_.line.sent()).substr(fed_));
    fed_ = fakes_.line.sent().size();
    return screen_;
  }
  bool answered() const { return answered_; }

 private:
  testing_support::FakePlatform& fakes_;
  TerminalScreen screen_;
  std::size_t fed_ = 0;
  bool answered_ = false;
};

struct TerminalCase {
  const char* name;
  TerminalCharset charset;
  bool answers;
  LineCharset chosen;
  int column;  // in the answer; 0 for none
};

const TerminalCase kTerminals[] = {
    {"Utf8Terminal", TerminalCharset::kUtf8, true, LineCharset::kUtf8, 2},
    {"PcTerminal", TerminalCharset::kCp437, true, LineCharset::kCp437, 4},
    {"SilentUtf8Terminal", TerminalCharset::kUtf8, false, LineCharset::kCp437, 0},
    {"SilentPcTerminal", TerminalCharset::kCp437, false, LineCharset::kCp437, 0},
};

class AskTheTerminalTest : public LineCharsetTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(AskTheTerminalTest, ChoosesByTheAnswerAndLeavesACleanLine) {
  const TerminalCase& c = GetParam();
  TerminalOnTheLine terminal(fakes, c.charset);
  if (c.answers) terminal.AnswerAfter(40);
  Choose(CharsetChoice::kAuto);
  const std::int64_t start = fakes.clock.now_ms();
  GoRemote();

  EXPECT_EQ(terminal.answered(), c.answers);
  EXPECT_EQ(CallCharset(), c.chosen);
  const CharsetProbe& probe = CallCharsetProbe();
  EXPECT_TRUE(probe.asked);
  EXPECT_EQ(probe.column, c.column);
  const int waited = c.answers ? 40 : kCharsetAnswerMilliseconds;
  EXPECT_EQ(probe.milliseconds, waited);
  EXPECT_EQ(fakes.clock.now_ms() - start, waited);
  // One bounded wait: the answer, or the limit, ends it.
  ASSERT_EQ(fakes.waiter.timeouts().size(), 1u);
  EXPECT_EQ(fakes.waiter.timeouts()[0], kCharsetAnswerMilliseconds);
  // The question, then the cursor back and the line cleared.
  EXPECT_EQ(Printable(sent()), Printable(std::string(kCharsetQuestion) + std::string(kCharsetQuestionCleanup)));
  {
    const TerminalScreen& screen = terminal.Now();
    EXPECT_EQ(screen.Row(1), "") << screen.Dump();
    EXPECT_EQ(screen.Cursor(), (ScreenPosition{1, 1}));
  }
  // The answer is no key, and the dealer's face-down card is drawn right.
  EXPECT_EQ(KeysWaiting(), "");
  Send("\xB0");
  const TerminalScreen& screen = terminal.Now();
  if (c.answers) {
    EXPECT_EQ(static_cast<std::uint32_t>(screen.Cell({1, 1}).code_point), 0x2591u) << screen.Dump();
    EXPECT_EQ(screen.Cursor(), (ScreenPosition{1, 2}));
  }
}

TEST_P(AskTheTerminalTest, KeysTypedMeanwhileAreKeptInOrder) {
  const TerminalCase& c = GetParam();
  TerminalOnTheLine terminal(fakes, c.charset);
  // "a" before the question went out; "b" before the answer, "c" and an
  // e-acute in UTF-8 after it; the answer split over two packets.
  fakes.line.Type("a");
  if (c.answers) {
    terminal.AnswerAfter(30, "b", "c\xC3\xA9", 4);
  } else {
    fakes.line.TypeAt(fakes.clock.now_ms() + 30, "b");
    fakes.line.TypeAt(fakes.clock.now_ms() + 60, "c\xC3\xA9");
  }
  Choose(CharsetChoice::kAuto);
  GoRemote();
  EXPECT_EQ(CallCharset(), c.chosen);
  EXPECT_EQ(CallCharsetProbe().column, c.column);
  EXPECT_EQ(CallCharsetProbe().milliseconds, c.answers ? 60 : kCharsetAnswerMilliseconds);
  // The e-acute is the PC byte for a terminal that reads UTF-8, its two
  // bytes as they are for one that does not.
  const std::string keys = KeysWaiting();
  EXPECT_EQ(Printable(keys), Printable(c.chosen == LineCharset::kUtf8 ? "abc\x82" : "abc\xC3\xA9"));
  EXPECT_EQ(terminal.Now().Row(1), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, AskTheTerminalTest, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineCharsetTest, AnAnswerThatComesLateIsNoKey) {
  Choose(CharsetChoice::kAuto);
  GoRemote();
  ASSERT_EQ(CallCharsetProbe().column, 0);
  fakes.line.TypeAt(fakes.clock.now_ms() + 500, "\x1b[1;4Rz");
  std::uint8_t key = 0;
  ASSERT_EQ(Run([&] { key = GetKey(); }), 0);
  EXPECT_EQ(key, 'z');
  // Only one answer was asked for: a second is keys again.
  fakes.line.Type("\x1b[1;4R");
  EXPECT_EQ(KeysWaiting(), "\x1b[1;4R");
  EXPECT_EQ(CallCharset(), LineCharset::kCp437);
}

TEST_F(LineCharsetTest, AnEscapeKeyIsStillAKeyWhileAnAnswerIsAwaited) {
  Choose(CharsetChoice::kAuto);
  GoRemote();
  const std::int64_t before = fakes.clock.now_ms();
  fakes.line.Type("\x1b");
  EXPECT_EQ(KeysWaiting(), "\x1b");
  EXPECT_LE(fakes.clock.now_ms() - before, 300);
  fakes.line.Type("\x1b[A");  // an arrow key
  EXPECT_EQ(KeysWaiting(), "\x1b[A");
}

TEST_F(LineCharsetTest, AHangupOrABreakWhileTheTerminalIsAskedEndsTheCallAtOnce) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> strike;
    int status;
  };
  const Case cases[] = {
      {"caller hangs up", [](FakePlatform& f) { f.line.HangUpWhenKeysRunOut(); }, 1},
      {"hangup signal", [](FakePlatform& f) { f.console.RaiseHangup(); }, 1},
      {"interrupt", [](FakePlatform& f) { f.console.RaiseBreak(); }, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Choose(CharsetChoice::kAuto);
    WithOwnFakes([&](FakePlatform& own) {
      const std::int64_t start = own.clock.now_ms();
      own.line.CallAfterSent(kCharsetQuestion.size(), [&] { c.strike(own); });
      EXPECT_EQ(OpenRemote(), c.status);
      EXPECT_LT(own.clock.now_ms() - start, kCharsetAnswerMilliseconds);
    });
  }
}

// ---------------------------------------------------------------------------
// The steps underneath.

TEST(NextKeyStep, AnAnswerIsLookedForOnlyWhenAwaitedAndOnlyInItsExactForm) {
  struct Case {
    const char* bytes;
    bool awaited;
    bool more_to_come;
    KeyStep::Kind kind;
    std::size_t used;
    int column;
  };
  const Case cases[] = {
      {"\x1b[12;40Rx", true, true, KeyStep::kAnswer, 8, 40},
      {"\x1b[12;40Rx", false, true, KeyStep::kKey, 1, 0},
      {"\x1b[12;4", true, true, KeyStep::kPartial, 0, 0},
      {"\x1b[12;4", true, false, KeyStep::kKey, 1, 0},
      {"\x1b", true, true, KeyStep::kPartial, 0, 0},
      {"\x1b[;4R", true, true, KeyStep::kKey, 1, 0},
      {"\x1b[1;R", true, true, KeyStep::kKey, 1, 0},
      {"\x1b[123456;1R", true, true, KeyStep::kKey, 1, 0},
      {"\x1b[1;2H", true, true, KeyStep::kKey, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string_view text(c.bytes);
    SCOPED_TRACE(Printable(text));
    const KeyStep step = NextKeyStep({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                     LineCharset::kCp437, c.awaited, c.more_to_come);
    EXPECT_EQ(step.kind, c.kind);
    if (c.kind != KeyStep::kPartial) {
      EXPECT_EQ(step.used, c.used);
    }
    if (c.kind == KeyStep::kAnswer) {
      EXPECT_EQ(step.column, c.column);
    }
  }
}

}  // namespace
}  // namespace door
