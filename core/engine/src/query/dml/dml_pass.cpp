/*
 * Applies one UPDATE or DELETE to the rows a query finds, in batches that are collected first and
 * then written row by row. Both apply_dml_pass forms run check_pass before anything else and end
 * in run_checked_pass, which adds the number of rows already written to some errors. run_batches
 * takes its candidates from the driver's own walk when that answers each filter, and from the
 * query's pages otherwise. Between batches it carries the work spent, the resume position and the
 * outcome, which together bound what the next batch may read and write.
 */
#include "core/engine/src/query/dml/dml_pass.h"

#include <algorithm>
#include <limits>
#include <set>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/column_check.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/catalog/graph/edge_lookups.h"
#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/query/dml/dml_candidates.h"
#include "core/engine/src/query/dml/written_rows_note.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/exec/run/drive_page.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_patch.h"
#include "core/engine/src/writes/row_put.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

using DK = CandidateDriverKind;

// The statement's budget less the work of the earlier batches, never below 0; rows_written,
// groups and the deadline unchanged.
QueryBudget batch_budget(const QueryBudget& statement, const QueryWork& used) {
  QueryBudget budget = statement;
  // Each batch is metered against the budget it is handed, so without this subtraction every batch
  // would get the statement's whole allowance again.
  for (BudgetResource r :
       {BudgetResource::Candidates, BudgetResource::PrimaryReads, BudgetResource::ScalarPostings,
        BudgetResource::GraphEdges, BudgetResource::GraphVisited, BudgetResource::SpatialPostings,
        BudgetResource::TextPostings, BudgetResource::TextTokens, BudgetResource::VectorLocators,
        BudgetResource::VectorSidecars, BudgetResource::VectorLanes, BudgetResource::KeyPostings,
        BudgetResource::OutputBytes}) {
    uint64_t spent = used.counter(r);
    uint64_t& limit = budget.limit(r);
    // Clamped because the subtraction is unsigned: a limit of 100 with 30 spent leaves 70, and
    // with 120 spent it leaves 0 instead of a huge number.
    limit = limit > spent ? limit - spent : 0;
  }
  return budget;
}

// Refuses an UPDATE that writes the field of the index its candidates ride.
Result<void> check_ride_index(Database& db, const DmlPassSpec& spec,
                              const CandidateDriver& driver) {
  DK kind = driver.kind;
  // For the kinds listed here driver.value is read as an index id; the others return before the
  // lookup.
  if (kind != DK::Scalar && kind != DK::Spatial && kind != DK::Nearest && kind != DK::Geometry &&
      kind != DK::Text && kind != DK::ExactVector && kind != DK::QuantizedVector &&
      kind != DK::VamanaVector)
    return {};
  IndexDescriptor index = ZV_TRY(cached_index_descriptor(db, IndexId{driver.value}));
  for (const SetItem& item : spec.set) {
    // One matching column refuses the whole UPDATE. run_batches asks this before its first batch,
    // so no row has been written by then.
    if (item.column != index.field) continue;
    return std::unexpected(Error::invalid_input(
        "UPDATE ... SET `" + item.column + "`: the candidates ride index `" + index.name +
        "`, which is over `" + index.field +
        "`, so writing it would re-file the posting the walk is standing on and the pass could "
        "meet the same row twice. Narrow the WHERE with a predicate on a column the patch leaves "
        "alone, or update by key (`WHERE _key = ...`)."));
  }
  return {};
}

// Moves the parts out of the candidate, so a caller must have finished reading its document and
// sidecars.
ExistingRow existing_of(WriteCandidate candidate) {
  return ExistingRow{std::move(candidate.row.external_key), std::move(candidate.row.document),
                     candidate.row.entity, std::move(candidate.sidecars)};
}

