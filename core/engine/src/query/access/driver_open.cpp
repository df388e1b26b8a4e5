/*
 * Turns a driver plan into the state of a walk, ready to be stepped from its start or from a
 * resume position. Both public openers lead to one dispatcher, which picks the opener for the
 * plan's type. Some openers seek a cursor at once; others record key ranges and the store, or take
 * results prepared earlier. A resume position changes where a walk begins, while its prefix,
 * predicate and ranges still come from the plan. Exact vector walks can then pass through a
 * separate preparation step that adds cursors for rows which may lack a vector.
 */
#include "core/engine/src/query/access/driver_open.h"

#include <algorithm>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/access/walk_keys.h"
#include "core/engine/src/query/access/walk_order.h"
#include "core/engine/src/query/reads/index_reads.h"
#include "core/engine/src/records/row_keys.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kVamanaRecordOverhead = 14;  // locator (6) and scale (8) before the codes

using kernel::Bytes;

// A forward cursor on the main tree at `key`, after the handle's and the store's checks.
QResult<TxCursor> seek_main(Database& db, const std::vector<uint8_t>& key) {
  return tx_cursor_seek(db, Bytes(key));
}

// The pointer refers into `options`, so it must not be kept beyond the life of that object.
const ResumeKey* resume_of(const DriverOpenOptions& options) {
  return options.resume ? &*options.resume : nullptr;
}

// The resume position of a walk that reads a rank key of `kind`; none for another kind.
const ResumeKey* resume_of_kind(const DriverOpenOptions& options, RankKey::Kind kind) {
  return options.resume && options.resume->key.kind == kind ? &*options.resume : nullptr;
}

QResult<DriverWalk> open_entities(Database& db, CollectionId collection, bool carry_rows,
                                  const ResumeKey* resume) {
  EntitiesWalk walk;
  // Set before the seek because it is also the start key when nothing is resumed. It stays the
  // collection's prefix on a resume, so the end of the walk does not change.
  walk.prefix = collection_key_prefix(kRowKeyTag, collection);
  // A resume seeks to the key of the resume row itself; nothing here moves past that row.
  walk.cursor = ZV_TRY(seek_main(
      db, resume ? entity_key(EntityId{resume->collection, resume->sequence}) : walk.prefix));
  walk.collection = collection;
  walk.carry_rows = carry_rows;
  return walk;
}

// Sets `next` in the unit that the set's form calls for: an index for a sorted set, a sequence
// number for a bitmap. Missing and overflowed sets are refused, as neither can be walked.
QResult<DriverWalk> open_membership(CollectionId collection, uint64_t position,
                                    std::span<const MembershipState> slots,
                                    const ResumeKey* resume) {
  if (position >= slots.size())
    return std::unexpected(Error::corrupt("boolean driver names no filter position"));
  const MembershipSet* set = slots[position].set();
  if (set == nullptr || set->form() == MembershipSet::Form::Overflow)
    return std::unexpected(
        Error::corrupt("a boolean driver opened before its membership set was built"));
  const uint64_t resume_sequence = resume ? resume->sequence : 0;
  MembershipWalk walk;
  walk.set = *set;
  walk.filter_position = position;
  walk.collection = collection;
  if (set->form() == MembershipSet::Form::Sorted) {
    std::span<const uint64_t> ids = set->sequences();
    // The search relies on ascending ids. With 3, 7, 9 and a resume at 7, `next` becomes 1, so 7
    // itself is delivered again; without a resume the search for 0 gives index 0.
    walk.next = std::ranges::lower_bound(ids, resume_sequence) - ids.begin();
  } else {
    // Bitmap sequences start at 1, and the bitmap step subtracts 1 from the position, so 0 must
    // not get through.
    walk.next = std::max<uint64_t>(resume_sequence, 1);
  }
  return walk;
}

