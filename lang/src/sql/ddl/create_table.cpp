/*
 * Turns a parsed CREATE TABLE into a write plan, creating nothing itself. Columns are first turned
 * into fields, rules and declared types; then one list of planned indexes grows in a fixed order:
 * the WITH pairs, the automatic indexes, the UNIQUE columns. Each stage reads what the earlier
 * ones left in that list: a second WITH pair of the same name is refused, an automatic index gives
 * way to a planned name, and UNIQUE marks a planned scalar index before it adds one. Moving a
 * stage would therefore change which indexes are planned and under which names.
 */
#include "lang/src/sql/ddl/create_table.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/ddl/column_rule_notices.h"
#include "lang/src/sql/ddl/index_names.h"
#include "lang/src/sql/ddl/table_index_choice.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// `_key TEXT PRIMARY KEY` with no rule: it names the key every row already has.
bool is_key_sugar(const ColumnDef& column) {
  // Every condition has to hold. `_key INT PRIMARY KEY`, a `_key` without PRIMARY KEY, or one
  // carrying a rule is not sugar, stays among the columns and meets the refusal of names beginning
  // with `_`.
  return column.name == "_key" && column.primary_key &&
         column.column_type.kind.code == engine::Kind::Text && !column.rule;
}

// The pointer aims into `columns` and lasts only while that vector is unchanged; create_table
// calls this after it has finished filling it. Null means no column has exactly this name.
const ColumnDef* declared_column(const std::vector<ColumnDef>& columns, std::string_view name) {
  for (const auto& column : columns)
    if (column.name == name) return &column;
  return nullptr;
}

// Looks only at the indexes this statement has planned so far. Names already held by the database
// are checked apart, through holds_index_name.
bool plans_index_named(const std::vector<IndexPlan>& indexes, std::string_view name) {
  for (const auto& index : indexes)
    if (index.name == name) return true;
  return false;
}

QlError table_refusal(std::string message) { return QlError::unsupported(std::move(message)); }

}  // namespace

