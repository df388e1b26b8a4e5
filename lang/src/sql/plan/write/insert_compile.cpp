/*
 * Compiles a parsed INSERT into a write plan, either for a table of rows or for an edge table.
 * Both compilers read the row values first and settle the ON CONFLICT clause last, so a bad value
 * is reported before a bad conflict target. A row table fixes one key position for the whole
 * statement, then takes a key and a document from each row; an edge table has no such key, and its
 * ends are members of the document. A failing step returns at once and drops the partly built
 * plan.
 */
#include "lang/src/sql/plan/write/insert_compile.h"

#include <algorithm>
#include <utility>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/column_value.h"
#include "lang/src/sql/bind/edge_value.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"

namespace zorvial::lang {

namespace {

constexpr std::string_view kKeyColumn = "_key";

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t at = 0; at < names.size(); ++at) {
    if (at > 0) out += ", ";
    out += names[at];
  }
  return out;
}

// The position of the column that gives each row its external key: `_key`, else the table's
// TEXT PRIMARY KEY column when the list names it, else the first column, which must be TEXT
// (the store keys rows by text).
QlResult<size_t> insert_key_position(CompileContext& context, engine::CollectionId collection,
                                     std::string_view written,
                                     const std::vector<std::string>& columns) {
  // `_key` wins wherever it stands, before any catalog read, so (name, _key) gives position 1 and
  // no notice.
  for (size_t at = 0; at < columns.size(); ++at)
    if (columns[at] == kKeyColumn) return at;
  if (columns.empty()) kernel::panic("the routing refuses a row INSERT without a column list");
  const std::optional<std::string> primary = ZV_TRY(row_key_column(context, collection));
  // The scan starts at 1 because a primary key in position 0 is handled by the first-column path
  // below, with the notice that fits it. For (age, id) with primary key `id` it returns 1.
  for (size_t at = 1; primary && at < columns.size(); ++at) {
    if (columns[at] != *primary) continue;
    context.notices.push_back(kernel::str_cat(
        "INSERT INTO ", written, ": the external key comes from `", columns[at],
        "`, the TEXT PRIMARY KEY; the value is ALSO stored as that declared field (vexmark60 "
        "deviation 13)"));
    return at;
  }
  const std::string& first = columns.front();
  const engine::Kind kind = ZV_TRY(column_kind(context, collection, first));
  if (kind.code != engine::Kind::Text)
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "INSERT INTO ", written, " names no `", kKeyColumn, "` and its first column `", first,
        "` is not TEXT: a row's key is a string, so either name `", kKeyColumn,
        "` or put the TEXT PRIMARY KEY first")));
  context.notices.push_back(kernel::str_cat("INSERT INTO ", written,
                                            ": the external key comes from `", first,
                                            "`, the first column; the value is ALSO stored as that "
                                            "declared field (QL_CONTRACT §5 deviation 13)"));
  return size_t{0};
}

// Builds the stored document by reading every listed column except `_key` with the reader that
// fits its declared type. Requires `row` to be at least as long as `columns`, since both are
// indexed by the same position.
QlResult<engine::JsonValue> insert_document(CompileContext& context,
                                            engine::CollectionId collection,
                                            const std::vector<std::string>& columns,
                                            const std::vector<ValueExpr>& row) {
  engine::JsonObject document;
  for (size_t at = 0; at < columns.size(); ++at) {
    const std::string& column = columns[at];
    // The key travels in InsertRow::external_key; a key taken from a declared column is not
    // skipped and so ends up in both places.
    if (column == kKeyColumn) continue;
    const engine::Kind kind = ZV_TRY(column_kind(context, collection, column));
    const std::optional<std::string> declared =
        ZV_TRY(temporal_column_type(context, collection, column));
    engine::JsonValue value = declared
                                  ? ZV_TRY(read_temporal_value(context, row[at], column, *declared))
                                  : ZV_TRY(read_column_value(context, kind, row[at], column));
    // A column listed twice keeps its later value.
    document.insert_or_assign(column, std::move(value));
  }
  return engine::JsonValue(std::move(document));
}

