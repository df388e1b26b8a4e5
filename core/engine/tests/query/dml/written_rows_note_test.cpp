/*
 * Checks how a failure text is reworded once the call has rolled its rows back: `rolled_back_note`
 * must replace the part about uncommitted rows with one saying nothing was committed, and leave
 * text without such a note unchanged.
 */
#include "core/engine/src/query/dml/written_rows_note.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/query/dml/dml_pass.h"

namespace zorvial::engine {
namespace {

// Each note a partly run pass leaves, in its open form and after the caller rolled back.
TEST(WrittenRowsNote, EachNoteSaysWhatHappenedOnEachRoad) {
  // The open texts come from `written_rows_note` and `rows_written_refusal` themselves, so new
  // wording there that `rolled_back_note` does not recognize fails this test.
  const struct {
    std::string open;
    std::string rolled_back;
  } cases[] = {
      {"engine: no column" + written_rows_note(3),
       "engine: no column [3 row(s) of this pass were written before it failed; the call rolled "
       "them back with the rest of the statement, so nothing of it is committed]"},
      {rows_written_refusal("DELETE", 3, 3),
       "DELETE: the budget of 3 rows written was reached after 3 row(s); the statement is "
       "refused rather than truncated. The call rolled the rows written so far back with the "
       "rest of the statement, so nothing of it is committed; raise the budget and run it "
       "again."},
      {"a failure without a note", "a failure without a note"},
  };
  for (const auto& c : cases) EXPECT_EQ(rolled_back_note(c.open), c.rolled_back) << c.open;
  // Pins the open wording too, which the table uses only as input.
  EXPECT_EQ(rows_written_refusal("UPDATE", 2, 2),
            "UPDATE: the budget of 2 rows written was reached after 2 row(s); the statement is "
            "refused rather than truncated. The rows written so far are uncommitted -- ROLLBACK "
            "discards them, or raise the budget and run it again.");
}

}  // namespace
}  // namespace zorvial::engine
