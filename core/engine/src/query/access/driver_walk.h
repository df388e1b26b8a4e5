// DriverWalk: the state of one open driver walk, one alternative per source a prepared query
// draws its candidates from. The opener builds it (open_candidate_driver); the cursor loop
// (DriverCursor::next_candidate) advances it in place.
//
// Alternatives, in their fixed order (the loop dispatches on it; it differs from the order of
// CandidateDriverKind, where Graph is third and Membership last):
//   0 Entities         the collection's rows, '@' ord(collection) ord(sequence), in key order
//   1 Membership       a built membership set of a boolean filter (sorted ids or a bitmap)
//   2 Scalar           a scalar index's postings inside a predicate, forward or backward
//   3 Spatial          point postings over Hilbert ranges
//   4 Nearest          the ring search around a centre, nearest first
//   5 Geometry         geometry cell postings over cell ranges
//   6 Text             the merge of a text query's posting streams
//   7 ExactVector      an exact vector index's locators
//   8 QuantizedVector  a quantized vector index's entries
//   9 VamanaVector     a Vamana index's node records
//  10 Keys             the external-key map inside a predicate
//  11 Graph            the rows a graph traversal reached, held in memory
//
// Invariants:
// (1) A walk that has answered the end (its `done` flag, or the end of the Graph array) stays
//     over and answers the end again without touching the meter.
// (2) A walk moves past an entry only once it has answered it, so the next step continues
//     behind it; after an error the walk is not marked over (but for a membership set that
//     was never built) and its owner destroys it.
// (3) The B-tree cursors stay with the walk until it is destroyed, which unpins their leaves;
//     a walk must therefore be destroyed before the handle writes.
//
// Thread-safety: a walk belongs to one caller on the statement's thread; membership sets and
// edge documents are shared read-only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/text_posting_stream.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/model/ring_ranges.h"
#include "core/engine/src/query/model/ring_search.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

struct EntitiesWalk {
  TxCursor cursor = TxCursor::empty();
  std::vector<uint8_t> prefix;  // '@' ord(collection)
  CollectionId collection;
  bool carry_rows = false;  // each candidate takes a copy of its stored row
  bool done = false;
};

struct MembershipWalk {
  MembershipSet set = MembershipSet::overflow();  // walked only when Sorted or Bitmap
  uint64_t filter_position = 0;
  // Sorted: the index of the next element; Bitmap: the next sequence to test (never 0).
  uint64_t next = 0;
  CollectionId collection;
  bool done = false;
};

// The cursor of a scalar walk in its direction; Closed reads nothing.
struct ClosedCursor {};
using DirectedCursor = std::variant<ClosedCursor, TxCursor, TxReverseCursor>;

struct ScalarWalk {
  std::optional<uint64_t> filter;  // the walked scalar filter, for Eq and Range only
  IndexDescriptor index;
  ScalarKeyPredicate predicate;
  std::vector<uint8_t> prefix;  // 'p' ord(index)
  DirectedCursor cursor;
  bool carry_keys = false;
  bool done = false;
};

struct SpatialWalk {
  PointFilter filter;
  IndexDescriptor index;
  std::vector<uint8_t> prefix;  // 't' ord(index)
  std::vector<HilbertRange> ranges;
  std::optional<std::vector<uint8_t>> start_key;  // a resumed walk's first seek
  std::optional<TxCursor> cursor;                 // inside the current range
  Database* store = nullptr;
  uint64_t filter_position = 0;
  uint64_t next_range = 0;
  bool done = false;
};

struct NearestWalk {
  std::optional<uint64_t> bound_filter;  // the absorbed radius filter
  Database* store = nullptr;
  RingSearch* ring = nullptr;  // lent by the prepared query for the page
  IndexId index;
};

// Where a geometry walk yielded a row: the cell of the posting it was yielded at.
struct GeometryYield {
  uint64_t sequence = 0;
  uint32_t hilbert = 0;
  uint8_t level = 0;
};

struct GeometryWalk {
  IndexDescriptor index;
  std::vector<uint8_t> prefix;  // '|' ord(index)
  std::vector<CellRange> cells;
  std::optional<std::vector<uint8_t>> start_key;
  std::optional<TxCursor> cursor;
  Database* store = nullptr;
  std::unordered_set<uint64_t> seen;   // the sequences already yielded, on earlier pages too
  std::vector<GeometryYield> yielded;  // this walk's own yields, in walk order
  uint64_t next_cell = 0;
  std::array<float, 4> query_box{};  // min lon, max lon, min lat, max lat
  bool done = false;
};

// One term's posting stream inside a text walk. An exhausted entry holds no head.
struct TextTermCursor {
  TextPostingStream stream;
  std::optional<TextPosting> head;
  bool exhausted = false;
};

struct TextWalk {
  std::optional<uint64_t> filter;  // the walked text filter; absent for a Bm25 order
  TextEvidenceSource evidence_source;
  std::optional<uint64_t> last_emitted;
  std::vector<TextTermCursor> terms;
  std::vector<std::vector<uint64_t>> groups;  // Search: term indices per query token
  std::vector<uint8_t> present;               // scratch of Search mode
  CollectionId collection;
  bool carries_frequencies = false;  // at most TextEvidence::kSlots terms
  bool initialized = false;
  bool done = false;
  TextMode mode = TextMode::Any;
  // Any mode under a BM25 order whose page keeps its best few (bound_text_walk): per term a
  // bound on its part of any score, the terms by ascending bound, and the score a candidate
  // must be able to reach to be kept. No bounds: every merged sequence is a candidate.
  std::vector<double> score_bounds;
  std::vector<uint8_t> bound_order;
  double score_floor = 0.0;
};

// The rows of the collection without a locator, walked after an exact walk's locators.
struct VectorlessRows {
  std::optional<uint64_t> current_locator;
  TxCursor rows = TxCursor::empty();
  std::vector<uint8_t> row_prefix;  // '@' ord(collection)
  TxCursor locators = TxCursor::empty();
  std::vector<uint8_t> locator_prefix;
  bool primed = false;
};

struct ExactVectorWalk {
  IndexDescriptor index;
  std::optional<VectorlessRows> vectorless;
  TxCursor locators = TxCursor::empty();
  std::vector<uint8_t> locator_prefix;  // 's' ord(index)
  bool in_vectorless_rows = false;
};

struct QuantizedVectorWalk {
  IndexDescriptor index;
  TxCursor entries = TxCursor::empty();
  std::vector<uint8_t> entry_prefix;  // 'y' ord(index)
  bool done = false;
};

struct VamanaVectorWalk {
  IndexDescriptor index;
  TxCursor nodes = TxCursor::empty();
  std::vector<uint8_t> node_prefix;  // '}' ord(index)
  uint64_t record_len = 0;           // dimension + 14
  bool done = false;
};

struct KeysWalk {
  std::optional<uint64_t> satisfied_filter;  // the walked key filter, for Range only
  ScalarKeyPredicate predicate;              // over external keys
  TxCursor cursor = TxCursor::empty();
  std::vector<uint8_t> prefix;  // 0x20 ord(collection)
  CollectionId collection;
  bool carry_keys = false;
  bool done = false;
};

struct GraphWalk {
  std::vector<GraphResult> results;
  size_t position = 0;  // the next record to hand out
};

using DriverWalk = std::variant<EntitiesWalk, MembershipWalk, ScalarWalk, SpatialWalk, NearestWalk,
                                GeometryWalk, TextWalk, ExactVectorWalk, QuantizedVectorWalk,
                                VamanaVectorWalk, KeysWalk, GraphWalk>;

}  // namespace zorvial::engine