QlResult<WritePlan> create_table(CompileContext& context, CreateTableStatement statement) {
  const std::string table = display_qualified_name(statement.name);
  std::vector<std::string>& notices = context.notices;

  // Decided before any column is looked at, so over an existing table IF NOT EXISTS answers the
  // notice even when the column list would be refused further down. Without IF NOT EXISTS this
  // function does not look the table up.
  if (statement.if_not_exists) {
    auto existing = ZV_TRY(resolve_qualified_collection(context.db(), statement.name));
    if (existing) {
      std::string suffix;
      if (!statement.family_indexes.empty())
        suffix = str_cat(", nor any index of the WITH clause; `SHOW INDEXES ON ", table,
                         "` says what the collection already has");
      return WritePlan{WritePlan::Notice{
          str_cat("CREATE TABLE IF NOT EXISTS ", table,
                  ": the collection is already in the catalog, so nothing was created -- and no "
                  "AUTOMATIC index either, because a create that did not happen indexes nothing "
                  "(docs/lang/INDEX_CONTRACT.md)",
                  suffix)}};
    }
  }

  // The key sugar goes first, with any UNIQUE written on it.
  bool key_sugar = false;
  // The columns are moved out of the statement, so everything below must read `columns` and not
  // `statement.columns`. The sugar is left out, which means that later lookups by name do not find
  // `_key` either.
  std::vector<ColumnDef> columns;
  for (auto& column : statement.columns) {
    if (is_key_sugar(column)) {
      key_sugar = true;
      continue;
    }
    columns.push_back(std::move(column));
  }
  // The sugar counts as one primary key: `_key TEXT PRIMARY KEY` beside `code TEXT PRIMARY KEY`
  // makes 2 and is refused after the loop, while either one alone makes 1.
  size_t primary_keys = key_sugar ? 1 : 0;

  WritePlan::CreateTable plan;
  plan.name = statement.name;
  for (const auto& column : columns) {
    // This also catches a `_key` column that did not qualify as sugar, since sugar has already
    // been taken out.
    if (column.name.starts_with('_'))
      return std::unexpected(table_refusal(str_cat(
          "column `", column.name,
          "`: names beginning with `_` are reserved (`_id`, `_key`, `_collection`). Every table "
          "already has `_key` as its primary key; `_key TEXT PRIMARY KEY` may name it, and "
          "nothing else may use the name.")));
    if (column.primary_key) {
      if (column.column_type.kind.code != engine::Kind::Text)
        return std::unexpected(table_refusal(
            str_cat("PRIMARY KEY on `", column.name,
                    "`: an external key is a string, so the primary-key column is TEXT")));
      ++primary_keys;
    }
    const std::string& type_word = column.column_type.display;
    // The field pushed below holds only the column's kind, so the declared word would be lost if
    // it were not recorded beside it in the plan.
    if (is_recorded_declared_type(type_word)) {
      notices.push_back(str_cat("`", column.name, "` is declared ", type_word,
                                " and stored as an int: UTC microseconds, no time-zone "
                                "storage (QL_CONTRACT §5 deviation 8)"));
      plan.declared_types.push_back(engine::DeclaredType{column.name, type_word});
    }
    // Only columns with a rule get an entry, so `column_rules` can be shorter than `fields`, and
    // an entry belongs to its column by name, not by position.
    if (column.rule) {
      column_rule_notices(notices, column.name, type_word, column.rule->default_generator,
                          column.rule->not_null);
      plan.column_rules.push_back(catalog_column_rule(column.name, *column.rule));
    }
    // The primary-key column and the row's key stay one value: every write fills the column
    // from the key and refuses a different value.
    if (column.primary_key) {
      // `back()` on the next line has to be this column's own rule. A column without one gets an
      // empty rule here; otherwise the flag would land on an earlier column's rule, or `back()`
      // would be called on an empty vector.
      if (!column.rule) plan.column_rules.push_back(engine::ColumnRule{column.name, {}, false});
      plan.column_rules.back().row_key = true;
    }
    plan.fields.push_back(DeclaredField{column.name, column.column_type.kind});
  }
  if (primary_keys > 1)
    return std::unexpected(table_refusal("two PRIMARY KEY columns: a row has one external key"));
  // Only a stored primary-key column holds the key twice. The sugar adds no field, so it gets no
  // notice.
  if (primary_keys == 1 && !key_sugar)
    notices.push_back(str_cat("PRIMARY KEY on `", table,
                              "`: the column is stored as a declared field AND supplies the "
                              "external key of the row, so the key is held twice "
                              "(QL_CONTRACT §5 deviation 13)"));

  // The index sugar of the WITH clause.
  if (!statement.family_indexes.empty()) {
    // The names of the whole database are read, not those of one table, because a generated name
    // is refused here if any index in the database holds it.
    const std::vector<std::string> held = ZV_TRY(all_index_names(context.db()));
    for (const auto& pair : statement.family_indexes) {
      // The search runs over the columns left after the sugar was removed, so a pair naming `_key`
      // is refused as an unknown column.
      const ColumnDef* column = declared_column(columns, pair.column);
      if (!column)
        return std::unexpected(table_refusal(str_cat(
            "WITH (", pair.key, ": [", pair.column, "]): `", pair.column, "` is not a column of `",
            table,
            "`; the sugar indexes the columns the same statement declares, and nothing else")));
      SugarIndex sugar = ZV_TRY(sugar_index(pair.key, pair.column, column->column_type.kind));
      const std::string name =
          generated_index_name(statement.name, pair.column, sugar.target.family_word());
      // The name is built from table, column and family word, not from the key of the pair. For a
      // table `t`, `hash: [a]` and `range: [a]` are both `btree` over `a`, so both give
      // `t_a_btree` and the second is refused.
      if (plans_index_named(plan.indexes, name))
        return std::unexpected(table_refusal(
            str_cat("WITH (", pair.key, ": [", pair.column, "]): the generated index name `", name,
                    "` is already generated by an earlier pair of this same WITH clause -- `",
                    sugar.target.family_word(), "` over `", pair.column,
                    "` is one index, and `hash` and `range` are both `btree`")));
      // A held name ends the statement here, while an automatic index with a held name is only
      // left out with a notice.
      if (holds_index_name(held, name))
        return std::unexpected(table_refusal(str_cat(
            "WITH (", pair.key, ": [", pair.column, "]): the generated index name `", name,
            "` is already an index in this database. The sugar generates "
            "`<table>_<column>_<family>` and will not take a name that is held; drop it, or "
            "write this index by hand with a name of your own")));
      notices.push_back(str_cat("WITH (", pair.key, ": [", pair.column, "]) on `", table,
                                "`: ", sugar.explanation, ", created as `", name, "`"));
      plan.indexes.push_back(IndexPlan{name, std::move(sugar.target)});
    }
  }

  // The columns that get their automatic index.
  std::vector<const ColumnDef*> selected;
  // Any alternative other than All and Columns leaves `selected` empty, and then no automatic
  // index is planned. The pointers collected here aim into `columns`, which must not grow or
  // shrink from here on.
  const auto& automatic = statement.automatic_indexes.value;
  if (std::holds_alternative<AutomaticIndexes::All>(automatic)) {
    for (const auto& column : columns) selected.push_back(&column);
  } else if (const auto* listed = std::get_if<AutomaticIndexes::Columns>(&automatic)) {
    for (const auto& name : listed->names) {
      const ColumnDef* column = declared_column(columns, name);
      if (!column)
        return std::unexpected(table_refusal(
            str_cat("WITH (index: [", name, "]): `", name, "` is not a column of `", table,
                    "`; the key names the columns of this same statement, and nothing else "
                    "(docs/lang/INDEX_CONTRACT.md)")));
      // A column listed by name must have an automatic family, or the statement is refused. Under
      // All the same column is passed over without a word in the loop below.
      if (!automatic_index(column->name, column->column_type.kind))
        return std::unexpected(table_refusal(str_cat(
            "WITH (index: [", name, "]): `", name, "` is declared ", column->column_type.display,
            " and there is no family this engine gives it without being asked -- a VECTOR "
            "column is the one genuine trade (`exact` against `quantized`) and a JSONB column "
            "has no family at all. Declare the vector index you want; see "
            "docs/lang/INDEX_CONTRACT.md")));
      selected.push_back(column);
    }
  }

  if (!selected.empty()) {
    const std::vector<std::string> held = ZV_TRY(all_index_names(context.db()));
    std::vector<std::string> descriptions;
    for (const ColumnDef* column : selected) {
      std::optional<IndexTarget> target = automatic_index(column->name, column->column_type.kind);
      // Only All can bring a column without a family this far, since listed columns were checked
      // above.
      if (!target) continue;
      const std::string name =
          generated_index_name(statement.name, column->name, target->family_word());
      // With `range: [a]` in the WITH clause, `t_a_btree` is already planned, so an automatic
      // btree over `a` is dropped without a notice. A column listed twice is also planned once
      // this way.
      if (plans_index_named(plan.indexes, name)) continue;
      if (holds_index_name(held, name)) {
        notices.push_back(str_cat("automatic index on `", column->name, "`: the generated name `",
                                  name,
                                  "` is already an index in this database, so it was NOT "
                                  "created and a predicate over `",
                                  column->name,
                                  "` is refused naming the column; write the index by hand "
                                  "with a name of your own"));
        continue;
      }
      // The description reads the family word from the target, so it has to be built before the
      // target is moved into the plan.
      descriptions.push_back(str_cat("`", name, "` (", target->family_word(), ") over `",
                                     column->name, "` ", column->column_type.display));
      plan.indexes.push_back(IndexPlan{name, std::move(*target)});
    }
    // The count takes in the WITH pairs as well as the automatic indexes: 10 pairs and 54
    // automatic ones make 64 and pass, one more is refused. UNIQUE has not added its indexes yet.
    if (plan.indexes.size() > kMaxPlannedTableIndexes)
      return std::unexpected(table_refusal(str_cat(
          "CREATE TABLE ", table,
          ": the automatic indexes of docs/lang/INDEX_CONTRACT.md would be ", plan.indexes.size(),
          " and a collection holds at most ", kMaxPlannedTableIndexes,
          " indexes. Name the columns you filter on -- `WITH (index: [a, b, ...])` -- or turn "
          "them off with `WITH (index: none)`")));
    // Empty when each selected column was passed over: no family, a name already planned or a name
    // already held.
    if (!descriptions.empty()) {
      std::string joined;
      for (const auto& description : descriptions)
        joined += (joined.empty() ? "" : ", ") + description;
      notices.push_back(str_cat(
          "CREATE TABLE ", table, ": ", descriptions.size(), " automatic index(es) -- ", joined,
          " -- created with the collection and maintained on every write "
          "(docs/lang/INDEX_CONTRACT.md). `WITH (index: none)` creates none; `WITH (index: "
          "[column, ...])` creates only those"));
    }
  }

  // UNIQUE: the columns marked UNIQUE, then the table constraints.
  std::vector<std::string> unique_columns;
  // A column may enter the list twice, as with `a INT UNIQUE, UNIQUE (a)`. That still gives one
  // index, because the second pass finds the scalar index the first one marked or added.
  for (const auto& column : columns)
    if (column.unique) unique_columns.push_back(column.name);
  for (const auto& constraint : statement.unique) {
    if (constraint.size() != 1) {
      std::string joined;
      for (const auto& name : constraint) joined += (joined.empty() ? "" : ", ") + name;
      return std::unexpected(table_refusal(
          str_cat("UNIQUE (", joined,
                  "): a unique constraint here covers one column, the column a unique index is "
                  "over")));
    }
    unique_columns.push_back(constraint.front());
  }
  for (const auto& name : unique_columns) {
    const ColumnDef* column = declared_column(columns, name);
    // Unlike the other refusals here, this one carries an SQLSTATE: 42703 is PostgreSQL's code for
    // an undefined column.
    if (!column)
      return std::unexpected(QlError::sqlstate(
          str_cat("UNIQUE (", name, "): `", name, "` is not a column of `", table, "`"), "42703"));
    const engine::Kind kind = column->column_type.kind;
    if (kind.code != engine::Kind::Text && kind.code != engine::Kind::Int &&
        kind.code != engine::Kind::Real && kind.code != engine::Kind::Bool)
      return std::unexpected(
          table_refusal(str_cat("UNIQUE on `", name, "`: a unique index is a scalar btree, and `",
                                name, "` is ", kind_name(kind))));
    bool covered = false;
    // A scalar index already planned over the column is made unique in place and keeps its name.
    // With an automatic `t_a_btree`, UNIQUE on `a` gives a unique `t_a_btree` and no `t_a_key`.
    // Indexes of other families over the column do not count.
    for (auto& index : plan.indexes) {
      auto* scalar = std::get_if<IndexTarget::Scalar>(&index.target.value);
      if (scalar && scalar->column == name) {
        scalar->unique = true;
        covered = true;
        break;
      }
    }
    // Reached when no scalar index over the column was planned, for example under `index: none`,
    // or when the automatic one was left out because its name was held.
    if (!covered)
      plan.indexes.push_back(
          IndexPlan{str_cat(flatten_qualified_name(statement.name), "_", name, "_key"),
                    IndexTarget{IndexTarget::Scalar{name, true}}});
  }
  return WritePlan{std::move(plan)};
}

}  // namespace zorvial::lang
