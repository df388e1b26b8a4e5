/*
 * Compiles an ORDER BY over a computed value into an OrderPlan, and later refreshes a score tree
 * when its parameters change. compile_ranking_order picks the route by the kind of key: point
 * distance, vector distance, BM25 or a general expression. A BM25 order ends either as an index
 * walk or as a score, depending on what the WHERE already guarantees, so the filters and the
 * search() binding must exist first. For expressions, ScoreBinder numbers the nodes as it builds
 * the tree and records a slot for leaves that read parameters; rebind_slot follows those numbers
 * back to the nodes.
 */
#include "lang/src/sql/plan/select/ranking_order.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/where/text_atomics.h"

namespace zorvial::lang {

namespace {

using engine::IndexFamily;
using engine::ScoreExpr;

constexpr std::string_view kOrderPointWords = "a point index";
constexpr std::string_view kOrderTextWords = "a text index";
constexpr std::string_view kOrderScalarWords = "a scalar index";
constexpr std::string_view kOrderExactVectorWords = "an exact vector index";
// The ef shown in the approximate-order notice when the context sets no ef_search; it is not
// stored in the plan.
constexpr uint64_t kDefaultShortlistEf = 100;

constexpr const char* kScoreWithoutSearch =
    "QL_CONTRACT §4.6: search_score() scores the search() predicate of its own statement; with "
    "no search() in the WHERE there is nothing to score, and a number with no predicate behind "
    "it would mean nothing.";
constexpr const char* kScoreOverSeveralSearches =
    "QL_CONTRACT §4.6: search_score() is the Score leaf of ONE search() predicate, and this "
    "statement writes more than one; there is no spelling that says which, so it is refused "
    "rather than bound to whichever compiled last.";

// `<->` maps to the squared metric, so a caller that wants the Euclidean distance must take the
// root itself, as ScoreBinder does through square_root.
engine::VectorMetric order_metric_of(DistanceOp op) {
  switch (op) {
    case DistanceOp::Cosine:
      return engine::VectorMetric::Cosine;
    case DistanceOp::L2:
      return engine::VectorMetric::SquaredL2;
    case DistanceOp::NegativeDot:
      return engine::VectorMetric::NegativeDot;
  }
  // Reached only by a value outside the enumerators.
  return engine::VectorMetric::Cosine;
}

// Wraps a literal as a string value, so that literals and parameters take the same path through
// bind_vector.
ValueExpr vector_operand_value(const VectorOperand& operand) {
  if (const auto* literal = std::get_if<VectorOperand::Literal>(&operand.value))
    return ValueExpr::Str{literal->text};
  return ValueExpr::Param{std::get<VectorOperand::Param>(operand.value).index};
}

// A value that reads no parameter cannot change between runs, so it gets no slot and a rebind
// passes it by.
std::optional<TypedSlot> order_slot_of(const ValueExpr& value, std::string_view column) {
  if (!reads_parameter(value)) return std::nullopt;
  return TypedSlot{value, std::string(column), 0};
}

// A text query bound for a BM25 order or term.
struct RankTextQuery {
  // The defaults, no terms and mode Any, are what a rebind returns for a slot without an
  // expression.
  std::string terms;
  engine::TextMode mode = engine::TextMode::Any;
  std::optional<TypedSlot> slot;
};

QlResult<RankTextQuery> bind_rank_text_query(CompileContext& context, std::string_view column,
                                             const TsQuery& query) {
  BoundTextMatch bound = ZV_TRY(bind_text_match(context.bind, query));
  // Moves only the terms out of `bound`; its slot is still intact for the next line.
  RankTextQuery out{std::move(bound.match.terms), bound.match.mode, std::nullopt};
  if (bound.slot) out.slot = TypedSlot{bound.slot->source, std::string(column), 0};
  return out;
}

QlResult<RankTextQuery> rebind_rank_text_query(BindContext& bind, const ScoreSlot& slot) {
  const TypedSlot& typed = slot.slots.front();
  // The empty result is a placeholder: rebind_slot tests the same expression again before it
  // writes, so the node keeps its current terms.
  if (!typed.expr) return RankTextQuery{};
  // The query is parsed again under the syntax flags saved in the slot; without them, a new
  // parameter value could be read by other rules than the first one was.
  TextMatch match =
      ZV_TRY(bind_tsquery_text(bind, TsQuery{*typed.expr, slot.tsquery_syntax, slot.fuzzy}));
  return RankTextQuery{std::move(match.terms), match.mode, std::nullopt};
}

// The BM25 leaf of a text query over `index`, with the query's slot when it reads one.
ScoreExpr text_match_leaf(engine::IndexId index, RankTextQuery query, uint32_t node,
                          const TsQuery& written, std::vector<ScoreSlot>& slots) {
  ScoreExpr out;
  out.kind = ScoreExpr::Kind::TextMatchScore;
  out.text.index = index;
  // The match mode travels in the leaf's flags, and rebind_slot writes the same field when the
  // query changes.
  out.text.flags = static_cast<uint8_t>(query.mode);
  out.query_text = std::move(query.terms);
  // `node` must be this leaf's walk position, since it is the only link from the slot back to the
  // leaf.
  if (query.slot)
    slots.push_back(ScoreSlot{node,
                              ScoreSlot::Role::TextQuery,
                              {std::move(*query.slot)},
                              written.tsquery_syntax,
                              written.fuzzy});
  return out;
}

// The score of the statement's one search(): its terms as the search matched them.
ScoreExpr search_score_leaf(const SearchBinding& search) {
  // No slot is recorded for this leaf, so rebind_slot leaves it as it was compiled.
  ScoreExpr out;
  out.kind = ScoreExpr::Kind::TextQueryScore;
  out.text.index = search.index;
  out.text.flags = static_cast<uint8_t>(engine::TextMode::Search);
  // Both callers check that the text is present before they come here, so the fallback is not
  // used.
  out.query_text = search.text.value_or("");
  out.kept = search.expansion;
  return out;
}

QlResult<OrderPlan> compile_nearest_order(CompileContext& context, engine::CollectionId collection,
                                          const OrderKey::Nearest& key) {
  // Direction is checked before any catalog read, so DESC is refused whether or not the column has
  // an index.
  if (key.descending)
    return std::unexpected(QlError::unsupported(
        "ORDER BY <-> DESC: a distance order refuses DESC at prepare -- there is no "
        "reverse KNN walk, and treating DESC as ASC would answer a different question"));
  const engine::IndexId index = ZV_TRY(
      find_index(context, collection, key.column, IndexFamily::SpatialPoint, {}, kOrderPointWords));
  const LonLat centre = ZV_TRY(bind_point(context.bind, key.point.lon, key.point.lat));
  // Keeps the centre as bound now next to the slots it can be bound from again; the slots are
  // empty when neither coordinate reads a parameter.
  return OrderPlan{OrderPlan::Distance{index, centre, point_slots(key.point, key.column)}};
}

// The first READY index of `family` over the plain column, in catalog order.
std::optional<engine::IndexId> first_ready_vector_index(
    const std::vector<engine::IndexDescriptor>& indexes, std::string_view column,
    IndexFamily family) {
  // Indexes that are not yet ready, and indexes over an expression, are passed over even when
  // field and family match.
  for (const engine::IndexDescriptor& descriptor : indexes)
    if (descriptor.state == engine::IndexState::Ready && descriptor.field == column &&
        descriptor.family == family && !descriptor.expression)
      return descriptor.id;
  return std::nullopt;
}

QlResult<OrderPlan> compile_vector_order(CompileContext& context, engine::CollectionId collection,
                                         const OrderKey::Vector& key) {
  if (key.descending)
    return std::unexpected(QlError::unsupported(
        "ORDER BY <=> DESC: a vector order ascends by distance; the nearest is first"));
  const ValueExpr operand = vector_operand_value(key.vector);
  std::vector<float> query = ZV_TRY(bind_vector(context.bind, operand));
  // The list is read once and searched up to three times: exact, graph, then quantized.
  const std::vector<engine::IndexDescriptor>* indexes = ZV_TRY(indexes_of(context, collection));
  const std::optional<engine::IndexId> exact =
      first_ready_vector_index(*indexes, key.column, IndexFamily::ExactVector);
  std::optional<engine::IndexId> approximate =
      first_ready_vector_index(*indexes, key.column, IndexFamily::VamanaGraph);
  std::string_view approximate_words = "vamana graph index";
  // The graph is preferred, and the quantized index is looked for only when there is none. The
  // words must change along with the choice, because the notice names the index that answers.
  if (!approximate) {
    approximate = first_ready_vector_index(*indexes, key.column, IndexFamily::QuantizedVector);
    approximate_words = "quantized index";
  }
  if (approximate) {
    // With both kinds of index and no ef_search there is no notice. With ef_search set to 40 the
    // notice says ef=40, and with an approximate index alone and no setting it says ef=100.
    if (!exact || context.ef_search) {
      const uint64_t ef = context.ef_search.value_or(kDefaultShortlistEf);
      context.notices.push_back(kernel::str_cat(
          "ORDER BY a vector distance on `", key.column, "` is APPROXIMATE (ef=", ef, "): the ",
          approximate_words,
          " answers it, and the shortlist bounds the whole result set of this prepared query"));
    }
  } else if (exact) {
    // A setting that has no effect on an exact answer is reported instead of being dropped
    // silently.
    if (context.ef_search)
      context.notices.push_back(kernel::str_cat(
          "SET LOCAL ef_search = ", *context.ef_search, " was seen but `", key.column,
          "` has only an exact vector index; the answer is exact and the shortlist bound is "
          "unused"));
  } else {
    const std::string& c = key.column;
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "no vector index on `", c,
        "`: a vector order names the exact family (page-order sidecar scan), the quantized one "
        "(compact scan then f32 rerank) or the vamana graph (a walk of the nodes the search "
        "list reaches, then the same f32 rerank). `CREATE INDEX i ON t USING exact (",
        c, ")`, `USING quantized (", c, ")` or `USING vamana (", c,
        ")`; docs/lang/INDEX_CONTRACT.md says why this one is not automatic")));
  }
  // At least one of the two index ids is set from here on. When both exist the plan carries both,
  // and no choice between them is made here.
  OrderPlan::Vector order;
  order.metric = key.op;
  order.query = std::move(query);
  order.slot = order_slot_of(operand, key.column);
  order.exact = exact;
  order.approximate = approximate;
  return OrderPlan{std::move(order)};
}

