// DROP TABLE, DROP INDEX, DROP SCHEMA and DROP PROPERTY GRAPH.
#include "lang/src/syntax/sql/drop.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

// Only CASCADE leaves a mark: a statement with RESTRICT and one with neither word print the same
// text.
void DropTableStatement::debug(DebugFmt& f) const {
  f.begin_struct("DropTableStatement");
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("if_exists", [&](DebugFmt& g) { debug_bool(g, if_exists); });
  f.field("cascade", [&](DebugFmt& g) { debug_bool(g, cascade); });
  f.end_struct();
}

namespace {

// The debug form of the three DROP payloads that hold a name and IF EXISTS.
void drop_named_debug(DebugFmt& f, const char* type, const std::string& name, bool if_exists) {
  // `type` becomes the printed struct name, so each caller passes the name of its own type.
  f.begin_struct(type);
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("if_exists", [&](DebugFmt& g) { debug_bool(g, if_exists); });
  f.end_struct();
}

}  // namespace

void DropIndexStatement::debug(DebugFmt& f) const {
  drop_named_debug(f, "DropIndexStatement", name, if_exists);
}

void DropSchemaStatement::debug(DebugFmt& f) const {
  drop_named_debug(f, "DropSchemaStatement", name, if_exists);
}

void DropPropertyGraphStatement::debug(DebugFmt& f) const {
  drop_named_debug(f, "DropPropertyGraphStatement", name, if_exists);
}

// Returns false with nothing consumed when IF is absent. Once IF is read, EXISTS is required, and
// its absence is an error, not false.
QlResult<bool> Parser::if_exists() {
  if (!eat_keyword("IF")) return false;
  ZV_TRY(expect_keyword("EXISTS"));
  return true;
}

// Starts after TABLE, which the caller has consumed, and returns the bare payload so that the
// caller decides which statement wraps it.
QlResult<DropTableStatement> Parser::parse_drop_table() {
  DropTableStatement drop;
  drop.if_exists = ZV_TRY(if_exists());
  drop.name = ZV_TRY(table_name());
  // RESTRICT is consumed without being recorded, as it asks for what cascade = false already
  // means. At most one of the two words is read.
  if (eat_keyword("CASCADE"))
    drop.cascade = true;
  else
    eat_keyword("RESTRICT");
  return drop;
}

// Each object word is consumed as it matches, so the branches start at the optional IF EXISTS.
QlResult<Statement> Parser::parse_drop() {
  using Tag = Statement::Tag;
  ZV_TRY(expect_keyword("DROP"));
  if (eat_keyword("TABLE")) return Statement::of<Tag::DropTable>(ZV_TRY(parse_drop_table()));
  if (eat_keyword("INDEX")) {
    // Nothing is read after the name: a CASCADE there is text after the statement.
    DropIndexStatement drop;
    drop.if_exists = ZV_TRY(if_exists());
    drop.name = ZV_TRY(name());
    return Statement::of<Tag::DropIndex>(std::move(drop));
  }
  if (eat_keyword("SCHEMA")) {
    DropSchemaStatement drop;
    drop.if_exists = ZV_TRY(if_exists());
    drop.name = ZV_TRY(name());
    // CASCADE is only peeked at and ends the parse with a refusal; otherwise an optional RESTRICT
    // is consumed and, as for tables, leaves no trace in the payload.
    if (at_keyword("CASCADE"))
      return std::unexpected(QlError::unsupported(
          "DROP SCHEMA ... CASCADE: each table is its own bounded, resumable drop, so drop them "
          "with DROP TABLE and then the schema; one statement would hide a partial removal"));
    eat_keyword("RESTRICT");
    return Statement::of<Tag::DropSchema>(std::move(drop));
  }
  if (eat_keyword("PROPERTY")) {
    // PROPERTY alone is not enough: any word other than GRAPH after it is an error.
    ZV_TRY(expect_keyword("GRAPH"));
    DropPropertyGraphStatement drop;
    drop.if_exists = ZV_TRY(if_exists());
    drop.name = ZV_TRY(name());
    if (at_keyword("CASCADE"))
      return std::unexpected(QlError::unsupported(
          "DROP PROPERTY GRAPH ... CASCADE: a property graph is a definition and nothing "
          "depends on it; its edge tables and edges stay (docs/core/EDGE_TABLES.md §2.3)"));
    eat_keyword("RESTRICT");
    return Statement::of<Tag::DropPropertyGraph>(std::move(drop));
  }
  // The next token may not be a word, as when nothing follows DROP, so an empty text stands in for
  // it. `DROP VIEW v` is reported as "DROP VIEW: ...".
  return std::unexpected(QlError::unsupported(kernel::str_cat(
      "DROP ", peek_keyword().value_or(""), ": DROP TABLE and DROP INDEX are the catalog's own")));
}

}  // namespace zorvial::lang
