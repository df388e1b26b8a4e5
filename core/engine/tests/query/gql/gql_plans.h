// Hand-built operator plans and operators for the GQL runtime's tests: one short builder per
// plan node kind, sources made from a list of rows (as a TestSource, or as a plan of Unit
// branches whose Let writes the rows' values), and a puller that drains an operator within one
// page so a test can read the page's budget afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/engine/src/query/gql/ops/build_operator.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"
#include "core/engine/tests/query/gql/gql_fixture.h"

namespace zorvial::engine::testing {

inline PlanPtr unit_plan(uint16_t width) { return OperatorPlan::make(UnitNode{width}); }
inline PlanPtr argument_plan(uint16_t width) { return OperatorPlan::make(ArgumentNode{width}); }
inline PlanPtr replay_plan(uint16_t width) { return OperatorPlan::make(ReplayNode{width}); }
inline PlanPtr filter_plan(PlanPtr input, uint32_t predicate) {
  return OperatorPlan::make(FilterNode{std::move(input), predicate});
}
inline PlanPtr let_plan(PlanPtr input, std::vector<LetAssignment> assignments) {
  return OperatorPlan::make(LetNode{std::move(input), std::move(assignments)});
}
inline PlanPtr project_plan(PlanPtr input, std::vector<uint32_t> columns, uint16_t width) {
  return OperatorPlan::make(ProjectNode{std::move(input), std::move(columns), width});
}
inline PlanPtr distinct_plan(PlanPtr input) {
  return OperatorPlan::make(DistinctNode{std::move(input)});
}
inline PlanPtr sort_plan(PlanPtr input, std::vector<SortKey> keys,
                         std::optional<uint32_t> ordered_input_test = std::nullopt) {
  return OperatorPlan::make(SortNode{ordered_input_test, std::move(input), std::move(keys)});
}
inline CountSource no_count() { return CountSource{}; }
inline CountSource literal_count(int64_t n) {
  return CountSource{CountSource::Kind::Literal, n, 0};
}
inline CountSource parameter_count(uint32_t index) {
  return CountSource{CountSource::Kind::Parameter, 0, index};
}
inline PlanPtr page_plan(PlanPtr input, CountSource offset, CountSource limit) {
  return OperatorPlan::make(PageNode{offset, limit, std::move(input)});
}
inline PlanPtr union_plan(std::vector<PlanPtr> branches, uint16_t width) {
  return OperatorPlan::make(UnionNode{std::move(branches), width});
}
template <class... Plans>
std::vector<PlanPtr> plans(Plans... each) {
  std::vector<PlanPtr> out;
  (out.push_back(std::move(each)), ...);
  return out;
}
inline PlanPtr buffered_plan(PlanPtr input, PlanPtr body) {
  return OperatorPlan::make(BufferedNode{std::move(input), std::move(body)});
}
inline PlanPtr optional_apply_plan(PlanPtr outer, PlanPtr inner, std::vector<uint16_t> null_slots) {
  return OperatorPlan::make(
      OptionalApplyNode{std::move(outer), std::move(inner), std::move(null_slots)});
}
inline PlanPtr exists_apply_plan(PlanPtr outer, PlanPtr inner, ExistsMode mode = {}) {
  return OperatorPlan::make(ExistsApplyNode{std::move(outer), std::move(inner), mode});
}
inline PlanPtr call_apply_plan(PlanPtr outer, PlanPtr inner, std::vector<uint16_t> output_slots) {
  return OperatorPlan::make(
      CallApplyNode{std::move(outer), std::move(inner), std::move(output_slots)});
}
inline SortKey ascending(uint32_t expression) { return SortKey{expression, 0}; }
inline SortKey descending(uint32_t expression) { return SortKey{expression, 1}; }

// A TestSource over `rows` and its shared record (pulls, failure point).
struct SourceHandle {
  OperatorPtr op;
  std::shared_ptr<TestSource::Shared> shared;
};
inline SourceHandle test_source(std::vector<GqlRow> rows, bool repeat = true) {
  auto shared = std::make_shared<TestSource::Shared>();
  shared->rows = std::move(rows);
  shared->repeat = repeat;
  return SourceHandle{std::make_unique<TestSource>(shared), shared};
}

// A plan yielding `rows` (all of one width) in order, built from plan nodes alone: a Union of
// one Unit per row, each row's slots written by a Let whose expressions read the row's values
// from the host in arrival order; `produced` counts the rows made (after the last row the
// table starts again, as a re-run input would).
struct RowsPlan {
  PlanPtr plan;
  std::shared_ptr<uint64_t> produced;
};
inline RowsPlan rows_plan(FakeHost& host, std::vector<GqlRow> rows) {
  auto table = std::make_shared<std::vector<GqlRow>>(std::move(rows));
  auto produced = std::make_shared<uint64_t>(0);
  uint16_t width = table->empty() ? 1 : static_cast<uint16_t>(table->front().size());
  // Slot 0's expression advances to the next row; every slot's expression reads that row.
  std::vector<LetAssignment> assignments;
  for (uint16_t slot = 0; slot < width; ++slot) {
    assignments.push_back(LetAssignment{
        slot, host.add([table, produced, slot](const GqlRow&, EvalEnv&) -> QResult<GqlValue> {
          if (slot == 0) ++*produced;
          return (*table)[(*produced - 1) % table->size()][slot];
        })});
  }
  std::vector<PlanPtr> branches;
  for (size_t row = 0; row < table->size(); ++row) branches.push_back(unit_plan(width));
  return RowsPlan{let_plan(union_plan(std::move(branches), width), std::move(assignments)),
                  produced};
}

// Builds a root plan as plan binding does.
inline Result<BuiltOperator> build_root(const OperatorPlan& plan,
                                        std::span<const GqlValue> params = {}) {
  return build_operator(plan, params, BuildPosition::Spine, ApplyKind::Optional, 0);
}

// Pulls `op` to its end within one context; the rows or the first error.
inline QResult<std::vector<GqlRow>> drain(Operator& op, ExecCtx& ctx) {
  std::vector<GqlRow> rows;
  while (true) {
    std::optional<GqlRow> row = ZV_TRY(op.next(ctx));
    if (!row) return rows;
    rows.push_back(std::move(*row));
  }
}

inline GqlRow row_of(std::initializer_list<GqlValue> values) { return GqlRow(values); }
// Rows of one Int slot each.
inline std::vector<GqlRow> int_rows(std::initializer_list<int64_t> values) {
  std::vector<GqlRow> rows;
  for (int64_t v : values) rows.push_back(GqlRow{gint(v)});
  return rows;
}

inline ::testing::AssertionResult rows_equal(const std::vector<GqlRow>& actual,
                                             const std::vector<GqlRow>& expected) {
  std::string a, e;
  for (const GqlRow& row : actual) a += row_text(row) + " ";
  for (const GqlRow& row : expected) e += row_text(row) + " ";
  bool same = actual.size() == expected.size();
  for (size_t index = 0; same && index < actual.size(); ++index)
    same = same_row(actual[index], expected[index]);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rows " << a << "\nexpected " << e;
}

// The message of an InvalidInput error, or a description of what came instead.
template <class T>
std::string invalid_input_message(const Result<T>& result) {
  if (result) return "<success>";
  if (result.error().kind() != Error::Kind::InvalidInput)
    return "<" + result.error().display() + ">";
  return result.error().message();
}
template <class T>
std::string invalid_input_message(const QResult<T>& result) {
  if (result) return "<success>";
  if (result.error().kind() != QueryError::Kind::Database) return "<not an engine error>";
  const Error& error = result.error().database();
  if (error.kind() != Error::Kind::InvalidInput) return "<" + error.display() + ">";
  return error.message();
}
template <class T>
bool budget_exceeded(const QResult<T>& result, BudgetResource resource) {
  return !result && result.error().kind() == QueryError::Kind::BudgetExceeded &&
         result.error().resource() == resource;
}

}  // namespace zorvial::engine::testing
