/*
 * Turns one plan step into a numbered line with optional further lines, and recurses into steps
 * that contain others. write_explain makes a StepWriter for the step, and write picks the
 * write_kind overload for its kind. Applies and unions print their own line first, then call
 * write_explain for each inner step with a longer number, such as 3.1 under 3; the dots in that
 * number set the indent. Names of edge types without an id go into the caller's vector from every
 * depth.
 */
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/syntax/print/gql_print.h"

namespace zorvial::lang {

namespace {

// An id at or past the table's size is a broken plan, not a user error, so it panics instead of
// returning an error.
const std::string& step_expr_text(const GqlPlan& plan, ExprId id) {
  if (id >= plan.expr_texts.size()) {
    kernel::panic(kernel::str_cat("write_explain: expression ", id,
                                  " is past the plan's text table of ", plan.expr_texts.size()));
  }
  return plan.expr_texts[id];
}

// The edge pattern and the direction words of an Expand or a Reach.
std::string_view direction_words(uint8_t direction) {
  // Any code past 2 panics. The pattern switch in the Expand overload relies on this, as its own
  // default accepts every other code.
  switch (direction) {
    case 0:
      return "outgoing edges";
    case 1:
      return "incoming edges";
    case 2:
      return "edges in either direction";
    default:
      break;
  }
  kernel::panic(kernel::str_cat("write_explain: a direction code outside the three: ",
                                static_cast<uint32_t>(direction)));
}

std::string_view selector_text(const std::optional<uint8_t>& selector) {
  // An absent selector is a valid case meaning no choice among paths; a present one must be 3, 4
  // or 5.
  if (!selector) return "every path";
  switch (*selector) {
    case 3:
      return "ANY path";
    case 4:
      return "ANY SHORTEST path";
    case 5:
      return "ANY CHEAPEST path";
    default:
      break;
  }
  kernel::panic(kernel::str_cat("write_explain: a selector code outside the three: ",
                                static_cast<uint32_t>(*selector)));
}

// Whether a step's collection set names collections (a node without a label has none, or an
// empty text).
bool names_collections(const CollectionSet& set) { return set.ids && !set.text.empty(); }

// "step 3.1" for one inner step, "steps 3.1-3.{count}" for more.
std::string inner_reference(std::string_view number, size_t count) {
  // Must agree with the numbers write_inner hands out, which start at .1: for step 3 with three
  // inner steps this gives "steps 3.1-3.3".
  if (count == 1) return kernel::str_cat("step ", number, ".1");
  return kernel::str_cat("steps ", number, ".1-", number, ".", count);
}

std::string join_slot_names(const std::vector<uint16_t>& numbers, std::span<const Slot> slots) {
  std::string text;
  for (uint16_t number : numbers) {
    if (!text.empty()) text += ", ";
    text += display_to_string(number, slots);
  }
  return text;
}

// Lives for one step. It keeps references and a view of the number, not copies, so whatever the
// caller passes has to outlive the call to write.
class StepWriter {
 public:
  StepWriter(const GqlPlan& plan, std::string_view number, bool per_row,
             std::span<const Slot> slots, const ExplainStage& stage,
             std::vector<std::string>& unresolved, std::string& out)
      : plan_(plan),
        number_(number),
        per_row_(per_row),
        slots_(slots),
        stage_(stage),
        unresolved_(unresolved),
        out_(out),
        indent_(4 + 2 * static_cast<size_t>(std::count(number.begin(), number.end(), '.')), ' ') {}

  void write(const PlanStep& step) {
    // The generic lambda leaves the choice to overload resolution at compile time, so a step kind
    // that no write_kind accepts does not build.
    std::visit([&](const auto& kind) { write_kind(kind); }, step.step);
  }

 private:
  std::string name(uint16_t slot) const { return display_to_string(slot, slots_); }

  void first_line(std::string_view text) {
    out_ += kernel::str_cat(indent_, number_, ". ", text, "\n");
  }
  // Set five columns further in than the step's number, so that details read as part of the step
  // above them.
  void further_line(std::string_view text) {
    out_ += kernel::str_cat(indent_, "     ", text, "\n");
  }