// Filters a finished traversal into the walk's own result list, keeping the traversal's order. No
// store read happens here.
QResult<DriverWalk> open_graph(CollectionId collection, uint64_t position,
                               std::span<const std::optional<TraversalNodes>> results,
                               bool carry_edges, const ResumeKey* resume) {
  if (position >= results.size() || !results[position])
    return std::unexpected(Error::corrupt("missing prepared graph result"));
  const TraversalNodes& nodes = *results[position];
  GraphWalk walk;
  for (size_t i = 0; i < nodes.reached.size(); ++i) {
    const EntityId& reached = nodes.reached[i];
    if (reached.collection != collection) continue;
    // Keeps strictly later entities, so the resume entity is left out, unlike in the membership
    // walk.
    if (resume && !(EntityId{resume->collection, resume->sequence} < reached)) continue;
    EdgeDocument edge;
    // Edges pair with reached nodes by index `i`, which is why the loop counts over the unfiltered
    // list. A node beyond the end of the edge list gets an empty edge document.
    if (carry_edges && i < nodes.edges.size()) edge = nodes.edges[i];
    walk.results.push_back(GraphResult{reached.sequence, reached.collection, std::move(edge)});
  }
  return walk;
}

QResult<DriverWalk> open_scalar(Database& db, const DriverPlan::Scalar& plan,
                                const DriverOpenOptions& options) {
  ScalarWalk walk;
  const ScalarKeyPredicate::Kind kind = plan.predicate.kind;
  // The filter position is recorded for Eq and Range alone; with any other predicate kind `filter`
  // keeps its default.
  if (plan.position &&
      (kind == ScalarKeyPredicate::Kind::Eq || kind == ScalarKeyPredicate::Kind::Range))
    walk.filter = plan.position;
  walk.index = plan.index;
  walk.predicate = plan.predicate;
  walk.prefix = scalar_posting_prefix(plan.index.id);
  walk.carry_keys = options.carry.scalar_keys;
  // An own tree without a root page yet gets the empty cursor, which reads nothing either.
  if (kind == ScalarKeyPredicate::Kind::Empty) return walk;
  const ResumeKey* resume = resume_of(options);
  // A descending walk starts from the upper end of the key range and uses a reverse cursor. In
  // both directions the resume helper may answer none, and the bound of the predicate is then used
  // instead.
  if (options.descending) {
    std::optional<std::vector<uint8_t>> end;
    if (resume) end = scalar_resume_end_key(plan.index.id, *resume);
    if (!end) end = scalar_end_key(plan.index.id, plan.predicate);
    walk.cursor = ZV_TRY(index_reverse_seek(db, plan.index, Bytes(*end)));
    return walk;
  }
  std::optional<std::vector<uint8_t>> start;
  if (resume) start = scalar_resume_key(plan.index.id, plan.predicate, *resume);
  if (!start) start = scalar_start_key(plan.index.id, plan.predicate);
  walk.cursor = ZV_TRY(tx_cursor_seek(db, index_tree_of(plan.index), Bytes(*start)));
  return walk;
}

QResult<DriverWalk> open_keys(Database& db, CollectionId collection, const DriverPlan::Keys& plan,
                              const DriverOpenOptions& options) {
  KeysWalk walk;
  // Unlike the scalar walk, only a Range records a satisfied filter here, so an Eq leaves it
  // unset.
  if (plan.position && plan.range.kind == ScalarKeyPredicate::Kind::Range)
    walk.satisfied_filter = plan.position;
  walk.predicate = plan.range;
  walk.prefix = collection_key_prefix(kExternalKeyTag, collection);
  walk.collection = collection;
  walk.carry_keys = options.carry.external_keys;
  std::optional<kernel::Bytes> resume_key;
  // Borrows the bytes held in `options`, which is enough because the start key is built from them
  // on the next statement.
  if (const ResumeKey* resume = resume_of_kind(options, RankKey::Kind::ExternalKey))
    resume_key = Bytes(resume->key.bytes);
  walk.cursor = ZV_TRY(seek_main(db, keys_start_key(collection, plan.range, resume_key)));
  // An Empty range still seeks a cursor, but the walk is marked finished from the outset.
  walk.done = plan.range.kind == ScalarKeyPredicate::Kind::Empty;
  return walk;
}

