// INSERT INTO table [(columns)] VALUES (row), ... [ON CONFLICT [(target)] DO NOTHING | DO UPDATE
// SET c = EXCLUDED.c, ...]. No query source, no DEFAULT VALUES, no RETURNING; edges are written
// through their edge tables, never through a graph name.
#include "lang/src/syntax/sql/insert.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Carried by the refusal parse_insert returns when the word after INTO is GRAPH, before a table
// name is read.
constexpr const char* kInsertIntoGraphReason =
    "QL_CONTRACT §2: an edge is written through its EDGE TABLE, `INSERT INTO t VALUES (...)`, the "
    "PostgreSQL 19 / Oracle 23ai / Spanner spelling (docs/core/EDGE_TABLES.md); `INSERT INTO "
    "GRAPH` is not adopted.";

}  // namespace

void debug_names(DebugFmt& f, const std::vector<std::string>& names) {
  debug_list(f, names, [](DebugFmt& g, const std::string& name) { g.quoted(name); });
}

void OnConflict::debug(DebugFmt& f) const {
  f.begin_struct("OnConflict");
  f.field("target", [&](DebugFmt& g) { debug_names(g, target); });
  f.field("action", [&](DebugFmt& g) {
    // The variant has two alternatives, so a null get_if means DoNothing; a third alternative
    // would also print as DoNothing until it gets a branch here.
    if (const auto* update = std::get_if<DoUpdate>(&action)) {
      g.begin_struct("DoUpdate");
      g.field("columns", [&](DebugFmt& h) { debug_names(h, update->columns); });
      g.end_struct();
    } else {
      g.text("DoNothing");
    }
  });
  f.end_struct();
}

void InsertStatement::debug(DebugFmt& f) const {
  f.begin_struct("InsertStatement");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("columns", [&](DebugFmt& g) { debug_names(g, columns); });
  f.field("rows", [&](DebugFmt& g) {
    debug_list(g, rows, [](DebugFmt& h, const std::vector<ValueExpr>& row) {
      debug_list(h, row, [](DebugFmt& v, const ValueExpr& value) { value.debug(v); });
    });
  });
  f.field("on_conflict", [&](DebugFmt& g) {
    debug_optional(g, on_conflict, [](DebugFmt& h, const OnConflict& c) { c.debug(h); });
  });
  f.end_struct();
}

namespace {

// After ON: CONFLICT [(target)] DO NOTHING | DO UPDATE SET c = EXCLUDED.c, ...
QlResult<OnConflict> insert_on_conflict(Parser& p) {
  ZV_TRY(p.expect_keyword("CONFLICT"));
  OnConflict conflict;
  // The target is optional before either action; without parentheses it stays empty, and it is up
  // to the consumer of the statement to give that a meaning.
  if (p.at(TokenKind::LParen)) {
    conflict.target = ZV_TRY(p.paren_name_list());
  } else if (p.at_keyword("ON")) {
    // Decided on the second ON alone, so the word after it is not looked at.
    return std::unexpected(QlError::unsupported(
        "ON CONFLICT ON CONSTRAINT: the one constraint is the primary key; name its columns"));
  }
  ZV_TRY(p.expect_keyword("DO"));
  // A default-built variant holds its first alternative, DoNothing, so nothing has to be assigned;
  // reordering the alternatives would change what this returns.
  if (p.eat_keyword("NOTHING")) return conflict;
  ZV_TRY(p.expect_keyword("UPDATE"));
  ZV_TRY(p.expect_keyword("SET"));
  OnConflict::DoUpdate update;
  do {
    std::string column = ZV_TRY(p.name());
    ZV_TRY(p.expect(TokenKind::Eq));
    // Kept before EXCLUDED is consumed, so the mismatch error below points at EXCLUDED rather than
    // at the token after the source name.
    const uint64_t excluded_at = p.offset();
    // `SET a = 5` stops here as unsupported, while `SET a = EXCLUDED.b` passes and is turned down
    // by the name comparison.
    if (!p.eat_keyword("EXCLUDED") || !p.eat(TokenKind::Dot)) {
      return std::unexpected(QlError::unsupported(
          str_cat("ON CONFLICT DO UPDATE SET ", column, " = ...: the value is `EXCLUDED.", column,
                  "`, the proposed row's own; another expression has no "
                  "atomic")));
    }
    std::string source = ZV_TRY(p.name());
    // Names are compared byte for byte as written, with no case folding.
    if (source != column) {
      return std::unexpected(
          QlError::syntax(str_cat("SET ", column, " = EXCLUDED.", source,
                                  ": a column takes the proposed row's value of itself"),
                          excluded_at));
    }
    // The loop body runs before the comma is looked for, which keeps DoUpdate::columns from ever
    // being empty.
    update.columns.push_back(std::move(column));
  } while (p.eat(TokenKind::Comma));
  // Asked here so that a conditional update gets its own message instead of the general error
  // `parse` gives for text left after a statement.
  if (p.at_keyword("WHERE")) {
    return std::unexpected(QlError::unsupported(
        "ON CONFLICT DO UPDATE ... WHERE: a conditional update of the conflicting edge has no "
        "atomic"));
  }
  conflict.action = std::move(update);
  return conflict;
}

}  // namespace

// Starts with the cursor still on INSERT, which the dispatcher only looks at. Stops at the first
// token that cannot continue the statement; `parse` then accepts a `;` and rejects any other rest.
QlResult<Statement> Parser::parse_insert() {
  ZV_TRY(expect_keyword("INSERT"));
  ZV_TRY(expect_keyword("INTO"));
  // Must precede table_name, which could take the word for a table. A quoted "GRAPH" is not a
  // keyword, so it still names a table.
  if (at_keyword("GRAPH"))
    return std::unexpected(QlError::refused("INSERT INTO GRAPH", kInsertIntoGraphReason, 0));
  InsertStatement insert;
  insert.table = ZV_TRY(table_name());
  if (at(TokenKind::LParen)) insert.columns = ZV_TRY(paren_name_list());
  ZV_TRY(expect_keyword("VALUES"));
  do {
    ZV_TRY(expect(TokenKind::LParen));
    std::vector<ValueExpr> row;
    // A value is read before a comma or `)` is accepted, so a row that gets stored holds at least
    // one value.
    do {
      row.push_back(ZV_TRY(write_value()));
    } while (eat(TokenKind::Comma));
    ZV_TRY(expect(TokenKind::RParen));
    // Without a column list there is nothing to compare with here, so rows of differing lengths
    // pass. With `(a, b) VALUES (1, 2), (3)`, one row is already stored when the second is
    // checked, giving "row 2 has 1 value(s) for 2 column(s)", reported at the token after the `)`.
    if (!insert.columns.empty() && row.size() != insert.columns.size()) {
      return std::unexpected(
          syntax_here(str_cat("row ", insert.rows.size() + 1, " has ", row.size(), " value(s) for ",
                              insert.columns.size(), " column(s)")));
    }
    insert.rows.push_back(std::move(row));
  } while (eat(TokenKind::Comma));
  if (eat_keyword("ON")) insert.on_conflict = ZV_TRY(insert_on_conflict(*this));
  // Asked after the conflict clause, so RETURNING is caught whether or not ON CONFLICT was
  // written.
  if (auto refusal = refuse_returning("INSERT")) return std::unexpected(std::move(*refusal));
  return Statement::of<Statement::Tag::Insert>(std::move(insert));
}

}  // namespace zorvial::lang