// The rewrite of an UPDATE whose every SET value is a constant, none otherwise.
std::optional<ConstantRowPatch> constant_patch(const DmlPassSpec& spec) {
  if (spec.kind != DmlKind::Update) return std::nullopt;
  std::vector<std::pair<std::string, JsonValue>> members;
  for (const SetItem& item : spec.set) {
    const auto* constant = std::get_if<JsonValue>(&item.value);
    // One computed value rules out the shortcut for the whole statement: SET a = 1, b = a + 1 goes
    // through the decoding path of update_candidate for both columns.
    if (!constant) return std::nullopt;
    members.emplace_back(item.column, *constant);
  }
  return ConstantRowPatch(std::move(members));
}

// Rewrites one candidate; false when its row is gone. A SET of constants rewrites the stored
// record in place of decoding and re-encoding it when it can (row_patch.h); the result is the
// same either way.
Result<bool> update_candidate(Database& db, const DmlPassSpec& spec,
                              std::optional<ConstantRowPatch>& patch, EntityId entity) {
  ZV_TRY(check_writer_state(db));
  db.set_pending_writes(true);
  CatalogDescriptor descriptor = ZV_TRY(catalog_entry(db, spec.collection));
  if (patch) {
    RowPatchOutcome patched = ZV_TRY(patch->apply(db, descriptor, entity));
    // NotApplicable is the one outcome that falls through to the full rewrite below; any other
    // settles the row, and only Written counts it as written.
    if (patched != RowPatchOutcome::NotApplicable) return patched == RowPatchOutcome::Written;
  }
  std::optional<WriteCandidate> candidate =
      ZV_TRY(read_write_candidate(db, spec.collection, entity, true));
  if (!candidate) return false;
  const JsonValue& stored = candidate->row.document;
  if (!stored.is_object()) return std::unexpected(Error::corrupt("stored row is not an object"));
  // Expressions read `stored` while their results go into this copy, so each one sees the row as
  // it was: with a = 1 and b = 2, SET a = b, b = a gives a = 2 and b = 1.
  JsonValue document = stored;
  for (const SetItem& item : spec.set) {
    JsonValue value;
    if (const auto* constant = std::get_if<JsonValue>(&item.value))
      value = *constant;
    else
      value = ZV_TRY(std::get<RowExpr>(item.value).evaluate(stored));
    document.as_object().insert_or_assign(item.column, std::move(value));
  }
  // `stored` refers into the candidate, so this move has to wait until the last expression has
  // been evaluated.
  ExistingRow existing = existing_of(std::move(*candidate));
  ZV_TRY(put_row(db, descriptor, existing.external_key, std::move(document), &existing));
  return true;
}

// Refuses the delete of a row that graph edges reference: one seek per context that holds
// edges of the row, at most kRestrictProbeSeeksPerDirection per direction. Writes nothing.
Result<void> check_edge_restrict(Database& db, EntityId entity, std::string_view external_key) {
  if ((db.feature_word() & feature::kGraph) == 0) return {};
  GraphHeader header = ZV_TRY(read_graph_header(db));
  // A set, so that a context found under both key tags is counted and named once.
  std::set<uint64_t> contexts;
  bool stopped = false;
  for (uint8_t tag : {kPrimaryEdgeTag, kReverseEdgeTag}) {
    const Key prefix = edge_prefix_key(tag, entity, std::nullopt, std::nullopt);
    Key position = prefix;
    for (size_t seeks = 0;; ++seeks) {
      // Reaching the cap does not let the delete through: the contexts found so far still refuse
      // it, and the message says that there may be more.
      if (seeks == kRestrictProbeSeeksPerDirection) {
        stopped = true;
        break;
      }
      std::optional<Key> found = ZV_TRY(tx_first_key_at(db, position));
      if (!found || !key_has_prefix(*found, prefix)) break;
      DecodedEdgeKey decoded = ZV_TRY(decode_edge_key(Bytes(found->data(), found->size()), tag));
      const EdgeKey& edge = decoded.edge;
      // An edge type of 0, or an id at or above its allocator in the graph header, is reported as
      // damage; a context of 0 is accepted.
      if (edge.edge_type.value == 0 || edge.edge_type.value >= header.edge_type_allocator ||
          edge.context.value >= header.context_allocator)
        return std::unexpected(Error::corrupt("stored edge has unknown type/context identity"));
      contexts.insert(edge.context.value);
      if (edge.context.value == std::numeric_limits<uint64_t>::max()) break;
      // Jumping to the next context id passes over the remaining edges of this one. A row with
      // edges in contexts 3 and 7 takes three seeks under a tag: the first lands on 3, the one
      // from 4 lands on 7, and the one from 8 finds nothing.
      position = edge_prefix_key(tag, entity, GraphContextId{edge.context.value + 1}, std::nullopt);
    }
  }
  if (contexts.empty()) return {};
  std::string names;
  for (uint64_t context : contexts) {
    if (!names.empty()) names += ", ";
    names += "`" + ZV_TRY(graph_context_name(handle_lookup(db), GraphContextId{context})) + "`";
  }
  std::string tail;
  if (stopped)
    tail = " (the probe stopped after " + std::to_string(kRestrictProbeSeeksPerDirection) +
           " seeks per direction; there may be more)";
  return std::unexpected(Error::invalid_input(
      "RESTRICT: row `" + std::string(external_key) +
      "` cannot be deleted while graph edges reference it; " + std::to_string(contexts.size()) +
      " context(s) hold such edges: " + names + tail + ". Delete the edges, or ask for CASCADE."));
}