// Performs no seek, so it has no error to return. The walk keeps a pointer to `db`, which must
// outlive it.
DriverWalk open_spatial(Database& db, const DriverPlan::Spatial& plan,
                        const DriverOpenOptions& options) {
  SpatialWalk walk;
  walk.filter = plan.filter;
  walk.index = plan.index;
  walk.prefix = point_entry_prefix(plan.index.id);
  walk.ranges = plan.ranges;
  walk.store = &db;
  walk.filter_position = plan.position;
  const ResumeKey* resume = resume_of_kind(options, RankKey::Kind::Cell);
  if (resume && !walk.ranges.empty()) {
    // Translates the resume cell into the range to continue with. Only a cell inside that range
    // gives an exact start key, made from the cell and the sequence; otherwise `start_key` stays
    // unset.
    RangeResume at = point_walk_resume(walk.ranges, resume->key.hilbert);
    walk.next_range = at.first;
    if (at.inside)
      walk.start_key = point_posting_key(plan.index.id, resume->key.hilbert, resume->sequence);
  }
  return walk;
}

// Takes `options` by mutable reference because `seen` is moved into the walk. After this call the
// caller's options no longer hold that state, so they cannot open the same walk again.
DriverWalk open_geometry(Database& db, const DriverPlan::Geometry& plan,
                         DriverOpenOptions& options) {
  GeometryWalk walk;
  walk.index = plan.index;
  walk.prefix = geometry_posting_prefix(plan.index.id);
  walk.cells = plan.ranges;
  walk.store = &db;
  walk.seen = std::move(options.seen);
  walk.query_box = plan.box;
  const ResumeKey* resume = resume_of_kind(options, RankKey::Kind::GeomCell);
  if (resume && !walk.cells.empty()) {
    // A geometry position needs the cell's level as well as its Hilbert number, both here and in
    // the start key.
    RangeResume at = geometry_walk_resume(walk.cells, resume->key.level, resume->key.hilbert);
    walk.next_cell = at.first;
    if (at.inside)
      walk.start_key = geometry_posting_key(plan.index.id, resume->key.level, resume->key.hilbert,
                                            resume->sequence);
  }
  return walk;
}

// The ring belongs to the caller, and the walk stores just a pointer, so the ring must live as
// long as the walk. Without a ring there is nothing to step, hence the error.
QResult<DriverWalk> open_nearest(Database& db, const DriverPlan::Nearest& plan,
                                 const DriverOpenOptions& options) {
  if (options.ring == nullptr)
    return std::unexpected(Error::corrupt("nearest walk missing from prepared query"));
  if (const ResumeKey* resume = resume_of_kind(options, RankKey::Kind::Distance))
    options.ring->resume_after(resume->sequence, resume->collection, resume->key.number);
  NearestWalk walk;
  if (plan.radius) walk.bound_filter = plan.radius->position;
  walk.store = &db;
  walk.ring = options.ring;
  walk.index = plan.index.id;
  return walk;
}

