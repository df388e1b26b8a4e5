/*
 * Turns a prepared query into a structured explanation, prints that in a full and a compact form,
 * and can run the query first to collect its totals. explain_prepared_query fills the structure
 * from the plan: one entry per filter with the source that answers it, then the order, the
 * driver's walk and the projection. The printers read only that structure. Filter answers depend
 * on the membership state stored in the prepared query, so explaining after a run can give other
 * text than explaining before it.
 */
#include "core/engine/src/query/explain/explain_query.h"

#include <cstdio>

#include "core/engine/src/geometry/coordinate_text.h"
#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/explain/aggregate_explain.h"
#include "core/engine/src/query/explain/filter_explain.h"
#include "core/engine/src/query/model/score_expr.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

using DK = CandidateDriverKind;

// snprintf limits the output to the buffer, so a value needing more than 63 characters is cut
// short rather than written past the end.
std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string shortest(double value) {
  std::string text;
  append_shortest_positional(value, text);
  return text;
}

std::string names(const IndexDescriptor& index) { return index.name + " (" + index.field + ")"; }

// Longitude is printed before latitude, and a box goes from its south-west to its north-east
// corner. A radius of 500 metres around longitude 2.35 and latitude 48.85 reads "radius 500.0 m of
// 2.350000,48.850000".
std::string point_text(const PointFilter& filter) {
  if (filter.kind == PointFilter::Kind::Radius)
    return "radius " + fixed(filter.metres, 1) + " m of " + fixed(filter.lon, 6) + "," +
           fixed(filter.lat, 6);
  return "bbox " + fixed(filter.west, 6) + "," + fixed(filter.south, 6) + " .. " +
         fixed(filter.east, 6) + "," + fixed(filter.north, 6);
}

std::string geometry_text(const GeometryPredicate& predicate) {
  switch (predicate.kind) {
    case GeometryPredicate::Kind::Intersects:
      return "ST_Intersects (spheroidal)";
    case GeometryPredicate::Kind::Within:
      return "ST_Within (planar)";
    case GeometryPredicate::Kind::Contains:
      return "ST_Contains (planar)";
    case GeometryPredicate::Kind::DWithin:
      return "ST_DWithin " + fixed(predicate.metres, 1) + " m (spheroidal)";
    // Overlaps leaves the switch for the return below, which also gives the function a result on
    // every path.
    case GeometryPredicate::Kind::Overlaps:
      break;
  }
  return "&& (planar bounding boxes, float4)";
}

// Only the search mode tells query tokens from dictionary terms: 2 groups holding 7 terms in total
// read "search, 2 token(s) expanded to 7 dictionary term(s)". The other modes print just the
// number of terms.
std::string text_match_text(const TextQuery& query) {
  const std::string terms = std::to_string(query.terms.size());
  switch (query.mode) {
    case TextMode::Any:
      return "any of " + terms + " term(s)";
    case TextMode::All:
      return "all of " + terms + " term(s)";
    case TextMode::Phrase:
      return "phrase of " + terms + " term(s)";
    case TextMode::Search:
      break;
  }
  return "search, " + std::to_string(query.groups.size()) + " token(s) expanded to " + terms +
         " dictionary term(s)" + (query.truncated ? ", TRUNCATED at the walk's bound" : "");
}

const char* comparison_text(uint8_t code) {
  // The code is an index into this table, so the order of the words is part of the encoding: 0 is
  // "=", 3 is "<=" and 5 is ">=". The range check keeps any larger code from reading past the
  // table.
  static constexpr const char* kWords[] = {"=", "<>", "<", "<=", ">", ">="};
  return code < 6 ? kWords[code] : "?";
}

std::string edge_literal_text(const EdgeLiteral& literal) {
  switch (literal.kind) {
    case EdgeLiteral::Kind::None:
      return "null";
    case EdgeLiteral::Kind::Bool:
      return literal.boolean ? "true" : "false";
    case EdgeLiteral::Kind::Int:
      return std::to_string(literal.integer);
    case EdgeLiteral::Kind::Real:
      return shortest(literal.real);
    // Text leaves the switch for the quoted form below; the other kinds print bare, which tells
    // the number 5 from the text '5'.
    case EdgeLiteral::Kind::Text:
      break;
  }
  return "'" + literal.text + "'";
}

