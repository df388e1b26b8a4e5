/*
 * Compiles the path patterns of a MATCH in two passes. The first sends each written pattern
 * through a PatternBuilder, which binds slots, resolves labels and lays down positions with one
 * link between neighbours; element conditions and COSTs are only noted. The second starts once all
 * patterns are walked, compiles the notes against the full scope and attaches the conjuncts to
 * their positions and links. The MATCH's own WHERE comes last. The notes point into the parsed
 * patterns, which must therefore outlive the second pass.
 */
#include "lang/src/gql/plan/automaton/compile_path_pattern.h"

#include <utility>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/resolve_expr.h"
#include "lang/src/gql/plan/automaton/pattern_checks.h"

namespace zorvial::lang {

namespace {

using engine::GqlType;

// An element predicate or COST waiting for pass 2, when every variable of the MATCH is bound.
struct PendingPatternExpr {
  // The kind says which list the index counts in, positions or links; expr is borrowed from the
  // parsed pattern.
  PatternElementKind kind = PatternElementKind::Position;
  uint64_t index = 0;
  const AstExpr* expr = nullptr;
};

std::string join_pattern_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += '|';
    text += name;
  }
  return text;
}

// The state of one path pattern's walk (pass 1).
class PatternBuilder {
 public:
  PatternBuilder(engine::Database& db, Scope& scope, std::vector<std::string>& notices,
                 uint16_t pattern_index)
      : db_(db), scope_(scope), notices_(notices), pattern_index_(pattern_index) {}

  CompiledPattern& pattern() { return pattern_; }
  std::vector<PendingPatternExpr>& predicates() { return predicates_; }
  std::vector<PendingPatternExpr>& costs() { return costs_; }
  uint16_t pattern_index() const { return pattern_index_; }

  // At least one position, the last thing pushed a position, and not the end of the last
  // repeat.
  bool at_open_node() const {
    const size_t count = pattern_.positions.size();
    if (count == 0 || pattern_.links.size() + 1 != count) return false;
    // The end node of a repeat does not count as open. With a repeat over positions 1 to 2 pushed
    // last, count is 3 and end is 2, so the caller adds a new node outside the repeat before going
    // on.
    return pattern_.repeats.empty() || pattern_.repeats.back().end != count - 1;
  }
  // The counts tell what came last: after a node there is one link fewer than positions, after an
  // edge there are as many of each.
  bool last_pushed_position() const {
    return !pattern_.positions.empty() && pattern_.links.size() + 1 == pattern_.positions.size();
  }
  // Must run before the repeat's first node is pushed: the current size is the index that the next
  // position will get.
  void begin_repeat() { repeat_start_ = pattern_.positions.size(); }

  void push_position(PatternPosition position) {
    // Two nodes with no edge between them are tied by a Join, which keeps one link per gap. This
    // is how the node before a quantifier meets the first node of the repeat: both stand for the
    // same graph node.
    if (last_pushed_position()) pattern_.links.push_back(PatternLink{PatternLink::Join{}});
    pattern_.positions.push_back(std::move(position));
  }

  [[nodiscard]] QlResult<void> push_anonymous_node() {
    // element_index_ is not advanced, so a node nobody wrote does not shift the numbers that
    // messages give to the written elements.
    const uint16_t slot =
        ZV_TRY(scope_.bind(Slot{GqlType::node({}), std::nullopt,
                                SlotOrigin::pattern(pattern_index_, element_index_), false}));
    push_position(PatternPosition{{}, std::nullopt, slot});
    return {};
  }

