// Index reads, index resolution, the sequence span and the candidate row fetch over a real
// database: the "items" collection of the DML fixture, plus collections made per test.
#include "core/engine/src/query/reads/index_reads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/db_row_handle.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/query/reads/index_resolution.h"
#include "core/engine/src/query/reads/row_fetch.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/tests/query/dml_fixture.h"
#include "core/engine/tests/support/index_fixture.h"

namespace zorvial::engine::testing {
namespace index_reads_test {

class QueryReads : public DmlFixture {
 protected:
  // Registers `request` and marks the index ready; committed.
  IndexDescriptor ready(const IndexRequest& request) {
    auto id = create_index(db(), request);
    EXPECT_TRUE(id) << id.error().display();
    auto descriptor = read_index_descriptor(db(), *id);
    descriptor->state = IndexState::Ready;
    EXPECT_TRUE(encode_index_descriptor(db(), *descriptor));
    commit();
    return *read_index_descriptor(db(), *id);
  }
  IndexDescriptor descriptor(IndexId id) { return *read_index_descriptor(db(), id); }

  static Buf posting(IndexId index, int64_t value, uint64_t sequence) {
    Buf key = scalar_posting_prefix(index);
    Buf value_key = int_key(value);
    key.insert(key.end(), value_key.begin(), value_key.end());
    push_ord_u64(key, sequence);
    return key;
  }