// A row that names both `_key` and the TEXT PRIMARY KEY column `primary` gives them one value.
// The refusal is a parameter fault when either value reads a parameter, else a literal's.
QlResult<void> check_key_column_value(const std::string& primary, std::string_view key,
                                      const engine::JsonValue& document,
                                      const std::vector<std::string>& columns,
                                      const std::vector<ValueExpr>& row, size_t key_at) {
  const engine::JsonValue* member = document.find(primary);
  // There is nothing to compare when the row does not list the primary key column. A member that
  // is not a string is refused, even if its printed text would match the key.
  if (member == nullptr || (member->is_string() && member->as_string() == key)) return {};
  // The document's members come from `columns`, so a member that was found has a position here and
  // the search cannot end at end().
  const auto primary_at = std::ranges::find(columns, primary) - columns.begin();
  const ValueExpr& blamed =
      reads_parameter(row[key_at]) ? row[key_at] : row[static_cast<size_t>(primary_at)];
  return std::unexpected(column_value_fault(
      blamed, kernel::str_cat("`", primary, "` is the row's key, and this row gives it ",
                              engine::to_json_text(*member), " under the key `", key,
                              "`: a row has one external key, so write the one value or leave `",
                              primary, "` out")));
}

// Accepts a target of exactly one column, either `_key` or the column that supplied the key, so an
// empty target is refused too. With key column `id`, (id) and (_key) pass while (id, name) fails.
QlResult<ConflictChoice> row_conflict_choice(const std::optional<OnConflict>& on_conflict,
                                             std::string_view written,
                                             std::string_view key_column) {
  if (!on_conflict) return ConflictChoice{};
  const std::vector<std::string>& target = on_conflict->target;
  if (target.size() != 1 || (target[0] != kKeyColumn && target[0] != key_column))
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "ON CONFLICT (", joined_names(target), ") on `", written,
        "`: the conflict target of a table of rows is its key, `", kKeyColumn, "`")));
  ConflictChoice choice;
  choice.target = target;
  if (const auto* update = std::get_if<OnConflict::DoUpdate>(&on_conflict->action)) {
    if (std::optional<std::string_view> key = find_key_assignment(update->columns, key_column))
      return std::unexpected(QlError::unsupported(
          kernel::str_cat("ON CONFLICT DO UPDATE SET ", *key,
                          ": the key is the row's identity; a new key is a new row")));
    choice.kind = ConflictChoice::Kind::DoUpdate;
    choice.update_columns = update->columns;
  } else {
    choice.kind = ConflictChoice::Kind::DoNothing;
  }
  return choice;
}

// Compares the target with the PRIMARY KEY as sorted copies, so (b, a) matches a key of (a, b),
// but a repeated column as in (a, a, b) does not. The message and the plan keep the unsorted
// order.
QlResult<ConflictChoice> edge_conflict_choice(const std::optional<OnConflict>& on_conflict,
                                              std::string_view written,
                                              const engine::EdgeTableBinding& binding) {
  if (!on_conflict) return ConflictChoice{};
  std::vector<std::string> target = on_conflict->target;
  std::vector<std::string> key = binding.key;
  std::sort(target.begin(), target.end());
  std::sort(key.begin(), key.end());
  // Without the empty check, a table with no PRIMARY KEY would accept an empty target, as two
  // empty lists are equal.
  if (key.empty() || target != key)
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "ON CONFLICT (", joined_names(on_conflict->target), ") on `", written,
        "`: the conflict target is the table's PRIMARY KEY (", joined_names(binding.key), ")")));
  ConflictChoice choice;
  choice.target = on_conflict->target;
  if (const auto* update = std::get_if<OnConflict::DoUpdate>(&on_conflict->action)) {
    choice.kind = ConflictChoice::Kind::DoUpdate;
    choice.update_columns = update->columns;
  } else {
    choice.kind = ConflictChoice::Kind::DoNothing;
  }
  return choice;
}

// The declared columns of an edge table in declared order, without the managed timestamps.
std::vector<std::string> declared_columns(const engine::CollectionLayout& layout) {
  size_t count = layout.fields.size();
  // The managed timestamps are taken to be the last two fields, so five fields leave three names;
  // the size test keeps the unsigned count from wrapping below zero.
  if (layout.timestamps && count >= 2) count -= 2;
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t at = 0; at < count; ++at) names.push_back(layout.fields[at].name);
  return names;
}

}  // namespace