// The membership set behind a set-backed node predicate, as the run left it.
std::string node_set_text(const MembershipState& state) {
  // The two built forms report different units, ids for a sorted set and bytes for a bitmap, so
  // their numbers cannot be compared with each other.
  switch (state.tag()) {
    case MembershipState::Tag::Sorted:
      return "membership set, " + std::to_string(state.set()->sequences().size()) + " ids";
    case MembershipState::Tag::Bitmap:
      return "membership bitmap, " + std::to_string(state.set()->bitmap_bytes().size()) + " bytes";
    default:
      return "membership set, unbuilt";
  }
}

// Builds one line from the hop range, the start and every condition in plan order. Hops 1 to 3
// from sequence 42 with one edge condition give "traversal depth 1..3 from sequence 42; edge
// weight > 5".
std::string traversal_text(const QueryFilter::Traversal& traversal) {
  std::string text = "traversal depth " + std::to_string(traversal.settings.min_hops) + ".." +
                     std::to_string(traversal.settings.max_hops) + " from sequence " +
                     std::to_string(traversal.settings.start.sequence);
  for (const EdgeCondition& condition : traversal.edge_conditions)
    text += "; edge " + condition.property + " " + comparison_text(condition.comparison) + " " +
            edge_literal_text(condition.literal);
  for (const NodePredicate& node : traversal.node_predicates) {
    const IndexDescriptor& index = node.index();
    text += "; node " + index.name + "." + index.field;
    // A predicate without a set is an equality answered from an index posting. It has no set state
    // to print, so the loop moves on before node_set_text.
    if (!node.set_backed()) {
      text += " = <value> via index posting";
      continue;
    }
    // A set-backed predicate that is not a point is printed as a range.
    if (const auto* point = std::get_if<NodePredicate::Point>(&node.data))
      text += point->filter.kind == PointFilter::Kind::Radius ? " radius" : " bbox";
    else
      text += " range";
    text += " via " + node_set_text(node.state);
  }
  return text;
}

const char* direction_text(bool descending) { return descending ? "Descending" : "Ascending"; }

const char* metric_text(VectorMetric metric) {
  switch (metric) {
    case VectorMetric::Cosine:
      return "Cosine";
    case VectorMetric::SquaredL2:
      return "SquaredL2";
    case VectorMetric::NegativeDot:
      return "NegativeDot";
  }
  return "?";
}

// Whether the driver walks the filter at `position` itself.
bool driver_walks(const PreparedQuery& prepared, uint64_t position) {
  const DriverPlan& driver = prepared.driver;
  // These drivers certify only the filter they were built from. A second filter of the same kind,
  // at another position, gets false here and has its answer worked out separately.
  switch (driver.kind()) {
    case DK::Scalar:
    case DK::Keys:
    case DK::Graph:
    case DK::Spatial:
    case DK::Membership:
    case DK::Nearest:
      return driver.built_from() == position;
    case DK::Text: {
      if (driver.built_from() != position) return false;
      // The position alone is not enough for text: merged postings show that the terms occur, not
      // that they stand together, so a phrase must not be reported as certified by the walk.
      return prepared.filters[position].as_text().query.mode != TextMode::Phrase;
    }
    // The remaining drivers certify no filter. Geometry is one of them, because its index boxes
    // only admit candidates and the row then refines them.
    default:
      return false;
  }
}

// A phrase is settled against the row's own text: its postings only show that every term is
// there.
bool text_match_reads_row(const TextQuery& query) { return query.phrase.has_value(); }

// Whether ordering the candidates reads their rows: a Scalar order unless the driver's scalar
// walk delivers it, a Distance order unless the driver walks the order's own point index, a
// Score order when some leaf reads the row.
bool ranking_reads_row(const PreparedQuery& prepared, uint32_t shape) {
  const DriverPlan& driver = prepared.driver;
  switch (prepared.order.kind()) {
    case QueryOrder::Kind::Scalar:
      return (shape & kShapeOrderRidesScalar) == 0;
    case QueryOrder::Kind::Distance: {
      const IndexId order = std::get<QueryOrder::Distance>(prepared.order.data).index.id;
      // Being a point walk is not enough. The ids must match, because a walk over another point
      // index carries the coordinates of another field, and the ordering would then need the row.
      if (const auto* nearest = std::get_if<DriverPlan::Nearest>(&driver.data))
        return nearest->index.id != order;
      if (const auto* spatial = std::get_if<DriverPlan::Spatial>(&driver.data))
        return spatial->index.id != order;
      return true;
    }
    case QueryOrder::Kind::Score:
      return score_expr_reads_rows(std::get<QueryOrder::Score>(prepared.order.data).expression,
                                   driver.summary());
    default:
      return false;
  }
}