  void put_row(CollectionId collection, const std::string& key, JsonValue doc) {
    auto put = put_entry(db(), collection, key, doc);
    ASSERT_TRUE(put) << put.error().display();
  }
};

// Rows inserted by the open transaction raise the span before they are committed; a query
// prepared in that transaction must see them.
TEST_F(QueryReads, SequenceSpanCountsTheOpenTransactionsRows) {
  CollectionId other = create("other", {LayoutField{"n", Kind{Kind::Int}}});
  fill(3);
  EXPECT_EQ(*read_sequence_span(db(), items_), 4u);  // the next sequence to hand out
  for (int i = 10; i < 15; ++i)
    put_row(items_, row_key(i), JsonValue::object({{"n", JsonValue(i)}}));
  EXPECT_EQ(*read_sequence_span(db(), items_), 9u);
  // Writing to another collection stores this one's record: the read agrees.
  put_row(other, "x", JsonValue::object({{"n", JsonValue(1)}}));
  EXPECT_EQ(*read_sequence_span(db(), items_), 9u);
  EXPECT_EQ(*read_sequence_span(db(), other), 2u);
  ASSERT_TRUE(db().store().rollback());
  rollback();
  EXPECT_EQ(*read_sequence_span(db(), items_), 4u);
  EXPECT_EQ(*read_sequence_span(db(), other), 1u);
}

// More index trees than the store has per-tree slots, each walked forward and backward by
// cursors of their own, all open at once and stepped in turn between point reads that claim
// the slots again: every cursor keeps reading its own tree.
TEST_F(QueryReads, MoreIndexCursorsThanTreeSlots) {
  constexpr int kIndexes = 10;
  constexpr int kRows = 40;
  auto field = [](int f) { return "f" + std::to_string(f); };
  std::vector<LayoutField> fields;
  for (int f = 0; f < kIndexes; ++f) fields.push_back(LayoutField{field(f), Kind{Kind::Int}});
  CollectionId wide = create("wide", fields);
  std::vector<IndexId> ids;
  for (int f = 0; f < kIndexes; ++f)
    ids.push_back(ready(scalar_request(wide, "by_" + field(f), field(f), Kind{Kind::Int})).id);
  for (int row = 0; row < kRows; ++row) {
    JsonValue doc = JsonValue::object({});
    for (int f = 0; f < kIndexes; ++f)
      doc.as_object().insert_or_assign(field(f), JsonValue(f * 1000 + row));
    put_row(wide, row_key(row), doc);
  }
  commit();
  ASSERT_GT(kIndexes, static_cast<int>(db().store().tree_slots().size()));

  std::vector<IndexDescriptor> indexes;
  std::vector<TxCursor> forward;
  std::vector<TxReverseCursor> backward;
  for (int f = 0; f < kIndexes; ++f) {
    indexes.push_back(descriptor(ids[f]));
    ASSERT_TRUE(indexes[f].tree && indexes[f].tree->root_page != 0);
    Buf prefix = scalar_posting_prefix(ids[f]);
    forward.push_back(*tx_cursor_seek(db(), index_tree_of(indexes[f]), prefix));
    backward.push_back(*index_reverse_seek(db(), indexes[f], posting(ids[f], f * 1000 + kRows, 0)));
  }
  for (int row = 0; row < kRows; ++row) {
    for (int f = 0; f < kIndexes; ++f) {
      auto next = forward[f].next();
      ASSERT_TRUE(next && *next) << "index " << f << " row " << row;
      EXPECT_EQ((*next)->key, posting(ids[f], f * 1000 + row, row + 1));
      int back_row = kRows - 1 - row;
      auto before = backward[f].peek();
      ASSERT_TRUE(before && *before) << "index " << f << " row " << back_row;
      EXPECT_EQ(Buf((*before)->key.begin(), (*before)->key.end()),
                posting(ids[f], f * 1000 + back_row, back_row + 1));
      backward[f].step();
      // A point read of another index claims a slot, taking one over when all are held.
      const IndexDescriptor& other = indexes[(f + 3) % kIndexes];
      int other_f = (f + 3) % kIndexes;
      auto found = read_index_entry(db(), other, posting(other.id, other_f * 1000 + row, row + 1));
      ASSERT_TRUE(found && *found);
      EXPECT_TRUE((*found)->empty());
    }
  }
  for (int f = 0; f < kIndexes; ++f) {
    // Each tree holds only its own index's postings.
    auto next = forward[f].next();
    ASSERT_TRUE(next);
    EXPECT_FALSE(*next);
    auto before = backward[f].peek();
    ASSERT_TRUE(before);
    EXPECT_FALSE(*before);
  }
}

TEST_F(QueryReads, IndexEntriesInTheirOwnTreeOrTheMainTree) {
  // An own tree without a page yet answers nothing without a read.
  IndexDescriptor empty = descriptor(n_index_);
  ASSERT_TRUE(empty.tree);
  EXPECT_EQ(empty.tree->root_page, 0u);
  EXPECT_FALSE(*read_index_entry(db(), empty, posting(n_index_, 1, 2)));
  auto nothing = index_reverse_seek(db(), empty, posting(n_index_, 9, 0));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing->peek());

  IndexRequest main_tree = scalar_request(items_, "items_a", "a", Kind{Kind::Int});
  main_tree.per_index_tree = false;
  IndexId a_index = ready(main_tree).id;
  fill(5);
  for (IndexId id : {n_index_, a_index}) {
    IndexDescriptor d = descriptor(id);
    EXPECT_TRUE(*read_index_entry(db(), d, posting(id, 2, 3)));  // row k002: sequence 3
    EXPECT_FALSE(*read_index_entry(db(), d, posting(id, 2, 4)));
    // Backward from value 3: the postings of values 2, 1, 0, then the keys below the index.
    TxReverseCursor back = *index_reverse_seek(db(), d, posting(id, 3, 0));
    for (int value = 2; value >= 0; --value) {
      auto entry = back.peek();
      ASSERT_TRUE(entry && *entry);
      EXPECT_EQ(Buf((*entry)->key.begin(), (*entry)->key.end()), posting(id, value, value + 1));
      back.step();
    }
    auto below = back.peek();
    ASSERT_TRUE(below);
    EXPECT_FALSE(*below && key_has_prefix((*below)->key, scalar_posting_prefix(id)));
  }

