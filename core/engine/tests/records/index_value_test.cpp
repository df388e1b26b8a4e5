/*
 * Checks how a stored record becomes spatial index entries. The layout named by the record is
 * loaded from the handle, the indexed member is taken from its declared field or from the extras,
 * and the value yields a list of cells for a geometry index or at most one posting for a point
 * index. The descriptor, the layout's kind for the field and the record's bytes can each stop this
 * with an error of their own.
 */
#include "core/engine/src/records/index_value.h"

#include <gtest/gtest.h>

#include "core/engine/src/records/dense_record.h"
#include "core/engine/tests/support/row_fixture.h"

namespace zorvial::engine {
namespace index_value_test {

using testing::field;
using testing::json;
using testing::kind;
using testing::MapRowHandle;

class IndexValueTest : public ::testing::Test {
 protected:
  // The ids 5 and 6 let the keys of the two indexes be told apart, and the field names tie each
  // descriptor to its member of the layout.
  void SetUp() override {
    current_ = Layout{2,
                      {field("__z7_key", kind(Kind::Text)), field("g", kind(Kind::Geo)),
                       field("p", kind(Kind::Point)), field("v", Kind::vector(2))}};
    h_.store_layout(current_);
    geo_.id = IndexId{5};
    geo_.family = IndexFamily::SpatialGeometry;
    geo_.kind = Kind{Kind::Geo};
    geo_.field = "g";
    point_.id = IndexId{6};
    point_.family = IndexFamily::SpatialPoint;
    point_.kind = Kind{Kind::Point};
    point_.field = "p";
  }

  std::vector<uint8_t> record(const Layout& l, const char* doc) {
    auto r = encode_record(l, json(doc));
    EXPECT_TRUE(r) << r.error().message();
    return r ? r->bytes : std::vector<uint8_t>{};
  }

  MapRowHandle h_;
  Layout current_;
  IndexDescriptor geo_;
  IndexDescriptor point_;
  EntityId entity_{CollectionId{1}, 7};
};

TEST_F(IndexValueTest, CellsAndPostingOfAStoredRow) {
  // A present vector without a sidecar and a row without "__z7_key" are still indexed.
  std::vector<uint8_t> rec = record(current_, R"({"g":{"type":"Point","coordinates":[13.405,52.52]},
                                                  "p":{"type":"Point","coordinates":[0,0]},"v":[1,2]})");
  auto cells = decode_record_geometry_index(h_, geo_, entity_, rec);
  ASSERT_TRUE(cells) << cells.error().display();
  ASSERT_EQ(cells->size(), 1u);
  // 81 05 carries index id 5 and the closing 81 07 entity 7; the point key below has 81 06 for its
  // own id and the same ending.
  EXPECT_EQ(testing::hex((*cells)[0].key), "7C 81 05 0C 00 90 8D 25 81 07");
  auto posting = decode_record_point_index(h_, point_, 7, rec);
  // Two layers are checked: the call succeeded, and it produced a posting.
  ASSERT_TRUE(posting && *posting) << posting.error().display();
  EXPECT_EQ(testing::hex((*posting)->key), "74 81 06 80 00 00 00 81 07");
  EXPECT_EQ((*posting)->lon, 0.0);
}

TEST_F(IndexValueTest, AbsentOrNullMembersGiveNothing) {
  std::vector<uint8_t> rec = record(current_, R"({"__z7_key":"k","g":null})");
  EXPECT_TRUE(decode_record_geometry_index(h_, geo_, entity_, rec)->empty());
  // p is missing here and g above is null; both count as success with no entries, not as errors.
  EXPECT_FALSE(*decode_record_point_index(h_, point_, 7, rec));
}

TEST_F(IndexValueTest, HistoricalLayouts) {
  // An older layout without the field keeps the member as an extra, and is indexed from it.
  Layout undeclared{1, {field("__z7_key", kind(Kind::Text))}};
  h_.store_layout(undeclared);
  auto cells = decode_record_geometry_index(
      h_, geo_, entity_,
      record(undeclared, R"({"g":{"type":"LineString","coordinates":[[0,0],[0.01,0.01]]}})"));
  ASSERT_TRUE(cells) << cells.error().display();
  EXPECT_EQ(cells->size(), 1u);
  // An older layout where the field had another kind is refused.
  Layout changed{3,
                 {field("__z7_key", kind(Kind::Text)), field("g", kind(Kind::Json)),
                  field("p", kind(Kind::Geo))}};
  h_.store_layout(changed);
  // The number 1 is valid under the changed kind of g. p is not in the record at all and is
  // refused all the same, so the layout's kind counts even when there is no value to index.
  std::vector<uint8_t> rec = record(changed, R"({"g":1})");
  auto g = decode_record_geometry_index(h_, geo_, entity_, rec);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(g.error().message(), "historical indexed geometry field changed kind");
  auto p = decode_record_point_index(h_, point_, 7, rec);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "historical indexed point field changed kind");
}

TEST_F(IndexValueTest, DescriptorAndRecordRefusals) {
  std::vector<uint8_t> rec = record(current_, R"({"g":{"type":"Point","coordinates":[1,1]}})");
  IndexDescriptor v2 = geo_;
  v2.version = 2;
  v2.tree = PerIndexTree{6, 0};
  EXPECT_EQ(decode_record_geometry_index(h_, v2, entity_, rec).error().message(),
            "spatial geometry descriptor family/options");
  IndexDescriptor pv2 = point_;
  pv2.version = 2;
  pv2.tree = PerIndexTree{7, 0};
  // A version 2 descriptor with its own tree is accepted for points though refused for geometries.
  // The record has no p, so success here comes without a posting.
  EXPECT_TRUE(decode_record_point_index(h_, pv2, 7, rec));
  IndexDescriptor unique = point_;
  unique.unique = true;
  EXPECT_EQ(decode_record_point_index(h_, unique, 7, rec).error().message(),
            "spatial point descriptor family/options");
  std::vector<uint8_t> trailing = rec;
  // The geometry itself is intact, but the record has to end where its layout says, so one extra
  // byte makes it Corrupt.
  trailing.push_back(0);
  auto t = decode_record_geometry_index(h_, geo_, entity_, trailing);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(t.error().message(), "trailing bytes");
  // A stored geometry goes back through the indexed GeoJSON reader: an empty line is refused.
  auto empty = decode_record_geometry_index(
      h_, geo_, entity_, record(current_, R"({"g":{"type":"LineString","coordinates":[]}})"));
  // The encoder stores a line with no positions; the refusal comes only at indexing.
  EXPECT_EQ(empty.error().message(), "indexed geometry must not be empty");
  // Set last, because the checks above need a working handle.
  h_.failed = true;
  EXPECT_EQ(decode_record_point_index(h_, point_, 7, rec).error().kind(), Error::Kind::Failed);
}

}  // namespace index_value_test
}  // namespace zorvial::engine
