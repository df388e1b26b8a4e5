/*
 * Renders one stage operator as a single piece of text, without number, indent or line feed, which
 * StepWriter adds around it. Expressions are not printed from their trees: an ExprId is looked up
 * in the plan's text table, and slots are named through display_to_string. The part after " -- "
 * tells what the operator charges or holds.
 */
#include <string>
#include <variant>
#include <vector>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

// Ids are zero-based, so an id equal to the table's size is already too large: a table of 4 texts
// takes ids 0 to 3. The reference returned points into the plan and lasts as long as it does.
const std::string& stage_op_expr_text(const GqlPlan& plan, ExprId id) {
  if (id >= plan.expr_texts.size()) {
    kernel::panic(kernel::str_cat("write_explain_steps: expression ", id,
                                  " is past the plan's text table of ", plan.expr_texts.size()));
  }
  return plan.expr_texts[id];
}

void join_texts(const std::vector<std::string>& texts, std::string& out) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += texts[i];
  }
}

void page_count_text(const PageCount& count, std::string& out) {
  if (const auto* literal = std::get_if<PageCount::Literal>(&count.count)) {
    out += kernel::str_cat(literal->value);
  } else {
    // Parameters are stored from zero and written from one: index 0 prints as $1.
    out += kernel::str_cat("$", std::get<PageCount::Param>(count.count).index + 1);
  }
}

}  // namespace

// Tests the alternatives in turn and takes whatever is left to be a Page. A new StageOp
// alternative needs its own branch before that last one, or std::get throws.
void write_explain_steps(std::string& out, const StageOp& op, std::span<const Slot> slots,
                         const GqlPlan& plan) {
  if (const auto* let = std::get_if<StageOp::Let>(&op.op)) {
    out += "Let ";
    for (size_t i = 0; i < let->assignments.size(); ++i) {
      if (i > 0) out += ", ";
      const auto& [expr, slot] = let->assignments[i];
      out += display_to_string(slot, slots);
      out += " := ";
      out += stage_op_expr_text(plan, expr);
    }
    out += " -- charges primary_reads, graph_edges";
  } else if (const auto* unnest = std::get_if<StageOp::Unnest>(&op.op)) {
    out += kernel::str_cat("Unnest ", display_to_string(unnest->element_slot, slots),
                           " := each element of ", stage_op_expr_text(plan, unnest->list),
                           ", in list order -- charges binding_rows, holds list_bytes");
  } else if (const auto* aggregate = std::get_if<StageOp::Aggregate>(&op.op)) {
    out += "Aggregate ";
    // Without keys the input forms one group, so the text names the whole input instead of
    // printing "by " with nothing after it.
    if (aggregate->key_texts.empty()) {
      out += "over the whole input";
    } else {
      out += "by ";
      join_texts(aggregate->key_texts, out);
    }
    if (!aggregate->descriptions.empty()) {
      out += ": ";
      join_texts(aggregate->descriptions, out);
    }
    out +=
        " -- folds the whole input first; holds groups, sort_bytes, list_bytes; charges "
        "binding_rows";
  } else if (std::holds_alternative<StageOp::Distinct>(op.op)) {
    out += "Distinct -- holds sort_bytes";
  } else if (const auto* sort = std::get_if<StageOp::Sort>(&op.op)) {
    out += "Sort by ";
    join_texts(sort->key_texts, out);
    out += " -- stable; holds sort_bytes (only offset + limit rows under a LIMIT)";
    // A condition that is a literal has no text: the early stop always holds.
    if (sort->early_stop_condition) {
      if (sort->early_stop)
        out += kernel::str_cat("; when ", *sort->early_stop, ",");
      else
        out += ";";
      out += " fed in the seed's index order, it stops at the first row past the worst it keeps";
    }
  } else {
    const auto& page = std::get<StageOp::Page>(op.op);
    out += "Page";
    // Either part may be absent. A literal offset of 10 with a limit from parameter index 1 gives
    // "Page OFFSET 10 LIMIT $2".
    if (page.offset) {
      out += " OFFSET ";
      page_count_text(*page.offset, out);
    }
    if (page.limit) {
      out += " LIMIT ";
      page_count_text(*page.limit, out);
    }
    out += " -- a skipped row is charged where it was produced; a reached LIMIT stops the input";
  }
}

}  // namespace zorvial::lang
