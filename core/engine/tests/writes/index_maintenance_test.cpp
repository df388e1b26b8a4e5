// Index maintenance of row changes, driven with documents directly: unique scalar probes,
// expression values, lifecycle states, point, geometry and exact vector entries, and the reuse
// of the cached index list.
#include "core/engine/src/writes/index_maintenance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/index/scalar/scalar_postings.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace index_maintenance_test {

using testing::Buf;
using testing::family_request;
using testing::json;
using testing::scalar_request;

// Zero-based place of the field in the layout, so "__z7_key" is 0 and emb is 5. The same number
// tags sidecar entries, indexes `fields` and ends the locator bytes, so a change to the fixture's
// field order has to be followed here.
constexpr uint64_t kEmbOrdinal = 5;  // "__z7_key", email, nick, n, doc, emb

// Builds the expected key with the scalar encoder itself, so the tests compare values without
// spelling out the key format.
Buf text_key(std::string_view text) {
  Buf key;
  JsonValue value(text);
  EXPECT_TRUE(encode_scalar_key(ScalarKind::Text, &value, key));
  return key;
}

// Joins SQLSTATE and message for a constraint error. Another kind falls back to display(), so a
// wrong kind shows its own text in the failed comparison.
std::string constraint_text(const Error& e) {
  return e.kind() == Error::Kind::Constraint ? std::string(e.sqlstate()) + " " + e.message()
                                             : e.display();
}

class IndexMaintenanceTest : public testing::IndexFixture {
 protected:
  // The base set-up runs first because docs_ and the database are needed to look up the layout.
  // The layout is loaded once and serves as the default for the writes below.
  void SetUp() override {
    IndexFixture::SetUp();
    auto view = collection_layout(db(), docs_);
    ASSERT_TRUE(view);
    auto layout = load_layout(db(), view->layout_id);
    ASSERT_TRUE(layout);
    layout_ = *layout;
  }

  // The two optionals choose the operation: no old document is an insert, no new document a
  // delete, and both together an update. The caller must pass the old document as it was last
  // written, because the postings to remove are worked out from it. The pointers handed on refer
  // to the arguments and last for this call.
  Result<void> write(uint64_t seq, const std::optional<JsonValue>& old_doc,
                     const std::optional<JsonValue>& new_doc,
                     std::vector<VectorSidecarEntry> sidecars = {},
                     const Layout* layout = nullptr) {
    return write_row_and_indexes(db(), EntityId{docs_, seq}, old_doc ? &*old_doc : nullptr,
                                 new_doc ? &*new_doc : nullptr, layout ? layout : layout_.get(),
                                 sidecars);
  }

  // The assertion is fatal only inside this helper: a failed write is reported, but the calling
  // test goes on with its next line.
  void write_ok(uint64_t seq, const std::optional<JsonValue>& old_doc,
                const std::optional<JsonValue>& new_doc,
                std::vector<VectorSidecarEntry> sidecars = {}) {
    auto done = write(seq, old_doc, new_doc, std::move(sidecars));
    ASSERT_TRUE(done) << done.error().display();
  }

  // The sequences of the postings of one value.
  std::vector<uint64_t> holders(IndexId id, const Buf& value_key) {
    // A posting key is the index tag, the encoded value and then the row sequence. Scanning with
    // tag plus value as prefix leaves the sequence as the tail, which is decoded from offset
    // prefix.size(). An empty result means that no row holds the value.
    Key prefix = index_tag_key(kScalarPostingTag, id);
    prefix.insert(prefix.end(), value_key.begin(), value_key.end());
    std::vector<uint64_t> out;
    for (const auto& entry : entries(id, prefix)) {
      size_t at = prefix.size();
      out.push_back(*decode_ord_u64(kernel::Bytes(entry.key.data(), entry.key.size()), at));
    }
    return out;
  }

  // A sidecar carries the vector in encoded form next to the document, matched to its field by
  // ordinal.
  static VectorSidecarEntry emb(std::vector<float> lanes, uint64_t ordinal = kEmbOrdinal) {
    return VectorSidecarEntry{ordinal, encode_vector_value(lanes)};
  }

  LayoutRef layout_;
};