// Called for a filter that is not an alias, is not walked by the driver and has an Ineligible
// membership slot, so only its kind, the driver and the row reads of the query are left to decide.
FilterAnswer answer_by_kind(const PreparedQuery& prepared, const QueryFilter& filter,
                            bool rows_read) {
  switch (filter.kind()) {
    case QueryFilter::Kind::Scalar: {
      const QueryFilter::Scalar& scalar = filter.as_scalar();
      // All three conditions are needed for a probe: the filter is marked for it, the predicate is
      // an equality, and the query does not read rows anyway. If rows are read, the same equality
      // is reported as answered by the row.
      return scalar.probe && scalar.predicate.kind == ScalarKeyPredicate::Kind::Eq && !rows_read
                 ? FilterAnswer::PostingProbed
                 : FilterAnswer::Row;
    }
    case QueryFilter::Kind::Traversal:
      return FilterAnswer::TraversalFrontier;
    case QueryFilter::Kind::Point: {
      const IndexId index = filter.as_point().index.id;
      const auto* spatial = std::get_if<DriverPlan::Spatial>(&prepared.driver.data);
      const auto* nearest = std::get_if<DriverPlan::Nearest>(&prepared.driver.data);
      // The driver's own point filter was settled earlier by driver_walks. What matches here is
      // another point filter on the same index, whose key the candidate already carries.
      if ((spatial && spatial->index.id == index) || (nearest && nearest->index.id == index))
        return FilterAnswer::CandidateCarriesKey;
      return FilterAnswer::Row;
    }
    case QueryFilter::Kind::Text:
      return text_match_reads_row(filter.as_text().query) ? FilterAnswer::Row
                                                          : FilterAnswer::PostingProbed;
    // The key filter that the driver was built from is settled before this point, so this case
    // covers any further key filter of the query.
    case QueryFilter::Kind::Key:
      // Only the external-key walk certifies a key filter; under any other driver the
      // candidate's row answers it.
      return prepared.driver.kind() == DK::Keys ? FilterAnswer::DrivingWalkCertifies
                                                : FilterAnswer::Row;
    case QueryFilter::Kind::Boolean:
      return FilterAnswer::MembershipNotWalked;
    default:
      return FilterAnswer::Row;
  }
}

// Filter kinds that do not come through here leave index_name unset, and explanation_text tests
// for that before printing a name.
void name_index(FilterExplanation& out, const char* kind_word, const IndexDescriptor& index) {
  out.kind_word = kind_word;
  out.index_name = index.name;
  out.field_name = index.field;
}

