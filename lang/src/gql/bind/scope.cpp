/*
 * Keeps the slots one stage has bound and turns a variable name into a slot number, or into the
 * error that tells why the name cannot be used. A slot's number is its index in the table, and
 * nothing here removes a slot, so a number stays good once handed out. Hiding takes a slot out of
 * lookup by name only; its number still reads it. Pattern elements enter through bind_element,
 * which may reuse a slot, and then bind, while resolve_variable and slot_type read the table back
 * through a context that also knows which lists are being folded.
 */
#include "lang/src/gql/bind/scope.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {
namespace {

using engine::GqlType;

// Looks one level deep: a list of lists, of paths or of plain values does not count.
bool scope_is_element_list(const GqlType& ty) {
  return ty.kind() == GqlType::Kind::List &&
         (ty.element().kind() == GqlType::Kind::Node || ty.element().kind() == GqlType::Kind::Edge);
}

const char* scope_element_noun(bool is_node) { return is_node ? "a node" : "an edge"; }

}  // namespace

std::string SlotOrigin::text() const {
  switch (kind) {
    case Kind::Pattern:
      // The pattern number is stored from zero and shown from one, while the position is shown as
      // stored: first 0 and second 2 read "pattern 1 position 2".
      return kernel::str_cat("pattern ", static_cast<uint32_t>(first) + 1, " position ", second);
    case Kind::Return:
      return kernel::str_cat("the RETURN of stage ", first);
    case Kind::Let:
      return kernel::str_cat("a LET of stage ", first);
    case Kind::For:
      return kernel::str_cat("a FOR of stage ", first);
    case Kind::Grouping:
      return kernel::str_cat("the grouping of stage ", first);
    case Kind::Exists:
      return kernel::str_cat("an EXISTS of stage ", first);
    case Kind::Call:
      return kernel::str_cat("a CALL of stage ", first);
  }
  kernel::panic("SlotOrigin::text: a kind outside the seven");
}

// Both tests matter: a list of nodes that a LET bound is an ordinary list value, and
// resolve_variable lets it through without a fold.
bool Slot::is_group_variable() const {
  return origin.kind == SlotOrigin::Kind::Pattern && scope_is_element_list(ty);
}

// Only visible names clash, so the name of a hidden slot can be bound again. A slot without a name
// skips the test.
QlResult<uint16_t> Scope::bind(Slot slot) {
  if (slot.name && find_visible(*slot.name)) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("variable `", *slot.name, "` is already bound in this stage"), "42712"));
  }
  if (slots_.size() >= kMaxStageSlots) {
    return std::unexpected(QlError::unsupported(
        kernel::str_cat("a GQL stage binds at most ", kMaxStageSlots, " slots")));
  }
  slots_.push_back(std::move(slot));
  return static_cast<uint16_t>(slots_.size() - 1);
}

// The first stage noted for a name stays. A name noted here may still be bound later, since
// resolve_variable looks among the visible slots first.
void Scope::note_out_of_scope(std::string name, uint16_t stage) {
  if (find_visible(name) || find_out_of_scope(name)) return;
  out_of_scope_.push_back({std::move(name), stage});
}

// Slots without a name never match, and if two visible slots share a name the lower number wins.
std::optional<uint16_t> Scope::find_visible(std::string_view name) const {
  for (size_t number = 0; number < slots_.size(); ++number) {
    const Slot& candidate = slots_[number];
    if (candidate.name && *candidate.name == name && !is_hidden(static_cast<uint16_t>(number))) {
      return static_cast<uint16_t>(number);
    }
  }
  return std::nullopt;
}