TEST_F(IndexMaintenanceTest, UniqueScalarIndex) {
  IndexId id = create(scalar_request(docs_, "by_email", "email", Kind{Kind::Text}, true));
  JsonValue first = json(R"({"email":"a@x"})");
  write_ok(1, std::nullopt, first);
  // Row 2 brings the value that row 1 holds, so the probe finds a foreign posting and the write is
  // refused.
  auto second = write(2, std::nullopt, first);
  ASSERT_FALSE(second);
  EXPECT_EQ(constraint_text(second.error()),
            "23505 duplicate key value violates unique constraint `by_email`: Key (email) already "
            "exists");
  // NULL and an absent member may be held by any number of rows.
  write_ok(3, std::nullopt, json("{}"));
  write_ok(4, std::nullopt, json(R"({"email":null})"));
  write_ok(5, std::nullopt, json(R"({"n":1})"));
  // A missing member and an explicit null both encode to the single byte 0x00, so rows 3, 4 and 5
  // share one value key in spite of the unique index.
  EXPECT_EQ(holders(id, Buf{0x00}), (std::vector<uint64_t>{3, 4, 5}));
  // Row 1 alone is listed, which also shows that the refused write of row 2 left no posting
  // behind.
  EXPECT_EQ(holders(id, text_key("a@x")), (std::vector<uint64_t>{1}));

  // A probe that meets only the row's own posting passes.
  IndexDescriptor d = descriptor(id);
  Buf taken = text_key("a@x");
  EXPECT_TRUE(check_scalar_unique(db(), d, taken, 1));
  EXPECT_FALSE(check_scalar_unique(db(), d, taken, 2));
  // This changes the local copy of the descriptor, not the stored index, so the later writes still
  // enforce uniqueness. With the flag off the same probe that just failed for row 2 passes.
  d.unique = false;
  EXPECT_TRUE(check_scalar_unique(db(), d, taken, 2));

  // Moving the value frees it for another row.
  write_ok(1, first, json(R"({"email":"b@x"})"));
  EXPECT_TRUE(holders(id, taken).empty());
  // The same insert was refused earlier. It succeeds now because the update of row 1 removed the
  // old posting.
  write_ok(2, std::nullopt, first);
  EXPECT_EQ(holders(id, taken), (std::vector<uint64_t>{2}));
  write_ok(2, first, std::nullopt);
  EXPECT_TRUE(holders(id, taken).empty());

  // A posting that does not end in one sequence, or carries a value, is damage.
  d = descriptor(id);
  Key bad = posting_key(id, text_key("c@x"), 9);
  // The key is well formed and names row 9, but the posting carries a one-byte value. The probe
  // for row 6 must report the damage and not a duplicate.
  ASSERT_TRUE(put_index_entry(db(), d, kernel::Bytes(bad.data(), bad.size()), Buf{1}));
  EXPECT_EQ(write(6, std::nullopt, json(R"({"email":"c@x"})")).error().display(),
            R"(Corrupt("unique scalar entry"))");
}

TEST_F(IndexMaintenanceTest, UnchangedValuesWriteAndProbeNothing) {
  create(scalar_request(docs_, "by_email", "email", Kind{Kind::Text}, true));
  create(family_request(docs_, "near", IndexFamily::SpatialPoint));
  create(family_request(docs_, "box", IndexFamily::SpatialGeometry));
  JsonValue row = json(R"({"email":"a@x","loc":{"type":"Point","coordinates":[10,20]},
      "area":{"type":"Polygon","coordinates":[[[10,10],[10.001,10],[10.001,10.001],[10,10]]]}})");
  // Inserting creates the trees of the three indexes, which raises the index generation. That is
  // why a second write is needed before the list stays cached.
  write_ok(1, std::nullopt, row);
  write_ok(1, row, row);  // reads the index list once more at most; the list is now cached
  // With the store poisoned any read or write would fail: the unchanged row needs neither.
  db().store().poison();
  EXPECT_TRUE(write(1, row, row));
  // Dropping the members requires removing postings, so this write reaches the store and fails. It
  // proves that the poison works and that the success above came from doing no store access.
  EXPECT_EQ(write(1, row, json("{}")).error().display(), "Kernel(StorePoisoned)");
}

