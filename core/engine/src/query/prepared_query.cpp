/*
 * Prepares a query by choosing one driver, then hands out its candidates in bounded batches.
 * Preparation checks the collection, copies the filters and builds either an entity scan or a
 * scalar index walk, refusing other shapes. A drive call picks the matching walk, which seeks to
 * the resume position, reads keys in order under a meter, and moves the position once the batch is
 * complete. An error returns before that move, so the position stays where the call found it.
 */
#include "engine/query/prepared_query.h"

#include <algorithm>

#include "engine/collections/collection_lookup.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/tx_cursor.h"
#include "engine/index/text/text_query.h"
#include "engine/query/index_resolution.h"
#include "engine/query/scalar_probe.h"
#include "engine/store/catalog/catalog_keys.h"
#include "engine/store/dense_v3/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

using DK = CandidateDriverKind;

// Indexed by the enum's value, so the names must stay in the order of CandidateDriverKind.
const char* driver_kind_name(DK kind) {
  static constexpr const char* kNames[] = {
      "Entities", "Scalar",      "Graph",           "Spatial",      "Nearest", "Geometry",
      "Text",     "ExactVector", "QuantizedVector", "VamanaVector", "Keys",    "Membership"};
  return kNames[static_cast<size_t>(kind)];
}

std::string index_text(uint64_t id) { return "IndexId(" + std::to_string(id) + ")"; }

QueryError unsupported(std::string what) {
  return QueryError(
      Error::unsupported(std::move(what) + " is not supported by the candidate drivers yet"));
}

// A scalar filter that can drive the walk by itself.
QResult<DriverPlan> scalar_plan(Database& db, CollectionId collection,
                                std::span<const QueryFilter> filters, uint64_t position) {
  // `position` must be below filters.size(); prepare_query checks this before calling.
  const QueryFilter& filter = filters[position];
  if (filter.kind() != QueryFilter::Kind::Scalar)
    return std::unexpected(unsupported("a driver over a filter that is not a scalar filter"));
  const QueryFilter::Scalar& scalar = filter.as_scalar();
  ScalarKeyPredicate::Kind predicate = scalar.predicate.kind;
  // Empty passes as well: it is a valid plan whose walk ends without reading the index.
  if (predicate != ScalarKeyPredicate::Kind::Eq && predicate != ScalarKeyPredicate::Kind::Range &&
      predicate != ScalarKeyPredicate::Kind::Empty)
    return std::unexpected(unsupported("a scalar IS NULL or IS MISSING driver"));
  IndexDescriptor index = ZV_TRY(resolve_scalar_index(db, collection, scalar.index.index));
  return DriverPlan{DriverPlan::Scalar{position, std::move(index), scalar.predicate}};
}

// Entities: the collection's rows after the resume position.
QResult<CandidateBatch> drive_entities(PreparedQuery& prepared, uint64_t max, BudgetMeter& meter) {
  Database& db = *prepared.db;
  Key prefix = collection_key_prefix(kRowKeyTag, prepared.collection);
  std::optional<EntityId> last;
  if (auto* at = std::get_if<DriverLocator::Entity>(&prepared.resume.at)) last = at->last;
  // Seeks to the last returned row itself. If that row still exists it is skipped below; if it was
  // removed, the seek lands on its successor and nothing is skipped.
  std::vector<uint8_t> start = last ? entity_key(*last) : prefix;
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start.data(), start.size())));
  CandidateBatch batch;
  while (true) {
    ZV_TRY(meter.step());
    auto entry = ZV_TRY(cursor.next());
    // The first key outside the collection's prefix ends the walk.
    if (!entry || !key_has_prefix(entry->key, prefix)) {
      batch.done = true;
      break;
    }
    if (entry->key == start && last) continue;
    // Tested before charging, so the row that only proves there is more costs no candidate. With
    // max = 2, three rows give two candidates and done = false, while two rows give two and done =
    // true.
    if (batch.candidates.size() == max) break;  // one more row exists: not done
    EntityId entity = ZV_TRY(decode_entity_key(Bytes(entry->key.data(), entry->key.size())));
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
    batch.candidates.push_back(entity);
  }
  cursor.close();
  // An empty batch keeps the old position; otherwise a finished walk would lose its place.
  if (!batch.candidates.empty())
    prepared.resume.at = DriverLocator::Entity{batch.candidates.back()};
  return batch;
}

