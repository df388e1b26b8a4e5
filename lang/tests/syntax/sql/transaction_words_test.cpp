/*
 * Feeds transaction statements to parse_answer and compares the returned text with the expected
 * statement or error. The rows pin down which words may follow which: READ ONLY is taken after
 * BEGIN and BEGIN TRANSACTION but not after START TRANSACTION, and BULK pairs with BEGIN, COMMIT
 * and END but not with ROLLBACK.
 */
#include <gtest/gtest.h>

#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/parse_answer.h"

namespace zorvial::lang {
namespace transaction_words_test {

TEST(TransactionWordsTest, EachFormGivesItsStatement) {
  // Byte offsets count from zero and point at the first token that does not fit. In `BEGIN READ
  // WRITE`, `BEGIN ` takes 6 bytes and `READ ` 5, so WRITE is at 11.
  const std::pair<const char*, const char*> cases[] = {
      {"begin", "Begin"},
      {"BEGIN WORK", "Begin"},
      {"BEGIN TRANSACTION READ ONLY", "Begin(ReadOnly)"},
      {"BEGIN READ ONLY;", "Begin(ReadOnly)"},
      {"START TRANSACTION", "Begin"},
      {"BEGIN BULK", "BeginBulk"},
      {"COMMIT BULK", "EndBulk"},
      {"END BULK", "EndBulk"},
      {"END", "Commit"},
      {"COMMIT WORK", "Commit"},
      {"end transaction", "Commit"},
      {"ROLLBACK", "Rollback"},
      {"ROLLBACK TRANSACTION", "Rollback"},
      {"ABORT", "Rollback"},
      {"abort work", "Rollback"},
      {"BEGIN READ WRITE", "syntax error at byte 11: expected `ONLY`, found `WRITE`"},
      {"START", "syntax error at byte 5: expected `TRANSACTION`, found `end of statement`"},
      {"START TRANSACTION READ ONLY",
       "syntax error at byte 18: one statement per call; the text continues after the first"},
      {"BEGIN ISOLATION LEVEL SERIALIZABLE",
       "syntax error at byte 6: one statement per call; the text continues after the first"},
      {"ROLLBACK BULK",
       "syntax error at byte 9: one statement per call; the text continues after the first"},
      {"BEGIN BULK WORK",
       "syntax error at byte 11: one statement per call; the text continues after the first"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_answer(text), expected) << text;
}

}  // namespace transaction_words_test
}  // namespace zorvial::lang
