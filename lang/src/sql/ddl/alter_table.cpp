/*
 * Plans one ALTER TABLE statement as a WritePlan. alter_table reads the table's present
 * definition, copies it into an AlterState and hands that to the handler for the statement's
 * action. The column handlers check the request, edit the copied layout in place, list the indexes
 * to drop or create, and finish with relayout_plan; renaming the table carries only the new name.
 * A change that is valid only on an empty table is checked against stored rows here and also
 * records that condition in the plan.
 */
#include "lang/src/sql/ddl/alter_table.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/row_read.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/refuse/refusal_table.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/ddl/catalog_relation_names.h"
#include "lang/src/sql/ddl/column_rule_notices.h"
#include "lang/src/sql/ddl/index_names.h"
#include "lang/src/sql/ddl/table_index_choice.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// These reason texts are constants apart from the handlers because populated_collection_refusal,
// which is visible outside this namespace, builds its errors from the first two. Each one is
// paired there or in the retype handler with a short name of the refused operation.
constexpr const char* kAddNotNullReason =
    "QL_CONTRACT §2: every existing row would read MISSING for the new column, so the constraint "
    "is false the moment it is recorded. Add the column with a DEFAULT, or add it nullable and "
    "fill it.";
constexpr const char* kRenameColumnReason =
    "QL_CONTRACT §2: a dense row decodes under the IMMUTABLE layout it was written with, and "
    "that layout carries the old name, so every existing row would read MISSING under the new "
    "one. Renaming a populated column needs every row rewritten and there is no bounded "
    "resumable rewrite atomic. On an empty collection it is the ordinary descriptor rewrite.";
constexpr const char* kRetypeReason =
    "QL_CONTRACT §2: a Kind change rewrites every row and re-encodes every scalar index key -- "
    "work proportional to the collection, and no bounded resumable rewrite atomic exists. Within "
    "one Kind (INT <-> BIGINT, REAL <-> DOUBLE PRECISION) it is Tier 1 and changes the declared "
    "spelling only.";

// What one ALTER TABLE works on: the table's names, its collection and copies of its current
// definition.
struct AlterState {
  CompileContext& context;
  // Refers to the string inside the statement that alter_table holds by value, so a state must not
  // outlive that statement, and the statement's table name must not be moved away while a handler
  // runs.
  const std::string& qualified;  // internal form
  std::string table;             // display name
  engine::CollectionId collection;
  // Borrowed, not owned. The pointers that indexes_over returns point into this vector, so they
  // stay valid only as long as it does.
  const std::vector<engine::IndexDescriptor>* indexes;
  // The binding of an edge table, none for a row table. An edge table's edges are not rows:
  // they hold their ends and properties by column name, and no row scan sees them.
  std::optional<engine::EdgeTableBinding> edge_table;
  // Begins as a copy of the current fields, declared types and column rules. Handlers change this
  // copy, so a handler that returns an error midway leaves the layout it was copied from as it
  // was.
  Relayout relayout;

  std::vector<std::string>& notices() { return context.notices; }

  // The row check: stored data read at prepare, which a later write may answer differently,
  // so the plan is never served again from the cache.
  QlResult<bool> holds_rows() {
    // Set before the scan, so the mark stands whatever the scan answers, including an error or an
    // empty table.
    context.bind.folded_at_prepare = true;
    return collection_holds_rows(context.db(), collection);
  }

  // The iterator points into relayout.fields, so adding or erasing a field invalidates it. A
  // result equal to end() means the column is not declared.
  std::vector<DeclaredField>::iterator field(std::string_view name) {
    return std::find_if(relayout.fields.begin(), relayout.fields.end(),
                        [&](const DeclaredField& f) { return f.name == name; });
  }
  bool has_field(std::string_view name) { return field(name) != relayout.fields.end(); }

  QlError no_column(std::string_view column) const {
    return QlError::engine(str_cat("no column `", column, "` in `", table, "`"));
  }

  // The registered indexes over `column`, of any family, in catalog order.
  std::vector<const engine::IndexDescriptor*> indexes_over(std::string_view column) const {
    std::vector<const engine::IndexDescriptor*> out;
    for (const auto& index : *indexes)
      if (index.field == column) out.push_back(&index);
    return out;
  }

  // Whether `column` is an end or a PRIMARY KEY column of the edge table.
  bool is_edge_table_key(std::string_view column) const {
    // A row table has no binding and gives false for every column, so this test restricts edge
    // tables alone.
    if (!edge_table) return false;
    for (const auto& reference : edge_table->references)
      if (reference.column == column) return true;
    return std::find(edge_table->key.begin(), edge_table->key.end(), column) !=
           edge_table->key.end();
  }

