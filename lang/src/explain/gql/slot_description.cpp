/*
 * Describes slots by joining what each slot declares (type, nullability, origin) with what a walk
 * over the plan steps finds: the Expand that binds an edge, and the slots bound inside an EXISTS
 * body. mark_exists_local searches for ExistsApply steps and hands their inner sides to
 * mark_bound_slots, which flags what is bound there. Node types take their collection names from
 * the catalog, the one source of errors here; the other types come from fixed tables or from the
 * steps. A slot's number is its position in the list, so slots and steps passed together must
 * belong to the same scope.
 */
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

// A slot number past the list is ignored, so the flags keep the length the caller chose.
void mark_slot(std::vector<bool>& flags, uint16_t slot) {
  if (slot < flags.size()) flags[slot] = true;
}

// Marks every slot the steps bind (at any depth of their applies).
void mark_bound_slots(std::span<const PlanStep> steps, std::vector<bool>& flags) {
  // Union branches are not entered, because their slot numbers belong to the branch's own scope
  // and would flag unrelated slots here.
  for (const PlanStep& step : steps) {
    if (const auto* seed = std::get_if<SeedStep>(&step.step)) {
      // A Bound seed starts from a slot that already has its value, so it adds no binding; the
      // same holds for a far end with far_bound set.
      if (seed->source != SeedStep::Source::Bound) mark_slot(flags, seed->slot);
    } else if (const auto* expand = std::get_if<ExpandStep>(&step.step)) {
      if (expand->edge_slot) mark_slot(flags, *expand->edge_slot);
      if (!expand->far_bound) mark_slot(flags, expand->far_slot);
    } else if (const auto* search = std::get_if<PathSearchStep>(&step.step)) {
      const engine::PathAutomaton& automaton = search->automaton.automaton;
      // A path search can bind slots at its automaton's positions and on its links, besides the
      // slot for the path as a whole.
      for (const engine::AutomatonPosition& position : automaton.positions) {
        if (position.slot) mark_slot(flags, *position.slot);
      }
      for (const engine::AutomatonLink& link : automaton.links) {
        if (link.slot) mark_slot(flags, *link.slot);
      }
      if (search->path_slot) mark_slot(flags, *search->path_slot);
    } else if (const auto* reach = std::get_if<ReachStep>(&step.step)) {
      if (reach->end_slot) mark_slot(flags, *reach->end_slot);
    } else if (const auto* op = std::get_if<StageOp>(&step.step)) {
      if (const auto* let = std::get_if<StageOp::Let>(&op->op)) {
        // The second member of an assignment is the slot it fills.
        for (const auto& assignment : let->assignments) mark_slot(flags, assignment.second);
      } else if (const auto* unnest = std::get_if<StageOp::Unnest>(&op->op)) {
        mark_slot(flags, unnest->element_slot);
      }
    } else if (const auto* optional = std::get_if<OptionalApplyStep>(&step.step)) {
      mark_bound_slots(optional->inner, flags);
    } else if (const auto* exists = std::get_if<ExistsApplyStep>(&step.step)) {
      mark_bound_slots(exists->inner, flags);
      // This walk is already inside an EXISTS body, so a nested apply's hidden slot is local too,
      // unlike in mark_exists_local.
      if (exists->hidden_slot) mark_slot(flags, *exists->hidden_slot);
    } else if (const auto* call = std::get_if<CallApplyStep>(&step.step)) {
      mark_bound_slots(call->inner, flags);
      for (uint16_t slot : call->output_slots) mark_slot(flags, slot);
    }
  }
}

// Marks the slots bound inside each ExistsApply's inner side; the apply's own hidden slot
// belongs to the rows around it.
void mark_exists_local(std::span<const PlanStep> steps, std::vector<bool>& flags) {
  for (const PlanStep& step : steps) {
    if (const auto* optional = std::get_if<OptionalApplyStep>(&step.step)) {
      mark_exists_local(optional->inner, flags);
    } else if (const auto* exists = std::get_if<ExistsApplyStep>(&step.step)) {
      // If the inner side binds slots 2 and 3 and the apply's hidden slot is 4, this flags 2 and 3
      // and leaves 4 clear. Nested EXISTS bodies need no further search, as mark_bound_slots
      // descends into them itself.
      mark_bound_slots(exists->inner, flags);
    } else if (const auto* call = std::get_if<CallApplyStep>(&step.step)) {
      mark_exists_local(call->inner, flags);
    }
  }
}

// Depth-first in plan order, so the earliest binder wins. The result points into the steps and
// lives no longer than they do.
const ExpandStep* find_edge_binder(std::span<const PlanStep> steps, uint16_t edge_slot) {
  for (const PlanStep& step : steps) {
    if (const auto* expand = std::get_if<ExpandStep>(&step.step)) {
      // An Expand without an edge slot holds an empty optional, which compares unequal to every
      // slot number.
      if (expand->edge_slot == edge_slot) return expand;
    } else if (const auto* optional = std::get_if<OptionalApplyStep>(&step.step)) {
      if (const ExpandStep* found = find_edge_binder(optional->inner, edge_slot)) return found;
    } else if (const auto* exists = std::get_if<ExistsApplyStep>(&step.step)) {
      if (const ExpandStep* found = find_edge_binder(exists->inner, edge_slot)) return found;
    }
  }
  return nullptr;
}