// Works in two separate steps: the first switch describes the filter, and the chain after it
// decides what answers it. A new filter kind needs a case in the first switch and, unless Row is
// right for it, one in answer_by_kind.
FilterExplanation explain_filter(const PreparedQuery& prepared, uint64_t position, bool rows_read) {
  const QueryFilter& filter = prepared.filters[position];
  FilterExplanation out;
  out.position = position;
  switch (filter.kind()) {
    case QueryFilter::Kind::Scalar: {
      const QueryFilter::Scalar& scalar = filter.as_scalar();
      name_index(out, "scalar", scalar.index);
      out.detail = explain_key_predicate(scalar.predicate);
      break;
    }
    case QueryFilter::Kind::Alias:
      out.kind_word = "scalar";
      out.detail = "folded into position " + std::to_string(filter.as_alias().position);
      break;
    case QueryFilter::Kind::JsonEq:
      out.kind_word = "json";
      out.field_name = filter.as_json_eq().field;
      out.detail = "structural JSON equality";
      break;
    case QueryFilter::Kind::Traversal:
      out.kind_word = "graph";
      out.detail = traversal_text(filter.as_traversal());
      break;
    case QueryFilter::Kind::Point: {
      const QueryFilter::Point& point = filter.as_point();
      name_index(out, "point", point.index);
      out.detail = point_text(point.filter);
      break;
    }
    case QueryFilter::Kind::Geometry: {
      const QueryFilter::Geometry& geometry = filter.as_geometry();
      name_index(out, "geometry", geometry.index);
      out.detail = geometry_text(geometry.predicate);
      break;
    }
    case QueryFilter::Kind::Text: {
      const TextQuery& query = filter.as_text().query;
      name_index(out, "text", query.descriptor);
      out.detail = text_match_text(query);
      break;
    }
    case QueryFilter::Kind::Key:
      out.kind_word = "key";
      out.detail = explain_key_predicate(filter.as_key().range);
      break;
    case QueryFilter::Kind::Boolean: {
      const QueryFilter::Boolean& boolean = filter.as_boolean();
      out.kind_word = "boolean";
      // The state after the arrow comes from the membership slot with the filter's own position,
      // so it tells what the run has built for this filter so far.
      out.detail = std::string(boolean.label) + ": " + explain_filter_text(boolean.set) + " -> " +
                   explain_membership_state(prepared.membership[position]);
      break;
    }
  }
  // The order of the tests matters. An alias is answered at another position, so its own slot says
  // nothing, and a filter certified by the driver is reported as such whatever its membership tag
  // holds.
  if (filter.kind() == QueryFilter::Kind::Alias) {
    out.answer = FilterAnswer::FoldedInto;
    out.folded_into = filter.as_alias().position;
  } else if (driver_walks(prepared, position)) {
    out.answer = FilterAnswer::DrivingWalkCertifies;
  } else {
    switch (prepared.membership[position].tag()) {
      case MembershipState::Tag::Unbuilt:
        out.answer = FilterAnswer::MembershipNotWalked;
        break;
      case MembershipState::Tag::Overflow:
        out.answer = FilterAnswer::MembershipOverBudget;
        break;
      case MembershipState::Tag::Sorted:
      case MembershipState::Tag::Bitmap:
        out.answer = FilterAnswer::MembershipBuilt;
        break;
      // Ineligible means that no membership set answers the filter, so the answer comes from its
      // kind.
      case MembershipState::Tag::Ineligible:
        out.answer = answer_by_kind(prepared, filter, rows_read);
        break;
    }
  }
  return out;
}

// The branches are chosen at compile time for each order alternative. The last one takes whatever
// is left and reads property and descending, so a new alternative needs its own branch above it.
void explain_order(const PreparedQuery& prepared, QueryExplanation& out) {
  std::visit(
      [&](const auto& order) {
        using T = std::decay_t<decltype(order)>;
        if constexpr (std::is_same_v<T, QueryOrder::EntityId>) {
          out.order_word = "entity_id";
          out.order = "ascending entity id";
        } else if constexpr (std::is_same_v<T, QueryOrder::Scalar>) {
          out.order_word = "scalar";
          out.order = names(order.index) + " " + direction_text(order.descending);
        } else if constexpr (std::is_same_v<T, QueryOrder::ExactVector>) {
          out.order_word = "exact_vector";
          out.order = names(order.index) + " " + metric_text(order.metric);
        } else if constexpr (std::is_same_v<T, QueryOrder::ApproximateVector>) {
          out.order_word = "approximate_vector";
          out.order = names(order.index) + " " + metric_text(order.metric) +
                      ", ef=" + std::to_string(order.ef);
        } else if constexpr (std::is_same_v<T, QueryOrder::Bm25>) {
          out.order_word = "bm25";
          out.order = names(order.query.descriptor) + ", " + text_match_text(order.query);
        } else if constexpr (std::is_same_v<T, QueryOrder::Driver>) {
          out.order_word = "driver";
          out.order = "driver walk key " + order.locator.debug_text();
        } else if constexpr (std::is_same_v<T, QueryOrder::Distance>) {
          out.order_word = "distance";
          out.order = names(order.index) + " ascending from " + fixed(order.lon, 6) + "," +
                      fixed(order.lat, 6);
        } else if constexpr (std::is_same_v<T, QueryOrder::Score>) {
          out.order_word = "score";
          out.order = std::string("arithmetic expression ") + direction_text(order.descending);
          // The score order is the only one that also fills score_leaves; for the others the list
          // stays empty and explanation_text leaves the section out.
          explain_score_leaves(order.prepared, out.score_leaves);
        } else {
          out.order_word = "edge";
          out.order =
              "reaching edge property `" + order.property + "` " + direction_text(order.descending);
        }
      },
      prepared.order.data);
}

