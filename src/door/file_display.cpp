#include "door/file_display.h"

#include <string_view>
#include <vector>

#include "door/color_output.h"
#include "door/door_state.h"
#include "door/key_input.h"
#include "door/modem.h"
#include "door/out_block.h"
#include "runtime/dos.h"
#include "runtime/io_result.h"
#include "runtime/std_output.h"
#include "runtime/text_file.h"

namespace door {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr const char* kMorePrompt = "More? (Y,n) ";
constexpr std::size_t kMorePromptLength = 12;
// Lines are taken from the file a block at a time, at most this many.
constexpr std::size_t kBatchLines = 1024;

// A screen's lines and bytes on their way out, kept for the call so their
// pages are made once.
std::vector<std::string_view>& Lines() {
  static std::vector<std::string_view> lines = [] {
    std::vector<std::string_view> made;
    made.reserve(kBatchLines);
    return made;
  }();
  return lines;
}
// A block's lines without their ends: the buffer's bytes and one line that
// ran into it from the last.
OutBlock& Block() {
  static OutBlock block(runtime::TextFile::kBufferBytes + runtime::kMaxStringLength);
  return block;
}

constexpr const char* kScreenLabel = "screen";

// The caller is told a screen is missing; the sysop is told why.
void DiagnoseMissing(const runtime::String255& file_name) {
  runtime::Diagnose(std::string(kScreenLabel) + ": " + runtime::HostPath(file_name.view()) + ": " +
                    runtime::LastFailure());
}

// The caller's answer at the more prompt: true to go on.
bool AskMore() {
  DoorWriteStr(0, 15, 0, kMorePrompt);
  char answer = 0;
  while (answer != 'Y' && answer != 'N') {
    const std::uint8_t key = GetKey();
    answer = key == kCr ? 'Y' : runtime::UpCase(static_cast<char>(key));
  }
  DoorRubOut(kMorePromptLength);
  return answer == 'Y';
}

// Lines until the count reaches a multiple of a page, as the 16-bit count
// goes, wrapping past 32767.
std::size_t LinesToPause(std::int16_t line_count) {
  std::size_t lines = 0;
  do {
    line_count = static_cast<std::int16_t>(line_count + 1);
    ++lines;
  } while (line_count % kLinesPerPage != 0);
  return lines;
}

}  // namespace

void ShowAnsiFile(const runtime::String255& file_name) {
  runtime::TextFile file;
  file.Assign(file_name.view());
  file.SetLabel(kScreenLabel);
  file.Reset(runtime::LineEnds::kCr, runtime::IoCheck::kUnchecked);
  if (runtime::TakeIoError() != 0) {
    DiagnoseMissing(file_name);
    DoorWriteStr(0, 1, 0, "ShowAnsiFile error: missing file: ");
    DoorWriteLn(0, 5, 0, file_name);
    return;
  }
  std::vector<std::string_view>& lines = Lines();
  OutBlock& block = Block();
  while (!file.Eof()) {
    file.ReadLineViews(runtime::kMaxStringLength, kBatchLines, lines);
    block.Clear();
    for (const std::string_view line : lines) block.Append(line);
    if (!DoorState.LocalMode) ComSendBytes(block.view());
    if (DoorState.LocalEcho) runtime::WriteLocalScreen(block.view());
  }
  file.Close();
}

void ShowTextFile(std::uint8_t fg, std::uint8_t pause_mode, const runtime::String255& file_name) {
  if (fg == 0 || fg > 15) fg = 15;
  if (pause_mode > 2) pause_mode = 0;
  const PauseMode mode = static_cast<PauseMode>(pause_mode);

  runtime::TextFile file;
  file.Assign(file_name.view());
  file.SetLabel(kScreenLabel);
  file.Reset(runtime::LineEnds::kCrOrLf, runtime::IoCheck::kUnchecked);
  if (runtime::TakeIoError() != 0) {
    DiagnoseMissing(file_name);
    DoorWriteStr(0, fg, 0, "ShowTextFile error: missing file: ");
    DoorWriteLn(0, 5, 0, file_name);
    return;
  }
  std::vector<std::string_view>& lines = Lines();
  std::int16_t line_count = 0;
  while (!file.Eof()) {
    file.ReadLineViews(runtime::kMaxStringLength, mode == PauseMode::kNone ? kBatchLines : LinesToPause(line_count),
                       lines);
    DoorWriteLines(0, fg, 0, lines);
    line_count = static_cast<std::int16_t>(line_count + static_cast<std::int16_t>(lines.size()));
    if (line_count % kLinesPerPage != 0) continue;
    if (mode == PauseMode::kPauseMessage) {
      PauseMessage("---PAUSED---", 11);
    } else if (mode == PauseMode::kMorePrompt && !AskMore()) {
      break;
    }
  }
  file.Close();
}

}  // namespace door