  // Moves the layout out of the state, so it must be a handler's last step: a field, index or rule
  // added afterwards would not reach the plan.
  WritePlan relayout_plan() {
    return WritePlan{WritePlan::AlterTable{qualified, std::move(relayout), collection}};
  }
};

// The three lists are tied together by column name only, so a column has to leave all of them at
// once; otherwise a declared type or rule would go on naming a column that no longer exists. A
// column without a declared type or rule simply matches nothing in that list.
void erase_column_entries(Relayout& relayout, std::string_view column) {
  std::erase_if(relayout.fields, [&](const DeclaredField& f) { return f.name == column; });
  std::erase_if(relayout.declared_types,
                [&](const engine::DeclaredType& t) { return t.field == column; });
  std::erase_if(relayout.column_rules,
                [&](const engine::ColumnRule& r) { return r.field == column; });
}

// The refusals that need only the statement and the copied definition come first, and stored rows
// are read only for a NOT NULL column without a default. The action is taken by value, so the
// references into its column stay valid throughout.
QlResult<WritePlan> alter_add_column(AlterState& state, AlterAction::AddColumn action) {
  const ColumnDef& column = action.column;
  if (column.name.starts_with('_'))
    return std::unexpected(QlError::unsupported(
        str_cat("column `", column.name,
                "`: names beginning with `_` are reserved (`_id`, `_key`, `_collection`)")));
  if (state.has_field(column.name))
    return std::unexpected(QlError::engine(
        str_cat("ADD COLUMN ", column.name, ": `", state.table, "` already has that column")));
  if (column.primary_key)
    return std::unexpected(
        QlError::unsupported("ADD COLUMN ... PRIMARY KEY: the external key is chosen when a row "
                             "is put and is not a column the catalog can promote afterwards"));
  // Neither constraint can be added with the column: a unique index comes with ADD UNIQUE, and
  // an edge table's ends are fixed when it is created.
  if (column.unique)
    return std::unexpected(QlError::unsupported(
        str_cat("ADD COLUMN ", column.name,
                " ... UNIQUE: the unique index is its own statement, "
                "ALTER TABLE ",
                state.table, " ADD UNIQUE (", column.name, "), after the column is added")));
  if (column.references)
    return std::unexpected(QlError::unsupported(
        str_cat("ADD COLUMN ", column.name,
                " ... REFERENCES: an edge table's ends are the REFERENCES columns of its CREATE "
                "TABLE, and a row table has none")));
  // A NOT NULL column with a default generator skips this block and may be added to a populated
  // table or to an edge table. Without one, an edge table is refused outright, because the row
  // check cannot see its edges and would take a full edge table for an empty one.
  if (column.rule && column.rule->not_null && !column.rule->default_generator) {
    if (state.edge_table)
      return std::unexpected(QlError::unsupported(
          str_cat("ADD COLUMN ", column.name, " ... NOT NULL: `", state.table,
                  "` is an edge table, whose existing edges would lack the column; add it with a "
                  "DEFAULT, or add it nullable")));
    if (ZV_TRY(state.holds_rows()))
      return std::unexpected(populated_collection_refusal(EmptyCollectionAction::AddNotNullColumn));
    // The check above speaks only for the moment of prepare. The condition travels with the plan
    // because a row may be written before the plan is executed.
    state.relayout.requires_empty_collection = EmptyCollectionAction::AddNotNullColumn;
  }
  const std::string& type_word = column.column_type.display;
  if (column.rule) {
    column_rule_notices(state.notices(), column.name, type_word, column.rule->default_generator,
                        column.rule->not_null);
    state.relayout.column_rules.push_back(catalog_column_rule(column.name, *column.rule));
  }
  // Only spellings that is_recorded_declared_type accepts get an entry of their own; for the
  // others the Kind stored in the field is all that remains of the declared type.
  if (is_recorded_declared_type(type_word))
    state.relayout.declared_types.push_back(engine::DeclaredType{column.name, type_word});
  state.relayout.fields.push_back(DeclaredField{column.name, column.column_type.kind});
  state.notices().push_back(str_cat("ADD COLUMN ", column.name,
                                    ": every row written before this commit reads MISSING for "
                                    "it, which is distinct from NULL (QL_CONTRACT §2)"));
  // An edge table gets no automatic index: there is no index over edge properties.
  std::optional<IndexTarget> target;
  // The target stays empty for an edge table and also for a kind to which automatic_index gives no
  // index. In both cases the column is added with no index work in the plan.
  if (!state.edge_table) target = automatic_index(column.name, column.column_type.kind);
  if (target) {
    const std::string name =
        generated_index_name(state.qualified, column.name, target->family_word());
    const std::vector<std::string> held = ZV_TRY(all_index_names(state.context.db()));
    // A taken name does not fail the statement: the column is still added, without its index, and
    // the notice says so. RENAME COLUMN treats the same clash as an error, since there the column
    // would lose an index it already has.
    if (holds_index_name(held, name)) {
      state.notices().push_back(
          str_cat("ADD COLUMN ", column.name, ": the generated name `", name,
                  "` is already an index in this database, so no automatic index was created and a "
                  "predicate over `",
                  column.name, "` is refused naming the column"));
    } else {
      state.notices().push_back(str_cat("ADD COLUMN ", column.name, ": one automatic index `", name,
                                        "` (", target->family_word(), ") over `", column.name, "` ",
                                        type_word,
                                        ", built over the rows already there "
                                        "(docs/lang/INDEX_CONTRACT.md)"));
      // The target is moved from here, so the generated name and the notice, which both read its
      // family word, have to be built first.
      state.relayout.create_indexes.push_back(IndexPlan{name, std::move(*target)});
    }
  }
  return state.relayout_plan();
}

