// The transaction words: BEGIN [BULK | TRANSACTION | WORK] [READ ONLY], START TRANSACTION,
// COMMIT / END [BULK | TRANSACTION | WORK], ROLLBACK / ABORT [TRANSACTION | WORK]. Anything
// after them (ISOLATION LEVEL ...) is left for `parse`, which reports it.
#include "core/kernel/src/base/result.h"
#include "lang/src/parser/parser.h"
#include "lang/src/parser/statement_of.h"

namespace zorvial::lang {

QlResult<Statement> Parser::parse_transaction_word(std::string_view first) {
  using Tag = Statement::Tag;
  if (first == "START") {
    ZV_TRY(expect_keyword("TRANSACTION"));
    return statement_of<Tag::Begin>(NoPayload{});
  }
  if ((first == "BEGIN" || first == "COMMIT" || first == "END") && eat_keyword("BULK")) {
    return first == "BEGIN" ? statement_of<Tag::BeginBulk>(NoPayload{})
                            : statement_of<Tag::EndBulk>(NoPayload{});
  }
  if (!eat_keyword("TRANSACTION")) eat_keyword("WORK");
  if (first == "BEGIN") {
    // READ ONLY is accepted and adds nothing to the statement.
    if (eat_keyword("READ")) ZV_TRY(expect_keyword("ONLY"));
    return statement_of<Tag::Begin>(NoPayload{});
  }
  if (first == "COMMIT" || first == "END") return statement_of<Tag::Commit>(NoPayload{});
  return statement_of<Tag::Rollback>(NoPayload{});
}

}  // namespace zorvial::lang
