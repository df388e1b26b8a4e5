/*
 * Words the notes about rows a failed pass has written, and rewords them once the caller has
 * rolled back. The emitting functions and rolled_back_note share the constants below, so the text
 * searched for is exactly the text written. Changing one changes both sides together.
 */
#include "core/engine/src/query/dml/written_rows_note.h"

#include <string_view>

namespace zorvial::engine {

namespace {

constexpr std::string_view kNoteHead = " [";
constexpr std::string_view kWrittenBefore = " row(s) of this pass were written before it failed";
// Starts with " and" and closes the bracket; kRolledBackTail does the same with ";", so either can
// follow kWrittenBefore.
constexpr std::string_view kOpenTail =
    " and are not committed: a pass cannot undo only its own rows, so they stay in the open "
    "transaction until it is committed or rolled back]";
constexpr std::string_view kRolledBackTail =
    "; the call rolled them back with the rest of the statement, so nothing of it is committed]";

constexpr std::string_view kBudgetOpenTail =
    " The rows written so far are uncommitted -- ROLLBACK discards them, or raise the budget and "
    "run it again.";
constexpr std::string_view kBudgetRolledBackTail =
    " The call rolled the rows written so far back with the rest of the statement, so nothing "
    "of it is committed; raise the budget and run it again.";

bool is_count_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string written_rows_note(uint64_t written) {
  std::string note(kNoteHead);
  note += std::to_string(written);
  note += kWrittenBefore;
  note += kOpenTail;
  return note;
}

std::string_view rows_written_refusal_tail() { return kBudgetOpenTail; }

std::string rolled_back_note(std::string message) {
  // The budget sentence counts only at the very end of the message; when it matches, a bracketed
  // note is not looked for.
  if (message.ends_with(kBudgetOpenTail)) {
    message.replace(message.size() - kBudgetOpenTail.size(), kBudgetOpenTail.size(),
                    kBudgetRolledBackTail);
    return message;
  }
  std::string tail(kWrittenBefore);
  tail += kOpenTail;
  const size_t at = message.rfind(tail);
  if (at == std::string::npos) return message;
  size_t digits = at;
  while (digits > 0 && is_count_digit(message[digits - 1])) --digits;
  // With " [12 row(s)...", `digits` stops at the 1 and the two characters before it must be " [".
  // The size test keeps the subtraction from wrapping.
  if (digits == at || digits < kNoteHead.size() ||
      std::string_view(message).substr(digits - kNoteHead.size(), kNoteHead.size()) != kNoteHead)
    return message;
  message.replace(at + kWrittenBefore.size(), kOpenTail.size(), kRolledBackTail);
  return message;
}

}  // namespace zorvial::engine