  // Each source fills in a description and a list of charges, which are joined into one line at
  // the end.
  void write_kind(const SeedStep& seed) {
    const std::string collection =
        names_collections(seed.collections) ? seed.collections.text : "every collection";
    std::string description;
    std::string charges;
    switch (seed.source) {
      case SeedStep::Source::KeyLookup:
        description = kernel::str_cat("key lookup of ", step_expr_text(plan_, seed.argument),
                                      " in ", collection);
        charges = "key_postings, binding_rows";
        break;
      case SeedStep::Source::Index: {
        const auto* index = std::get_if<SeedStep::IndexDescription>(&seed.description);
        // The source and the description are separate fields of the step, so their agreement is
        // checked before the pointer is used.
        if (index == nullptr) {
          kernel::panic("write_explain: an index seed without its index description");
        }
        // A single index is named first, then its collection. Otherwise the collection leads and
        // the indexes follow, joined by AND: "indexes on C, intersected: `a` (...) AND `b` (...)".
        if (index->entries.size() == 1) {
          description = kernel::str_cat("index `", index->entries[0].index, "` on ", collection,
                                        " (", index->entries[0].text, ")");
        } else {
          description = kernel::str_cat("indexes on ", collection, ", intersected: ");
          for (size_t i = 0; i < index->entries.size(); ++i) {
            if (i > 0) description += " AND ";
            description +=
                kernel::str_cat("`", index->entries[i].index, "` (", index->entries[i].text, ")");
          }
        }
        charges = kernel::str_cat(index->charges, ", candidates, binding_rows");
        break;
      }
      case SeedStep::Source::Bound:
        description = kernel::str_cat("the node already bound in ", name(seed.source_slot));
        charges = "binding_rows";
        break;
      case SeedStep::Source::Scan:
        description = kernel::str_cat("SCAN of ", collection);
        charges = "candidates, binding_rows";
        break;
    }
    // A bound seed takes a node the input row already holds, so it has no lookup or scan to repeat
    // for each row.
    if (per_row_ && seed.source != SeedStep::Source::Bound) {
      charges += ", re-evaluated per input row";
    }
    first_line(
        kernel::str_cat("Seed ", name(seed.slot), ": ", description, " -- charges ", charges));
  }

  void write_kind(const ExpandStep& expand) {
    std::string inside;
    // The slot's own name is tested because an edge can have a slot without having a name. A named
    // edge with a type gives "e:T" inside the brackets, an unnamed one ":T", and one with neither
    // leaves them empty.
    if (expand.edge_slot && slots_[*expand.edge_slot].name) inside = name(*expand.edge_slot);
    if (!expand.edge_type_text.empty()) inside += ":" + expand.edge_type_text;
    std::string pattern;
    switch (expand.direction) {
      case 0:
        pattern = kernel::str_cat("-[", inside, "]->");
        break;
      case 1:
        pattern = kernel::str_cat("<-[", inside, "]-");
        break;
      // Stands for code 2. Any other code reaches direction_words just below and panics before a
      // line is written.
      default:
        pattern = kernel::str_cat("-[", inside, "]-");
        break;
    }
    const std::string_view words = direction_words(expand.direction);
    std::string target;
    // When the far node is already bound, the hop checks for an edge into that node; otherwise it
    // brings in a new one, limited to the named collections if there are any.
    if (expand.far_bound) {
      target = kernel::str_cat("into ", name(expand.far_slot), ", already bound (ExpandInto)");
    } else {
      target =
          kernel::str_cat(name(expand.far_slot), " a new node of ",
                          names_collections(expand.far_collections) ? expand.far_collections.text
                                                                    : "any collection");
    }
    first_line(kernel::str_cat("Expand ", name(expand.near_slot), " ", pattern, " ",
                               name(expand.far_slot), ": ", words, ", ", target,
                               " -- charges graph_edges, binding_rows"));
    if (expand.edge_types) {
      for (const EdgeTypeRef& type : *expand.edge_types) {
        const auto* unresolved = std::get_if<EdgeTypeRef::Name>(&type.ref);
        if (unresolved == nullptr) continue;
        // Recorded as well as printed, since explain_gql words its rebind line by whether this
        // list is empty.
        unresolved_.push_back(unresolved->name);
        further_line(kernel::str_cat(
            "edge type `", unresolved->name,
            "`: no edge has used it yet; the hop matches nothing until one is written, and the "
            "name is looked up again each time the statement runs"));
      }
    }
    if (expand.edge_filter) {
      further_line(
          kernel::str_cat("edge filter, per edge: ", step_expr_text(plan_, *expand.edge_filter),
                          " -- an outgoing edge carries its bag; an incoming one "
                          "charges graph_edges"));
    }
    if (expand.far_filter) {
      further_line(
          kernel::str_cat("far filter, per far node: ", step_expr_text(plan_, *expand.far_filter),
                          " -- charges primary_reads"));
    }
  }

