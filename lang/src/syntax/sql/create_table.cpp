// CREATE TABLE and CREATE SCHEMA, the WITH clause of index keys, and the word after CREATE.
#include "lang/src/syntax/sql/create_table.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Builds the key list for the refusal messages from the same array the parser matches against, so
// a key added there shows up in both. The empty test puts the separator only between entries:
// "index, hash, range" and so on.
std::string create_table_key_list() {
  std::string out;
  for (std::string_view key : TABLE_WITH_KEYS) {
    if (!out.empty()) out.append(", ");
    out.append(key);
  }
  return out;
}

// Changes only the bytes A to Z, whatever the locale: "Hash" becomes "hash", and the bytes of a
// non-ASCII character pass through unchanged.
std::string create_table_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Only CREATE is consumed here. The word after it is peeked at, because each parser called below
// reads its own leading word; UNIQUE goes to create_index, which accepts it before INDEX.
QlResult<Statement> Parser::parse_create() {
  ZV_TRY(expect_keyword("CREATE"));
  if (at_keyword("TABLE")) return create_table();
  if (at_keyword("INDEX") || at_keyword("UNIQUE")) return create_index();
  if (at_keyword("SCHEMA")) return create_schema();
  if (at_keyword("PROPERTY")) return parse_create_property_graph();
  // Views and triggers are recognized so that they are refused by name; other unknown words become
  // a syntax error at the current token.
  if (at_keyword("VIEW") || at_keyword("MATERIALIZED"))
    return std::unexpected(refuse::sql("CREATE VIEW"));
  if (at_keyword("TRIGGER")) return std::unexpected(refuse::sql("CREATE TRIGGER"));
  return std::unexpected(
      syntax_here(str_cat("expected TABLE or INDEX after CREATE, found `", peek().to_text(), "`")));
}

QlResult<Statement> Parser::create_schema() {
  ZV_TRY(expect_keyword("SCHEMA"));
  CreateSchemaStatement schema;
  // Once IF is read, NOT EXISTS must follow; IF is not given back to be read as the schema's name.
  if (eat_keyword("IF")) {
    ZV_TRY(expect_keyword("NOT"));
    ZV_TRY(expect_keyword("EXISTS"));
    schema.if_not_exists = true;
  }
  schema.name = ZV_TRY(name());
  if (at_keyword("AUTHORIZATION"))
    return std::unexpected(
        QlError::unsupported("CREATE SCHEMA ... AUTHORIZATION: there are no roles; the process "
                             "that opened the file is the only user"));
  return Statement::of<Statement::Tag::CreateSchema>(std::move(schema));
}

// Columns and table constraints share one comma-separated list and may come in any order. The loop
// body runs before the first comma is looked for, so at least one element is required, and
// whatever is not recognized as a constraint is handed to column_def.
QlResult<Statement> Parser::create_table() {
  ZV_TRY(expect_keyword("TABLE"));
  CreateTableStatement table;
  if (eat_keyword("IF")) {
    ZV_TRY(expect_keyword("NOT"));
    ZV_TRY(expect_keyword("EXISTS"));
    table.if_not_exists = true;
  }
  table.name = ZV_TRY(table_name());
  ZV_TRY(expect(TokenKind::LParen));
  bool has_primary_key = false;
  do {
    // A constraint's name is read and dropped: nothing refers to it later.
    if (eat_keyword("CONSTRAINT")) ZV_TRY(name());
    // Two words are checked before either is consumed, so PRIMARY without KEY goes on to
    // column_def. UNIQUE below is decided on one word alone.
    if (at_keyword("PRIMARY") && keyword_at(1, "KEY")) {
      advance();
      advance();
      // The flag covers table-level clauses only; a key declared on a column is not compared with
      // it here.
      if (has_primary_key)
        return std::unexpected(
            QlError::unsupported("two PRIMARY KEY clauses: a table has one key"));
      has_primary_key = true;
      table.primary_key = ZV_TRY(paren_name_list());
    } else if (eat_keyword("UNIQUE")) {
      // Each clause stays a separate list: `UNIQUE (a), UNIQUE (b)` gives two lists of one name,
      // `UNIQUE (a, b)` one list of two. The length is not checked at this point.
      table.unique.push_back(ZV_TRY(paren_name_list()));
    } else if (at_keyword("CHECK") || at_keyword("FOREIGN") || at_keyword("EXCLUDE")) {
      return std::unexpected(QlError::unsupported(
          str_cat("table constraint `", *peek_keyword(),
                  "`: a table constraint here is `PRIMARY KEY (...)`, an edge table's key "
                  "(docs/core/EDGE_TABLES.md §3), or `UNIQUE (column)`")));
    } else {
      table.columns.push_back(ZV_TRY(column_def()));
    }
  } while (eat(TokenKind::Comma));
  ZV_TRY(expect(TokenKind::RParen));
  // Without WITH, both fields keep their defaults: no family indexes, and All for the automatic
  // ones.
  if (eat_keyword("WITH")) {
    TableWith with = ZV_TRY(table_with());
    table.family_indexes = std::move(with.family_indexes);
    table.automatic_indexes = std::move(with.automatic_indexes);
  }
  return Statement::of<Statement::Tag::CreateTable>(std::move(table));
}