// Deletes one candidate; false when its row is gone. The row is read only as far as its
// removal needs when it can be (RemovalFetch), else whole.
Result<bool> delete_candidate(Database& db, const DmlPassSpec& spec, RemovalFetch& fetch,
                              EntityId entity) {
  ZV_TRY(check_writer_state(db));
  db.set_pending_writes(true);
  ExistingRow row;
  RemovalFetch::Outcome fetched = ZV_TRY(fetch.fetch(db, spec.collection, entity, row));
  if (fetched == RemovalFetch::Outcome::Gone) return false;
  // Only NotApplicable needs the whole read. Otherwise fetch has filled `row`, which the restrict
  // check and the removal both use.
  if (fetched == RemovalFetch::Outcome::NotApplicable) {
    std::optional<WriteCandidate> candidate =
        ZV_TRY(read_write_candidate(db, spec.collection, entity, false));
    if (!candidate) return false;
    row = existing_of(std::move(*candidate));
  }
  // Has to run before the cascade, which would remove the edges it looks for. The cascade itself
  // runs in either mode.
  if (spec.edge_mode == EdgeMode::Restrict)
    ZV_TRY(check_edge_restrict(db, entity, row.external_key));
  // As for a row delete: the cascade refuses with nothing removed, or poisons the writer itself
  // once it has removed an edge; the removal after it poisons on any failure.
  ZV_TRY(cascade_graph_delete(db, entity));
  ZV_TRY(remove_fetched_row(db, row));
  return true;
}

// The error of a pass that had written rows already, with the count for the kinds that the
// statement executor shows as text.
Error with_written_suffix(Error error, uint64_t written) {
  if (written == 0) return error;
  const std::string suffix = written_rows_note(written);
  switch (error.kind()) {
    case Error::Kind::InvalidInput:
      return Error::invalid_input(error.message() + suffix);
    case Error::Kind::Corrupt:
      return Error::corrupt(error.message() + suffix);
    case Error::Kind::Unsupported:
      return Error::unsupported(error.message() + suffix);
    // The remaining kinds pass through untouched, so their text carries no count.
    default:
      return error;
  }
}