// Opens one posting stream per query term and copies the grouping and mode that the merge works
// with. A failure on any stream drops those already opened, as they are held by the local walk.
QResult<DriverWalk> open_text(Database& db, const DriverPlan::Text& plan,
                              const DriverOpenOptions& options) {
  const TextQuery& query = plan.query;
  TextWalk walk;
  walk.filter = plan.position;
  walk.evidence_source = TextEvidenceSource{plan.position};
  const ResumeKey* resume = resume_of(options);
  // Takes the shorter of the two lists, so the index below is valid in both.
  const size_t terms = std::min(query.terms.size(), query.document_frequencies.size());
  walk.terms.reserve(terms);
  for (size_t i = 0; i < terms; ++i) {
    // A view over the query's own term text, with no copy made.
    Bytes term(reinterpret_cast<const uint8_t*>(query.terms[i].data()), query.terms[i].size());
    // A resume sequence of 2 or more opens the stream at that sequence. Sequences start at 1, so a
    // resume at 0 or 1 has nothing to skip and uses the ordinary opening, which also takes the
    // document frequency.
    TextPostingStream stream =
        resume && resume->sequence >= 2
            ? ZV_TRY(TextPostingStream::open_at(db, query.descriptor.id, term, resume->sequence))
            : ZV_TRY(TextPostingStream::open(db, query.descriptor.id, term,
                                             query.document_frequencies[i]));
    walk.terms.push_back(TextTermCursor{std::move(stream), std::nullopt, false});
  }
  for (const std::vector<TermExpansion>& group : query.groups) {
    // A group without members still gets an entry, so group positions match those in the query.
    std::vector<uint64_t>& members = walk.groups.emplace_back();
    for (const TermExpansion& member : group) members.push_back(member.term);
  }
  walk.collection = query.descriptor.collection;
  // Frequencies are carried for the whole walk or not at all: one term more than the evidence has
  // slots turns them off.
  walk.carries_frequencies = walk.terms.size() <= TextEvidence::kSlots;
  walk.mode = query.mode;
  return walk;
}

// Takes no resume position, as do the quantized and Vamana openers, so these walks start at the
// first key of their prefix.
QResult<DriverWalk> open_exact_vector(Database& db, const IndexDescriptor& index) {
  ExactVectorWalk walk;
  walk.index = index;
  walk.locator_prefix = exact_locator_prefix(index.id);
  walk.locators = ZV_TRY(seek_main(db, walk.locator_prefix));
  return walk;
}

QResult<DriverWalk> open_quantized_vector(Database& db, const IndexDescriptor& index) {
  QuantizedVectorWalk walk;
  walk.index = index;
  walk.entry_prefix = quantized_entry_prefix(index.id);
  walk.entries = ZV_TRY(seek_main(db, walk.entry_prefix));
  return walk;
}

QResult<DriverWalk> open_vamana_vector(Database& db, const IndexDescriptor& index) {
  VamanaVectorWalk walk;
  walk.index = index;
  walk.node_prefix = vamana_node_key_prefix(index.id);
  walk.nodes = ZV_TRY(seek_main(db, walk.node_prefix));
  const uint64_t dimension = index.kind.dimension;
  // The family, kind and dimension must hold before the record length is derived. A mismatch is
  // reported as corruption because the descriptor, not the query, is at fault.
  if (index.family != IndexFamily::VamanaGraph || index.kind.code != Kind::Vector ||
      dimension < 1 || dimension > kMaxVectorDimension)
    return std::unexpected(Error::corrupt("vamana graph descriptor family/kind"));
  // A dimension of 128 gives records of 128 + 14 = 142 bytes.
  walk.record_len = dimension + kVamanaRecordOverhead;
  return walk;
}