  void write_kind(const FilterStep& filter) {
    first_line(kernel::str_cat("Filter ", filter_placement_text(filter.placement), ": ",
                               step_expr_text(plan_, filter.predicate),
                               " -- charges primary_reads, graph_edges"));
  }

  void write_kind(const ProjectStep& project) {
    std::string items;
    // The stage's columns run parallel to the projected expressions. The shorter length keeps both
    // indexes in range.
    const size_t count = std::min(project.columns.size(), stage_.columns.size());
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) items += ", ";
      const std::string& text = step_expr_text(plan_, project.columns[i]);
      // A column without a name is computed for a later sort and then dropped. Columns "name" and
      // none print as "name := ..., #1 := ... (a sort key, not returned)", where #1 is the
      // zero-based place in the projection.
      if (const auto& column = stage_.columns[i]) {
        items += kernel::str_cat(*column, " := ", text);
      } else {
        items += kernel::str_cat("#", i, " := ", text, " (a sort key, not returned)");
      }
    }
    first_line(kernel::str_cat("Project ", items, " -- charges primary_reads, graph_edges"));
  }

  void write_kind(const PathSearchStep& search) {
    first_line(kernel::str_cat("PathSearch from ", name(search.start_slot), ": ",
                               selector_text(search.selector), ", mode ",
                               path_mode_text(search.path_mode), ", ", search.node_positions,
                               " node positions -- charges graph_edges, path_states, "
                               "queue_entries, predecessor_arcs, binding_rows"));
    const engine::PathAutomaton& automaton = search.automaton.automaton;
    // Positions without a predicate print nothing, but the index still counts them, so the number
    // shown is the zero-based place in the automaton.
    for (size_t index = 0; index < automaton.positions.size(); ++index) {
      if (const auto& predicate = automaton.positions[index].predicate) {
        further_line(kernel::str_cat("node filter, per node at position ", index, ": ",
                                     step_expr_text(plan_, *predicate),
                                     " -- charges primary_reads"));
      }
    }
    for (size_t index = 0; index < automaton.links.size(); ++index) {
      const engine::AutomatonLink& link = automaton.links[index];
      // Other kinds of link have no filter to show. As above, the index counts the links passed
      // over, so "(step 2)" is the third link even if it is the first one printed.
      if (link.kind != engine::AutomatonLink::Kind::EdgeWithPredicate) continue;
      further_line(kernel::str_cat("edge filter, per edge: ", step_expr_text(plan_, link.predicate),
                                   " (step ", index,
                                   ") -- an outgoing edge carries its bag; an incoming one "
                                   "charges graph_edges"));
    }
    if (search.cost) {
      further_line(kernel::str_cat("cost, per edge: ", step_expr_text(plan_, *search.cost)));
    }
    // Present when the planner considered the plain node search of ReachStep and turned it down;
    // the line names the rule that failed.
    if (search.reach_refusal) {
      further_line(kernel::str_cat("not Reach: rule ", search.reach_refusal->rule, " fails -- ",
                                   search.reach_refusal->reason));
    }
  }