// Writes the walk line and marks the scans. scan is set for the entity walk and the three vector
// walks and keeps its default elsewhere; driver_lines turns it into the printed note.
void explain_driver(const PreparedQuery& prepared, QueryExplanation& out) {
  out.driver = prepared.driver.summary();
  std::visit(
      [&](const auto& plan) {
        using T = std::decay_t<decltype(plan)>;
        if constexpr (std::is_same_v<T, DriverPlan::Entities>) {
          out.walk = "primary tree, every row of the collection";
          out.scan = true;
        } else if constexpr (std::is_same_v<T, DriverPlan::Scalar>) {
          out.walk =
              "scalar index " + names(plan.index) + ", " + explain_key_predicate(plan.predicate);
        } else if constexpr (std::is_same_v<T, DriverPlan::Graph>) {
          out.walk = "bounded traversal of filter " + std::to_string(plan.position);
        } else if constexpr (std::is_same_v<T, DriverPlan::Spatial>) {
          // The number of ranges shows how finely the area was split, and the suffix appears only
          // when the plan fell back to the whole world.
          out.walk = "point index " + names(plan.index) + ", " + point_text(plan.filter) + ", " +
                     std::to_string(plan.ranges.size()) + " Hilbert range(s)" +
                     (plan.fallback_world ? ", world fallback" : "");
        } else if constexpr (std::is_same_v<T, DriverPlan::Nearest>) {
          out.walk = "point index " + names(plan.index) + ", outward ring walk from " +
                     fixed(plan.lon, 6) + "," + fixed(plan.lat, 6);
        } else if constexpr (std::is_same_v<T, DriverPlan::Geometry>) {
          out.walk = "geometry index " + names(plan.index) + ", " +
                     std::to_string(plan.ranges.size()) + " cell range(s)" +
                     (plan.fallback_world ? ", world fallback" : "") +
                     ", box admits then the row refines";
        } else if constexpr (std::is_same_v<T, DriverPlan::Text>) {
          out.walk = "text index " + names(plan.query.descriptor) + ", merge of " +
                     std::to_string(plan.query.terms.size()) + " term stream(s), " +
                     text_match_text(plan.query);
        } else if constexpr (std::is_same_v<T, DriverPlan::ExactVector>) {
          out.walk = "exact vector index " + names(plan.index) + ", page-order sidecar scan";
          out.scan = true;
        } else if constexpr (std::is_same_v<T, DriverPlan::QuantizedVector>) {
          out.walk =
              "quantized vector index " + names(plan.index) + ", compact scan then f32 rerank";
          out.scan = true;
        } else if constexpr (std::is_same_v<T, DriverPlan::VamanaVector>) {
          out.walk = "vamana graph index " + names(plan.index) + ", node keyspace in key order";
          out.scan = true;
        } else if constexpr (std::is_same_v<T, DriverPlan::Keys>) {
          out.walk = "external-key mapping keyspace, " + explain_key_predicate(plan.range);
        } else {
          // The position is used as an index into membership just below, so a driver naming a slot
          // that does not exist must stop here instead of reading past the vector.
          ZV_ASSERT(plan.position < prepared.membership.size(), "a membership driver names filter ",
                    plan.position, " beyond the ", prepared.membership.size(), " membership slots");
          out.walk = "membership set of filter " + std::to_string(plan.position) + " (" +
                     explain_membership_state(prepared.membership[plan.position]) +
                     "), ascending entity id";
        }
      },
      prepared.driver.data);
}

}  // namespace

// Describes the form of a predicate and never its values: keys are held encoded, so a range shows
// only the length of each bound. An included lower and an excluded upper bound of 9 bytes each
// read "range lower [9 bytes, upper (9 bytes".
std::string explain_key_predicate(const ScalarKeyPredicate& predicate) {
  switch (predicate.kind) {
    case ScalarKeyPredicate::Kind::Empty:
      return "empty range";
    case ScalarKeyPredicate::Kind::Eq:
      return "= one encoded value";
    case ScalarKeyPredicate::Kind::Range:
      return "range lower " +
             explain_bound_length(predicate.lower.kind, predicate.lower.key.size()) +
             " bytes, upper " +
             explain_bound_length(predicate.upper.kind, predicate.upper.key.size()) + " bytes";
    case ScalarKeyPredicate::Kind::IsNull:
      return "IS NULL";
    case ScalarKeyPredicate::Kind::IsMissing:
      return "IS MISSING";
  }
  return "empty range";
}