// Scalar: the postings of one index inside the predicate, after the resume position.
QResult<CandidateBatch> drive_scalar(PreparedQuery& prepared, const DriverPlan::Scalar& plan,
                                     uint64_t max, BudgetMeter& meter) {
  Database& db = *prepared.db;
  CandidateBatch batch;
  const ScalarKeyPredicate& predicate = plan.predicate;
  if (predicate.kind == ScalarKeyPredicate::Kind::Empty) {
    batch.done = true;
    return batch;
  }
  const std::vector<uint8_t> prefix = key_prefix_p(plan.index.id);
  // Every walked key starts with `bound`: the prefix, and for Eq the value's key too.
  std::vector<uint8_t> bound = prefix;
  std::vector<uint8_t> start = prefix;
  // Stays empty for Eq, where the `bound` prefix does the matching and position_of is not called.
  ScalarKeyPredicate range = ScalarKeyPredicate::empty();
  if (predicate.kind == ScalarKeyPredicate::Kind::Eq) {
    bound.insert(bound.end(), predicate.key.begin(), predicate.key.end());
    start = bound;
  } else {
    range = predicate;
    // Without a lower bound the walk starts at the index's first posting.
    if (predicate.lower.bounded())
      start.insert(start.end(), predicate.lower.key.begin(), predicate.lower.key.end());
  }
  const std::vector<uint8_t>* last = nullptr;
  // A position recorded for another index is ignored, and the walk then starts from the beginning.
  if (auto* at = std::get_if<DriverLocator::Scalar>(&prepared.resume.at);
      at && at->index == plan.index.id) {
    last = &at->last_posting;
    // Byte order of the whole keys decides, so resuming never seeks to before the predicate's own
    // start.
    start = std::max(start, *last);
  }
  TreeSelector tree = plan.index.tree ? TreeSelector(*plan.index.tree) : TreeSelector(MainTree{});
  // The posting kind comes from the filter the plan was built from.
  ScalarKind kind = prepared.filters[*plan.position].as_scalar().index.kind;
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, tree, Bytes(start.data(), start.size())));
  std::optional<std::vector<uint8_t>> last_returned;
  while (true) {
    ZV_TRY(meter.step());
    auto entry = ZV_TRY(cursor.next());
    if (!entry || !key_has_prefix(entry->key, bound)) {
      batch.done = true;
      break;
    }
    const std::vector<uint8_t>& key = entry->key;
    if (last && key == *last) continue;
    // The split expects the key without its tag and index id, hence the cut at the prefix length.
    PostingKeyParts parts =
        ZV_TRY(split_posting_key(Bytes(key.data(), key.size()).subspan(prefix.size()), kind));
    Bytes value = parts.value;
    if (predicate.kind == ScalarKeyPredicate::Kind::Range) {
      KeyPosition where = range.position_of(value);
      // Postings come in ascending order, so nothing after this one can fall back into the range.
      if (where == KeyPosition::After) {
        batch.done = true;
        break;
      }
      // Skipped postings are still charged, so a long run of them counts against the budget
      // although it yields no candidates.
      if (where == KeyPosition::Before || (value.size() == 1 && value[0] == kScalarNullKey)) {
        ZV_TRY(meter.charge(BudgetResource::ScalarPostings, 1));
        continue;
      }
    }
    // Comes after the range tests, so a full batch reads on past skipped postings until it meets
    // another match or the end. That makes `done` exact.
    if (batch.candidates.size() == max) break;  // one more posting exists: not done
    uint64_t sequence = ZV_TRY(posting_sequence(parts.sequence));
    // Sequence 0 is treated as a damaged posting, not as an entity.
    if (sequence == 0)
      return std::unexpected(QueryError(Error::corrupt("scalar posting key fields")));
    ZV_TRY(meter.charge(BudgetResource::ScalarPostings, 1));
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    batch.candidates.push_back(EntityId{plan.index.collection, sequence});
    // The whole key is kept because many entities may share one value; the value alone would not
    // say where to resume among them.
    last_returned = key;
  }
  cursor.close();
  if (last_returned)
    prepared.resume.at = DriverLocator::Scalar{plan.index.id, std::move(*last_returned)};
  return batch;
}

}  // namespace

