/*
 * Compiles a DELETE into a plan holding the target collection, the cascade flag and one bound
 * filter per conjunct. The table is resolved before any predicate is bound, and the first failure
 * ends the compilation without a plan. A statement without a predicate still compiles, but leaves
 * a notice in the context.
 */
#include "lang/src/compile/dml/compile_delete.h"

#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/compile/boolean/bind_predicate.h"
#include "lang/src/compile/plan/relation_names.h"
#include "lang/src/names/qualified_name.h"

namespace zorvial::lang {

namespace {

// QlError keeps this pointer and does not copy the text, so the text needs static lifetime.
constexpr const char* kDeleteFromAllReason =
    "QL_CONTRACT §2: `FROM ALL` is the `CandidateDriver::Collections` concatenation driver -- "
    "every collection of the catalog in id order, each an ordinary bounded driver walk, with the "
    "resume key `(collection id, inner rank key)` and the collection id on every returned row. "
    "The driver is NOT built in this slice. What it needs and this slice does not have: a "
    "prepared query compiles its predicates against ONE collection (a `QueryFilter::Scalar` "
    "names an `IndexId`, and an `IndexId` belongs to a collection), so `FROM ALL` is one "
    "compiled plan per collection plus a refusal naming the collection whose index is missing "
    "-- not one plan over a wider driver. Refused rather than emulated as a loop of "
    "per-collection statements: that is N statements with N budgets and N cursors, which is "
    "neither one bounded walk nor one resumable one.";

}  // namespace

QlResult<WritePlan::DeleteWhere> compile_delete_where(CompileContext& context,
                                                      const std::optional<std::string>& table,
                                                      const std::vector<BooleanFilter>& where,
                                                      bool cascade) {
  // An absent table stands for FROM ALL. The test must come first, because the lines below
  // dereference `table`. Tier byte 0 prints as Tier 2.
  if (!table) return std::unexpected(QlError::refused("DELETE FROM ALL", kDeleteFromAllReason, 0));
  WritePlan::DeleteWhere plan;
  // Each predicate is bound against this collection, so it has to be known before the loop.
  plan.collection = ZV_TRY(require_collection(context.db(), *table));
  plan.cascade = cascade;
  // Filters keep the order of the conjuncts: two conjuncts give two filters, and an empty list
  // gives none.
  for (const BooleanFilter& conjunct : where)
    plan.filters.push_back(ZV_TRY(bind_predicate(context, plan.collection, conjunct)));
  // An empty list is legal and means every row, so this adds a notice for the caller instead of
  // returning an error.
  if (where.empty())
    context.notices.push_back(kernel::str_cat(
        "DELETE FROM ", display_qualified_name(*table),
        " names no predicate, so every row of the collection matches and the candidate walk is "
        "the entity cursor -- a SCAN by definition (QL_CONTRACT §6). `DROP TABLE` removes the "
        "collection itself in bounded, resumable steps."));
  return plan;
}

}  // namespace zorvial::lang
