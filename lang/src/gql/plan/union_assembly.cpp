/*
 * Turns the separately planned branches of a UNION into one column list, one scope and rows of
 * equal width. check_union_branches has to succeed first, because union_scope builds its slots
 * from the joined types and nullable flags it returns. narrow_union_branch then runs once per
 * branch and cuts hidden sort columns off that branch's rows. The functions keep no state between
 * them; only the plan's expression tables and the branch's steps are changed.
 */
#include "lang/src/gql/plan/union_assembly.h"

#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/gql/bind/expr_type.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/gql_expr_text.h"

namespace zorvial::lang {

namespace {

constexpr const char* kUnionSameColumns =
    ": every branch of a UNION returns the same columns, by name and in order";

}  // namespace

QlResult<UnionColumns> check_union_branches(std::span<const UnionBranchOutput> branches) {
  if (branches.empty()) kernel::panic("check_union_branches: a UNION has branches");
  const UnionBranchOutput& first = branches[0];
  UnionColumns columns;
  // Starts as branch 1's types and widens as branches join in: BIGINT followed by DOUBLE PRECISION
  // leaves DOUBLE PRECISION for branch 3 to meet.
  columns.types = first.types;
  for (size_t column = 0; column < first.names.size(); ++column) {
    columns.nullable.push_back(first.returned_scope->slot(static_cast<uint16_t>(column)).nullable);
  }
  for (size_t index = 1; index < branches.size(); ++index) {
    const UnionBranchOutput& branch = branches[index];
    const size_t number = index + 1;
    // The counts are compared first because the loops below index this branch's names and types by
    // branch 1's columns.
    if (branch.names.size() != first.names.size()) {
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat("each UNION query must have the same number of columns: UNION branch ",
                          number, " returns ", branch.names.size(),
                          " columns and branch 1 returns ", first.names.size(), kUnionSameColumns),
          "42601"));
    }
    // All names are compared before any type, so two swapped columns are reported as a name
    // mismatch and not as types that do not unify.
    for (size_t column = 0; column < first.names.size(); ++column) {
      if (branch.names[column] != first.names[column]) {
        return std::unexpected(QlError::sqlstate(
            kernel::str_cat("UNION column ", column + 1, " is `", first.names[column],
                            "` in branch 1 and `", branch.names[column], "` in branch ", number,
                            kUnionSameColumns),
            "42804"));
      }
    }
    for (size_t column = 0; column < first.names.size(); ++column) {
      auto joined = join_types(columns.types[column], branch.types[column]);
      if (!joined) {
        return std::unexpected(QlError::sqlstate(
            kernel::str_cat("UNION column `", first.names[column], "` is ",
                            type_noun(branch.types[column]), " in branch ", number, " and ",
                            type_noun(columns.types[column]),
                            " in the branches before it, which do not unify: only BIGINT and "
                            "DOUBLE PRECISION meet (as DOUBLE PRECISION); cast one side"),
            "42804"));
      }
      columns.types[column] = std::move(*joined);
      if (branch.returned_scope->slot(static_cast<uint16_t>(column)).nullable) {
        columns.nullable[column] = true;
      }
    }
  }
  return columns;
}

QlResult<Scope> union_scope(engine::Database* catalog, std::span<const UnionBranchOutput> branches,
                            const UnionColumns& columns, uint16_t stage) {
  Scope scope(catalog);
  const Scope& first = *branches[0].returned_scope;
  // Binding in column order keeps slot n equal to column n, the numbering narrow_union_branch
  // projects by.
  for (size_t column = 0; column < columns.types.size(); ++column) {
    const auto number = static_cast<uint16_t>(column);
    Slot slot{columns.types[column], first.slot(number).name,
              SlotOrigin::of_stage(SlotOrigin::Kind::Return, stage), columns.nullable[column]};
    auto bound = scope.bind(std::move(slot));
    if (!bound) return std::unexpected(std::move(bound.error()));
  }
  for (const UnionBranchOutput& branch : branches) {
    for (const OutOfScopeName& name : branch.returned_scope->out_of_scope_names()) {
      scope.note_out_of_scope(name.name, name.stage);
    }
  }
  return scope;
}

void narrow_union_branch(GqlPlan& plan, UnionBranch& branch, const Scope& returned_scope,
                         uint16_t column_count) {
  // With no hidden columns the widths already agree, and project_step keeps pointing at the
  // branch's own Project.
  if (returned_scope.slot_count() == column_count) return;
  ProjectStep narrow;
  for (uint16_t slot = 0; slot < column_count; ++slot) {
    // The text and the expression are pushed as a pair to keep both tables in step; the id is the
    // expression's index.
    plan.expr_texts.push_back(gql_expr_text(gql_slot(slot), returned_scope.slots()));
    plan.exprs.push_back(gql_slot(slot));
    narrow.columns.push_back(static_cast<ExprId>(plan.exprs.size() - 1));
  }
  branch.steps.push_back(PlanStep{std::move(narrow)});
  // The width set later goes to the step at this index, so it has to be the Project that now ends
  // the branch.
  branch.project_step = branch.steps.size() - 1;
}

}  // namespace zorvial::lang