  void write_kind(const ReachStep& reach) {
    const std::string end = reach.end_slot ? name(*reach.end_slot) : "an unnamed end";
    first_line(kernel::str_cat(
        "Reach from ", name(reach.start_slot), " to ", end,
        ": the node BFS -- each node once, at its first depth -- over ",
        direction_words(reach.direction), ", ", reach.lo, " to ", reach.hi, " hops, mode ",
        path_mode_text(reach.path_mode),
        " -- charges graph_edges, graph_visited, primary_reads, queue_entries, binding_rows"));
    // Rules 4 and 5 carry notes from the plan, because what satisfied them differs between
    // statements; the other rules are fixed text.
    further_line(kernel::str_cat("admitted by rules 1, 2, 3, 4 (", reach.rows_note, "), 5 (",
                                 reach.depth_note, "), 6, 7 of GQL_PROFILE_DESIGN §4.6"));
    if (reach.end_test) {
      further_line(kernel::str_cat(
          "end test after the BFS, per reached node: ", step_expr_text(plan_, *reach.end_test),
          " -- charges primary_reads"));
    }
  }

  void write_kind(const StageOp& op) {
    std::string text;
    // Composed in a local string first, because first_line has to put the indent and number ahead
    // of it.
    write_explain_steps(text, op, slots_, plan_);
    first_line(text);
  }

  void write_kind(const OptionalApplyStep& apply) {
    const size_t count = apply.inner.size();
    std::string nulls;
    for (uint16_t slot : apply.null_slots) {
      // Slots without a name and slots local to an EXISTS are left out, as a reader could not
      // refer to them. With named slots b and c left, the line says " with b, c NULL"; with none
      // left the phrase is dropped.
      if (!slots_[slot].name || stage_.is_exists_local(slot)) continue;
      if (!nulls.empty()) nulls += ", ";
      nulls += *slots_[slot].name;
    }
    first_line(kernel::str_cat("OptionalApply: per input row, every row ",
                               inner_reference(number_, count), count == 1 ? " gives" : " give",
                               " from it, or that row once",
                               nulls.empty() ? std::string() : " with " + nulls + " NULL",
                               " when they give none -- charges binding_rows"));
    // Inner steps use the enclosing scope's slots and columns, so the same stage is passed down.
    write_inner(apply.inner, stage_);
  }

  void write_kind(const ExistsApplyStep& apply) {
    const size_t count = apply.inner.size();
    const bool one = count == 1;
    const std::string_view they = one ? "it gives" : "they give";
    std::string title;
    std::string effect;
    // The hidden slot is tested before negation because it changes the effect: the answer is
    // stored as a value and no row is dropped. The other two forms act as filters.
    if (apply.hidden_slot) {
      title = "EXISTS into hidden slot " + name(*apply.hidden_slot);
      effect = kernel::str_cat("TRUE when ", they, " one, FALSE when none, and every row is kept");
    } else if (apply.negated) {
      title = "NOT EXISTS";
      effect = kernel::str_cat("the row is kept when ", they, " none");
    } else {
      title = "EXISTS";
      effect = kernel::str_cat("the row is kept when ", they, " one");
    }
    first_line(kernel::str_cat(
        "ExistsApply ", title, ": per input row, ", inner_reference(number_, count),
        one ? " runs from it until its first row" : " run from it until their first row", "; ",
        effect, " -- charges nothing itself; ", one ? "the step is" : "the steps are",
        " rebuilt for each input row"));
    write_inner(apply.inner, stage_);
  }

  void write_kind(const CallApplyStep& apply) {
    const size_t count = apply.inner.size();
    first_line(kernel::str_cat(
        "CallApply: per input row, ", inner_reference(number_, count),
        count == 1 ? " runs" : " run",
        " from it to the end; each row they give extends the input row with ",
        join_slot_names(apply.output_slots, slots_),
        "; an input row they give none is dropped -- charges binding_rows; the steps are "
        "rebuilt for each input row"));
    // The inner steps project the call's own columns, not those of the enclosing stage, so a
    // Project inside needs this list to name its items. The EXISTS locals are carried over because
    // the slots are still the enclosing ones. The object has to stay alive until write_inner
    // returns, since the writers below refer to it.
    ExplainStage body{{}, stage_.exists_local};
    for (const std::string& column : apply.columns) body.columns.emplace_back(column);
    write_inner(apply.inner, body);
  }