  [[nodiscard]] QlResult<void> push_node(const NodePattern& node, bool in_group) {
    std::optional<PatternLabels> labels;
    if (node.labels) {
      std::vector<std::string> names;
      collect_label_names(*node.labels, names);
      PatternLabels resolved{join_pattern_names(names), {}};
      for (const std::string& name : names) {
        // Labels are resolved before the slot is bound, so a name that is refused here ends the
        // walk with no slot taken for this node.
        resolved.collections.push_back(ZV_TRY(require_collection(db_, name)));
      }
      labels = std::move(resolved);
    }
    GqlType type =
        GqlType::node(labels ? labels->collections : std::vector<engine::CollectionId>{});
    // A node in a group stands for one node per iteration, so its slot is a list, and outside the
    // repeat the variable is a group variable.
    if (in_group) type = GqlType::list(std::move(type));
    const SlotOrigin origin = SlotOrigin::pattern(pattern_index_, element_index_);
    // A repeated variable gives back the slot it already has: in (a)-[e]->(b)-[f]->(a), positions
    // 0 and 2 share one slot. An unnamed node takes a new slot each time.
    const uint16_t slot =
        node.variable ? ZV_TRY(bind_element(scope_, *node.variable, std::move(type), origin, true))
                      : ZV_TRY(scope_.bind(Slot{std::move(type), std::nullopt, origin, false}));
    ++element_index_;
    push_position(PatternPosition{{}, std::move(labels), slot});
    if (node.where_) {
      predicates_.push_back(
          {PatternElementKind::Position, pattern_.positions.size() - 1, &*node.where_});
    }
    return {};
  }

  [[nodiscard]] QlResult<void> push_edge(const EdgePattern& edge, bool in_group) {
    // An edge needs a node to leave from. An unnamed one is added when the pattern starts with an
    // edge, when two edges follow each other, or, outside a group, when the last node ends a
    // repeat and so cannot also be the start of this edge.
    if (pattern_.positions.empty() || !last_pushed_position() ||
        (!in_group && !pattern_.repeats.empty() &&
         pattern_.repeats.back().end == pattern_.positions.size() - 1)) {
      ZV_TRY(push_anonymous_node());
    }
    PatternLink::Edge link;
    std::vector<engine::EdgeTypeId> found;
    if (edge.labels) {
      std::vector<std::string> names;
      collect_label_names(*edge.labels, names);
      std::vector<EdgeTypeRef> refs;
      for (const std::string& name : names) {
        engine::Result<std::optional<engine::EdgeTypeId>> looked =
            engine::lookup_edge_type(db_, name);
        if (!looked) return std::unexpected(sql_error_from_engine(std::move(looked.error())));
        // A name without an id is no error: it is kept by name among the references. If one of two
        // types is known, refs gets two entries and found one; if none is known, found stays empty
        // and the slot's type equals that of an edge without labels.
        if (*looked) {
          found.push_back(**looked);
          refs.push_back(EdgeTypeRef{EdgeTypeRef::Id{**looked}});
        } else {
          notices_.push_back(kernel::str_cat(
              "edge type `", name,
              "` has no edge yet: the hop matches nothing until one is written, and the name is "
              "looked up again each time the statement runs"));
          refs.emplace_back().ref.emplace<EdgeTypeRef::Name>(std::string(name));
        }
      }
      link.edge_types = std::move(refs);
      link.types_text = join_pattern_names(names);
    }
    link.site = ElementSite{pattern_index_, element_index_};
    // Unlike a node, an edge without a variable gets no slot here; build_automaton binds one later
    // if the link carries a predicate or the COST.
    if (edge.variable) {
      GqlType type = GqlType::edge(std::move(found));
      if (in_group) type = GqlType::list(std::move(type));
      link.slot = ZV_TRY(bind_element(scope_, *edge.variable, std::move(type),
                                      SlotOrigin::pattern(pattern_index_, element_index_), false));
    }
    ++element_index_;
    // Read after an unnamed node may have added a Join and before this link is pushed, so it is
    // the index the link is about to get. A node's condition is noted after its push and uses size
    // - 1 instead.
    const uint64_t index = pattern_.links.size();
    if (edge.where_) predicates_.push_back({PatternElementKind::Link, index, &*edge.where_});
    if (edge.cost) costs_.push_back({PatternElementKind::Link, index, &*edge.cost});
    link.direction = edge.direction;
    pattern_.links.push_back(PatternLink{std::move(link)});
    return {};
  }