// Whether a conjunct of the WHERE admits only rows the order's query matches: a text atomic on
// the same index with the same terms and mode, reading the same parameter if either reads one
// (so a rebind keeps them equal).
bool where_matches_order_query(std::span<const BoundPredicate> filters, engine::IndexId index,
                               const BoundTextMatch& query) {
  // Only a conjunct that is itself a text predicate counts. A match inside an OR would admit other
  // rows, and an empty WHERE gives false, so such statements get the score form.
  return std::any_of(filters.begin(), filters.end(), [&](const BoundPredicate& filter) {
    const auto* text = filter.get_if<BoundPredicate::Text>();
    return text != nullptr && text->index == index && text->mode == query.match.mode &&
           text->terms == query.match.terms && text->slot == query.slot;
  });
}

// Three outcomes: a score over the search() leaf when the texts agree, an index walk when the
// WHERE already demands this very match, and otherwise a score over every row the WHERE admits.
QlResult<OrderPlan> compile_bm25_order(CompileContext& context, engine::CollectionId collection,
                                       const OrderKey::Bm25& key,
                                       std::span<const BoundPredicate> filters) {
  const engine::IndexId index =
      ZV_TRY(find_index(context, collection, key.column, IndexFamily::Text, {}, kOrderTextWords));
  BoundTextMatch bound = ZV_TRY(bind_text_match(context.bind, key.query));
  // The reverse of the distance orders, where the best row has the smallest value and DESC is the
  // refused direction.
  if (!key.descending)
    return std::unexpected(
        QlError::unsupported("ORDER BY ts_rank_cd(...) ASC: a BM25 order ranks best-first "
                             "and has no ascending form; write DESC"));
  // The BM25 walk answers only the rows its own terms match; it orders the statement only when
  // the WHERE admits no other row. Otherwise the order is a score over every row the WHERE
  // admits, and an ORDER BY never changes which rows answer.
  const std::optional<SearchBinding>& search = context.search;
  // After a second search() the binding has no text, so a BM25 order is then never tied to a
  // search.
  const bool ranks_the_search = search && search->text && search->index == index;
  // The comparison below uses the terms bound from the parameter's present value, so the shape of
  // the plan depends on that value: equal to the search's text it takes the search leaf, otherwise
  // one of the other two forms. The note records that dependence.
  if (ranks_the_search && bound.slot)
    note_folded_value(context, bound.slot->source,
                      "ORDER BY ts_rank_cd(...), which ranks the terms search() matched when "
                      "the value is the search's text");
  // The search's own text: scored by the terms the search matched, as search_score().
  if (ranks_the_search && *search->text == bound.match.terms)
    return OrderPlan{OrderPlan::Score{CompiledScoreExpr{search_score_leaf(*search), {}}, true}};
  // Must run before the next line, which moves the terms out of `bound` that this comparison
  // reads.
  const bool walk_answers = where_matches_order_query(filters, index, bound);
  RankTextQuery query{std::move(bound.match.terms), bound.match.mode, std::nullopt};
  if (bound.slot) query.slot = TypedSlot{bound.slot->source, std::string(key.column), 0};
  if (!walk_answers) {
    // A row the terms do not match scores 0 and comes last.
    std::vector<ScoreSlot> slots;
    // The tree is this single leaf, so its walk position is 0, the root.
    ScoreExpr leaf = text_match_leaf(index, std::move(query), 0, key.query, slots);
    return OrderPlan{OrderPlan::Score{CompiledScoreExpr{std::move(leaf), std::move(slots)}, true}};
  }
  // The walk has no score tree, so the slot and the parse flags that a ScoreSlot would hold are
  // stored in the order itself.
  OrderPlan::Bm25 order;
  order.index = index;
  order.terms = std::move(query.terms);
  order.mode = query.mode;
  order.slot = std::move(query.slot);
  order.tsquery_syntax = key.query.tsquery_syntax;
  order.fuzzy = key.query.fuzzy;
  return OrderPlan{std::move(order)};
}