const OutOfScopeName* Scope::find_out_of_scope(std::string_view name) const {
  for (const OutOfScopeName& entry : out_of_scope_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool Scope::is_hidden(uint16_t slot) const {
  return std::find(hidden_.begin(), hidden_.end(), slot) != hidden_.end();
}

// New entries go at the end, so the list keeps the order of hiding, which unhide_to relies on.
void Scope::hide(uint16_t slot) {
  if (slot >= slots_.size()) kernel::panic("Scope::hide: a slot past the slot table");
  if (!is_hidden(slot)) hidden_.push_back(slot);
}

// `keep` is a length of the hidden list, not a slot number: with slots 3 and 5 hidden in that
// order, unhide_to(1) shows 5 again and leaves 3 hidden. Without the test, a larger `keep` would
// grow the list with zeros and so hide slot 0.
void Scope::unhide_to(size_t keep) {
  if (keep < hidden_.size()) hidden_.resize(keep);
}

const Slot& Scope::slot(uint16_t number) const {
  if (number >= slots_.size()) kernel::panic("Scope::slot: a slot past the slot table");
  return slots_[number];
}

Slot& Scope::slot_mut(uint16_t number) {
  if (number >= slots_.size()) kernel::panic("Scope::slot_mut: a slot past the slot table");
  return slots_[number];
}

bool ResolveCtx::is_folded(uint16_t slot) const {
  return std::find(folded.begin(), folded.end(), slot) != folded.end();
}

// The order of the tests picks the message. A name lost at NEXT is reported as such (42703) even
// in a grouped RETURN; with grouping keys set, any other name not found gets 42803, bound earlier
// or not.
QlResult<uint16_t> resolve_variable(const ResolveCtx& ctx, std::string_view name) {
  if (std::optional<uint16_t> found = ctx.scope.find_visible(name)) {
    const Slot& slot = ctx.scope.slot(*found);
    if (slot.is_group_variable() && !ctx.is_folded(*found)) {
      return std::unexpected(QlError::sqlstate(
          kernel::str_cat(
              "variable `", name, "` is a group variable: bound inside the quantifier at ",
              slot.origin.text(),
              ", it is one element only in the inline predicates and the COST written inside "
              "that quantifier, and the list of every iteration's element everywhere else, "
              "never its last element. Fold the list per path with a horizontal aggregate in a "
              "LET, a FILTER or the MATCH's WHERE (`LET total = SUM(",
              name,
              ".cost)`); a RETURN aggregate folds rows, so compute the per-path value in a LET "
              "first"),
          "42804"));
    }
    return *found;
  }
  if (const OutOfScopeName* gone = ctx.scope.find_out_of_scope(name)) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("variable `", name, "` is out of scope: the RETURN of stage ", gone->stage,
                        " did not carry it through NEXT; return it there to use it here"),
        "42703"));
  }
  if (ctx.grouping_keys) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("variable `", name,
                        "` must appear in GROUP BY or be used inside an aggregate: a grouped "
                        "RETURN reads only its keys and its aggregates"),
        "42803"));
  }
  return std::unexpected(QlError::sqlstate(
      kernel::str_cat("variable `", name,
                      "` is not bound in this stage: a GQL expression names a variable a "
                      "MATCH, LET or FOR before it binds"),
      "42703"));
}

// A folded list reads as one element, so a list of edges has type edge while its slot is folded
// and the list type elsewhere.
engine::GqlType slot_type(const ResolveCtx& ctx, uint16_t slot) {
  const GqlType& ty = ctx.scope.slot(slot).ty;
  if (ty.kind() == GqlType::Kind::List && ctx.is_folded(slot)) return ty.element();
  return ty;
}

// Repeating a name in a pattern joins on it: in `(a)-[e]->(a)` the second `a` gets the first one's
// slot, which keeps its type and origin.
QlResult<uint16_t> bind_element(Scope& scope, std::string name, engine::GqlType type,
                                SlotOrigin origin, bool is_node) {
  std::optional<uint16_t> found = scope.find_visible(name);
  if (!found) return scope.bind(Slot{std::move(type), std::move(name), origin, false});
  const Slot& existing = scope.slot(*found);
  const GqlType::Kind kind = existing.ty.kind();
  if (kind == GqlType::Kind::Path) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("variable `", name, "` names the path at ", existing.origin.text(),
                        " and an element at ", origin.text(), ": one variable is one value"),
        "42804"));
  }
  // Either side being a list is enough to refuse. This must come before the node and edge test,
  // which looks only at `is_node` and would let a list of nodes share the slot of a single node.
  if (scope_is_element_list(existing.ty) || scope_is_element_list(type)) {
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("variable `", name, "` is bound at ", existing.origin.text(),
                        " and again at ", origin.text(),
                        ", and one of them is inside a quantifier: a group variable is bound "
                        "at exactly one position (it is the list of that position's elements)"),
        "42712"));
  }
  const bool existing_node = kind == GqlType::Kind::Node;
  if (existing_node || kind == GqlType::Kind::Edge) {
    if (existing_node == is_node) return *found;
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("variable `", name, "` is ", scope_element_noun(existing_node), " at ",
                        existing.origin.text(), " and ", scope_element_noun(is_node), " at ",
                        origin.text(), ": one variable is one element"),
        "42804"));
  }
  return std::unexpected(QlError::sqlstate(
      kernel::str_cat("variable `", name, "` is a value bound by ", existing.origin.text(),
                      ", not an element: a pattern at ", origin.text(), " binds a node or an edge"),
      "42804"));
}

// Only builds the slot; it is not added to the scope here. If the name is already visible the key
// goes without one, so binding it does not fail as a duplicate and the name still finds the
// earlier slot.
Slot declare_grouping_key(const Scope& scope, std::string name, engine::GqlType type,
                          uint16_t stage) {
  std::optional<std::string> kept;
  if (!scope.find_visible(name)) kept = std::move(name);
  return Slot{std::move(type), std::move(kept),
              SlotOrigin::of_stage(SlotOrigin::Kind::Grouping, stage), false};
}

}  // namespace zorvial::lang
