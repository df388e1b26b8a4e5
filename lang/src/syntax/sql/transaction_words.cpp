// The transaction words: BEGIN [BULK | TRANSACTION | WORK] [READ ONLY], START TRANSACTION,
// COMMIT / END [BULK | TRANSACTION | WORK], ROLLBACK / ABORT [TRANSACTION | WORK]. Anything
// after them (ISOLATION LEVEL ...) is left for `parse`, which reports it.
#include "core/kernel/src/base/result.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

QlResult<Statement> Parser::parse_transaction_word(std::string_view first) {
  using Tag = Statement::Tag;
  if (first == "START") {
    ZV_TRY(expect_keyword("TRANSACTION"));
    return Statement::of<Tag::Begin>(BeginStatement{});
  }
  if ((first == "BEGIN" || first == "COMMIT" || first == "END") && eat_keyword("BULK")) {
    return first == "BEGIN" ? Statement::of<Tag::BeginBulk>(NoPayload{})
                            : Statement::of<Tag::EndBulk>(NoPayload{});
  }
  if (!eat_keyword("TRANSACTION")) eat_keyword("WORK");
  if (first == "BEGIN") {
    // READ ONLY is kept so that the compiler can refuse it: nothing would enforce it.
    BeginStatement begin;
    if (eat_keyword("READ")) {
      ZV_TRY(expect_keyword("ONLY"));
      begin.read_only = true;
    }
    return Statement::of<Tag::Begin>(begin);
  }
  if (first == "COMMIT" || first == "END") return Statement::of<Tag::Commit>(NoPayload{});
  return Statement::of<Tag::Rollback>(NoPayload{});
}

}  // namespace zorvial::lang
