// PreparedQuery: the owned result of prepare_query, which everything that runs a query reads
// (driver opening, candidate driving, cursors, ranking, pages, aggregation), with the execution
// state that it carries from page to page.
//
// Invariants:
// (1) filters, membership and every position inside an Alias, a Traversal, the driver and the
//     order index the same list; an Alias never names another Alias.
// (2) At most one Key filter exists.
// (3) Every IndexDescriptor held by a filter, the order or the driver was ready at preparation
//     and, except those of traversal node predicates, belongs to the query's collection.
// (4) nearest is present exactly when the driver is Nearest.
//
// At preparation the page state is fresh (PageState) and every membership slot is Ineligible
// or Unbuilt; execution moves them, and each execution starts by returning the query to that
// state (begin_query_run, drivers/drive_candidates.h). A PreparedQuery borrows the handle
// (the reading context) it was prepared on: it must not outlive it, and is run on the
// handle's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/driver_plan.h"
#include "core/engine/src/query/model/page_state.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/query_order.h"
#include "core/engine/src/query/model/rank_key.h"
#include "core/engine/src/query/model/ring_search.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

class Database;

inline constexpr size_t kMaxQueryFilters = 64;

// One projected name: a plain field (its index in PreparedQuery::fields) or a property of the
// edge that reached the row ("@edge." followed by the property name).
struct ProjectionItem {
  enum class Kind : uint8_t { Field, EdgeProperty };
  Kind kind = Kind::Field;
  uint64_t field = 0;    // Field
  std::string property;  // EdgeProperty: the name after "@edge."
  std::string name;      // EdgeProperty: the full requested name
};

struct PreparedQuery {
  std::optional<uint64_t> limit;      // the row limit: the pages return at most this many rows
  std::optional<RingSearch> nearest;  // the ring walk of a Nearest driver
  DriverPlan driver;
  std::vector<QueryFilter> filters;
  std::vector<std::string> fields;  // projected plain field names, in the order requested
  std::vector<ProjectionItem> projection;
  std::vector<MembershipState> membership;  // one per filter
  QueryOrder order;
  Database* context = nullptr;  // the reading context the query was prepared in
  CollectionId collection;
  PageState page;  // the row limit is `limit`
};

// One Ineligible slot per filter.
std::vector<MembershipState> new_membership_slots(std::span<const QueryFilter> filters);

// Whether a document with the given term presences (one byte per query term, nonzero: the
// term occurs) is admitted by the query: Any when some byte is set (not with no bytes); All
// and Phrase when there is one byte per term and every one is set (phrase positions are the
// scorer's test); Search when every group has a member whose byte is set (vacuously true
// without groups). A query whose text holds no term admits nothing.
// REQUIRES (Search): every member position lies below presence.size().
bool text_query_admits(const TextQuery& query, std::span<const uint8_t> presence);

// True when both queries have the same index, mode and terms (byte for byte, in order).
bool same_text_query(const TextQuery& a, const TextQuery& b);

}  // namespace zorvial::engine