// Binds a score expression depth first, left before right, counting walk positions.
struct ScoreBinder {
  CompileContext& context;
  engine::CollectionId collection;
  // Filled as leaves are met, which leaves the slots in walk order without sorting.
  std::vector<ScoreSlot> slots;
  // The number the next visited node will get.
  uint32_t position = 0;

  QlResult<ScoreExpr> bind(const OrderExpr& expression) {
    // The number is taken before the operands are visited, so a parent precedes its children: in
    // `1 - distance` the subtraction is 0, the constant 1 and the distance 2. node_at counts the
    // same way, and the two must stay in step.
    const uint32_t node = position++;
    // Overload resolution picks the handler by shape, so a new kind of OrderExpr does not compile
    // until it has a bind_node.
    return std::visit([&](const auto& shape) { return bind_node(node, shape); }, expression.value);
  }

  static ScoreExpr leaf(ScoreExpr::Kind kind) {
    ScoreExpr out;
    out.kind = kind;
    return out;
  }

  // The node number goes unnamed in handlers that record no slot, but it has been consumed all the
  // same, so later positions stay right.
  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::Num& number) {
    ScoreExpr out = leaf(ScoreExpr::Kind::Constant);
    out.constant = number.value;
    return out;
  }

  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::Column& column) {
    const engine::Kind kind = ZV_TRY(column_kind(context, collection, column.name));
    // The kind is checked before the index lookup, so a text column gets this message even if it
    // has no scalar index.
    if (kind.code == engine::Kind::Text)
      return std::unexpected(QlError::unsupported(kernel::str_cat(
          "`", column.name,
          "` is TEXT: a score term is numeric, and a text column is refused at prepare: "
          "name a numeric column")));
    ScoreExpr out = leaf(ScoreExpr::Kind::Scalar);
    out.index = ZV_TRY(
        find_index(context, collection, column.name, IndexFamily::Scalar, {}, kOrderScalarWords));
    return out;
  }

  QlResult<ScoreExpr> bind_node(uint32_t node, const OrderExpr::Bm25& term) {
    const engine::IndexId index = ZV_TRY(
        find_index(context, collection, term.column, IndexFamily::Text, {}, kOrderTextWords));
    // Binding comes after the index lookup, so a missing text index is reported ahead of a bad
    // query.
    RankTextQuery query = ZV_TRY(bind_rank_text_query(context, term.column, term.query));
    return text_match_leaf(index, std::move(query), node, term.query, slots);
  }

  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::SearchScore&) {
    // The binding holds the text of the statement's one search(); after a second search() it
    // holds none.
    const std::optional<SearchBinding>& search = context.search;
    // The presence of a binding is tested first because the next check reads through it.
    if (!search) return std::unexpected(QlError::refused("search_score", kScoreWithoutSearch, 0));
    if (!search->text)
      return std::unexpected(QlError::refused("search_score", kScoreOverSeveralSearches, 0));
    return search_score_leaf(*search);
  }

  QlResult<ScoreExpr> bind_node(uint32_t node, const OrderExpr::Distance& distance) {
    ScoreExpr out = leaf(ScoreExpr::Kind::VectorDistance);
    // A distance inside an expression needs an exact index; the graph and quantized indexes that a
    // plain vector order accepts are not considered here.
    out.index = ZV_TRY(find_index(context, collection, distance.column, IndexFamily::ExactVector,
                                  {}, kOrderExactVectorWords));
    const ValueExpr operand = vector_operand_value(distance.right);
    out.vector = ZV_TRY(bind_vector(context.bind, operand));
    out.metric = order_metric_of(distance.op);
    // `<->` answers the Euclidean distance, the square root of the squared one.
    out.square_root = distance.op == DistanceOp::L2;
    // A literal vector leaves no slot and stays as bound.
    if (std::optional<TypedSlot> slot = order_slot_of(operand, distance.column))
      slots.push_back(ScoreSlot{node, ScoreSlot::Role::Vector, {std::move(*slot)}});
    return out;
  }

  QlResult<ScoreExpr> bind_node(uint32_t node, const OrderExpr::StDistance& distance) {
    ScoreExpr out = leaf(ScoreExpr::Kind::Distance);
    out.index = ZV_TRY(find_index(context, collection, distance.column, IndexFamily::SpatialPoint,
                                  {}, kOrderPointWords));
    const LonLat centre = ZV_TRY(bind_point(context.bind, distance.point.lon, distance.point.lat));
    out.lon = centre.lon;
    out.lat = centre.lat;
    std::vector<TypedSlot> centre_slots = point_slots(distance.point, distance.column);
    // point_slots returns either nothing or both coordinates, which gives a Centre slot its fixed
    // pair.
    if (!centre_slots.empty())
      slots.push_back(ScoreSlot{node, ScoreSlot::Role::Centre, std::move(centre_slots)});
    return out;
  }

  QlResult<ScoreExpr> binary(ScoreExpr::Kind kind, const OrderExpr& left, const OrderExpr& right) {
    ScoreExpr out = leaf(kind);
    // Two separate statements fix left before right. Binding the right operand first would give
    // the nodes numbers that node_at, which goes through the children in list order, resolves to
    // other nodes.
    out.children.push_back(ZV_TRY(bind(left)));
    out.children.push_back(ZV_TRY(bind(right)));
    return out;
  }

  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::Add& node) {
    return binary(ScoreExpr::Kind::Add, *node.left, *node.right);
  }
  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::Sub& node) {
    return binary(ScoreExpr::Kind::Subtract, *node.left, *node.right);
  }
  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::Mul& node) {
    return binary(ScoreExpr::Kind::Multiply, *node.left, *node.right);
  }
  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::Div& node) {
    return binary(ScoreExpr::Kind::Divide, *node.left, *node.right);
  }
  QlResult<ScoreExpr> bind_node(uint32_t, const OrderExpr::Neg& node) {
    // A unary node has one child, numbered right after the node itself.
    ScoreExpr out = leaf(ScoreExpr::Kind::Negate);
    out.children.push_back(ZV_TRY(bind(*node.operand)));
    return out;
  }
};

