#include "door/file_display.h"

#include "door/color_output.h"
#include "door/door_state.h"
#include "door/key_input.h"
#include "door/modem.h"
#include "runtime/dos.h"
#include "runtime/io_result.h"
#include "runtime/std_output.h"
#include "runtime/text_file.h"

namespace door {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr const char* kMorePrompt = "More? (Y,n) ";
constexpr std::size_t kMorePromptLength = 12;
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
  for (std::size_t i = 0; i < kMorePromptLength; ++i) DoorBackspace();
  return answer == 'Y';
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
  while (!file.Eof()) {
    const std::string_view line = file.ReadLineView(runtime::kMaxStringLength);
    if (!DoorState.LocalMode) ComSendBytes(line);
    if (DoorState.LocalEcho) runtime::WriteLocalScreen(line);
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
  std::int16_t line_count = 0;
  while (!file.Eof()) {
    DoorWriteLnText(0, fg, 0, file.ReadLineView(runtime::kMaxStringLength));
    ++line_count;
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