// Reads `key: value` entries separated by commas. `WITH (index: none, hash: [a, b])` gives None
// for the automatic indexes and two family entries, hash on a and hash on b. A family key may
// appear more than once and its columns add up; `index` may appear once.
QlResult<TableWith> Parser::table_with() {
  ZV_TRY(expect(TokenKind::LParen));
  // A default-constructed variant holds its first alternative, so automatic_indexes starts as All.
  // A clause with only family keys therefore keeps the automatic indexes; moving All from first
  // place in the variant would change that.
  TableWith with;
  bool automatic_given = false;
  do {
    if (!at(TokenKind::Ident))
      return std::unexpected(
          QlError::unsupported(str_cat("CREATE TABLE ... WITH (", peek().to_text(),
                                       "): the clause takes an index key, and the keys are ",
                                       create_table_key_list(), " (QL_CONTRACT §2)")));
    // Taken before the key is consumed, so the syntax errors below point at the key even though
    // they quote a later token.
    const uint64_t key_offset = offset();
    const std::string written = create_table_ascii_lower(next_token().text);
    std::string_view key;
    // `key` is made to view the constant array, not the local `written`. No listed key is empty,
    // so an empty `key` after the loop means nothing matched.
    for (std::string_view known : TABLE_WITH_KEYS)
      if (written == known) key = known;
    if (key.empty())
      return std::unexpected(QlError::unsupported(
          str_cat("CREATE TABLE ... WITH (", written, ": ...): `", written,
                  "` is not an index key. The keys are ", create_table_key_list(),
                  " (QL_CONTRACT §2); PostgreSQL's storage parameters are not among them, because "
                  "nothing here is settable per table")));
    // A colon and an equals sign are interchangeable: `hash: [a]` and `hash = [a]` read the same.
    if (!eat(TokenKind::Colon) && !eat(TokenKind::Eq))
      return std::unexpected(QlError::syntax(
          str_cat("expected `:` after the WITH key `", key, "`, found `", peek().to_text(), "`"),
          key_offset));
    if (key == "index") {
      // A second `index` entry is refused even if it repeats the first, instead of letting the
      // later one replace it.
      if (automatic_given)
        return std::unexpected(QlError::unsupported(
            "CREATE TABLE ... WITH (index: ...) written twice: the key says which columns get "
            "their AUTOMATIC index and there is one answer per statement; write one `index:` "
            "entry naming every column (docs/lang/INDEX_CONTRACT.md)"));
      automatic_given = true;
      // The bare words are tested outside the brackets, so `index: none` switches automatic
      // indexes off while `index: [none]` names a column.
      if (eat_keyword("ALL")) {
        with.automatic_indexes = AutomaticIndexes{AutomaticIndexes::All{}};
      } else if (eat_keyword("NONE")) {
        with.automatic_indexes = AutomaticIndexes{AutomaticIndexes::None{}};
      } else if (eat(TokenKind::LBracket)) {
        AutomaticIndexes::Columns columns;
        // An empty list is allowed here: `index: []` is stored as Columns with no names, a
        // different value from None.
        if (!eat(TokenKind::RBracket)) {
          do {
            columns.names.push_back(ZV_TRY(name()));
          } while (eat(TokenKind::Comma));
          ZV_TRY(expect(TokenKind::RBracket));
        }
        with.automatic_indexes = AutomaticIndexes{std::move(columns)};
      } else {
        return std::unexpected(QlError::syntax(
            str_cat("WITH (index: ...) takes `none`, `all`, or a bracketed column list -- "
                    "`index: none` or `index: [one, two]` -- found `",
                    peek().to_text(), "`"),
            key_offset));
      }
    } else {
      if (!eat(TokenKind::LBracket))
        return std::unexpected(QlError::syntax(
            str_cat("WITH (", key, ": ...) takes a bracketed column list -- `", key,
                    ": [column]` or `", key, ": [one, two]` -- found `", peek().to_text(), "`"),
            key_offset));
      // Unlike `index`, a family key needs at least one column, since a name is read before any
      // closing bracket is looked for. The list is flattened into one entry per column, in written
      // order, with duplicates kept.
      do {
        with.family_indexes.push_back(FamilyIndex{std::string(key), ZV_TRY(name())});
      } while (eat(TokenKind::Comma));
      ZV_TRY(expect(TokenKind::RBracket));
    }
  } while (eat(TokenKind::Comma));
  ZV_TRY(expect(TokenKind::RParen));
  return with;
}

