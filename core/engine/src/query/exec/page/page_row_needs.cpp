#include "core/engine/src/query/exec/page/page_row_needs.h"

#include "core/engine/src/query/model/score_expr.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {
namespace {

using FK = QueryFilter::Kind;
using OK = QueryOrder::Kind;
using Tag = MembershipState::Tag;

// A Scalar or Point filter without a built set is tested against the row.
bool tested_on_row(const PreparedQuery& query, uint64_t position) {
  ZV_ASSERT(position < query.membership.size(), "membership slots (", query.membership.size(),
            ") cover filter position ", position);
  const Tag tag = query.membership[position].tag();
  return tag == Tag::Ineligible || tag == Tag::Unbuilt || tag == Tag::Overflow;
}

// The driver's walk supplies every value the order ranks by: a Score order whose expression
// needs no row.
bool score_needs_no_row(const PreparedQuery& query) {
  return query.order.kind() == OK::Score &&
         !score_expr_reads_rows(std::get<QueryOrder::Score>(query.order.data).expression,
                                query.driver.summary());
}

bool spatial_driver_reads_no_rows(const PreparedQuery& query, bool ring) {
  switch (query.order.kind()) {
    case OK::EntityId:
    case OK::Distance:
      return true;
    case OK::Driver:
      return ring || std::get<QueryOrder::Driver>(query.order.data).locator.kind ==
                         DriverLocator::Kind::Cell;
    case OK::Score:
      return score_needs_no_row(query);
    default:
      return false;
  }
}

}  // namespace

bool page_needs_rows(const PreparedQuery& query) {
  const std::optional<uint64_t> own = query.driver.built_from();
  for (uint64_t position = 0; position < query.filters.size(); ++position) {
    const QueryFilter& filter = query.filters[position];
    switch (filter.kind()) {
      case FK::Text:
        // A phrase is matched on the row's own text, wherever its candidates come from.
        if (filter.as_text().query.mode == TextMode::Phrase) return true;
        continue;
      case FK::Geometry:
        return true;
      default:
        break;
    }
    if (position == own) continue;
    switch (filter.kind()) {
      case FK::JsonEq:
      case FK::Key:
        return true;
      case FK::Scalar:
        if (!filter.as_scalar().probe && tested_on_row(query, position)) return true;
        break;
      case FK::Point:
        if (tested_on_row(query, position)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

bool page_reads_no_rows(const PreparedQuery& query) {
  if (!query.projection.empty()) return false;
  if (query.order.kind() == OK::Bm25) return true;
  switch (query.driver.kind()) {
    case CandidateDriverKind::Entities:
    case CandidateDriverKind::Keys:
    case CandidateDriverKind::Text:
      return true;
    case CandidateDriverKind::Scalar: {
      const auto& walk = std::get<DriverPlan::Scalar>(query.driver.data);
      if (walk.position) {
        const auto kind = walk.predicate.kind;
        return kind == ScalarKeyPredicate::Kind::Eq || kind == ScalarKeyPredicate::Kind::Range;
      }
      for (const QueryFilter& filter : query.filters)
        if (filter.kind() == FK::Scalar && filter.as_scalar().probe) return true;
      return false;
    }
    case CandidateDriverKind::Spatial:
      return spatial_driver_reads_no_rows(query, false);
    case CandidateDriverKind::Nearest:
      return spatial_driver_reads_no_rows(query, true);
    case CandidateDriverKind::Membership: {
      // Only a tree whose members all come from index postings names rows that exist; an id
      // list the caller gave may name rows that do not, and a union passes them on.
      const uint64_t position = std::get<DriverPlan::Membership>(query.driver.data).position;
      ZV_ASSERT(position < query.filters.size(), "membership driver names filter ", position);
      const QueryFilter& filter = query.filters[position];
      return filter.kind() == FK::Boolean && filter.as_boolean().set.is_posting_backed();
    }
    default:
      return false;
  }
}

}  // namespace zorvial::engine
