// Exact vector locators: the value codec, the check against the catalog, and the locator of a
// stored row as the index build computes it.
#include "core/engine/src/index/vector/exact_locator.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/exact_vector_fixture.h"

namespace zorvial::engine {
namespace exact_locator_test {

using Buf = std::vector<uint8_t>;

// Checks the six-byte locator that an exact vector index stores for a row: how it decodes, whether
// it fits the catalog, and how it is computed from a stored row. ref() builds the expected bytes
// independently of the code under test. The later tests create a collection, read its layout id
// from the catalog and write rows. Some then damage the stored vectors or alter the columns, to
// separate rows that have no vector from damage and from rows of an older layout.
Buf ref(uint32_t layout, uint16_t ordinal) {
  Buf value(6);
  // Four big-endian bytes of layout, then two of ordinal: ref(7, 2) is 00 00 00 07 00 02.
  kernel::store_be<uint32_t>(value.data(), layout);
  kernel::store_be<uint16_t>(value.data() + 4, ordinal);
  return value;
}

TEST(ExactLocatorCodec, DecodesSixBytesWithALayout) {
  auto decoded = decode_exact_locator(kernel::Bytes(ref(7, 2)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->layout_id, 7u);
  EXPECT_EQ(decoded->field_ordinal, 2u);
  // Layout 0 is refused even at the right length, and any length other than six is refused, both
  // shorter and longer.
  struct Case {
    Buf value;
    const char* display;
  } cases[] = {
      {Buf{0, 0, 0, 0, 0, 1}, R"(Corrupt("exact vector locator layout"))"},
      {Buf{0, 0, 0, 7, 0, 2, 0}, R"(Corrupt("exact vector locator length"))"},
      {Buf{0, 0, 0, 7, 0}, R"(Corrupt("exact vector locator length"))"},
      {Buf{}, R"(Corrupt("exact vector locator length"))"},
  };
  for (const Case& c : cases) {
    auto r = decode_exact_locator(kernel::Bytes(c.value));
    ASSERT_FALSE(r) << c.display;
    EXPECT_EQ(r.error().display(), c.display);
  }
  // The sequence 258 is 82 01 02 in the key, the same length-prefixed form as the index id 81 03.
  EXPECT_EQ(exact_locator_key(IndexId{3}, 258), (Buf{0x73, 0x81, 0x03, 0x82, 0x01, 0x02}));
}

class ExactLocatorTest : public testing::ExactVectorFixture {};

TEST_F(ExactLocatorTest, CheckAcceptsOnlyTheIndexedVectorColumnOfItsLayout) {
  create_vectors();
  // The id is read back from the catalog, so the test does not depend on which number the
  // collection was given.
  const uint32_t layout = (*catalog_entry(db(), vecs_)).layout_id;
  auto ordinal = check_exact_locator(db(), "emb", kernel::Bytes(ref(layout, kEmb)), kDimension);
  ASSERT_TRUE(ordinal) << ordinal.error().display();
  EXPECT_EQ(*ordinal, kEmb);
  // Each row departs from the accepted call above in one argument, and all of them must give the
  // same mismatch error.
  struct Case {
    const char* field;
    uint16_t ordinal;
    uint64_t dimension;
  } mismatches[] = {
      {"emb", uint16_t(kOther), kDimension},  // another vector column's position
      {"emb", 2, kDimension},                 // the int column
      {"emb", kEmb, kDimension + 1},          // another dimension
      {"emb", 4, kDimension},                 // past the last column
      {"Emb", kEmb, kDimension},              // names compare byte for byte
  };
  for (const Case& c : mismatches) {
    auto r = check_exact_locator(db(), c.field, kernel::Bytes(ref(layout, c.ordinal)), c.dimension);
    ASSERT_FALSE(r) << c.field << " " << c.ordinal << " " << c.dimension;
    EXPECT_EQ(r.error().display(), R"(Corrupt("exact vector locator field/layout mismatch"))");
  }
  // An undecodable locator keeps its own decoding error instead of turning into a field mismatch.
  auto bad = check_exact_locator(db(), "emb", kernel::Bytes(Buf{0, 0, 0, 0, 0, 1}), kDimension);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), R"(Corrupt("exact vector locator layout"))");
  // A layout id the collection does not have is refused as well; only the failure is checked here,
  // not its text.
  EXPECT_FALSE(check_exact_locator(db(), "emb", kernel::Bytes(ref(layout + 50, kEmb)), kDimension));
}

// The locator of a stored row, read through the handle as the index build reads it.
class ExactLocatorForRowTest : public testing::ExactVectorFixture {
 protected:
  Buf record(uint64_t sequence) {
    auto record = tx_get(db(), kernel::Bytes(entity_key(EntityId{vecs_, sequence})));
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The repeated
    // condition below then avoids dereferencing a missing record and returns an empty buffer.
    EXPECT_TRUE(record && *record && **record);
    return record && *record && **record ? ***record : Buf();
  }
  // There are three outcomes to tell apart: an error, success with no locator, and success with
  // the locator bytes.
  Result<std::optional<Buf>> locator_of(const IndexDescriptor& d, uint64_t sequence) {
    return exact_locator_for_row(db(), d, sequence, vecs_, kernel::Bytes(record(sequence)));
  }
  // The descriptor exists only in memory and is never registered, so a test can pass combinations
  // that index creation might not produce.
  IndexDescriptor exact_descriptor(const std::string& field, uint64_t dimension) {
    IndexDescriptor d;
    d.id = IndexId{9};
    d.collection = vecs_;
    d.family = IndexFamily::ExactVector;
    d.field = field;
    d.kind = Kind::vector(dimension);
    return d;
  }
};

TEST_F(ExactLocatorForRowTest, RowsWithAndWithoutTheirVector) {
  create_vectors();
  const uint32_t layout = (*catalog_entry(db(), vecs_)).layout_id;
  uint64_t with = put("a", R"({"emb":[1,2,3,4,5],"other":[0,0,0,0,1]})");
  uint64_t null_emb = put("b", R"({"emb":null,"other":[0,0,0,0,1]})");
  uint64_t absent = put("c", R"({"n":3})");
  uint64_t lost = put("d", R"({"emb":[1,2,3,4,5]})");
  uint64_t short_sidecar = put("e", R"({"emb":[1,2,3,4,5]})");
  uint64_t nan_sidecar = put("f", R"({"emb":[1,2,3,4,5]})");
  // The rows are written whole and committed before their sidecars are damaged, so the records
  // still say that a vector exists.
  commit();
  raw_remove(sidecar_key(lost, kEmb));
  // One byte short of five four-byte lanes.
  raw_put(sidecar_key(short_sidecar, kEmb), Buf(19));
  // Five lanes give the right length, so this value gets past the length check and fails on the
  // NaN.
  const float lanes[] = {1, 2, std::numeric_limits<float>::quiet_NaN(), 4, 5};
  raw_put(sidecar_key(nan_sidecar, kEmb), encode_vector_value(lanes));
  commit();

  IndexDescriptor d = exact_descriptor("emb", kDimension);
  auto found = locator_of(d, with);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(*found, ref(layout, kEmb));
  // A null or absent vector is a normal row with nothing to index: the call succeeds and returns
  // no locator.
  for (uint64_t sequence : {null_emb, absent}) {
    auto none = locator_of(d, sequence);
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_FALSE(*none) << sequence;
  }
  struct Case {
    uint64_t sequence;
    const char* display;
  } damaged[] = {
      {lost, R"(Corrupt("indexed vector sidecar is missing"))"},
      {short_sidecar, R"(Corrupt("exact vector sidecar length"))"},
      {nan_sidecar, R"(Corrupt("non-finite exact vector sidecar"))"},
  };
  // Unlike the null and absent rows, these records promise a vector, so a missing or unusable
  // sidecar is corruption.
  for (const Case& c : damaged) {
    auto r = locator_of(d, c.sequence);
    ASSERT_FALSE(r) << c.display;
    EXPECT_EQ(r.error().display(), c.display);
  }
  // Not an exact vector index over a vector column of 1..16384 lanes.
  IndexDescriptor scalar = d;
  scalar.family = IndexFamily::Scalar;
  IndexDescriptor too_wide = exact_descriptor("emb", 16385);
  // The row itself is good, so the refusal can only come from the descriptor: the wrong family, or
  // one lane above the limit.
  for (const IndexDescriptor& wrong : {scalar, too_wide}) {
    auto r = locator_of(wrong, with);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), R"(Corrupt("exact vector descriptor family/kind"))");
  }
  // Read before poisoning, because record() goes through the same handle. That is also why
  // locator_of() is not used here.
  Buf stored = record(with);
  db().set_poisoned();
  auto poisoned = exact_locator_for_row(db(), d, with, vecs_, kernel::Bytes(stored));
  ASSERT_FALSE(poisoned);
  // A poisoned handle reports Failed and must not be mistaken for damaged data.
  EXPECT_EQ(poisoned.error().kind(), Error::Kind::Failed);
}

