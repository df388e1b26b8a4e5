// ALTER TABLE with its one action, ADD [CONSTRAINT name] UNIQUE, and the ALTER dispatch.
#include "lang/src/syntax/sql/alter_table.h"

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

using kernel::str_cat;

// The last branch has no type check and stands for AlterColumnType. A new action therefore needs
// its own branch above it, or it would be treated as a type change.
void AlterAction::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& action) {
        using T = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<T, AddColumn>) {
          f.tuple("AddColumn", [&](DebugFmt& g) { action.column.debug(g); });
        } else if constexpr (std::is_same_v<T, DropColumn>) {
          f.begin_struct("DropColumn");
          f.field("name", [&](DebugFmt& g) { g.quoted(action.name); });
          f.field("if_exists", [&](DebugFmt& g) { debug_bool(g, action.if_exists); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, RenameColumn>) {
          f.begin_struct("RenameColumn");
          f.field("from", [&](DebugFmt& g) { g.quoted(action.from); });
          f.field("to", [&](DebugFmt& g) { g.quoted(action.to); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, RenameTo>) {
          f.begin_struct("RenameTo");
          f.field("name", [&](DebugFmt& g) { g.quoted(action.name); });
          f.end_struct();
        } else {
          f.begin_struct("AlterColumnType");
          f.field("column", [&](DebugFmt& g) { g.quoted(action.column); });
          f.field("column_type", [&](DebugFmt& g) { action.column_type.debug(g); });
          f.end_struct();
        }
      },
      value);
}

void AlterTableStatement::debug(DebugFmt& f) const {
  f.begin_struct("AlterTableStatement");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("action", [&](DebugFmt& g) { action.debug(g); });
  f.end_struct();
}

void AddUniqueStatement::debug(DebugFmt& f) const {
  f.begin_struct("AddUniqueStatement");
  f.field("table", [&](DebugFmt& g) { g.quoted(table); });
  f.field("columns", [&](DebugFmt& g) {
    debug_list(g, columns, [](DebugFmt& h, const std::string& column) { h.quoted(column); });
  });
  // The optional wrapper keeps an unnamed constraint apart from a named one in the output.
  f.field("constraint", [&](DebugFmt& g) {
    debug_optional(g, constraint, [](DebugFmt& h, const std::string& name) { h.quoted(name); });
  });
  f.end_struct();
}

namespace {

// Closes both the refusal of a table constraint and that of an unknown action in alter_action, so
// the two messages list the same forms.
constexpr const char* kAlterTableForms =
    "the forms are ADD COLUMN, DROP COLUMN, RENAME COLUMN, RENAME TO and ALTER COLUMN ... TYPE "
    "(QL_CONTRACT §2)";

// The words after ADD that begin a table constraint, which ALTER TABLE does not add.
bool alter_table_constraint_word(const Parser& p) {
  // Only looks at the current token. The word stays at the cursor, where the caller reads it again
  // for its message.
  for (std::string_view word : {"CHECK", "UNIQUE", "PRIMARY", "FOREIGN", "EXCLUDE", "CONSTRAINT"})
    if (p.at_keyword(word)) return true;
  return false;
}

}  // namespace

// Chooses by the word after ALTER: PROPERTY goes to the property graph parser with that word still
// unread, and TABLE is consumed before parse_alter_table takes over.
QlResult<Statement> Parser::parse_alter() {
  ZV_TRY(expect_keyword("ALTER"));
  // Besides giving a clearer syntax error for input such as `ALTER 5`, this makes sure there is a
  // word at the cursor, which the unchecked dereference of peek_keyword below depends on.
  if (!at(TokenKind::Ident))
    return std::unexpected(
        syntax_here(str_cat("expected TABLE after ALTER, found `", peek().to_text(), "`")));
  if (at_keyword("PROPERTY")) return parse_property_graph(true);
  if (!eat_keyword("TABLE"))
    return std::unexpected(QlError::unsupported(
        str_cat("ALTER ", *peek_keyword(),
                ": ALTER TABLE is the catalog's own; there is no other alterable object")));
  return parse_alter_table();
}

// Expects ALTER TABLE to be consumed already. Produces one of two statements: AddUnique for a
// table-level UNIQUE, or AlterTable holding a single action.
QlResult<Statement> Parser::parse_alter_table() {
  // The condition is read in full before it is refused, so `IF` without EXISTS is reported by
  // expect_keyword and not as an unsupported IF EXISTS.
  if (eat_keyword("IF")) {
    ZV_TRY(expect_keyword("EXISTS"));
    return std::unexpected(QlError::unsupported(
        "ALTER TABLE IF EXISTS: an ALTER TABLE names a table that exists and there is "
        "no catalog probe that makes the rewrite conditional; write ALTER TABLE without IF "
        "EXISTS"));
  }
  // Must come before table_name, so that ONLY is met as a keyword and not as the name of the
  // table.
  if (at_keyword("ONLY"))
    return std::unexpected(QlError::unsupported(
        "ALTER TABLE ONLY: there is no inheritance here, so ONLY names a distinction the "
        "catalog has not got"));
  std::string table = ZV_TRY(table_name());
  // Looks ahead without consuming anything. Counting from ADD at 0, CONSTRAINT is at 1, its name
  // at 2 and UNIQUE at 3. `ADD CONSTRAINT c CHECK` does not match, so alter_action still sees it
  // from ADD onwards and refuses it.
  if (at_keyword("ADD") &&
      (keyword_at(1, "UNIQUE") || (keyword_at(1, "CONSTRAINT") && keyword_at(3, "UNIQUE")))) {
    advance();
    AddUniqueStatement unique;
    unique.table = std::move(table);
    // The name is stored only when CONSTRAINT was written; otherwise the optional stays empty.
    // Both spellings then meet at UNIQUE.
    if (eat_keyword("CONSTRAINT")) unique.constraint = ZV_TRY(name());
    ZV_TRY(expect_keyword("UNIQUE"));
    unique.columns = ZV_TRY(paren_name_list());
    return Statement::of<Statement::Tag::AddUnique>(std::move(unique));
  }
  AlterTableStatement alter;
  alter.table = std::move(table);
  alter.action = ZV_TRY(alter_action());
  // alter_action stops after one action, so a list shows up here as a comma. Other trailing tokens
  // are left for the caller.
  if (at(TokenKind::Comma))
    return std::unexpected(QlError::unsupported(
        "two actions in one ALTER TABLE: each action is its own catalog commit, so a "
        "comma would hide a partial rewrite; write them as separate statements"));
  return Statement::of<Statement::Tag::AlterTable>(std::move(alter));
}

// The first word selects the action, and each branch consumes its own words up to the end of that
// action. COLUMN is optional throughout, so the result of eating it is ignored.
QlResult<AlterAction> Parser::alter_action() {
  if (eat_keyword("ADD")) {
    // Has to run before the column definition is read, or a word such as CHECK could be taken for
    // the name of a new column. When coming from parse_alter_table, the UNIQUE forms have already
    // been handled there.
    if (alter_table_constraint_word(*this))
      return std::unexpected(QlError::unsupported(
          str_cat("ALTER TABLE ... ADD ", *peek_keyword(),
                  ": the descriptor's per-field slot holds a DEFAULT generator and a NOT NULL "
                  "flag; ",
                  kAlterTableForms)));
    eat_keyword("COLUMN");
    // Here the condition is refused, whereas DROP COLUMN accepts IF EXISTS and records it in the
    // action.
    if (eat_keyword("IF")) {
      ZV_TRY(expect_keyword("NOT"));
      ZV_TRY(expect_keyword("EXISTS"));
      return std::unexpected(QlError::unsupported(
          "ADD COLUMN IF NOT EXISTS: the rewrite is refused for a duplicate name and there is no "
          "probe that makes it conditional"));
    }
    return AlterAction{AlterAction::AddColumn{ZV_TRY(column_def())}};
  }
  if (eat_keyword("DROP")) {
    eat_keyword("COLUMN");
    AlterAction::DropColumn drop;
    drop.if_exists = ZV_TRY(if_exists());
    drop.name = ZV_TRY(name());
    // CASCADE is refused, while RESTRICT is accepted and leaves no trace in the action: `DROP a
    // RESTRICT` and `DROP COLUMN a` parse to the same value.
    if (at_keyword("CASCADE"))
      return std::unexpected(QlError::unsupported(
          "DROP COLUMN ... CASCADE: a dependent object here is an INDEX over the column, and "
          "dropping it silently is what CASCADE would do; DROP INDEX first"));
    eat_keyword("RESTRICT");
    return AlterAction{std::move(drop)};
  }
  if (eat_keyword("ALTER")) {
    eat_keyword("COLUMN");
    AlterAction::AlterColumnType alter;
    alter.column = ZV_TRY(name());
    // SET is valid only as the start of SET DATA TYPE, so `SET DEFAULT` ends here. `ALTER n SET
    // DATA TYPE t` and `ALTER COLUMN n TYPE t` give the same action.
    if (eat_keyword("SET")) {
      if (!eat_keyword("DATA"))
        return std::unexpected(QlError::unsupported(
            str_cat("ALTER COLUMN ", alter.column,
                    " SET ...: the descriptor slot is written whole by ADD COLUMN and ALTER "
                    "COLUMN ... TYPE; there is no per-clause SET")));
    }
    ZV_TRY(expect_keyword("TYPE"));
    alter.column_type = ZV_TRY(column_type());
    // Checked after the type is complete, since that is where the clause can begin. Leaving it
    // unread would report a type change without its expression.
    if (at_keyword("USING"))
      return std::unexpected(QlError::unsupported(
          str_cat("ALTER COLUMN ", alter.column,
                  " TYPE ... USING <expr>: a USING clause rewrites every row through an "
                  "expression, and no bounded resumable rewrite exists (QL_CONTRACT §2)")));
    return AlterAction{std::move(alter)};
  }
  if (eat_keyword("RENAME")) {
    // TO is tried first because COLUMN may be omitted, and TO could otherwise be read as a column
    // name. `RENAME TO b` renames the table, and `RENAME a TO b` renames column a.
    if (eat_keyword("TO")) return AlterAction{AlterAction::RenameTo{ZV_TRY(name())}};
    eat_keyword("COLUMN");
    AlterAction::RenameColumn rename;
    rename.from = ZV_TRY(name());
    ZV_TRY(expect_keyword("TO"));
    rename.to = ZV_TRY(name());
    return AlterAction{std::move(rename)};
  }
  // Nothing has been consumed when no branch matched, so the message quotes the token that stands
  // where the action should begin.
  return std::unexpected(
      QlError::unsupported(str_cat("ALTER TABLE ... ", peek().to_text(), ": ", kAlterTableForms)));
}

}  // namespace zorvial::lang
