#include "casino/call_events.h"

#include <string>

#include "casino/driver.h"
#include "door/call_log.h"
#include "door/door_state.h"
#include "door/line_charset.h"
#include "door/modem.h"
#include "runtime/halt.h"

namespace casino {
namespace {

std::string end_cause;

// The cause noted before the end, else the reason the termination report
// gives, or a short one where it gives none.
std::string EndReason(int status, bool error) {
  if (!end_cause.empty()) return end_cause;
  if (error) return "Run-time error";
  if (const char* reason = HaltReasonText(static_cast<std::uint8_t>(status))) return reason;
  switch (static_cast<runtime::HaltCode>(status)) {
    case runtime::HaltCode::kNoDropFile:
      return "No drop file";
    case runtime::HaltCode::kBadDirectory:
      return "Directory not usable";
    case runtime::HaltCode::kBreak:
      return "Stopped at the console";
    default:
      return "Halt";
  }
}

// The caller's character set, and what the terminal answered when asked. A
// local call has no line: the option as given.
void CharsetFields(door::LogFields& fields) {
  if (door::DoorState.LocalMode) {
    fields.Word("charset", door::CharsetChoiceName(door::CurrentDoorSettings().charset));
    return;
  }
  fields.Word("charset", door::CharsetName(door::CallCharset()));
  const door::CharsetProbe& probe = door::CallCharsetProbe();
  if (!probe.asked) return;
  fields.Word("probe_column", probe.column > 0 ? std::to_string(probe.column) : "none")
      .Number("probe_ms", probe.milliseconds);
}

door::LogFields& Balances(door::LogFields& fields, const UserRecordImage& record) {
  return fields.Decimal("k", record.DownloadK().ToDouble()).Number("minutes", record.TimeBank());
}

}  // namespace

std::string_view GameLogName(CasinoGame game) {
  switch (game) {
    case CasinoGame::kHighLow:
      return "high-low";
    case CasinoGame::kNumberGuess:
      return "number-guess";
    case CasinoGame::kBlackJack:
      return "blackjack";
  }
  return "?";
}

std::string_view ModeLogName(GambleMode mode) { return mode == GambleMode::kDownloadKBytes ? "k" : "minutes"; }

void LogJoin(const UserRecordImage& record) {
  door::SetLogCaller(record.Name());
  door::LogFields fields;
  door::LogCallEvent("join", Balances(fields, record));
}

void LogCallStart(const UserRecordImage& record) {
  door::SetLogCaller(record.Name());
  door::LogFields fields;
  fields.Word("link", door::LinkKind());
  CharsetFields(fields);
  door::LogCallEvent("start", Balances(fields, record));
}

void LogGame(CasinoGame game, Wager stake, std::string_view outcome, bool won, const UserRecordImage& record) {
  const bool k_bytes = CurrentGambleMode == GambleMode::kDownloadKBytes;
  door::LogFields fields;
  fields.Word("game", GameLogName(game))
      .Word("mode", ModeLogName(CurrentGambleMode))
      .Number("stake", stake)
      .Text("outcome", outcome)
      .Word("result", won ? "won" : "lost");
  if (k_bytes) {
    fields.Decimal("balance", record.DownloadK().ToDouble());
  } else {
    fields.Number("balance", record.TimeBank());
  }
  door::LogCallEvent("game", fields);
}

void NoteEndCause(std::string_view cause) { end_cause = std::string(cause); }

void LogCallEnd(int status, bool error, bool saved, bool caller_found, const UserRecordImage& start,
                const UserRecordImage& final) {
  door::LogFields fields;
  fields.Number("halt", status).Text("reason", EndReason(status, error)).Word("saved", saved ? "yes" : "no");
  end_cause.clear();
  if (caller_found) {
    Balances(fields, final);
    fields.SignedDecimal("net_k", final.DownloadK().ToDouble() - start.DownloadK().ToDouble());
    fields.Signed("net_minutes", std::int64_t{final.TimeBank()} - start.TimeBank());
  }
  door::LogCallEvent("end", fields);
}

}  // namespace casino
