// EXPLAIN over the statements that have a plan to print: a SELECT (over one table or over
// GRAPH_TABLE), a predicated UPDATE or DELETE, DROP TABLE and ALTER TABLE. The explained
// statement is parsed by its own production and keeps its payload; only the variant changes.
// EXPLAIN takes no options: it always runs the statement and prints everything.
#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

namespace {

constexpr const char* kExplainOptions =
    "EXPLAIN takes no options here: it always runs the statement and always prints the plan, the "
    "filters, the order and the QueryWork counters";
constexpr const char* kExplainDropIndex =
    "EXPLAIN DROP is written for DROP TABLE; DROP INDEX has one bounded phase and nothing to print";
constexpr const char* kExplainAlterOther =
    "EXPLAIN ALTER is written for ALTER TABLE; ADD UNIQUE and ALTER PROPERTY GRAPH have no plan to "
    "print";
constexpr const char* kExplainAtKey =
    "EXPLAIN is written for the PREDICATED write: `UPDATE t SET ... WHERE <predicate>` and `DELETE "
    "FROM t WHERE <predicate>` prepare a candidate query and have a plan; a write at one key is "
    "one "
    "point-get and one put";

// The statement `inner` of variant `from` as variant `to` with the same payload; nothing when it
// is another variant.
template <Statement::Tag from, Statement::Tag to>
std::optional<Statement> explain_twin(Statement& inner) {
  if (inner.tag() != from) return std::nullopt;
  return Statement::of<to>(std::move(std::get<static_cast<size_t>(from)>(inner.value)));
}

}  // namespace

QlResult<Statement> Parser::parse_explain() {
  using Tag = Statement::Tag;
  if (at_keyword("ANALYZE") || at(TokenKind::LParen))
    return std::unexpected(QlError::unsupported(kExplainOptions));
  if (at_keyword("DROP")) {
    Statement inner = ZV_TRY(parse_statement());
    if (auto twin = explain_twin<Tag::DropTable, Tag::ExplainDropTable>(inner))
      return std::move(*twin);
    return std::unexpected(QlError::unsupported(kExplainDropIndex));
  }
  if (at_keyword("ALTER")) {
    Statement inner = ZV_TRY(parse_statement());
    if (auto twin = explain_twin<Tag::AlterTable, Tag::ExplainAlterTable>(inner))
      return std::move(*twin);
    return std::unexpected(QlError::unsupported(kExplainAlterOther));
  }
  if (at_keyword("UPDATE") || at_keyword("DELETE")) {
    Statement inner = ZV_TRY(parse_statement());
    if (inner.tag() == Tag::UpdateWhere || inner.tag() == Tag::DeleteWhere)
      return Statement::of<Tag::ExplainWrite>(Box<Statement>(std::move(inner)));
    return std::unexpected(QlError::unsupported(kExplainAtKey));
  }
  return parse_any_select(true);
}

}  // namespace zorvial::lang