QlResult<WritePlan> alter_drop_column(AlterState& state, const AlterAction::DropColumn& action) {
  // Existence is tested before anything else, so with IF EXISTS a missing column yields a plan
  // holding only a notice, and without it an error. Neither path touches the layout or the
  // indexes.
  if (!state.has_field(action.name)) {
    if (action.if_exists)
      return WritePlan{
          WritePlan::Notice{str_cat("ALTER TABLE ", state.table, " DROP COLUMN IF EXISTS ",
                                    action.name, ": no such column")}};
    return std::unexpected(state.no_column(action.name));
  }
  if (state.is_edge_table_key(action.name))
    return std::unexpected(
        QlError::unsupported(str_cat("DROP COLUMN ", action.name, ": `", action.name,
                                     "` is an end or a PRIMARY KEY column of edge table `",
                                     state.table, "`, which every edge of it needs")));
  // Collects the index names for a single notice, with the separator placed before each name
  // except the first: indexes `a` and `b` give "a, b". If it stays empty, the column had no index
  // and the notice is left out.
  std::string dropped;
  for (const engine::IndexDescriptor* index : state.indexes_over(action.name)) {
    state.relayout.drop_indexes.push_back(IndexToDrop{index->id, index->name});
    dropped += (dropped.empty() ? "" : ", ") + index->name;
  }
  if (!dropped.empty())
    state.notices().push_back(str_cat("DROP COLUMN ", action.name, ": its index(es) ", dropped,
                                      " are dropped with it, each by the ordinary bounded drop, "
                                      "committed before the layout is repointed"));
  erase_column_entries(state.relayout, action.name);
  state.notices().push_back(str_cat("DROP COLUMN ", action.name,
                                    ": no row is rewritten -- a row decodes under the immutable "
                                    "layout it was written with, and the new layout is what "
                                    "projection and predicates see"));
  return state.relayout_plan();
}

