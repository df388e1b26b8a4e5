/*
 * Runs the row-write plans of SQL against the open transaction and never commits.
 * execute_row_write picks the runner by the plan's variant: inserts and writes by key call the
 * engine row by row, writes by predicate fill a DmlPassSpec and share run_pass, and edge-table
 * rows go to the functions of edge_row_writes. Each path answers the number of rows written, or
 * stops at the first error without undoing rows already written.
 */
#include "lang/src/run/writes/row_writes.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/external_keys.h"
#include "core/engine/src/query/api.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/panic.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/run/writes/check_set_value.h"
#include "lang/src/run/writes/edge_row_writes.h"
#include "lang/src/sql/plan/write/update_driver.h"

namespace zorvial::lang {

namespace {

using engine::JsonValue;

// The length travels with the pointer, so the key needs no terminator and may hold zero bytes.
kernel::Bytes key_bytes(std::string_view key) {
  return kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

// Whether the row of `key` exists. Errors: resolve_external_key's, converted.
QlResult<bool> key_exists(engine::Database& db, engine::CollectionId collection,
                          std::string_view key) {
  auto found = engine::resolve_external_key(db, collection, key_bytes(key), false, false);
  // Two layers are read here: an error means the lookup itself failed, while a missing row is a
  // success holding an empty optional.
  if (!found) return std::unexpected(sql_error_from_engine(std::move(found).error()));
  return found->has_value();
}

// The DO UPDATE patch of one inserted row: one member per listed column, the row's value of
// it or null.
JsonValue conflict_patch(const JsonValue& document, const std::vector<std::string>& columns) {
  JsonValue patch = JsonValue::object({});
  for (const std::string& column : columns) {
    const JsonValue* value = document.is_object() ? document.find(column) : nullptr;
    // The null is written out rather than left away, so the patch names every listed column. For
    // the columns (a, b), the document {"a": 1, "c": 3} gives {"a": 1, "b": null}.
    patch.as_object().insert_or_assign(column, value ? *value : JsonValue());
  }
  return patch;
}

QlResult<StatementOutcome> run_insert(const WritePlan::Insert& plan, ExecContext& context) {
  uint64_t written = 0;
  for (const WritePlan::InsertRow& row : plan.rows) {
    // Without a conflict action there is no lookup, and a key that is already taken is left to
    // insert_row. Otherwise the lookup runs for each row just before its write, as an earlier row
    // of this statement may have used the same key.
    if (plan.conflict.kind != ConflictChoice::Kind::Fail) {
      bool exists = ZV_TRY(key_exists(context.db, plan.collection, row.external_key));
      if (exists && plan.conflict.kind == ConflictChoice::Kind::DoNothing) continue;
      if (exists) {
        auto patched =
            engine::patch_row(context.db, plan.collection, row.external_key,
                              conflict_patch(row.document, plan.conflict.update_columns));
        if (!patched) return std::unexpected(sql_error_from_engine(std::move(patched).error()));
        ++written;
        continue;
      }
    }
    auto inserted = engine::insert_row(context.db, plan.collection, row.external_key, row.document);
    if (!inserted) return std::unexpected(sql_error_from_engine(std::move(inserted).error()));
    ++written;
  }
  // Inserted and patched rows both count, skipped ones do not: three rows of which DO NOTHING
  // skips one answer 2.
  return StatementOutcome::written(written);
}

QlResult<StatementOutcome> run_update_key(const WritePlan::UpdateKey& plan, ExecContext& context) {
  // A key without a row is an answer of 0, not an error, so it has to be caught before patch_row
  // is asked to change it.
  if (!ZV_TRY(key_exists(context.db, plan.collection, plan.key)))
    return StatementOutcome::written(0);
  auto patched = engine::patch_row(context.db, plan.collection, plan.key, plan.patch);
  if (!patched) return std::unexpected(sql_error_from_engine(std::move(patched).error()));
  return StatementOutcome::written(1);
}

QlResult<StatementOutcome> run_delete_key(const WritePlan::DeleteKey& plan, ExecContext& context) {
  auto removed = engine::delete_row(context.db, plan.collection, key_bytes(plan.key));
  if (!removed) return std::unexpected(sql_error_from_engine(std::move(removed).error()));
  // Deleting an absent key succeeds with 0; only a failed engine call is an error.
  return StatementOutcome::written(*removed ? 1 : 0);
}

// Runs the pass and answers the rows it wrote; a pass stopped by the `rows_written` limit is
// refused, never answered short. An UPDATE that writes the column of the index its candidates
// would ride walks the collection in entity-id order instead, which no write moves, with every
// filter tested on each row.
QlResult<StatementOutcome> run_pass(ExecContext& context, engine::CollectionId collection,
                                    const std::vector<BoundPredicate>& filters,
                                    const engine::DmlPassSpec& spec, const char* word) {
  // The columns the pass writes, which decide whether an index is fit to supply the candidates. A
  // DELETE has no SET items, so its list is empty and rules out no index.
  std::vector<std::string> written;
  for (const engine::SetItem& item : spec.set) written.push_back(item.column);
  WriteCandidates candidates = ZV_TRY(prepare_write_candidates(
      context.db, collection, filters, written, [&context](const SelectPlan& plan) {
        // Candidates are prepared by the same function as a SELECT and under the same statement
        // settings.
        return prepare_select_plan(context.db, plan, context.settings);
      }));
  auto ran = engine::apply_dml_pass(context.db, candidates.prepared, spec, context.budget,
                                    context.interrupt);
  if (!ran) return std::unexpected(QlError::from_engine_error(ran.error()));
  // With a limit of 100, a pass that stops there with candidates left is an error and not "100
  // rows written". Rows it wrote before stopping are not undone here, so the caller must not take
  // the error to mean that nothing changed.
  if (!ran->completed)
    return std::unexpected(QlError::engine(
        engine::rows_written_refusal(word, context.budget.rows_written, ran->rows_written)));
  return StatementOutcome::written(ran->rows_written);
}

QlResult<StatementOutcome> run_update_where(const WritePlan::UpdateWhere& plan,
                                            ExecContext& context) {
  engine::DmlPassSpec spec;
  spec.collection = plan.collection;
  spec.kind = engine::DmlKind::Update;
  for (const WritePlan::Assignment& assignment : plan.assignments) {
    // A constant is the same for every row and goes into the pass as the plan holds it; only
    // computed items run through check_set_value, once per stored row.
    if (const auto* constant = std::get_if<WritePlan::Assignment::Constant>(&assignment.value)) {
      spec.set.push_back(engine::SetItem{assignment.column, constant->value});
      continue;
    }
    const auto& expression = std::get<WritePlan::Assignment::Expression>(assignment.value);
    // Every computed item gets the statement's full read_columns, even if its own expression uses
    // one of them, because slots are numbered over the whole statement.
    ComputedSet computed{assignment.column, expression.kind, plan.read_columns,
                         expression.expression};
    // The closure owns its ComputedSet. Capturing by reference would dangle, as the local ends
    // with this turn of the loop while the pass calls the closure later, from run_pass.
    spec.set.push_back(engine::SetItem{
        assignment.column,
        engine::RowExpr([computed = std::move(computed)](const JsonValue& document) {
          return computed.evaluate(document);
        })});
  }
  return run_pass(context, plan.collection, plan.filters, spec, "UPDATE");
}

QlResult<StatementOutcome> run_delete_where(const WritePlan::DeleteWhere& plan,
                                            ExecContext& context) {
  engine::DmlPassSpec spec;
  spec.collection = plan.collection;
  spec.kind = engine::DmlKind::Delete;
  // Without CASCADE the mode is set to Restrict explicitly, so a delete does not depend on the
  // default of DmlPassSpec.
  spec.edge_mode = plan.cascade ? engine::EdgeMode::Cascade : engine::EdgeMode::Restrict;
  return run_pass(context, plan.collection, plan.filters, spec, "DELETE");
}

}  // namespace

QlResult<StatementOutcome> execute_row_write(const WritePlan& plan, ExecContext& context) {
  // The return type of the lambda is spelled out because std::visit needs the same type from every
  // branch, and the last one returns no value.
  return std::visit(
      [&](const auto& payload) -> QlResult<StatementOutcome> {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, WritePlan::Insert>) {
          return run_insert(payload, context);
        } else if constexpr (std::is_same_v<T, WritePlan::UpdateKey>) {
          return run_update_key(payload, context);
        } else if constexpr (std::is_same_v<T, WritePlan::DeleteKey>) {
          return run_delete_key(payload, context);
        } else if constexpr (std::is_same_v<T, WritePlan::UpdateWhere>) {
          return run_update_where(payload, context);
        } else if constexpr (std::is_same_v<T, WritePlan::DeleteWhere>) {
          return run_delete_where(payload, context);
        } else if constexpr (std::is_same_v<T, WritePlan::InsertEdges>) {
          return insert_edge_rows(payload, context);
        } else if constexpr (std::is_same_v<T, WritePlan::UpdateEdges>) {
          return update_edge_rows(payload, context);
        } else if constexpr (std::is_same_v<T, WritePlan::DeleteEdges>) {
          return delete_edge_rows(payload, context);
        } else {
          // Reached by variants that are not row writes, such as CreateTable. A new row-write
          // variant also compiles into this branch and panics when run, so it needs its own case
          // above.
          kernel::panic("execute_row_write holds a row-write plan");
        }
      },
      plan.value);
}

}  // namespace zorvial::lang