// Appends the leaves depth first, children in their stored order, and does not clear what out
// already holds. Operators get no line of their own: a sum of a scalar and the constant 2 gives a
// "scalar" line and then "literal 2".
void explain_score_leaves(const PreparedScore& expression, std::vector<std::string>& out) {
  switch (expression.kind) {
    case ScoreExpr::Kind::Constant:
      out.push_back("literal " + shortest(expression.constant));
      return;
    case ScoreExpr::Kind::Scalar:
      out.push_back("scalar " + names(expression.index));
      return;
    case ScoreExpr::Kind::TextMatchScore:
      out.push_back("bm25 " + expression.text.descriptor.name + " (" +
                    text_match_text(expression.text) + ")");
      return;
    case ScoreExpr::Kind::TextQueryScore:
      out.push_back("search_score " + expression.text.descriptor.name + " (" +
                    text_match_text(expression.text) + ")");
      return;
    case ScoreExpr::Kind::VectorDistance:
      out.push_back("vector_similarity " + expression.vector.index.name + " (" +
                    metric_text(expression.vector.metric) + ")");
      return;
    case ScoreExpr::Kind::Distance:
      out.push_back("distance " + expression.index.name + " from " + fixed(expression.lon, 6) +
                    "," + fixed(expression.lat, 6));
      return;
    // Every kind not named above is treated as an operator. A new leaf kind without a case would
    // have its children walked and, having none, would vanish from the list without an error.
    default:
      for (const PreparedScore& child : expression.children) explain_score_leaves(child, out);
  }
}

// The opening bracket carries the kind of the bound, "[" for included and "(" for excluded, for
// lower and upper bounds alike. The length is ignored when the bound is unbounded.
std::string explain_bound_length(KeyBound::Kind kind, uint64_t length) {
  switch (kind) {
    case KeyBound::Kind::Included:
      return "[" + std::to_string(length);
    case KeyBound::Kind::Excluded:
      return "(" + std::to_string(length);
    case KeyBound::Kind::Unbounded:
      break;
  }
  return "unbounded";
}

// folded_into is read only for FoldedInto, the one answer for which explain_filter sets it.
std::string filter_answer_text(const FilterExplanation& filter) {
  switch (filter.answer) {
    case FilterAnswer::DrivingWalkCertifies:
      return "index posting: the driving walk certifies it";
    case FilterAnswer::MembershipBuilt:
      return "membership set built from postings";
    case FilterAnswer::MembershipNotWalked:
      return "membership set, not walked yet (no page has run)";
    case FilterAnswer::MembershipOverBudget:
      return "row: the membership walk exceeded its budget and every candidate reads the row";
    case FilterAnswer::PostingProbed:
      return "index posting, probed per candidate";
    case FilterAnswer::CandidateCarriesKey:
      return "index posting: the candidate carries the key";
    case FilterAnswer::Row:
      return "row";
    case FilterAnswer::FoldedInto:
      return "nothing: folded into position " + std::to_string(filter.folded_into) +
             ", which answers both";
    case FilterAnswer::TraversalFrontier:
      break;
  }
  return "traversal frontier, materialised once";
}

QueryExplanation explain_prepared_query(const PreparedQuery& prepared) {
  // Filters and membership slots are paired by position, and explain_filter indexes both with the
  // same number, so unequal sizes must stop here before the loop runs.
  ZV_ASSERT(prepared.membership.size() == prepared.filters.size(), "a prepared query holds ",
            prepared.membership.size(), " membership slots for ", prepared.filters.size(),
            " filters");
  QueryExplanation out;
  out.limit = prepared.limit;
  // The shape is worked out once for the whole query. Its row-read bit goes to every filter,
  // because a row read for one purpose changes how an equality filter elsewhere is answered.
  const uint32_t shape = work_shape(prepared);
  const bool reads_row = ranking_reads_row(prepared, shape);
  const bool rows_read = (shape & kShapeRowsRead) != 0;
  for (uint64_t position = 0; position < prepared.filters.size(); ++position)
    out.filters.push_back(explain_filter(prepared, position, rows_read));
  explain_order(prepared, out);
  explain_driver(prepared, out);
  out.ranking_reads_row = reads_row;
  for (const ProjectionItem& item : prepared.projection) {
    // Only Field items refer to the query's field list by number; the other kinds carry their own
    // name, and their field number is not looked at.
    if (item.kind != ProjectionItem::Kind::Field) {
      out.projection.push_back(item.name);
      continue;
    }
    ZV_ASSERT(item.field < prepared.fields.size(), "a projection item names field ", item.field,
              " of ", prepared.fields.size());
    out.projection.push_back(prepared.fields[item.field]);
  }
  return out;
}

