// The prepared engine query as far as the row passes of SQL UPDATE and DELETE drive it: the
// request, its preparation against the catalog, the prepared driver with its summary, the
// resume position of the driver's walk, the bounded candidate walk and the plan description.
//
// Two drivers walk candidates:
//   Entities: the rows of the collection, '@' ord(collection) ord(sequence), in entity-id
//     order; each row charges one `candidates` and one `primary_reads`.
//   Scalar: one scalar index's postings, 'p' ord(index) value-key ord(sequence), in the index's
//     own tree when it has one, for an Eq or Range predicate (a Range never admits the NULL
//     key); each posting read charges one `scalar_postings`, each candidate one `candidates`.
// A filter that is not the driving predicate itself is refused at preparation: residual
// filters are not evaluated here.
//
// Resume: the DriverLocator names the last candidate handed out (the row's EntityId, or the
// posting's key); the next walk starts strictly after it, so the rows or postings written or
// removed behind it do not move it.
//
// Reads check the handle's poisoned flag (Failed) and the store's (Kernel(StorePoisoned))
// before they touch the tree. A PreparedQuery borrows the handle it was prepared on; it must
// not outlive it, and is driven on the handle's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/lib/index_descriptor.h"
#include "engine/query/budget/budget.h"
#include "engine/query/query_filter.h"

namespace zorvial::engine {

class Database;

inline constexpr size_t kMaxQueryFilters = 64;

// The driver summary's kind codes, in their fixed order.
enum class CandidateDriverKind : uint8_t {
  Entities = 0,
  Scalar = 1,
  Graph = 2,
  Spatial = 3,
  Nearest = 4,
  Geometry = 5,
  Text = 6,
  ExactVector = 7,
  QuantizedVector = 8,
  VamanaVector = 9,
  Keys = 10,
  Membership = 11,
};

// The summary of a prepared driver: its kind, the fallback flag (Spatial, Geometry) and one
// number: the IndexId of an index driver, the filter position of Graph and Membership, nothing
// for Entities and Keys.
struct CandidateDriver {
  CandidateDriverKind kind = CandidateDriverKind::Entities;
  bool fallback_world = false;
  uint64_t value = 0;

  // The derived debug form: Entities, Scalar(IndexId(3)), Graph { filter: 3 },
  // Spatial { index: IndexId(12), fallback_world: false }.
  std::string debug_text() const;
  bool operator==(const CandidateDriver&) const = default;
};

// Which driver the caller asks for: Auto lets preparation choose; Filter drives by the filter
// at `position`.
struct DriverRequest {
  enum class Kind : uint8_t { Auto, Entities, Filter, Order, Keys };
  Kind kind = Kind::Auto;
  uint64_t position = 0;  // Filter only

  static DriverRequest automatic() { return {}; }
  static DriverRequest entities() { return {Kind::Entities, 0}; }
  static DriverRequest filter(uint64_t position) { return {Kind::Filter, position}; }
};

struct QueryRequest {
  CollectionId collection;
  std::span<const QueryFilter> filters;  // at most 64
  DriverRequest driver;
};

// The prepared driver.
struct DriverPlan {
  struct Entities {};
  struct Scalar {
    std::optional<uint64_t> position;  // the filter it was built from
    IndexDescriptor index;
    ScalarKeyPredicate predicate;
  };
  std::variant<Entities, Scalar> data;

  CandidateDriver summary() const;
};

// The resume position of a driver walk: its start, or just after the last candidate handed out.
struct DriverLocator {
  struct Start {};
  struct Entity {
    EntityId last;
  };
  struct Scalar {
    IndexId index;
    std::vector<uint8_t> last_posting;  // the whole posting key
  };
  std::variant<Start, Entity, Scalar> at;

  // "Start", "Entity", "Scalar(IndexId(n))".
  std::string debug_text() const;
};

struct PreparedQuery {
  CollectionId collection;
  DriverPlan driver;
  std::vector<QueryFilter> filters;
  DriverLocator resume;
  Database* db = nullptr;  // the reading context
};

// One call of drive_candidates: the candidates in driver order, the call's work, and whether
// the walk has no further candidates.
struct CandidateBatch {
  std::vector<EntityId> candidates;
  QueryWork work;
  bool done = false;
};

// The plan description of a prepared query (the fields a write pass reads).
struct PlanDescription {
  CandidateDriver driver;
  std::optional<IndexId> index;  // the driving index of an index driver
};

// Checks the request against the catalog and chooses the driver. Auto drives by Entities
// without filters and by the one scalar filter when there is exactly one; Filter drives by the
// scalar filter at its position. Errors: catalog_entry's (an unknown or DROPPING collection);
// InvalidInput "query has more than 64 filters"; InvalidInput "driver filter position {} is
// beyond the query's {} filter(s)"; resolve_scalar_index's; Unsupported for a shape this
// layer does not run yet (residual filters, filters other than scalar Eq or Range, Order and
// Keys drivers), saying which.
[[nodiscard]] QResult<PreparedQuery> prepare_query(Database& db, const QueryRequest& request);

// Up to `max` candidates after the resume position, under a meter of its own (no interrupt)
// built from `budget` and stepped once before any read; advances the resume position past the
// last candidate returned. done: the walk found no candidate beyond those returned.
// Errors: BudgetExceeded, Cancelled, Failed (poisoned handle), Kernel, Unsupported, and
// Corrupt of a malformed row key or posting.
[[nodiscard]] QResult<CandidateBatch> drive_candidates(PreparedQuery& prepared, uint64_t max,
                                                       const QueryBudget& budget);

PlanDescription explain_prepared_query(const PreparedQuery& prepared);

}  // namespace zorvial::engine
