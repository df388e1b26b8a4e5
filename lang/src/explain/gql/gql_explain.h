// This folder: the EXPLAIN lines of GQL plans: the slot lines of a stage or a UNION branch, the
// lines of each plan step with the steps inside it (an apply's inner side, a union's branches),
// and the plan's whole text in its frame (the header, the statement, each stage's sections);
// the EXPLAIN text of a statement that has run, with its rows and work (explain_gql.h).
//
// Every text written here is output callers may match, character for character; every line ends
// with a line feed. A step's first line is its indent (4 spaces plus 2 per full stop of its
// number text), the number, ". " and the step's text; its further lines are indented 5 more.
// An expression number past the plan's text table and a slot number past the slot list are
// broken invariants (panics). The only failure is a failing collection lookup while a node
// type's collections are named.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/gql/bind/scope.h"
#include "lang/src/gql/plan/gql_plan.h"

namespace zorvial::lang {

// What a step's lines read of its stage (or UNION branch) besides the slots: the returned
// columns (none marks a hidden sort key) and which slots are local to an EXISTS body.
struct ExplainStage {
  std::vector<std::optional<std::string>> columns;
  std::vector<bool> exists_local;  // one flag per slot; a slot past it is not local

  bool is_exists_local(uint16_t slot) const {
    return slot < exists_local.size() && exists_local[slot];
  }
};

// The slots bound inside the inner side of an ExistsApply anywhere in `steps` (through the
// inner steps of every apply, not through union branches), as one flag per slot of a scope of
// `slot_count` slots.
std::vector<bool> exists_local_slots(std::span<const PlanStep> steps, size_t slot_count);

// The context of a stage or branch: its columns and the EXISTS-local slots of its steps.
ExplainStage explain_stage(const std::vector<std::optional<std::string>>& columns,
                           std::span<const PlanStep> steps, size_t slot_count);

// The lines of `step` numbered `number` ("3", "3.2"), then those of the steps inside it.
// `per_row`: the step runs once per input row (every stage after the first, an apply's inner
// side, a buffered union's branches), which a seed says. Each edge type named by a `Name`
// (no edge had used it when the plan was made) is appended to `unresolved_edge_types`.
void write_explain(const GqlPlan& plan, const PlanStep& step, std::string_view number, bool per_row,
                   std::span<const Slot> slots, const ExplainStage& stage,
                   std::vector<std::string>& unresolved_edge_types, std::string& out);

// Appends the text of a stage-tail step (Let, Unnest, Aggregate, Distinct, Sort, Page), without
// indent, number or line end.
void write_explain_steps(std::string& out, const StageOp& op, std::span<const Slot> slots,
                         const GqlPlan& plan);

// The slot lines of one stage or UNION branch, one per slot in order: "    {n} {name}: {type},
// {nullable or never null}, {origin}". `steps` are the stage's (for edge types and the
// EXISTS-local slots). Error: a failing collection lookup, converted to a QlError.
[[nodiscard]] QlResult<void> write_slot_description(engine::Database& db,
                                                    std::span<const Slot> slots,
                                                    std::span<const PlanStep> steps,
                                                    std::string& out);

// The EXPLAIN text of a slot's type ("BIGINT", "node of person|city", "JSONB[]", ...).
[[nodiscard]] QlResult<std::string> slot_type_text(engine::Database& db,
                                                   const engine::GqlType& type, uint16_t slot,
                                                   std::span<const PlanStep> steps);

// The names of a node type's collections joined by "|" in the type's order, or "any
// collection" for a type naming none. Error: a failing collection lookup.
[[nodiscard]] QlResult<std::string> node_labels_text(engine::Database& db,
                                                     const engine::GqlType& node);

// The edge type text of the first step that binds `edge_slot` (an Expand with that edge slot),
// searching `steps` in order and the inner steps of each OptionalApply and ExistsApply (not a
// CallApply's, not a union's branches); "any type" when that step has none or no step binds it.
std::string edge_type_text(std::span<const PlanStep> steps, uint16_t edge_slot);

// "Walk", "Trail" or "Acyclic" for the path-mode code 0, 1, 2.
std::string_view path_mode_text(uint8_t mode);

}  // namespace zorvial::lang

namespace zorvial::lang {

// The whole EXPLAIN text of a plan, without running it: the header "GQL plan over graph `{}`
// ({context}), {n} stage{s}", "statement: {}", then per stage its heading ("stage {}:" or
// "stage {} (the outer SELECT):"), "  slots:" with its slot lines, "  operators, first to
// last:" with its steps (numbered in the plan's whole step list, per row after the first
// stage), "  branch {} slots:" with the slot lines of each branch of a union the stage ends
// with; before each later stage the line saying what it reads ("NEXT: ..." or "outer SELECT:
// ..."); then "columns: {}" and one "notice: {}" per notice. The context reads "the base graph",
// "graph context {id}" or "graph context `{name}`, looked up at each open". Error: a failing
// collection lookup of a slot line.
[[nodiscard]] QlResult<void> write_gql_plan_text(engine::Database& db, const GqlPlan& plan,
                                                 std::span<const std::string> notices,
                                                 std::string& out);

}  // namespace zorvial::lang