  [[nodiscard]] QlResult<void> close_repeat(const Quantifier& quantifier) {
    const uint64_t start = repeat_start_;
    const uint64_t end = pattern_.positions.size() - 1;
    // The links of the repeat are checked before it is recorded, so a refused repeat never enters
    // the list.
    ZV_TRY(check_repeat(pattern_.links, start, end));
    pattern_.repeats.push_back(
        Repeat{quantifier, static_cast<uint16_t>(start), static_cast<uint16_t>(end)});
    return {};
  }

 private:
  engine::Database& db_;
  Scope& scope_;
  std::vector<std::string>& notices_;
  CompiledPattern pattern_;
  std::vector<PendingPatternExpr> predicates_;  // in written order
  std::vector<PendingPatternExpr> costs_;
  uint64_t repeat_start_ = 0;
  uint16_t pattern_index_ = 0;
  uint16_t element_index_ = 0;
};

// What pass 1 leaves for pass 2.
struct WalkedPattern {
  CompiledPattern pattern;
  std::vector<PendingPatternExpr> predicates;
  std::optional<PendingPatternExpr> cost;
  bool chain = false;
};

[[nodiscard]] QlResult<WalkedPattern> walk_path_pattern(engine::Database& db, Scope& scope,
                                                        const PathPattern& written,
                                                        uint16_t pattern_index,
                                                        std::vector<std::string>& notices) {
  PatternBuilder builder(db, scope, notices, pattern_index);
  // The path variable is bound before the elements, so a node or edge of the same pattern that
  // reuses its name is the one refused.
  if (written.variable) {
    builder.pattern().path_slot =
        ZV_TRY(scope.bind(Slot{GqlType(GqlType::Kind::Path), *written.variable,
                               SlotOrigin::pattern(pattern_index, 0), false}));
  }
  bool plain = true;
  for (const PatternElement& element : written.elements) {
    if (const auto* node = std::get_if<NodePattern>(&element.value)) {
      ZV_TRY(builder.push_node(*node, false));
    } else if (const auto* edge = std::get_if<EdgePattern>(&element.value)) {
      if (!edge->quantifier) {
        ZV_TRY(builder.push_edge(*edge, false));
        continue;
      }
      // A quantified edge becomes a repeat of its own with an unnamed node at each end. For
      // (a)-[e]->{1,3}, a is position 0, link 0 is a Join, the repeat covers positions 1 to 2, and
      // link 1 is the edge.
      plain = false;
      if (!builder.at_open_node()) ZV_TRY(builder.push_anonymous_node());
      builder.begin_repeat();
      ZV_TRY(builder.push_anonymous_node());
      ZV_TRY(builder.push_edge(*edge, true));
      ZV_TRY(builder.push_anonymous_node());
      ZV_TRY(builder.close_repeat(*edge->quantifier));
    } else {
      const auto& group = std::get<PatternElement::Group>(element.value);
      plain = false;
      if (!builder.at_open_node()) ZV_TRY(builder.push_anonymous_node());
      builder.begin_repeat();
      for (const PatternElement& inner : group.elements) {
        if (const auto* inner_node = std::get_if<NodePattern>(&inner.value)) {
          ZV_TRY(builder.push_node(*inner_node, true));
        } else if (const auto* inner_edge = std::get_if<EdgePattern>(&inner.value)) {
          ZV_TRY(builder.push_edge(*inner_edge, true));
        } else {
          kernel::panic("the parser refuses a nested quantifier");
        }
      }
      ZV_TRY(builder.close_repeat(group.quantifier));
    }
  }
  // A pattern that ends in an edge or a repeat, or has no elements, gets a closing node, so the
  // walk finishes with one position more than links, which build_automaton insists on.
  if (!builder.at_open_node()) ZV_TRY(builder.push_anonymous_node());

  CompiledPattern& pattern = builder.pattern();
  // Must come before costs().front() below, which needs at least one entry; the check is given the
  // number of COSTs for that reason.
  ZV_TRY(check_pattern_keyword(written.selector_or_mode, pattern.repeats, pattern.links,
                               builder.costs().size()));
  WalkedPattern walked;
  if (written.selector_or_mode == SelectorOrMode::AnyCheapest) {
    walked.cost = builder.costs().front();
    pattern.cost_link = walked.cost->index;
  }
  // No keyword counts as Walk and leaves mode and selector as constructed. The other keywords set
  // one of the two, never both.
  switch (written.selector_or_mode.value_or(SelectorOrMode::Walk)) {
    case SelectorOrMode::Walk:
      break;
    case SelectorOrMode::Trail:
      pattern.mode = PathMode::Trail;
      break;
    case SelectorOrMode::Acyclic:
      pattern.mode = PathMode::Acyclic;
      break;
    case SelectorOrMode::Any:
      pattern.selector = PathSelector::Any;
      break;
    case SelectorOrMode::AnyShortest:
      pattern.selector = PathSelector::AnyShortest;
      break;
    case SelectorOrMode::AnyCheapest:
      pattern.selector = PathSelector::AnyCheapest;
      break;
  }
  // A chain has no quantifier, group, keyword or path variable. The test is whether a keyword was
  // written, so even an explicit Walk sends the pattern to the automaton.
  walked.chain = plain && !written.selector_or_mode && !written.variable;
  walked.predicates = std::move(builder.predicates());
  walked.pattern = std::move(pattern);
  return walked;
}

