// The binding scope of one GQL stage being planned. Every variable the stage binds (a pattern's
// node or edge, a group variable, a LET or FOR variable, a column the previous stage returned,
// a grouping key, a planned EXISTS, a CALL output) is a numbered slot; the slot table a scope
// ends with is the stage's slot list.
//
// Terms: a slot is visible when its number is not in `hidden`; a new slot is visible from the
// moment it is bound. A group variable is a slot of Pattern origin whose type is a List of Node
// or of Edge.
//
// Invariants: (1) a scope holds at most 65,535 slots (numbers 0 to 65,534); (2) every number in
// `hidden` is below the slot count; (3) among the visible slots a name is bound at most once
// (Scope::bind enforces it). Hidden slots may share a name with each other and with a visible
// slot. A slot number past the table is a broken invariant (a panic), never a user error.
//
// A failing operation leaves the scope as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

struct AstExpr;

// Where a slot was bound, for messages.
struct SlotOrigin {
  enum class Kind : uint16_t {
    Pattern = 0,  // numbers: pattern index, position
    Return = 1,   // the rest: stage
    Let = 2,
    For = 3,
    Grouping = 4,
    Exists = 5,
    Call = 6,
  };
  Kind kind = Kind::Pattern;
  uint16_t first = 0;   // the pattern index or the stage
  uint16_t second = 0;  // the position (Pattern only)

  static SlotOrigin pattern(uint16_t pattern, uint16_t position) {
    return {Kind::Pattern, pattern, position};
  }
  static SlotOrigin of_stage(Kind kind, uint16_t stage) { return {kind, stage, 0}; }

  // "pattern {} position {}" (the index plus 1, the position as stored), "the RETURN of stage
  // {}", "a LET of stage {}", "a FOR of stage {}", "the grouping of stage {}", "an EXISTS of
  // stage {}", "a CALL of stage {}".
  std::string text() const;
};

struct Slot {
  engine::GqlType ty;
  std::optional<std::string> name;  // compared byte for byte; absent for an unnamed slot
  SlotOrigin origin;
  bool nullable = false;

  // A List of Node or of Edge bound by a pattern.
  bool is_group_variable() const;
};

inline constexpr uint32_t kMaxStageSlots = 65535;

// The highest parameter number a GQL statement may read: its plan keeps one entry per number.
inline constexpr uint64_t kMaxGqlParameter = 65535;

struct OutOfScopeName {
  std::string name;
  uint16_t stage = 0;
};

// An EXISTS subquery already planned into a slot. The parsed expression is owned by the
// planner's tree and outlives the scope's use of it.
struct ExistsSlot {
  const AstExpr* expr = nullptr;
  uint16_t slot = 0;
};

struct GroupingKey {
  const AstExpr* expr = nullptr;  // owned by the parsed tree
  uint16_t slot = 0;
};

class Scope {
 public:
  // `catalog` is the database property types and indexes are read from; it outlives the
  // scope. Null only for a scope whose expressions read no catalog (tests of binding alone).
  explicit Scope(engine::Database* catalog) : catalog_(catalog) {}

  // Errors: 42712 "variable `{}` is already bound in this stage" for a name a visible slot has;
  // the unsupported "a GQL stage binds at most 65535 slots" once the scope is full.
  [[nodiscard]] QlResult<uint16_t> bind(Slot slot);

  // Records that an earlier stage's variable did not reach this stage: nothing when a visible
  // slot has the name or the name is recorded already (the first stage recorded stays).
  void note_out_of_scope(std::string name, uint16_t stage);

  // The first visible slot with the name.
  std::optional<uint16_t> find_visible(std::string_view name) const;
  const OutOfScopeName* find_out_of_scope(std::string_view name) const;
  // The names recorded as out of scope, in the order recorded.
  std::span<const OutOfScopeName> out_of_scope_names() const { return out_of_scope_; }

  bool is_hidden(uint16_t slot) const;
  // REQUIRES: slot < slot_count(); not hidden yet.
  void hide(uint16_t slot);
  // Makes visible again every slot hidden after the first `keep` entries of the hidden list.
  void unhide_to(size_t keep);
  size_t hidden_count() const { return hidden_.size(); }

  // Panics for a number past the table.
  const Slot& slot(uint16_t number) const;
  Slot& slot_mut(uint16_t number);
  std::span<const Slot> slots() const { return slots_; }
  size_t slot_count() const { return slots_.size(); }

  engine::Database* catalog() const { return catalog_; }
  uint64_t& highest_parameter() { return highest_parameter_; }

  std::vector<ExistsSlot>& exists_slots() { return exists_slots_; }
  const std::vector<ExistsSlot>& exists_slots() const { return exists_slots_; }
  // Drops what points into the parsed statement, which a finished plan outlives.
  void forget_parsed_tree() { exists_slots_.clear(); }

 private:
  std::vector<Slot> slots_;
  std::vector<OutOfScopeName> out_of_scope_;
  std::vector<uint16_t> hidden_;
  std::vector<ExistsSlot> exists_slots_;
  engine::Database* catalog_ = nullptr;
  uint64_t highest_parameter_ = 0;
};

// The context names are resolved in, built per expression.
struct ResolveCtx {
  // Where an aggregate may stand: none, a horizontal aggregate (a LET, a FILTER, a MATCH's
  // WHERE), or inside a horizontal aggregate's argument.
  enum class Mode : uint16_t { NoAggregate = 0, Horizontal = 1, InAggregate = 2 };

  Scope& scope;
  std::vector<uint16_t> folded;  // list slots an enclosing horizontal aggregate folds
  std::optional<std::span<const GroupingKey>> grouping_keys;
  Mode mode = Mode::NoAggregate;
  uint16_t folded_slot = 0;  // InAggregate only

  explicit ResolveCtx(Scope& s) : scope(s) {}
  engine::Database* catalog() const { return scope.catalog(); }
  uint64_t& highest_parameter() { return scope.highest_parameter(); }
  bool is_folded(uint16_t slot) const;
};

// The slot a name resolves to. Errors: 42804 for a group variable outside a horizontal
// aggregate that folds it; 42703 out of scope (an earlier stage's RETURN did not carry it);
// 42803 in a grouped RETURN; 42703 not bound in this stage.
[[nodiscard]] QlResult<uint16_t> resolve_variable(const ResolveCtx& ctx, std::string_view name);

// The slot's type as the context sees it: a folded list slot is its element type.
engine::GqlType slot_type(const ResolveCtx& ctx, uint16_t slot);

// Binds a named node or edge of a path pattern: a new slot, or the visible slot of the same
// name when it is an element of the same kind (its type kept). Errors (42804 and 42712): the
// name names a path, a group variable on either side, a node and an edge, or a value.
[[nodiscard]] QlResult<uint16_t> bind_element(Scope& scope, std::string name, engine::GqlType type,
                                              SlotOrigin origin, bool is_node);

// The record of a grouping key's slot (not yet bound): unnamed when a visible slot has the
// name already.
Slot declare_grouping_key(const Scope& scope, std::string name, engine::GqlType type,
                          uint16_t stage);

}  // namespace zorvial::lang