// Whether the driver's own walk (dml_candidates.h) answers the query: an Entities driver, or
// a Scalar driver over an Eq or Range, with every filter answered by the driver itself.
bool driver_walk_answers(const PreparedQuery& prepared) {
  DK kind = prepared.driver.kind();
  if (kind == DK::Scalar) {
    const auto* scalar = std::get_if<DriverPlan::Scalar>(&prepared.driver.data);
    if (!scalar) return false;
    ScalarKeyPredicate::Kind shape = scalar->predicate.kind;
    // Empty is accepted although there is nothing to walk: drive_scalar answers it at once with an
    // empty, finished batch.
    if (shape != ScalarKeyPredicate::Kind::Eq && shape != ScalarKeyPredicate::Kind::Range &&
        shape != ScalarKeyPredicate::Kind::Empty)
      return false;
  } else if (kind != DK::Entities) {
    return false;
  }
  std::optional<uint64_t> walked = prepared.driver.built_from();
  for (uint64_t position = 0; position < prepared.filters.size(); ++position) {
    const QueryFilter& filter = prepared.filters[position];
    // The same rule as check_no_residual_filter, but a miss here only sends the query to its pages
    // instead of refusing it.
    if (walked == position) continue;
    if (filter.kind() == QueryFilter::Kind::Alias && walked == filter.as_alias().position) continue;
    return false;
  }
  return true;
}

// The next batch through the query's pages, as the select loop drives them: any driver, every
// filter tested on each candidate; a page of at most `max` rows.
QResult<CandidateBatch> page_candidates(PreparedQuery& prepared, uint64_t max,
                                        const QueryBudget& budget, const Interrupt* interrupt) {
  // No resume position is passed: the same `prepared` is handed in for each page, after one
  // begin_query_run at the start of the pass.
  QueryPage page = ZV_TRY(drive_page(prepared, budget, interrupt, max));
  CandidateBatch batch;
  batch.candidates.reserve(page.rows.size());
  for (const PageRow& row : page.rows)
    batch.candidates.push_back(EntityId{row.collection, row.sequence});
  batch.work = page.work;
  batch.done = page.done || page.rows.empty();
  return batch;
}

// `outcome` is filled in place and not only returned, because run_checked_pass needs the number of
// rows written when this ends in an error.
Result<DmlPassOutcome> run_batches(Database& db, PreparedQuery& prepared, const DmlPassSpec& spec,
                                   const QueryBudget& budget, const Interrupt* interrupt,
                                   DmlPassOutcome& outcome) {
  if (spec.kind == DmlKind::Update) ZV_TRY(check_ride_index(db, spec, prepared.driver.summary()));
  const bool driver_walk = driver_walk_answers(prepared);
  if (!driver_walk) {
    auto begun = begin_query_run(prepared);
    if (!begun) return std::unexpected(begun.error().to_error());
  }
  QueryWork totals;
  CandidateResume resume;
  std::optional<ConstantRowPatch> patch = constant_patch(spec);
  RemovalFetch removal;
  while (true) {
    // Asks for no more candidates than rows may still be written: with 1000 allowed and 990
    // written, at most 10. The subtraction cannot wrap, since a candidate adds at most one row,
    // and the remainder is at least 1, since a zero budget is turned away before the loop and a
    // spent one ends it.
    uint64_t limit = std::min(budget.rows_written - outcome.rows_written, kDmlBatchCandidates);
    QueryBudget left = batch_budget(budget, totals);
    auto batch = driver_walk ? walk_driver_candidates(prepared, resume, limit, left, interrupt)
                             : page_candidates(prepared, limit, left, interrupt);
    if (!batch) return std::unexpected(batch.error().to_error());
    totals.add(batch->work);
    if (batch->candidates.empty()) return outcome;
    for (EntityId entity : batch->candidates) {
      // Polled between rows only, as the row writes below are not given the interrupt. Rows
      // written before a cancel stay in the count.
      if (interrupt && interrupt->poll()) return std::unexpected(Error::cancelled());
      bool written = spec.kind == DmlKind::Update
                         ? ZV_TRY(update_candidate(db, spec, patch, entity))
                         : ZV_TRY(delete_candidate(db, spec, removal, entity));
      // A candidate whose row is gone uses up none of the rows_written budget, so a later batch
      // can still fill its place.
      if (written) ++outcome.rows_written;
    }
    // Tested before the budget, so a pass that ends exactly on its limit counts as finished: with
    // 5 rows allowed, a driver walk over 5 matching rows returns done, while a sixth leaves
    // completed false.
    if (batch->done) return outcome;
    if (outcome.rows_written >= budget.rows_written) {
      outcome.completed = false;
      return outcome;
    }
  }
}