// A row written while the column was of another kind cannot serve the index: InvalidInput,
// since the user's data (not damage) stops the build; another dimension is Corrupt.
TEST_F(ExactLocatorForRowTest, RowsOfAnOlderLayoutWithAnotherColumnKind) {
  create_vectors({LayoutField{"emb", Kind{Kind::Text}}, LayoutField{"wide", Kind::vector(2)}});
  uint64_t text_row = put("t", R"({"emb":"not a vector","wide":[1,2]})");
  commit();
  // Both columns keep their names while one changes kind and the other goes from two lanes to
  // three. The row above stays in its old layout.
  auto altered = db().alter_collection(
      vecs_, {LayoutField{"emb", Kind::vector(kDimension)}, LayoutField{"wide", Kind::vector(3)}},
      {}, {});
  ASSERT_TRUE(altered) << altered.error().display();
  commit();
  // The descriptor agrees with the new layout, so the refusal comes from the layout the row was
  // written under.
  auto kind = locator_of(exact_descriptor("emb", kDimension), text_row);
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().display(),
            Error::invalid_input("historical vector field kind mismatch").display());
  auto dimension = locator_of(exact_descriptor("wide", 3), text_row);
  ASSERT_FALSE(dimension);
  EXPECT_EQ(dimension.error().display(),
            Error::corrupt("historical vector dimension mismatch").display());
  // The index build meets the same refusal.
  auto index = create_index(db(), exact_request("emb", kDimension));
  // Creating the index succeeds, since the current column is a suitable vector. The old row is met
  // only when a build step reads it.
  ASSERT_TRUE(index) << index.error().display();
  commit();
  auto built = build_index_step(db(), *index, 256);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(),
            Error::invalid_input("historical vector field kind mismatch").display());
}

}  // namespace exact_locator_test
}  // namespace zorvial::engine