// One expression of a pattern compiled in its place: a condition or a value, reading the slots
// of the repeat that holds it as the current iteration's element.
[[nodiscard]] QlResult<GqlExpr> compile_pattern_expr(StageTypes& types, const AstExpr& expr,
                                                     std::vector<uint16_t> inner,
                                                     ResolveCtx::Mode mode, bool condition) {
  // The context is new for each expression, so the slots folded for one repeat do not carry over
  // to the next. A list slot named in inner is seen as its element type: a condition inside the
  // repeat reads one node or edge, not the list.
  ResolveCtx ctx(types.scope);
  ctx.folded = std::move(inner);
  ctx.mode = mode;
  GqlExpr compiled =
      condition ? ZV_TRY(expect_condition(ctx, expr)) : ZV_TRY(expect_value(ctx, expr));
  // The inferred type is not used here; the call makes a type error end the compile before the
  // expression is attached to the pattern.
  ZV_TRY(infer_type(types, compiled));
  return compiled;
}

[[nodiscard]] QlResult<PatternPlan> finish_path_pattern(StageTypes& types, WalkedPattern walked) {
  CompiledPattern& pattern = walked.pattern;
  // Conditions are compiled in written order, so the first bad one is reported, and the conjuncts
  // of an element keep the order they were written in.
  for (const PendingPatternExpr& pending : walked.predicates) {
    GqlExpr compiled = ZV_TRY(compile_pattern_expr(
        types, *pending.expr, pattern.repeat_slots(pending.kind, pending.index),
        ResolveCtx::Mode::NoAggregate, true));
    if (pending.kind == PatternElementKind::Position) {
      split_conjuncts(std::move(compiled), pattern.positions[pending.index].conjuncts);
      continue;
    }
    PatternLink::Edge* edge = pattern.links[pending.index].edge();
    if (!edge) kernel::panic("an expression is written on an edge link");
    split_conjuncts(std::move(compiled), edge->conjuncts);
  }
  if (walked.cost) {
    const PatternLink::Edge* edge = pattern.links[walked.cost->index].edge();
    if (!edge) kernel::panic("an expression is written on an edge link");
    GqlExpr cost = ZV_TRY(
        compile_pattern_expr(types, *walked.cost->expr,
                             pattern.repeat_slots(PatternElementKind::Link, walked.cost->index),
                             ResolveCtx::Mode::NoAggregate, false));
    // The reads are taken from the compiled COST and checked together with the edge's own slot,
    // which is absent when the edge has no variable.
    std::vector<uint16_t> reads;
    expr_collect(cost, reads);
    ZV_TRY(check_cost_reads(types.scope, edge->slot, reads));
    pattern.cost = std::move(cost);
  }
  // The conjuncts already sit on the positions and links, so a chain takes them along in the move.
  // It leaves nothing behind, since a pattern without keyword and path variable has no mode,
  // selector, COST or path slot to pass on.
  if (!walked.chain) return PatternPlan{PatternPlan::Automaton{std::move(pattern)}};
  // A Join in a chain is a broken invariant, so it panics and is not returned as a user error.
  for (const PatternLink& link : pattern.links) {
    if (!link.is_edge()) kernel::panic("a chain's nodes are joined by edges");
  }
  return PatternPlan{PatternPlan::Chain{std::move(pattern.positions), std::move(pattern.links)}};
}

}  // namespace