// The refusals every pass makes before it reads anything.
Result<void> check_pass(Database& db, const DmlPassSpec& spec) {
  ZV_TRY(check_writer_state(db));
  if (spec.kind == DmlKind::Update && spec.set.empty())
    return std::unexpected(Error::invalid_input("an UPDATE sets at least one column"));
  // Every SET column is checked before the first write; the values come row by row.
  Patch columns;
  // One `columns` is shared by all the items, and a null value takes the place of each real one,
  // which may not be known until a row is read.
  for (const SetItem& item : spec.set)
    ZV_TRY(check_patch_columns(columns, item.column, JsonValue()));
  return {};
}

Result<DmlPassOutcome> run_checked_pass(Database& db, PreparedQuery& prepared,
                                        const DmlPassSpec& spec, const QueryBudget& budget,
                                        const Interrupt* interrupt) {
  DmlPassOutcome outcome;
  auto ran = run_batches(db, prepared, spec, budget, interrupt, outcome);
  if (!ran)
    return std::unexpected(with_written_suffix(std::move(ran).error(), outcome.rows_written));
  return *ran;
}

}  // namespace

// The state sits behind a pointer, which lets evaluate raise the flag in it although it is a const
// method.
RowExpr::RowExpr(Function function) : state_(std::make_shared<State>(State{std::move(function)})) {}

Result<JsonValue> RowExpr::evaluate(const JsonValue& document) const {
  // The flag is up while the function runs, so a function that evaluates its own expression gets
  // an error instead of recursing without end.
  if (state_->evaluating)
    return std::unexpected(Error::invalid_input("a patch expression re-entered its own patch"));
  state_->evaluating = true;
  // Kept in a variable and not returned early, so that the flag comes down for an error result as
  // well.
  Result<JsonValue> value = state_->function(document);
  state_->evaluating = false;
  return value;
}

Result<DmlPassOutcome> apply_dml_pass(Database& db, const DmlPassSpec& spec, QueryBudget budget,
                                      const Interrupt* interrupt) {
  ZV_TRY(check_pass(db, spec));
  // A zero budget answers "not completed" without preparing the query; a bad spec is still
  // reported, since check_pass has already run.
  if (budget.rows_written == 0) return DmlPassOutcome{0, false};
  QuerySpec request;
  request.driver = spec.driver;
  request.filters = spec.filters;
  request.collection = spec.collection;
  auto prepared = prepare_query(db, request);
  if (!prepared) return std::unexpected(prepared.error().to_error());
  return run_checked_pass(db, *prepared, spec, budget, interrupt);
}

Result<DmlPassOutcome> apply_dml_pass(Database& db, PreparedQuery& prepared,
                                      const DmlPassSpec& spec, QueryBudget budget,
                                      const Interrupt* interrupt) {
  ZV_TRY(check_pass(db, spec));
  // Candidates are found through the query's collection, while rows are read and written through
  // spec.collection, so a mismatch would apply entity ids of one collection to another. Tested
  // ahead of the zero budget, which therefore does not hide it.
  if (prepared.collection != spec.collection)
    return std::unexpected(
        Error::invalid_input("the write pass's collection is not the one its query reads"));
  if (budget.rows_written == 0) return DmlPassOutcome{0, false};
  return run_checked_pass(db, prepared, spec, budget, interrupt);
}

// Only builds the text. The passes above do not call it: they report a spent budget through
// `completed` and not as an error.
std::string rows_written_refusal(std::string_view word, uint64_t limit, uint64_t written) {
  return std::string(word) + ": the budget of " + std::to_string(limit) +
         " rows written was reached after " + std::to_string(written) +
         " row(s); the statement is refused rather than truncated." +
         std::string(rows_written_refusal_tail());
}

}  // namespace zorvial::engine