QlResult<WritePlan> alter_rename_column(AlterState& state,
                                        const AlterAction::RenameColumn& action) {
  const std::string& from = action.from;
  const std::string& to = action.to;
  // This iterator is kept until the name is changed near the end. That works because nothing in
  // between adds or removes an entry of relayout.fields.
  auto old_field = state.field(from);
  if (old_field == state.relayout.fields.end()) return std::unexpected(state.no_column(from));
  const engine::Kind kind = old_field->kind;
  // Renaming a column to its own name also ends here, since the old name is still in the list.
  if (state.has_field(to))
    return std::unexpected(
        QlError::engine(str_cat("RENAME COLUMN ", from, " TO ", to, ": `", state.table,
                                "` already has a column `", to, "`")));
  // This has to come before the row check, which would find no rows in an edge table and let the
  // rename through.
  if (state.edge_table)
    return std::unexpected(QlError::unsupported(str_cat(
        "RENAME COLUMN ", from, " TO ", to, ": `", state.table,
        "` is an edge table, whose edges hold their ends and properties by column name and are "
        "not rows the emptiness check can see, so every existing edge would keep the old name")));
  if (ZV_TRY(state.holds_rows()))
    return std::unexpected(populated_collection_refusal(EmptyCollectionAction::RenameColumn));
  state.relayout.requires_empty_collection = EmptyCollectionAction::RenameColumn;

  // The automatic index is recognised by name alone: the name that would be generated for the old
  // column is worked out again and compared with each index over it. If the kind has no automatic
  // index, the name stays unset and any index over the column blocks the rename.
  std::optional<IndexTarget> automatic = automatic_index(from, kind);
  std::optional<std::string> automatic_name;
  if (automatic)
    automatic_name = generated_index_name(state.qualified, from, automatic->family_word());
  const std::vector<const engine::IndexDescriptor*> covering = state.indexes_over(from);
  for (const engine::IndexDescriptor* index : covering)
    if (!automatic_name || index->name != *automatic_name)
      return std::unexpected(QlError::unsupported(str_cat(
          "RENAME COLUMN ", from, ": the index `", index->name, "` names `", from,
          "` in its own descriptor, and there is no atomic that rewrites an index descriptor's "
          "field; DROP INDEX ",
          index->name, " first and create it again on `", to, "`")));
  // Past the loop above, a non-empty list means that each index in it bears the automatic name, so
  // `automatic` and `automatic_name` both hold values here. A column that has no index is renamed
  // without gaining one.
  if (!covering.empty()) {
    const std::string new_name =
        generated_index_name(state.qualified, to, automatic->family_word());
    // The new name must be free, or the create at execution would fail after the rename and
    // leave the column without its index.
    const std::vector<std::string> held = ZV_TRY(all_index_names(state.context.db()));
    if (holds_index_name(held, new_name))
      return std::unexpected(QlError::unsupported(
          str_cat("RENAME COLUMN ", from, " TO ", to,
                  ": the automatic index would be re-earned as `", new_name,
                  "`, and that name is already an index in this database; drop that index first or "
                  "choose another column name")));
    for (const engine::IndexDescriptor* index : covering)
      state.relayout.drop_indexes.push_back(IndexToDrop{index->id, index->name});
    // Dereferenced without a test because automatic_index gave a target for this same kind under
    // the old name. This relies on the choice following the kind and not the column's name.
    IndexTarget target = *automatic_index(to, kind);
    state.relayout.create_indexes.push_back(IndexPlan{new_name, std::move(target)});
    state.notices().push_back(
        str_cat("RENAME COLUMN ", from, " TO ", to, ": the automatic index `", *automatic_name,
                "` is dropped and re-earned as `", new_name,
                "` in this same statement -- the collection is empty, which the rename already "
                "required, so the index holds no entry to move (docs/lang/INDEX_CONTRACT.md)"));
  }
  // Changing the name in place keeps the field's position and kind. The loops that follow compare
  // with `from`, which belongs to the action and not to this field, so they still see the old
  // name.
  old_field->name = to;
  for (auto& declared : state.relayout.declared_types)
    if (declared.field == from) declared.field = to;
  for (auto& rule : state.relayout.column_rules)
    if (rule.field == from) rule.field = to;
  state.notices().push_back(str_cat("RENAME COLUMN ", from, " TO ", to,
                                    ": the DECLARED type and the COLUMN RULE follow the column; "
                                    "rows written before this commit still carry the OLD name in "
                                    "their own layout and read back under the new one"));
  return state.relayout_plan();
}

QlResult<WritePlan> alter_rename_table(AlterState& state, AlterAction::RenameTo action) {
  // The statement supplies only the last part of the name. The qualifying part comes from the
  // current name, so a rename cannot move the table elsewhere.
  const std::string qualified_new =
      qualify_name(std::string(split_qualified_name(state.qualified).first), action.name);
  ZV_TRY(refuse_catalog_relation_name(
      state.context, str_cat("ALTER TABLE ", state.table, " RENAME TO ", action.name),
      qualified_new));
  // The lookup gives an empty result when the name is free; a failed lookup returns its own error
  // through ZV_TRY. Renaming a table to the name it already has finds the table itself and is
  // refused too.
  if (ZV_TRY(resolve_qualified_collection(state.context.db(), qualified_new)))
    return std::unexpected(
        QlError::engine(str_cat("ALTER TABLE ", state.table, " RENAME TO ", action.name,
                                ": a collection named `", action.name, "` already exists")));
  // The plan carries a TableRename where the column handlers put a Relayout, so the layout copied
  // into the state is not used on this path.
  return WritePlan{WritePlan::AlterTable{state.qualified, TableRename{std::move(action.name)},
                                         state.collection}};
}