// Keeps the order of first sight and drops repeats: A|B|A gives A, B. Names already in the vector
// count as seen, so a caller wanting only this expression's labels passes an empty one.
void collect_label_names(const LabelExpr& labels, std::vector<std::string>& names) {
  const auto add = [&names](const std::string& name) {
    for (const std::string& held : names) {
      if (held == name) return;
    }
    names.push_back(name);
  };
  if (const auto* label = std::get_if<LabelExpr::Label>(&labels.value)) {
    add(label->name);
    return;
  }
  for (const LabelTerm& term : std::get<LabelExpr::Alternation>(labels.value).terms) add(term.name);
}

void split_conjuncts(GqlExpr expr, std::vector<Conjunct>& out) {
  std::vector<GqlExpr> parts;
  split_conjuncts(std::move(expr), parts);
  for (GqlExpr& part : parts) {
    Conjunct conjunct;
    // The reads are collected before the part is moved away. Each part has its own list, so in a
    // condition on a AND one on b, the first can be tested without waiting for b.
    expr_collect(part, conjunct.reads);
    conjunct.expr = std::move(part);
    out.push_back(std::move(conjunct));
  }
}

QlResult<CompiledMatch> compile_path_pattern(engine::Database& db, StageTypes& types,
                                             std::span<const PathPattern> patterns,
                                             const AstExpr* where, uint16_t& pattern_counter,
                                             std::vector<std::string>& notices) {
  std::vector<WalkedPattern> walked;
  walked.reserve(patterns.size());
  for (const PathPattern& written : patterns) {
    const uint16_t pattern_index = pattern_counter;
    // The counter belongs to the caller and moves on before the walk, so later patterns continue
    // the numbering and a failed walk has still used its number.
    pattern_counter = static_cast<uint16_t>(pattern_counter + 1);
    walked.push_back(ZV_TRY(walk_path_pattern(db, types.scope, written, pattern_index, notices)));
  }
  CompiledMatch compiled;
  compiled.patterns.reserve(walked.size());
  // This loop must stay apart from the walk above: a condition in the first pattern may name a
  // variable of the second, which has no slot until the second is walked.
  for (WalkedPattern& pattern : walked) {
    compiled.patterns.push_back(ZV_TRY(finish_path_pattern(types, std::move(pattern))));
  }
  // No repeat encloses the WHERE, so it starts with no folded slots; the Horizontal mode lets an
  // aggregate written in it fold a group variable. A null where leaves the conjunct list empty.
  if (where) {
    GqlExpr condition =
        ZV_TRY(compile_pattern_expr(types, *where, {}, ResolveCtx::Mode::Horizontal, true));
    split_conjuncts(std::move(condition), compiled.where);
  }
  return compiled;
}

}  // namespace zorvial::lang