  IndexDescriptor d = descriptor(n_index_);
  db().set_poisoned();
  EXPECT_EQ(read_index_entry(db(), d, posting(n_index_, 2, 3)).error().display(), "Failed");
  EXPECT_EQ(index_reverse_seek(db(), d, posting(n_index_, 2, 3)).error().display(), "Failed");
  db().clear_poisoned();
}

TEST_F(QueryReads, ResolutionChecksCollectionThenFamilyThenState) {
  CollectionId docs = create("docs", indexable_fields());
  IndexDescriptor point = ready(family_request(docs, "docs_loc", IndexFamily::SpatialPoint));
  IndexDescriptor vector = ready(family_request(docs, "docs_emb", IndexFamily::ExactVector));
  auto building = create_index(db(), scalar_request(docs, "docs_n", "n", Kind{Kind::Int}));
  ASSERT_TRUE(building);
  commit();
  auto scalar_error = [&](CollectionId c, IndexId i) {
    auto r = resolve_scalar_index(db(), c, i);
    return r ? std::string("ok") : r.error().display();
  };
  // Another collection's index of another family: the collection is checked first.
  EXPECT_EQ(scalar_error(items_, point.id),
            "InvalidInput(\"query index belongs to another collection\")");
  EXPECT_EQ(scalar_error(docs, point.id), "InvalidInput(\"query requires a scalar index\")");
  EXPECT_EQ(scalar_error(docs, *building), "InvalidInput(\"query index is not ready\")");
  EXPECT_EQ(scalar_error(items_, n_index_), "ok");
  EXPECT_TRUE(resolve_point_index(db(), docs, point.id));
  EXPECT_EQ(resolve_point_index(db(), docs, vector.id).error().display(),
            "InvalidInput(\"query requires a spatial-point index\")");
}

TEST_F(QueryReads, ExactVectorQueries) {
  CollectionId docs = create("docs", indexable_fields());
  IndexId vector = ready(family_request(docs, "docs_emb", IndexFamily::ExactVector)).id;
  auto prepared = [&](std::vector<float> lanes, VectorMetric metric) {
    auto r = prepare_exact_vector(db(), docs, vector, lanes, metric);
    return r ? "norm " + std::to_string(r->squared_norm) : r.error().display();
  };
  EXPECT_EQ(prepared({1, 2, 2}, VectorMetric::Cosine), "norm 9.000000");
  EXPECT_EQ(prepared({1, std::nanf(""), 2}, VectorMetric::SquaredL2),
            "InvalidInput(\"query vector has wrong dimension or non-finite lane\")");
  EXPECT_EQ(prepared({1, 2}, VectorMetric::SquaredL2),
            "InvalidInput(\"query vector has wrong dimension or non-finite lane\")");
  EXPECT_EQ(prepared({0, 0, 0}, VectorMetric::Cosine),
            "InvalidInput(\"cosine query vector must have nonzero norm\")");
  EXPECT_EQ(prepared({0, 0, 0}, VectorMetric::SquaredL2), "norm 0.000000");
  EXPECT_EQ(prepare_exact_vector(db(), docs, n_index_, std::vector<float>{1, 1, 1},
                                 VectorMetric::SquaredL2)
                .error()
                .display(),
            "InvalidInput(\"query index belongs to another collection\")");
  auto lanes = *prepare_exact_vector(db(), docs, vector, std::vector<float>{3, 0, 4},
                                     VectorMetric::NegativeDot);
  EXPECT_EQ(lanes.lanes, (std::vector<float>{3, 0, 4}));
  EXPECT_EQ(lanes.index.id, vector);
}

// The row cursor answers every row whatever the order of the reads.
TEST_F(QueryReads, CandidateRowsByCursor) {
  fill(6);
  auto n_of = [&](const std::optional<std::vector<uint8_t>>& record) -> int64_t {
    if (!record) return -1;
    auto row = decode_row(db(), *record);
    EXPECT_TRUE(row);
    DatabaseRowHandle handle(db());
    auto doc = decode_record_json(handle, EntityId{items_, 0}, row->record, nullptr, false);
    EXPECT_TRUE(doc) << doc.error().display();
    return doc->document.find("n")->as_int();
  };
  RowCursor rows(db());
  EXPECT_FALSE(rows.cursor_open());
  struct Step {
    uint64_t sequence;
    int64_t n;  // -1: no such row
  } steps[] = {{1, 0}, {2, 1}, {4, 3}, {4, 3}, {2, 1}, {6, 5}, {7, -1}, {3, 2}, {99, -1}};
  for (const Step& step : steps) {
    auto record = read_candidate_row(rows, step.sequence, items_);
    ASSERT_TRUE(record) << record.error().display();
    EXPECT_EQ(n_of(*record), step.n) << "sequence " << step.sequence;
  }
  // Another collection's rows are not this one's.
  EXPECT_FALSE(*read_candidate_row(rows, 1, CollectionId{items_.value + 1}));
}

TEST_F(QueryReads, FetchCandidateChargesOnlyRowsItReads) {
  fill(3);
  RowCursor rows(db());
  QueryBudget budget;
  budget.primary_reads = 1;
  BudgetMeter meter(budget);
  std::optional<StoredRow> slot;
  std::optional<std::vector<uint8_t>> carried;

  ASSERT_TRUE(fetch_candidate(db(), rows, 1, items_, slot, carried, meter));
  ASSERT_TRUE(slot);
  EXPECT_EQ(meter.work().primary_reads, 1u);
  EXPECT_EQ(slot->layout->layout_id, *record_layout_id(slot->record));
  // A filled slot is left as it is.
  ASSERT_TRUE(fetch_candidate(db(), rows, 2, items_, slot, carried, meter));
  EXPECT_EQ(meter.work().primary_reads, 1u);

  // A carried record is decoded without a step or a read.
  std::vector<uint8_t> record = std::move(slot->record);
  slot.reset();
  carried = record;
  uint64_t steps = meter.steps();
  ASSERT_TRUE(fetch_candidate(db(), rows, 1, items_, slot, carried, meter));
  EXPECT_TRUE(slot);
  EXPECT_FALSE(carried);
  EXPECT_EQ(meter.steps(), steps);

  // The limit is reached: the read is refused and the counter stays.
  slot.reset();
  auto refused = fetch_candidate(db(), rows, 2, items_, slot, carried, meter);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_error().display(),
            "BudgetExceeded { resource: PrimaryReads, limit: 1, attempted: 2 }");
  EXPECT_EQ(meter.work().primary_reads, 1u);
  EXPECT_FALSE(slot);

  BudgetMeter open_meter{QueryBudget{}};
  auto missing = fetch_candidate(db(), rows, 77, items_, slot, carried, open_meter);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_error().display(),
            "Corrupt(\"query candidate points to a missing entity\")");
}

// JSON reaches a JsonEq filter from rows as binary JSON, which nests at most 64 arrays or objects:
// a deeper document is refused when it is written (and refused again when a damaged record claims
// one, see the binary JSON tests).
TEST_F(QueryReads, RowJsonNestsAtMost64Containers) {
  CollectionId docs = create("docs", {LayoutField{"doc", Kind{Kind::Json}}});
  auto nested = [](int depth) {
    JsonValue v(1);
    for (int level = 0; level < depth; ++level) v = JsonValue(JsonArray{std::move(v)});
    return v;
  };
  EXPECT_TRUE(put_entry(db(), docs, "ok", JsonValue::object({{"doc", nested(64)}})));
  auto deep = put_entry(db(), docs, "deep", JsonValue::object({{"doc", nested(65)}}));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().display(), "InvalidInput(\"nesting limit\")");
}

}  // namespace index_reads_test
}  // namespace zorvial::engine::testing