namespace {

// The driver line, the walk line and, for a scan, the note: the head of both printed forms.
std::string driver_lines(const QueryExplanation& explanation) {
  std::string text = "driver: " + explanation.driver.debug_text() + "\n";
  text += "  walks: " + explanation.walk + "\n";
  if (explanation.scan)
    text +=
        "  note:  this driver is a SCAN by definition (QL_CONTRACT §6): its work is proportional "
        "to the collection, not to the candidates a predicate admits\n";
  return text;
}

}  // namespace

// Shares its head with the full form but prints only the filters after it, without index names,
// order, limit or projection.
std::string compact_explanation_text(const QueryExplanation& explanation) {
  std::string text = driver_lines(explanation);
  text += explanation.filters.empty() ? "filters: none\n" : "filters:\n";
  for (const FilterExplanation& filter : explanation.filters)
    text += "  [" + std::to_string(filter.position) + "] " + filter.kind_word + " " +
            filter.detail + " -> " + filter_answer_text(filter) + "\n";
  return text;
}

std::string explanation_text(const QueryExplanation& explanation) {
  std::string text = driver_lines(explanation);
  if (explanation.filters.empty()) {
    text += "filters: none\n";
  } else {
    text += "filters:\n";
    for (const FilterExplanation& filter : explanation.filters) {
      std::string named;
      // A filter with both names set reads "[0] scalar by_age (age) = one encoded value -> row";
      // without an index name the detail follows the kind word directly.
      if (filter.index_name && filter.field_name)
        named = " " + *filter.index_name + " (" + *filter.field_name + ")";
      else if (filter.index_name)
        named = " " + *filter.index_name;
      text += "  [" + std::to_string(filter.position) + "] " + filter.kind_word + named + " " +
              filter.detail + " -> " + filter_answer_text(filter) + "\n";
    }
  }
  text += std::string("order: ") + explanation.order_word + " -- " + explanation.order +
          (explanation.ranking_reads_row ? " (the ranking reads the row)" : "") + "\n";
  if (!explanation.score_leaves.empty()) {
    text += "score leaves:\n";
    for (const std::string& leaf : explanation.score_leaves) text += "  " + leaf + "\n";
  }
  // A missing limit prints "none", while a limit of zero is a value and prints "0".
  text += "limit: " + (explanation.limit ? std::to_string(*explanation.limit) : "none") + "\n";
  if (explanation.projection.empty()) {
    text += "projection: ids only (no row is read for the answer itself)\n";
  } else {
    std::string joined;
    for (const std::string& name : explanation.projection)
      joined += (joined.empty() ? "" : ", ") + name;
    text += "projection: " + joined + "\n";
  }
  return text;
}

// Runs the query to its end for its side effects: the totals grow page by page, and the prepared
// query gathers the membership state that the explanation then reads. The rows themselves are
// dropped.
Result<RowsExplainReport> explain_run_rows(ExplainTotals& totals, PreparedQuery& prepared,
                                           const StatementStop& stop) {
  std::optional<ApproximationReport> approximation;
  auto ran = drive_pages(
      prepared,
      [&](PreparedQuery& query) {
        return drive_candidates(query, statement_run_budget(stop), stop.interrupt,
                                DriveMember::plan_explanation());
      },
      [&](const QueryPage& page) {
        absorb_page(totals, page.work, page.rows.size());
        // A later page's report replaces an earlier one, and a page without a report leaves the
        // last one in place.
        if (page.approximation) approximation = page.approximation;
        // The callback never stops the loop, so the run ends at a page that is done or empty, or
        // at an engine error.
        return PageStep::Continue;
      });
  // Totals of the pages before the failure stay with the caller, but no explanation is built.
  if (!ran) return std::unexpected(std::move(ran).error());
  // The explanation must come after the run. Taken before it, a filter with an unbuilt set would
  // read "not walked yet" where it can now read "membership set built from postings".
  return RowsExplainReport{explain_prepared_query(prepared), approximation};
}

}  // namespace zorvial::engine