TEST_F(IndexMaintenanceTest, ExpressionIndexValues) {
  IndexRequest lower = scalar_request(docs_, "by_nick", "nick", Kind{Kind::Text}, true);
  lower.expression = IndexExpression{IndexExpression::Kind::Lower, ""};
  lower.admission_bits = 0x400;
  IndexId lower_id = create(lower);
  auto city = create_expression_index(db(), docs_, "by_city", "doc",
                                      IndexExpression{IndexExpression::Kind::JsonMember, "city"});
  ASSERT_TRUE(city);

  write_ok(1, std::nullopt, json(R"({"nick":"\u00c1bc\u0130","doc":{"city":"Oslo"}})"));
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // \xA1 would swallow the b and c after it.
  EXPECT_EQ(holders(lower_id, text_key("\xC3\xA1"
                                       "bci\xCC\x87")),
            (std::vector<uint64_t>{1}));
  // A different spelling with the same lowercase form: BC becomes bc and the i with U+0307 is
  // already lowercase. Uniqueness therefore applies to the computed value, not to the stored text.
  auto clash = write(2, std::nullopt, json(R"({"nick":"\u00e1BCi\u0307"})"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(
      constraint_text(clash.error()),
      "23505 duplicate key value violates unique constraint `by_nick`: Key (nick) already exists");

  // These rows have no nick, so they share the null key of the unique index without a clash. They
  // differ in what the city member yields: a number, an object, no member because doc is an array,
  // and null.
  write_ok(3, std::nullopt, json(R"({"doc":{"city":5}})"));
  write_ok(4, std::nullopt, json(R"({"doc":{"city":{"a":[true]}}})"));
  write_ok(5, std::nullopt, json(R"({"doc":["city"]})"));
  write_ok(6, std::nullopt, json(R"({"doc":{"city":null}})"));
  EXPECT_EQ(holders(*city, text_key("Oslo")), (std::vector<uint64_t>{1}));
  EXPECT_EQ(holders(*city, text_key("5")), (std::vector<uint64_t>{3}));
  // Values that are not strings are indexed by their JSON text, so the number 5 becomes "5" and an
  // object its compact form.
  EXPECT_EQ(holders(*city, text_key(R"({"a":[true]})")), (std::vector<uint64_t>{4}));
  // Row 2 has no city either, yet it is not listed: its write was refused by the other index and
  // left nothing in this one.
  EXPECT_EQ(holders(*city, Buf{0x00}), (std::vector<uint64_t>{5, 6}));
  // lower() of a text column that holds no string is the encoder's refusal.
  EXPECT_EQ(write(7, std::nullopt, json(R"({"nick":3})")).error().display(),
            R"(InvalidInput("scalar Text value required"))");
}

TEST_F(IndexMaintenanceTest, DroppingIndexIsUntouchedBuildingIndexIsMaintained) {
  IndexId building = create(scalar_request(docs_, "by_n", "n", Kind{Kind::Int}));
  IndexId dropping = create(scalar_request(docs_, "old_n", "n", Kind{Kind::Int}));
  ASSERT_TRUE(begin_drop_index(db(), dropping));
  ASSERT_EQ(descriptor(building).state, IndexState::Building);
  JsonValue row = json(R"({"n":7})");
  write_ok(1, std::nullopt, row);
  EXPECT_EQ(entries(building, index_tag_key(kScalarPostingTag, building)).size(), 1u);
  // A root page of 0 means that no tree was created, so the insert put nothing into the index
  // being dropped.
  EXPECT_EQ(descriptor(dropping).tree->root_page, 0u);
  write_ok(1, row, std::nullopt);
  EXPECT_TRUE(entries(building, index_tag_key(kScalarPostingTag, building)).empty());
  // An index still being built refuses a value of the wrong type just as it accepts valid rows, so
  // the write fails as a whole.
  EXPECT_EQ(write(2, std::nullopt, json(R"({"n":"seven"})")).error().display(),
            R"(InvalidInput("scalar i64 value required"))");
}

TEST_F(IndexMaintenanceTest, PointEntryFollowsThePoint) {
  IndexId id = create(family_request(docs_, "near", IndexFamily::SpatialPoint));
  Key prefix = point_entry_prefix(id);
  auto at = [](double lon, double lat) {
    JsonValue point =
        JsonValue::object({{"type", "Point"}, {"coordinates", JsonValue::array({lon, lat})}});
    return JsonValue::object({{"loc", point}});
  };
  write_ok(1, std::nullopt, at(10, 20));
  auto before = entries(id, prefix);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].value, point_posting_value(10, 20));
  // Inside one Hilbert cell only the value changes.
  write_ok(1, at(10, 20), at(10.0000001, 20));
  auto moved = entries(id, prefix);
  ASSERT_EQ(moved.size(), 1u);
  // The key depends on the cell and the row, while the exact coordinates sit in the value. A shift
  // of 0.0000001 degrees stays in the cell and rewrites the value under the same key.
  EXPECT_EQ(moved[0].key, before[0].key);
  EXPECT_EQ(moved[0].value, point_posting_value(10.0000001, 20));
  write_ok(1, at(10.0000001, 20), at(-70, -30));
  auto far = entries(id, prefix);
  // A single entry after the far move shows that the posting under the old cell was removed when
  // the new one was written.
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].key, point_index_key(id, 1, -70, -30).key);
  write_ok(1, at(-70, -30), json("{}"));
  EXPECT_TRUE(entries(id, prefix).empty());
  EXPECT_EQ(write(2, std::nullopt, json(R"({"loc":{"type":"Point","coordinates":[1]}})"))
                .error()
                .display(),
            R"(InvalidInput("indexed point requires two coordinates"))");
}