// The result views a string inside `columns`, so it is valid only while that vector lives
// unchanged.
std::optional<std::string_view> find_key_assignment(const std::vector<std::string>& columns,
                                                    std::string_view key_column) {
  for (const std::string& column : columns)
    if (column == kKeyColumn || column == key_column) return column;
  return std::nullopt;
}

// Resolves the table and the key position once, so a key notice appears once however many rows
// follow, then compiles the rows in written order.
QlResult<WritePlan::Insert> compile_insert(CompileContext& context, std::string_view table,
                                           const std::vector<std::string>& columns,
                                           const std::vector<std::vector<ValueExpr>>& rows,
                                           const std::optional<OnConflict>& on_conflict) {
  const engine::CollectionId collection = ZV_TRY(require_table(context, table));
  const std::string written = display_qualified_name(table);
  const size_t key_at = ZV_TRY(insert_key_position(context, collection, written, columns));
  const std::optional<std::string> primary = ZV_TRY(row_key_column(context, collection));
  WritePlan::Insert plan;
  plan.collection = collection;
  plan.rows.reserve(rows.size());
  for (const std::vector<ValueExpr>& row : rows) {
    if (row.size() != columns.size())
      kernel::panic("an INSERT with a column list holds one value per column in every row");
    note_folded_value(context, row[key_at], "text read into the plan");
    // When the key comes from a declared column, the same value is read twice: here as the key
    // text and again by insert_document as the field.
    std::string key = ZV_TRY(bind_text(context.bind, row[key_at]));
    engine::JsonValue document = ZV_TRY(insert_document(context, collection, columns, row));
    if (primary) ZV_TRY(check_key_column_value(*primary, key, document, columns, row, key_at));
    plan.rows.push_back(WritePlan::InsertRow{std::move(key), std::move(document)});
  }
  plan.conflict = ZV_TRY(row_conflict_choice(on_conflict, written, columns[key_at]));
  // row_conflict_choice was given only the column that supplied the key. With columns (_key, id)
  // and primary key `id`, that is `_key`, so SET id passes there and has to be caught here.
  if (primary && plan.conflict.kind == ConflictChoice::Kind::DoUpdate)
    if (std::optional<std::string_view> assigned =
            find_key_assignment(plan.conflict.update_columns, *primary))
      return std::unexpected(QlError::unsupported(
          kernel::str_cat("ON CONFLICT DO UPDATE SET ", *assigned,
                          ": the key is the row's identity; a new key is a new row")));
  return plan;
}

// Reads each row into one document, ends included, with no separate key. `columns` is taken by
// value because an empty list is filled in from the layout.
QlResult<WritePlan::InsertEdges> compile_edge_insert(
    CompileContext& context, engine::CollectionId edge_table, std::string_view table,
    const engine::EdgeTableBinding& binding, std::vector<std::string> columns,
    const std::vector<std::vector<ValueExpr>>& rows, const std::optional<OnConflict>& on_conflict) {
  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, edge_table));
  if (columns.empty()) columns = declared_columns(*layout);
  const std::string written = display_qualified_name(table);
  WritePlan::InsertEdges plan;
  plan.edge_table = edge_table;
  plan.rows.reserve(rows.size());
  for (size_t number = 1; number <= rows.size(); ++number) {
    const std::vector<ValueExpr>& row = rows[number - 1];
    // A wrong count is reported as a syntax error here, not as a panic as in compile_insert,
    // because the width of a statement without a column list is known only from the layout. With
    // three columns, a second row of two values gives "row 2 has 2 value(s) for 3 column(s)".
    if (row.size() != columns.size())
      return std::unexpected(
          QlError::syntax(kernel::str_cat("row ", number, " has ", row.size(), " value(s) for ",
                                          columns.size(), " column(s) of `", written, "`"),
                          0));
    engine::JsonObject document;
    for (size_t at = 0; at < columns.size(); ++at) {
      engine::JsonValue value =
          ZV_TRY(read_edge_value(context, edge_table, binding, columns[at], row[at]));
      document.insert_or_assign(columns[at], std::move(value));
    }
    plan.rows.emplace_back(std::move(document));
  }
  plan.conflict = ZV_TRY(edge_conflict_choice(on_conflict, written, binding));
  return plan;
}

}  // namespace zorvial::lang
