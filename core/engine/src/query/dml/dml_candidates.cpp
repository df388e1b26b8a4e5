/*
 * Collects the entity ids a write pass will touch, one bounded batch per call, with no cursor kept
 * open between calls. walk_driver_candidates builds the call's meter and picks drive_entities or
 * drive_scalar; drive_write_candidates first refuses filters that those walks would not test. Both
 * walks step the meter, read an entry, stop when its key leaves the prefix, and skip the key they
 * resumed from. The position lives in the caller's CandidateResume, so the same object must come
 * back with the same query for the walk to go on.
 */
#include "core/engine/src/query/dml/dml_candidates.h"

#include <algorithm>
#include <string>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

QueryError unsupported_walk(std::string what) {
  return QueryError(
      Error::unsupported(std::move(what) + " is not supported by the write pass's walk yet"));
}

// Refuses a filter the driver does not answer itself: the pass tests no residual filter.
QResult<void> check_no_residual_filter(const PreparedQuery& prepared) {
  std::optional<uint64_t> walked = prepared.driver.built_from();
  for (uint64_t position = 0; position < prepared.filters.size(); ++position) {
    const QueryFilter& filter = prepared.filters[position];
    if (walked == position) continue;
    // An alias counts as answered when it points at the walked filter: with filter 1 walked, an
    // alias at 0 naming position 1 passes, while a plain filter at 0 is refused.
    if (filter.kind() == QueryFilter::Kind::Alias && walked == filter.as_alias().position) continue;
    return std::unexpected(
        unsupported_walk("a filter beside the driving filter (a residual filter)"));
  }
  return {};
}

// Entities: the collection's rows after the resume position.
QResult<CandidateBatch> drive_entities(const PreparedQuery& prepared, CandidateResume& resume,
                                       uint64_t max, BudgetMeter& meter) {
  Database& db = *prepared.context;
  Key prefix = collection_key_prefix(kRowKeyTag, prepared.collection);
  std::optional<EntityId> last;
  if (auto* at = std::get_if<CandidateResume::Entity>(&resume.at)) last = at->last;
  std::vector<uint8_t> start = last ? entity_key(*last) : prefix;
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(start.data(), start.size())));
  CandidateBatch batch;
  while (true) {
    ZV_TRY(meter.step());
    auto entry = ZV_TRY(cursor.next());
    if (!entry || !key_has_prefix(entry->key, prefix)) {
      batch.done = true;
      break;
    }
    // The seek lands on the resumed row only while that row still exists; if it was deleted, the
    // first entry read is already the next row and must not be skipped.
    if (entry->key == start && last) continue;
    // With max 2, rows 1, 2 and 3 give two candidates and done false, while rows 1 and 2 alone run
    // on to the end and give done true. The extra row is not charged as a candidate.
    if (batch.candidates.size() == max) break;  // one more row exists: not done
    EntityId entity = ZV_TRY(decode_entity_key(Bytes(entry->key.data(), entry->key.size())));
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
    batch.candidates.push_back(entity);
  }
  cursor.close();
  if (!batch.candidates.empty()) resume.at = CandidateResume::Entity{batch.candidates.back()};
  return batch;
}