// The new state of one slot's node, computed before anything is changed.
struct ScoreSlotRebound {
  // One field is filled, according to the slot's role; the others keep their defaults and are not
  // read.
  std::optional<RankTextQuery> text;
  std::vector<float> vector;
  LonLat centre;
};

}  // namespace

std::vector<TypedSlot> point_slots(const PointArg& point, std::string_view column) {
  // One parameter is enough to keep both coordinates, because the centre is bound again as a pair.
  // A fixed longitude with `$1` as latitude gives two slots, numbered 0 and 1; two literals give
  // none.
  if (!reads_parameter(point.lon) && !reads_parameter(point.lat)) return {};
  return {TypedSlot{point.lon, std::string(column), 0},
          TypedSlot{point.lat, std::string(column), 1}};
}

QlResult<OrderPlan> compile_ranking_order(CompileContext& context, engine::CollectionId collection,
                                          const OrderKey& key,
                                          std::span<const BoundPredicate> filters) {
  if (const auto* nearest = std::get_if<OrderKey::Nearest>(&key.value))
    return compile_nearest_order(context, collection, *nearest);
  if (const auto* vector = std::get_if<OrderKey::Vector>(&key.value))
    return compile_vector_order(context, collection, *vector);
  // The one route that needs the filters, to learn whether the WHERE already restricts rows to the
  // query's matches.
  if (const auto* bm25 = std::get_if<OrderKey::Bm25>(&key.value))
    return compile_bm25_order(context, collection, *bm25, filters);
  const auto* expression = std::get_if<OrderKey::Expression>(&key.value);
  // compile_row_order deals with plain columns before it calls here, so a key that matches none of
  // the four kinds is a programming error.
  if (expression == nullptr)
    kernel::panic("compile_ranking_order: a column order reached the ranking orders");
  CompiledScoreExpr score = ZV_TRY(bind_score_expr(context, collection, expression->expression));
  return OrderPlan{OrderPlan::Score{std::move(score), expression->descending}};
}