// On success the list has at least one name: `()` and `(a,)` both fail in name(). Order is kept
// and repeated names are not removed.
QlResult<std::vector<std::string>> Parser::paren_name_list() {
  ZV_TRY(expect(TokenKind::LParen));
  std::vector<std::string> names;
  do {
    names.push_back(ZV_TRY(name()));
  } while (eat(TokenKind::Comma));
  ZV_TRY(expect(TokenKind::RParen));
  return names;
}

void FamilyIndex::debug(DebugFmt& f) const {
  f.begin_struct("FamilyIndex");
  f.field("key", [&](DebugFmt& g) { g.quoted(key); });
  f.field("column", [&](DebugFmt& g) { g.quoted(column); });
  f.end_struct();
}

namespace {

void create_table_debug_names(DebugFmt& f, const std::vector<std::string>& names) {
  debug_list(f, names, [](DebugFmt& g, const std::string& n) { g.quoted(n); });
}

}  // namespace

// All and None print as bare words, while Columns prints its list even when that is empty. The
// last branch assumes Columns, and std::get would throw there for an alternative added without its
// own test.
void AutomaticIndexes::debug(DebugFmt& f) const {
  if (std::holds_alternative<All>(value)) {
    f.text("All");
  } else if (std::holds_alternative<None>(value)) {
    f.text("None");
  } else {
    f.tuple("Columns",
            [&](DebugFmt& g) { create_table_debug_names(g, std::get<Columns>(value).names); });
  }
}

// Both index fields are printed even when no WITH clause was written, so a plain table shows an
// empty family list and All. A missing table-level primary key shows as an empty list.
void CreateTableStatement::debug(DebugFmt& f) const {
  f.begin_struct("CreateTableStatement");
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("columns", [&](DebugFmt& g) {
    debug_list(g, columns, [](DebugFmt& h, const ColumnDef& c) { c.debug(h); });
  });
  f.field("primary_key", [&](DebugFmt& g) { create_table_debug_names(g, primary_key); });
  f.field("unique", [&](DebugFmt& g) {
    debug_list(g, unique, [](DebugFmt& h, const std::vector<std::string>& l) {
      create_table_debug_names(h, l);
    });
  });
  f.field("family_indexes", [&](DebugFmt& g) {
    debug_list(g, family_indexes, [](DebugFmt& h, const FamilyIndex& i) { i.debug(h); });
  });
  f.field("automatic_indexes", [&](DebugFmt& g) { automatic_indexes.debug(g); });
  f.field("if_not_exists", [&](DebugFmt& g) { debug_bool(g, if_not_exists); });
  f.end_struct();
}

void CreateSchemaStatement::debug(DebugFmt& f) const {
  f.begin_struct("CreateSchemaStatement");
  f.field("name", [&](DebugFmt& g) { g.quoted(name); });
  f.field("if_not_exists", [&](DebugFmt& g) { debug_bool(g, if_not_exists); });
  f.end_struct();
}

}  // namespace zorvial::lang
