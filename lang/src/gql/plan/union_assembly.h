// UNION branches checked against each other and assembled into one Union step: the branches
// return the same columns by name and in order, with types that join; the union's scope has one
// slot per column; a branch that returns hidden sort columns gets a Project that narrows its
// rows to the union's columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

// What one planned branch returns: its returned scope (one slot per column, hidden sort columns
// after the returned ones), and its returned column names and types.
struct UnionBranchOutput {
  const Scope* returned_scope = nullptr;
  std::vector<std::string> names;
  std::vector<engine::GqlType> types;
};

// The union's columns: per column, the join of the branches' types and the OR of their
// nullable flags.
struct UnionColumns {
  std::vector<engine::GqlType> types;
  std::vector<bool> nullable;
};

// Checks branches 2 to n against branch 1 and the branches before them. Errors: 42601 "each
// UNION query must have the same number of columns: ..."; 42804 "UNION column {} is `{}` in
// branch 1 and `{}` in branch {}: ..."; 42804 "UNION column `{}` is {} in branch {} and {} in
// the branches before it, which do not unify: ...".
[[nodiscard]] QlResult<UnionColumns> check_union_branches(
    std::span<const UnionBranchOutput> branches);

// The union's scope: one slot per column, named as branch 1's returned slot, typed and nullable
// as `columns` says, bound by the RETURN of `stage`; every name out of scope in a branch's
// returned scope is out of scope in it too.
[[nodiscard]] QlResult<Scope> union_scope(engine::Database* catalog,
                                          std::span<const UnionBranchOutput> branches,
                                          const UnionColumns& columns, uint16_t stage);

// Appends to the branch's steps a Project of slots 0 to `column_count` - 1 when its returned
// scope is wider (it has hidden sort columns), its expressions added to the plan's table, and
// points the branch's Project index at it.
void narrow_union_branch(GqlPlan& plan, UnionBranch& branch, const Scope& returned_scope,
                         uint16_t column_count);

}  // namespace zorvial::lang