std::string CandidateDriver::debug_text() const {
  std::string name = driver_kind_name(kind);
  switch (kind) {
    case DK::Entities:
    case DK::Keys:
      return name;
    case DK::Graph:
    case DK::Membership:
      return name + " { filter: " + std::to_string(value) + " }";
    case DK::Spatial:
    case DK::Geometry:
      return name + " { index: " + index_text(value) +
             ", fallback_world: " + (fallback_world ? "true" : "false") + " }";
    case DK::Nearest:
      return name + " { index: " + index_text(value) + " }";
    // Scalar, Text and the three vector kinds share the tuple form, such as Text(IndexId(5)).
    default:
      return name + "(" + index_text(value) + ")";
  }
}

CandidateDriver DriverPlan::summary() const {
  if (auto* scalar = std::get_if<Scalar>(&data))
    return CandidateDriver{DK::Scalar, false, scalar->index.id.value};
  return CandidateDriver{DK::Entities, false, 0};
}

std::string DriverLocator::debug_text() const {
  if (std::holds_alternative<Start>(at)) return "Start";
  if (std::holds_alternative<Entity>(at)) return "Entity";
  return "Scalar(" + index_text(std::get<Scalar>(at).index.value) + ")";
}

// Checks run from general to specific: collection, filter count, then the requested driver. The
// filters are copied, so the request's span may end after the call, but `db` is kept as a pointer.
QResult<PreparedQuery> prepare_query(Database& db, const QueryRequest& request) {
  // Called for its errors; the entry itself is not used.
  ZV_TRY(catalog_entry(db, request.collection));
  const std::span<const QueryFilter> filters = request.filters;
  if (filters.size() > kMaxQueryFilters)
    return std::unexpected(QueryError(Error::invalid_input("query has more than 64 filters")));
  PreparedQuery prepared;
  prepared.collection = request.collection;
  prepared.filters.assign(filters.begin(), filters.end());
  prepared.db = &db;
  switch (request.driver.kind) {
    case DriverRequest::Kind::Order:
      return std::unexpected(unsupported("a driver over the query's order"));
    case DriverRequest::Kind::Keys:
      return std::unexpected(unsupported("a driver over external keys"));
    case DriverRequest::Kind::Entities:
      // The entity walk does not evaluate filters, so accepting one here would return rows that
      // fail it.
      if (!filters.empty())
        return std::unexpected(unsupported("a filter beside the entity scan (a residual filter)"));
      prepared.driver = DriverPlan{DriverPlan::Entities{}};
      return prepared;
    case DriverRequest::Kind::Auto:
      if (filters.empty()) {
        prepared.driver = DriverPlan{DriverPlan::Entities{}};
        return prepared;
      }
      if (filters.size() > 1)
        return std::unexpected(unsupported("a query with more than one filter"));
      prepared.driver = ZV_TRY(scalar_plan(db, request.collection, filters, 0));
      return prepared;
    case DriverRequest::Kind::Filter:
      // Tested before the filter count, so a bad position is reported first. With no filters,
      // position 0 already fails, since 0 >= 0. After both checks the position can only be 0.
      if (request.driver.position >= filters.size())
        return std::unexpected(QueryError(Error::invalid_input(
            "driver filter position " + std::to_string(request.driver.position) +
            " is beyond the query's " + std::to_string(filters.size()) + " filter(s)")));
      if (filters.size() > 1)
        return std::unexpected(
            unsupported("a filter beside the driving filter (a residual filter)"));
      prepared.driver =
          ZV_TRY(scalar_plan(db, request.collection, filters, request.driver.position));
      return prepared;
  }
  return prepared;
}

// A fresh meter is built per call, so the budget limits one batch and not the whole walk. The two
// walks fill the candidates and `done`; the work is added here, after a successful walk.
QResult<CandidateBatch> drive_candidates(PreparedQuery& prepared, uint64_t max,
                                         const QueryBudget& budget) {
  BudgetMeter meter(budget);
  ZV_TRY(meter.step());
  CandidateBatch batch;
  if (auto* scalar = std::get_if<DriverPlan::Scalar>(&prepared.driver.data))
    batch = ZV_TRY(drive_scalar(prepared, *scalar, max, meter));
  else
    batch = ZV_TRY(drive_entities(prepared, max, meter));
  batch.work = meter.work();
  return batch;
}

// Reads the plan without touching the index, so it can be called before, between or after drive
// calls with the same result.
PlanDescription explain_prepared_query(const PreparedQuery& prepared) {
  PlanDescription plan{prepared.driver.summary(), std::nullopt};
  if (auto* scalar = std::get_if<DriverPlan::Scalar>(&prepared.driver.data))
    plan.index = scalar->index.id;
  return plan;
}

}  // namespace zorvial::engine