// The array name of a list by its element type; none for the element kinds named by a
// collection or edge-type text.
std::string_view scalar_list_text(engine::GqlType::Kind element) {
  using K = engine::GqlType::Kind;
  // There is no default, so a newly added kind must be placed here by hand or it ends in the empty
  // text.
  switch (element) {
    case K::Unknown:
    case K::Text:
      return "TEXT[]";
    case K::Bool:
      return "BOOLEAN[]";
    case K::Int:
      return "BIGINT[]";
    case K::Float:
      return "DOUBLE PRECISION[]";
    case K::Timestamp:
      return "TIMESTAMPTZ[]";
    case K::Date:
      return "DATE[]";
    case K::Json:
    case K::Vector:
    case K::Geo:
    case K::Bytes:
    case K::Path:
    case K::List:
      // Elements without an array name of their own share this one, nested lists included: a list
      // of lists of integers reads JSONB[].
      return "JSONB[]";
    case K::Node:
    case K::Edge:
      break;
  }
  // slot_type_text handles node and edge elements before it calls this function, so it does not
  // print this empty text.
  return "";
}

std::string_view scalar_type_text(engine::GqlType::Kind kind) {
  using K = engine::GqlType::Kind;
  switch (kind) {
    case K::Unknown:
      return "TEXT";
    case K::Bool:
      return "BOOLEAN";
    case K::Int:
      return "BIGINT";
    case K::Float:
      return "DOUBLE PRECISION";
    case K::Text:
      return "TEXT";
    case K::Json:
      return "JSONB";
    case K::Vector:
      return "VECTOR";
    case K::Geo:
      return "GEOMETRY";
    case K::Bytes:
      return "BYTEA";
    case K::Timestamp:
      return "TIMESTAMPTZ";
    case K::Date:
      return "DATE";
    case K::Path:
      return "path";
    case K::Node:
    case K::Edge:
    case K::List:
      break;
  }
  // Nodes, edges and lists get their text in slot_type_text, which does not pass them here.
  return "";
}

}  // namespace

std::vector<bool> exists_local_slots(std::span<const PlanStep> steps, size_t slot_count) {
  std::vector<bool> flags(slot_count, false);
  mark_exists_local(steps, flags);
  return flags;
}

ExplainStage explain_stage(const std::vector<std::optional<std::string>>& columns,
                           std::span<const PlanStep> steps, size_t slot_count) {
  // The columns are copied, so the context stays valid after the caller's vector is gone.
  return ExplainStage{columns, exists_local_slots(steps, slot_count)};
}

std::string_view path_mode_text(uint8_t mode) {
  switch (mode) {
    case 0:
      return "Walk";
    case 1:
      return "Trail";
    case 2:
      return "Acyclic";
    default:
      break;
  }
  // An unknown code is a broken plan, and stopping here keeps a made-up mode name out of the text.
  kernel::panic(kernel::str_cat("path_mode_text: a path mode code outside the three: ",
                                static_cast<uint32_t>(mode)));
}

// Only Expand steps are searched, so an edge slot bound by a path search reads "any type".
std::string edge_type_text(std::span<const PlanStep> steps, uint16_t edge_slot) {
  const ExpandStep* expand = find_edge_binder(steps, edge_slot);
  if (expand == nullptr || expand->edge_type_text.empty()) return "any type";
  return expand->edge_type_text;
}

QlResult<std::string> node_labels_text(engine::Database& db, const engine::GqlType& node) {
  if (node.labels().empty()) return std::string("any collection");
  std::string text;
  for (const engine::CollectionId collection : node.labels()) {
    auto entry = engine::catalog_entry(db, collection);
    // The first failing lookup drops the names gathered so far; the caller gets the error and no
    // partial text.
    if (!entry) return std::unexpected(sql_error_from_engine(std::move(entry.error())));
    if (!text.empty()) text += "|";
    text += entry->name;
  }
  return text;
}

QlResult<std::string> slot_type_text(engine::Database& db, const engine::GqlType& type,
                                     uint16_t slot, std::span<const PlanStep> steps) {
  using K = engine::GqlType::Kind;
  switch (type.kind()) {
    case K::Node: {
      std::string labels = ZV_TRY(node_labels_text(db, type));
      return "node of " + labels;
    }
    case K::Edge:
      return "edge of " + edge_type_text(steps, slot);
    case K::List: {
      // Only one level of the list is opened here. An edge list is looked up by the list's own
      // slot, since that is the slot the Expand binds.
      const engine::GqlType& element = type.element();
      if (element.kind() == K::Node) {
        std::string labels = ZV_TRY(node_labels_text(db, element));
        return "list of nodes of " + labels;
      }
      if (element.kind() == K::Edge) return "list of edges of " + edge_type_text(steps, slot);
      return std::string(scalar_list_text(element.kind()));
    }
    default:
      return std::string(scalar_type_text(type.kind()));
  }
}

QlResult<void> write_slot_description(engine::Database& db, std::span<const Slot> slots,
                                      std::span<const PlanStep> steps, std::string& out) {
  // Computed once for the whole list and sized to it, so indexing by slot number below stays in
  // range.
  const std::vector<bool> local = exists_local_slots(steps, slots.size());
  for (size_t number = 0; number < slots.size(); ++number) {
    const Slot& slot = slots[number];
    std::string type = ZV_TRY(slot_type_text(db, slot.ty, static_cast<uint16_t>(number), steps));
    out += kernel::str_cat("    ", number, " ", display_to_string(number, slots), ": ", type, ", ",
                           slot.nullable ? "nullable" : "never null", ", ");
    // A BIGINT slot carried over from stage 1 that cannot be null ends in "BIGINT, never null,
    // returned by stage 1".
    if (slot.origin.kind == SlotOrigin::Kind::Return) {
      out += kernel::str_cat("returned by stage ", slot.origin.first);
    } else {
      out += "bound at " + slot.origin.text();
    }
    if (local[number]) out += ", local to an EXISTS body";
    out += "\n";
  }
  return {};
}

}  // namespace zorvial::lang
