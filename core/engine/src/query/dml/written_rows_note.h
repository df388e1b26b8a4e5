// The note a failed UPDATE or DELETE pass adds to its error when it had written rows before it
// failed, and the form of that note once the caller has rolled the statement back.
//
// The pass cannot undo only its own rows (one transaction per handle, no savepoint), so what
// happens to them is the caller's: a call that runs one statement as one write rolls it back,
// an open transaction keeps them until its commit or rollback. The pass's note says only what is
// true in both; the caller that rolled back says so with rolled_back_note.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvial::engine {

// " [{written} row(s) of this pass were written before it failed and are not committed: a pass
// cannot undo only its own rows, so they stay in the open transaction until it is committed or
// rolled back]".
std::string written_rows_note(uint64_t written);

// The close of the rows-written budget's refusal while the written rows stay open: " The rows
// written so far are uncommitted -- ROLLBACK discards them, or raise the budget and run it
// again."
std::string_view rows_written_refusal_tail();

// `message` with its written_rows_note, when it holds one, replaced by " [{written} row(s) of
// this pass were written before it failed; the call rolled them back with the rest of the
// statement, so nothing of it is committed]", and its rows_written_refusal_tail, when it ends
// with one, by " The call rolled the rows written so far back with the rest of the statement,
// so nothing of it is committed; raise the budget and run it again."; otherwise `message`
// unchanged.
std::string rolled_back_note(std::string message);

}  // namespace zorvial::engine