// Scalar: the postings of one index inside the predicate, after the resume position.
QResult<CandidateBatch> drive_scalar(const PreparedQuery& prepared, const DriverPlan::Scalar& plan,
                                     CandidateResume& resume, uint64_t max, BudgetMeter& meter) {
  Database& db = *prepared.context;
  CandidateBatch batch;
  const ScalarKeyPredicate& predicate = plan.predicate;
  if (predicate.kind == ScalarKeyPredicate::Kind::Empty) {
    batch.done = true;
    return batch;
  }
  if (predicate.kind != ScalarKeyPredicate::Kind::Eq &&
      predicate.kind != ScalarKeyPredicate::Kind::Range)
    return std::unexpected(unsupported_walk("a scalar IS NULL or IS MISSING driver"));
  const std::vector<uint8_t> prefix = scalar_posting_prefix(plan.index.id);
  // Every walked key starts with `bound`: the prefix, and for Eq the value's key too.
  std::vector<uint8_t> bound = prefix;
  // `start` is where reading begins, `bound` what each key must keep matching. For Eq both are
  // prefix plus value; for a Range with a lower end only `start` takes the lower key, since larger
  // values do not share it.
  std::vector<uint8_t> start = prefix;
  if (predicate.kind == ScalarKeyPredicate::Kind::Eq) {
    bound.insert(bound.end(), predicate.key.begin(), predicate.key.end());
    start = bound;
  } else if (predicate.lower.bounded()) {
    start.insert(start.end(), predicate.lower.key.begin(), predicate.lower.key.end());
  }
  const std::vector<uint8_t>* last = nullptr;
  // A position from another index is ignored, and the walk then begins at its own start.
  if (auto* at = std::get_if<CandidateResume::Scalar>(&resume.at);
      at && at->index == plan.index.id) {
    last = &at->last_posting;
    // Vectors compare byte by byte, so the later position wins and a resume never falls back
    // before the lower bound.
    start = std::max(start, *last);
  }
  TreeSelector tree = plan.index.tree ? TreeSelector(*plan.index.tree) : TreeSelector(MainTree{});
  const uint8_t kind = scalar_kind_of(plan.index.kind);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, tree, Bytes(start.data(), start.size())));
  // Held apart from `resume` until the loop ends, because `last` points into resume.at and
  // assigning there would destroy the vector that each key is compared with.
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
    PostingKeyParts parts =
        ZV_TRY(split_posting_key(Bytes(key.data(), key.size()).subspan(prefix.size()), kind));
    Bytes value = parts.value;
    if (predicate.kind == ScalarKeyPredicate::Kind::Range) {
      KeyPosition where = predicate.position_of(value);
      // Postings come in value order, so the first one after the predicate ends the walk.
      if (where == KeyPosition::After) {
        batch.done = true;
        break;
      }
      // A Range that answers a filter never admits the NULL key; the walk of an order (no
      // filter position) keeps it, so rows whose order value is NULL or missing stay candidates.
      const bool null_key = value.size() == 1 && value[0] == kScalarNullKey;
      // A skipped posting costs a posting read but no candidate, and takes no room in the batch.
      if (where == KeyPosition::Before || (null_key && plan.position)) {
        ZV_TRY(meter.charge(BudgetResource::ScalarPostings, 1));
        continue;
      }
    }
    if (batch.candidates.size() == max) break;  // one more posting exists: not done
    uint64_t sequence = ZV_TRY(posting_sequence(parts.sequence));
    // Sequence 0 is treated as damage, so no candidate carrying it reaches the writes.
    if (sequence == 0)
      return std::unexpected(QueryError(Error::corrupt("scalar posting key fields")));
    ZV_TRY(meter.charge(BudgetResource::ScalarPostings, 1));
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    batch.candidates.push_back(EntityId{plan.index.collection, sequence});
    last_returned = key;
  }
  cursor.close();
  if (last_returned) resume.at = CandidateResume::Scalar{plan.index.id, std::move(*last_returned)};
  return batch;
}

}  // namespace

QResult<CandidateBatch> drive_write_candidates(const PreparedQuery& prepared,
                                               CandidateResume& resume, uint64_t max,
                                               const QueryBudget& budget,
                                               const Interrupt* interrupt) {
  // Tested here as well as in walk_driver_candidates, so that an unsupported driver is reported
  // ahead of a residual filter.
  CandidateDriverKind kind = prepared.driver.kind();
  if (kind != CandidateDriverKind::Entities && kind != CandidateDriverKind::Scalar)
    return std::unexpected(
        unsupported_walk("a " + prepared.driver.summary().debug_text() + " driver"));
  ZV_TRY(check_no_residual_filter(prepared));
  return walk_driver_candidates(prepared, resume, max, budget, interrupt);
}

QResult<CandidateBatch> walk_driver_candidates(const PreparedQuery& prepared,
                                               CandidateResume& resume, uint64_t max,
                                               const QueryBudget& budget,
                                               const Interrupt* interrupt) {
  CandidateDriverKind kind = prepared.driver.kind();
  if (kind != CandidateDriverKind::Entities && kind != CandidateDriverKind::Scalar)
    return std::unexpected(
        unsupported_walk("a " + prepared.driver.summary().debug_text() + " driver"));
  BudgetMeter meter(budget, interrupt);
  ZV_TRY(meter.step());
  CandidateBatch batch;
  if (auto* scalar = std::get_if<DriverPlan::Scalar>(&prepared.driver.data))
    batch = ZV_TRY(drive_scalar(prepared, *scalar, resume, max, meter));
  else
    batch = ZV_TRY(drive_entities(prepared, resume, max, meter));
  batch.work = meter.work();
  return batch;
}

}  // namespace zorvial::engine