  void write_kind(const UnionStep& union_step) {
    std::string branches;
    // Numbering runs on across branches. Under step 4, branches of 2, 1 and 3 steps become steps
    // 4.1-4.2, step 4.3 and steps 4.4-4.6.
    size_t next = 1;
    for (size_t b = 0; b < union_step.branches.size(); ++b) {
      const size_t count = union_step.branches[b].steps.size();
      if (b > 0) branches += ", ";
      if (count == 1) {
        branches += kernel::str_cat("branch ", b + 1, " is step ", number_, ".", next);
      } else {
        branches += kernel::str_cat("branch ", b + 1, " is steps ", number_, ".", next, "-",
                                    number_, ".", next + count - 1);
      }
      next += count;
    }
    const std::string_view kind = union_step.all ? "ALL" : "DISTINCT";
    const std::string_view then = union_step.all ? "" : ", then Distinct";
    // A buffered union has an input, the previous stage's rows, which every branch reads anew, so
    // they are held in memory. An unbuffered one has no such input and charges nothing itself.
    if (union_step.buffered) {
      first_line(kernel::str_cat("Buffered Union ", kind, " of ", union_step.branches.size(),
                                 " branches", then, ": the rows stage ",
                                 static_cast<uint32_t>(union_step.stage) - 1,
                                 " returned, held once and read by each branch from its start; "
                                 "branch order, then row order -- ",
                                 branches, "; holds sort_bytes"));
    } else {
      first_line(kernel::str_cat("Union ", kind, " of ", union_step.branches.size(), " branches",
                                 then, ": branch order, then row order -- ", branches,
                                 "; charges nothing of its own"));
    }
    // Kept outside the branch loop so that it matches the ranges announced in the line above;
    // restarting it per branch would give two steps the same number.
    size_t counter = 1;
    for (const UnionBranch& branch : union_step.branches) {
      // Slots and columns come from the branch, not from this writer, because each branch numbers
      // its slots in its own scope.
      const ExplainStage context =
          explain_stage(branch.columns, branch.steps, branch.scope.slot_count());
      for (const PlanStep& inner : branch.steps) {
        const std::string inner_number = kernel::str_cat(number_, ".", counter++);
        // The buffered flag doubles as the per-row flag: seeds of a branch are repeated per input
        // row just when the branch reads a previous stage's rows.
        write_explain(plan_, inner, inner_number, union_step.buffered, branch.scope.slots(),
                      context, unresolved_, out_);
      }
    }
  }

  // Shared by the three apply steps. The per-row flag is fixed to true because an apply runs its
  // inner steps once for each input row, even in the first stage, where top-level seeds are not
  // marked.
  void write_inner(const std::vector<PlanStep>& inner, const ExplainStage& stage) {
    for (size_t i = 0; i < inner.size(); ++i) {
      const std::string inner_number = kernel::str_cat(number_, ".", i + 1);
      write_explain(plan_, inner[i], inner_number, true, slots_, stage, unresolved_, out_);
    }
  }

  const GqlPlan& plan_;
  std::string_view number_;
  bool per_row_;
  std::span<const Slot> slots_;
  // Refers to the caller's object, which for the steps inside a CallApply is the local one built
  // there.
  const ExplainStage& stage_;
  std::vector<std::string>& unresolved_;
  std::string& out_;
  // Four spaces and two more for each dot in the number: "3" gets 4, "3.1" gets 6 and "3.1.2" gets
  // 8.
  std::string indent_;
};

}  // namespace

// Both the entry point for top-level steps and the way back in for nested ones, so the recursion
// goes as deep as the plan nests. Text is appended to `out`, and earlier content is left as it
// was.
void write_explain(const GqlPlan& plan, const PlanStep& step, std::string_view number, bool per_row,
                   std::span<const Slot> slots, const ExplainStage& stage,
                   std::vector<std::string>& unresolved_edge_types, std::string& out) {
  StepWriter(plan, number, per_row, slots, stage, unresolved_edge_types, out).write(step);
}

}  // namespace zorvial::lang