QResult<DriverWalk> open_walk(Database& db, CollectionId collection, const DriverPlan& plan,
                              std::span<const MembershipState> slots, DriverOpenOptions& options) {
  const ResumeKey* resume = resume_of(options);
  return std::visit(
      [&]<class P>(const P& driver) -> QResult<DriverWalk> {
        // The last branch takes whatever type is left, which is the membership plan. A new plan
        // type needs its own branch before it, or it would be treated as membership if it has a
        // `position`.
        if constexpr (std::is_same_v<P, DriverPlan::Entities>)
          return open_entities(db, collection, options.carry.rows, resume);
        else if constexpr (std::is_same_v<P, DriverPlan::Scalar>)
          return open_scalar(db, driver, options);
        else if constexpr (std::is_same_v<P, DriverPlan::Graph>)
          return open_graph(collection, driver.position, options.graph_results, options.carry.edges,
                            resume);
        else if constexpr (std::is_same_v<P, DriverPlan::Spatial>)
          return open_spatial(db, driver, options);
        else if constexpr (std::is_same_v<P, DriverPlan::Nearest>)
          return open_nearest(db, driver, options);
        else if constexpr (std::is_same_v<P, DriverPlan::Geometry>)
          return open_geometry(db, driver, options);
        else if constexpr (std::is_same_v<P, DriverPlan::Text>)
          return open_text(db, driver, options);
        else if constexpr (std::is_same_v<P, DriverPlan::ExactVector>)
          return open_exact_vector(db, driver.index);
        else if constexpr (std::is_same_v<P, DriverPlan::QuantizedVector>)
          return open_quantized_vector(db, driver.index);
        else if constexpr (std::is_same_v<P, DriverPlan::VamanaVector>)
          return open_vamana_vector(db, driver.index);
        else if constexpr (std::is_same_v<P, DriverPlan::Keys>)
          return open_keys(db, collection, driver, options);
        else
          return open_membership(collection, driver.position, slots, resume);
      },
      plan.data);
}

}  // namespace

// `options` is taken by value, so the openers may point into it and move from it while this call
// runs.
QResult<DriverCursor> open_candidate_driver(Database& db, CollectionId collection,
                                            const DriverPlan& plan,
                                            std::span<const MembershipState> slots,
                                            DriverOpenOptions options) {
  return DriverCursor(ZV_TRY(open_walk(db, collection, plan, slots, options)));
}

// Supplies the database, collection, plan and membership slots from the prepared query. The
// query's context must not be null, as it is dereferenced here.
QResult<DriverCursor> open_query_driver(const PreparedQuery& query, DriverOpenOptions options) {
  ZV_ASSERT(!options.resume || order_walk_direction(query) != WalkOrder::kNotDelivered,
            "a resume position reaches a driver's opener only when the walk delivers the "
            "query's order");
  return open_candidate_driver(*query.context, query.collection, query.driver, query.membership,
                               std::move(options));
}

// Answers false only when the collection both declares the field and has a not-null rule for it. A
// rule on an undeclared field still gives true, as does a declared field without the rule.
QResult<bool> vector_field_may_be_absent(Database& db, const IndexDescriptor& index) {
  CollectionLayout layout = ZV_TRY(collection_layout(db, index.collection));
  const bool declared = std::ranges::any_of(
      layout.fields, [&](const LayoutField& field) { return field.name == index.field; });
  const bool not_null = std::ranges::any_of(layout.column_rules, [&](const ColumnRule& rule) {
    return rule.field == index.field && rule.not_null;
  });
  return !(declared && not_null);
}

// Leaves the cursor unchanged for other walk kinds and when the field cannot be absent, so it may
// be called on any opened driver. Otherwise it adds a row cursor and a locator cursor for finding
// rows without a vector.
QResult<DriverCursor> prepare_exact_vector_walk(DriverCursor cursor, Database& db) {
  auto* walk = std::get_if<ExactVectorWalk>(&cursor.walk());
  if (walk == nullptr) return cursor;
  if (!ZV_TRY(vector_field_may_be_absent(db, walk->index))) return cursor;
  VectorlessRows rows;
  rows.row_prefix = collection_key_prefix(kRowKeyTag, walk->index.collection);
  rows.rows = ZV_TRY(seek_main(db, rows.row_prefix));
  rows.locator_prefix = walk->locator_prefix;
  // A second cursor over the same locators, with its own position, so moving it does not disturb
  // the one the walk already has.
  rows.locators = ZV_TRY(seek_main(db, rows.locator_prefix));
  // Attached only after both seeks have succeeded, so a walk never holds a half-opened pair.
  walk->vectorless = std::move(rows);
  return cursor;
}

}  // namespace zorvial::engine