QlResult<WritePlan> alter_retype_column(AlterState& state,
                                        const AlterAction::AlterColumnType& action) {
  auto field = state.field(action.column);
  if (field == state.relayout.fields.end()) return std::unexpected(state.no_column(action.column));
  const engine::Kind old_kind = field->kind;
  const engine::Kind new_kind = action.column_type.kind;
  const std::string& type_word = action.column_type.display;
  // Kind equality covers the vector dimension.
  if (old_kind != new_kind)
    return std::unexpected(
        QlError::refused(str_cat("ALTER COLUMN ", action.column, " TYPE ", type_word, " (",
                                 kind_name(old_kind), " -> ", kind_name(new_kind), ")"),
                         kRetypeReason, refuse::kTier3));
  // The old spelling is removed first, whether or not the new one is recorded. Without this, INT
  // changed to BIGINT could leave two entries for one column, or a stale one when the new spelling
  // needs no entry. The field and its column rule are left alone, as the kind is the same.
  std::erase_if(state.relayout.declared_types,
                [&](const engine::DeclaredType& t) { return t.field == action.column; });
  if (is_recorded_declared_type(type_word))
    state.relayout.declared_types.push_back(engine::DeclaredType{action.column, type_word});
  state.notices().push_back(str_cat("ALTER COLUMN ", action.column, " TYPE ", type_word, ": `",
                                    kind_name(old_kind),
                                    "` is unchanged, so no row byte and no index key moves; what "
                                    "changes is the DECLARED spelling in the descriptor"));
  return state.relayout_plan();
}

}  // namespace

// Every action other than AddNotNullColumn gets the RENAME COLUMN text, so a new value of the enum
// needs a branch of its own here.
QlError populated_collection_refusal(EmptyCollectionAction action) {
  if (action == EmptyCollectionAction::AddNotNullColumn)
    return QlError::refused("ADD COLUMN ... NOT NULL", kAddNotNullReason, refuse::kTier3);
  return QlError::refused("RENAME COLUMN", kRenameColumnReason, refuse::kTier3);
}

// Reads at most one row, since the first one settles the answer. The result of next() has two
// levels: an error means that the read failed, while a value without a row means that the scan
// ended, and only the latter counts as empty. The edges of an edge table are not rows, so such a
// table gives false however many edges it holds.
QlResult<bool> collection_holds_rows(engine::Database& db, engine::CollectionId collection) {
  auto scan = engine::open_row_scan(db, collection, std::nullopt);
  if (!scan) return std::unexpected(sql_error_from_engine(std::move(scan.error())));
  auto row = scan->next();
  if (!row) return std::unexpected(sql_error_from_engine(std::move(row.error())));
  return row->has_value();
}

QlResult<WritePlan> alter_table(CompileContext& context, AlterTableStatement statement) {
  const engine::CollectionId collection = ZV_TRY(require_collection(context.db(), statement.table));
  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
  const std::vector<engine::IndexDescriptor>* indexes = ZV_TRY(indexes_of(context, collection));

  // Two levels again: the outer result reports a failed catalog read, and the optional inside is
  // empty for a row table. Only the inner value is moved into the state.
  auto edge_table = engine::collection_descriptor(context.db(), collection);
  if (!edge_table) return std::unexpected(sql_error_from_engine(std::move(edge_table.error())));

  // The initialisers follow the order in which AlterState declares its members, so reordering
  // those members means changing this list as well.
  AlterState state{context,    statement.table, display_qualified_name(statement.table),
                   collection, indexes,         std::move(*edge_table),
                   Relayout{}};
  // Copied, because the layout is reached through a pointer to const and the handlers need lists
  // they can edit.
  state.relayout.fields = layout->fields;
  // The managed timestamp fields are the layout builder's to add, not declared fields.
  if (layout->timestamps)
    std::erase_if(state.relayout.fields, [](const DeclaredField& f) {
      // With these two names gone from the list, DROP, RENAME and ALTER COLUMN on them answer "no
      // column". When the layout has no managed timestamps, nothing is removed, so a declared
      // column that happened to bear such a name would stay.
      return f.name == engine::kCreatedField || f.name == engine::kUpdatedField;
    });
  state.relayout.declared_types = layout->declared_types;
  state.relayout.column_rules = layout->column_rules;

  auto& action = statement.action.value;
  if (auto* add = std::get_if<AlterAction::AddColumn>(&action))
    return alter_add_column(state, std::move(*add));
  if (const auto* drop = std::get_if<AlterAction::DropColumn>(&action))
    return alter_drop_column(state, *drop);
  if (const auto* rename = std::get_if<AlterAction::RenameColumn>(&action))
    return alter_rename_column(state, *rename);
  if (auto* rename = std::get_if<AlterAction::RenameTo>(&action))
    return alter_rename_table(state, std::move(*rename));
  // Reached when the four tests above fail, which leaves the retype action. std::get throws
  // std::bad_variant_access on any other alternative, so a new kind of action needs its own test
  // before this line.
  return alter_retype_column(state, std::get<AlterAction::AlterColumnType>(action));
}

}  // namespace zorvial::lang