TEST_F(IndexMaintenanceTest, GeometryCellsFollowTheGeometry) {
  IndexId id = create(family_request(docs_, "box", IndexFamily::SpatialGeometry));
  Key prefix = geometry_posting_prefix(id);
  // Makes a closed triangle. low_lon is used for both the first and the last position, so the ring
  // stays closed whichever value is passed.
  auto box = [](double low_lon) {
    JsonValue ring =
        JsonValue::array({JsonValue::array({low_lon, 10.001}), JsonValue::array({10.002, 10.001}),
                          JsonValue::array({10.002, 10.002}), JsonValue::array({low_lon, 10.001})});
    JsonValue polygon =
        JsonValue::object({{"type", "Polygon"}, {"coordinates", JsonValue::array({ring})}});
    return JsonValue::object({{"area", polygon}});
  };
  write_ok(1, std::nullopt, box(10.001));
  auto before = entries(id, prefix);
  ASSERT_FALSE(before.empty());
  // Moving one corner by 0.0001 degrees keeps the covering, so the keys stay and each stored value
  // has to be replaced.
  write_ok(1, box(10.001), box(10.0011));
  auto moved = entries(id, prefix);
  ASSERT_EQ(moved.size(), before.size());
  for (size_t i = 0; i < moved.size(); ++i) {
    EXPECT_EQ(moved[i].key, before[i].key);
    EXPECT_NE(moved[i].value, before[i].value);
  }
  // A world-sized geometry takes another covering: the old cells go.
  JsonValue wide = json(R"({"area":{"type":"LineString","coordinates":[[-170,-80],[170,80]]}})");
  write_ok(1, box(10.0011), wide);
  auto world = entries(id, prefix);
  // The outer dereference unwraps the result and the inner one the optional geometry. Equal counts
  // and keys below mean that no cell of the small polygon remains.
  auto expected = geometry_cell_covering(id, 1, **indexed_geometry_from_value(wide, "area"));
  ASSERT_EQ(world.size(), expected->size());
  for (size_t i = 0; i < world.size(); ++i) EXPECT_EQ(world[i].key, (*expected)[i].key);
  write_ok(1, wide, std::nullopt);
  EXPECT_TRUE(entries(id, prefix).empty());
}