QlResult<CompiledScoreExpr> bind_score_expr(CompileContext& context,
                                            engine::CollectionId collection,
                                            const OrderExpr& expression) {
  // Each expression gets a fresh binder, so numbering starts at 0 and the slots belong to this
  // tree alone.
  ScoreBinder binder{context, collection, {}, 0};
  ScoreExpr tree = ZV_TRY(binder.bind(expression));
  return CompiledScoreExpr{std::move(tree), std::move(binder.slots)};
}

QlResult<void> rebind_slot(CompiledScoreExpr& expression, BindContext& bind) {
  // New values are first computed on the side. If any slot fails to bind, the function returns
  // with the expression untouched, never with a mix of old and new values.
  std::vector<ScoreSlotRebound> rebound;
  rebound.reserve(expression.slots.size());
  for (const ScoreSlot& slot : expression.slots) {
    ScoreSlotRebound next;
    switch (slot.role) {
      case ScoreSlot::Role::TextQuery:
        next.text = ZV_TRY(rebind_rank_text_query(bind, slot));
        break;
      case ScoreSlot::Role::Vector:
        // This `break` leaves the switch, not the loop: a slot without an expression still adds an
        // entry below, which keeps `rebound` aligned with the slots.
        if (!slot.slots.front().expr) break;
        next.vector = ZV_TRY(bind_vector(bind, *slot.slots.front().expr));
        break;
      case ScoreSlot::Role::Centre:
        // Both coordinates are needed; if either has no expression, the centre stays as it is.
        if (!slot.slots[0].expr || !slot.slots[1].expr) break;
        next.centre = ZV_TRY(bind_point(bind, *slot.slots[0].expr, *slot.slots[1].expr));
        break;
    }
    rebound.push_back(std::move(next));
  }
  // Every slot bound: swap the new values in.
  for (size_t slot_index = 0; slot_index < rebound.size(); ++slot_index) {
    const ScoreSlot& slot = expression.slots[slot_index];
    // Node numbers remain valid throughout this loop because it changes fields of nodes and never
    // the shape of the tree.
    ScoreExpr* node = expression.node_at(slot.node);
    if (node == nullptr) kernel::panic("rebind_slot: a score slot names no node of its tree");
    ScoreSlotRebound& next = rebound[slot_index];
    switch (slot.role) {
      case ScoreSlot::Role::TextQuery:
        // Repeats the test of the first pass, so that a placeholder result never overwrites the
        // terms in the tree.
        if (slot.slots.front().expr && next.text) {
          node->query_text = std::move(next.text->terms);
          node->text.flags = static_cast<uint8_t>(next.text->mode);
        }
        break;
      case ScoreSlot::Role::Vector:
        if (slot.slots.front().expr) node->vector = std::move(next.vector);
        break;
      case ScoreSlot::Role::Centre:
        // The same condition as when the centre was bound; without it, a skipped slot would put a
        // default centre into the node.
        if (slot.slots[0].expr && slot.slots[1].expr) {
          node->lon = next.centre.lon;
          node->lat = next.centre.lat;
        }
        break;
    }
  }
  return {};
}

}  // namespace zorvial::lang