TEST_F(IndexMaintenanceTest, ExactVectorLocator) {
  IndexId id = create(family_request(docs_, "by_emb", IndexFamily::ExactVector));
  Key key = exact_locator_key(id, 1);
  JsonValue row = json(R"({"emb":[1,2,3]})");
  write_ok(1, std::nullopt, row, {emb({1, 2, 3})});
  auto stored = db().store().main_get(kernel::Bytes(key.data(), key.size()));
  ASSERT_TRUE(stored && *stored);
  // The locator is six bytes in big-endian order: four for the layout id, then two for the
  // ordinal, here 00 05. It says where the vector is described and holds no lanes.
  Buf locator(6);
  kernel::store_be<uint32_t>(locator.data(), static_cast<uint32_t>(layout_->layout_id));
  kernel::store_be<uint16_t>(locator.data() + 4, kEmbOrdinal);
  EXPECT_EQ(**stored, locator);
  // The document is the same on both sides and only the sidecar differs. The locator does not
  // depend on the lanes, so it must survive the new vector.
  write_ok(1, row, row, {emb({4, 5, 6})});
  EXPECT_TRUE(main_has(key));
  // A replacement without the vector removes the locator.
  write_ok(1, row, json("{}"));
  EXPECT_FALSE(main_has(key));
  // With no vector before or after, there is no locator to remove, and the write must still
  // succeed.
  write_ok(1, json("{}"), json("{}"));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Keeps the first five fields, ordinals 0 to 4, so ordinal 5 is missing. Both altered layouts
  // are copies and leave layout_ as it was.
  Layout without_emb{layout_->layout_id, {layout_->fields.begin(), layout_->fields.begin() + 5}};
  Layout wider = *layout_;
  wider.fields[kEmbOrdinal].kind = Kind::vector(4);
  struct Case {
    std::vector<VectorSidecarEntry> sidecars;
    const Layout* layout;
    const char* display;
  } cases[] = {
      {{VectorSidecarEntry{kEmbOrdinal, Buf(8)}},
       nullptr,
       R"(Corrupt("exact vector sidecar length"))"},
      {{emb({1, nan, 3})}, nullptr, R"(Corrupt("non-finite exact vector sidecar"))"},
      {{}, &without_emb, R"(Corrupt("current indexed vector field is absent"))"},
      {{}, &wider, R"(Corrupt("current indexed vector field changed kind"))"},
  };
  // Each case is an insert of the same valid document, so the sidecar or the layout alone causes
  // the error. The two layout cases pass no sidecar and still report the field.
  for (const Case& c : cases) {
    auto r = write(2, std::nullopt, row, c.sidecars, c.layout);
    ASSERT_FALSE(r) << c.display;
    EXPECT_EQ(r.error().display(), c.display);
  }
  // Without a new row the layout is not consulted: the removal needs no field.
  write_ok(3, std::nullopt, row, {emb({1, 2, 3})});
  EXPECT_TRUE(write(3, row, std::nullopt, {}, &without_emb));
  EXPECT_FALSE(main_has(exact_locator_key(id, 3)));
}

TEST_F(IndexMaintenanceTest, IndexListIsReusedWhileTheGenerationStays) {
  IndexId first = create(scalar_request(docs_, "by_n", "n", Kind{Kind::Int}));
  // The first posting creates the per-index tree: its new root rewrites the descriptor, which
  // raises the generation, so the list is not kept.
  write_ok(1, std::nullopt, json(R"({"n":1})"));
  EXPECT_FALSE(db().write_path_indexes().borrow()->has_value());
  write_ok(2, std::nullopt, json(R"({"n":2})"));
  {
    // The inner block releases the borrowed cache before the following create and writes use it
    // again.
    auto cached = db().write_path_indexes().borrow();
    ASSERT_TRUE(cached->has_value());
    EXPECT_EQ((*cached)->collection, docs_);
    EXPECT_EQ((*cached)->generation, db().index_generation());
    ASSERT_EQ((*cached)->indexes.size(), 1u);
    // The cached descriptor must carry the current tree. With an outdated root, a later write
    // would work on the wrong tree.
    EXPECT_EQ((*cached)->indexes[0].tree, descriptor(first).tree);
  }
  // A new index raises the generation: the next write reads the list again and maintains it.
  IndexId second = create(scalar_request(docs_, "by_email", "email"));
  EXPECT_FALSE(db().write_path_indexes().borrow()->has_value());
  write_ok(3, std::nullopt, json(R"({"n":3,"email":"c"})"));
  EXPECT_EQ(holders(second, text_key("c")), (std::vector<uint64_t>{3}));
  // Rows 1, 2 and 3 all hold n, so the older index kept receiving postings after the list was read
  // again.
  EXPECT_EQ(entries(first, index_tag_key(kScalarPostingTag, first)).size(), 3u);
  // Another collection's write replaces the cached list.
  CollectionId other = add_collection("other");
  // With no old row, no new row and no layout there is nothing to index, but the call still loads
  // the list of its collection into the cache.
  ASSERT_TRUE(write_row_and_indexes(db(), EntityId{other, 1}, nullptr, nullptr, nullptr, {}));
  EXPECT_EQ((*db().write_path_indexes().borrow())->collection, other);
  EXPECT_EQ(
      write_row_and_indexes(db(), EntityId{CollectionId{99}, 1}, nullptr, nullptr, nullptr, {})
          .error()
          .kind(),
      Error::Kind::Corrupt);
}

}  // namespace index_maintenance_test
}  // namespace zorvial::engine
