// The geometry posting reader over postings the row writes and an index build stored, over
// damaged keys and values, and the box pre-test of a walk.
#include "core/engine/src/query/access/geometry_posting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace geometry_posting_test {

using testing::Buf;
using testing::family_request;
using testing::json;

// Checks geometry postings from both ends: rows stored through the fixture are read back from an
// index kept by the row writes and from one built later, and hand-made keys and values are decoded
// directly. In the stored case the decoder's level, Hilbert number and sequence are encoded again
// and compared with a covering computed afresh from the same GeoJSON. The helper below turns a
// decode result into text, "decoded" on success, so that one table can hold refusals and accepted
// postings alike. The last test needs no storage and checks the box overlap on plain floats.
std::string error_text(const Result<GeometryPosting>& r) {
  return r ? "decoded" : r.error().display();
}

class GeometryPostingTest : public testing::IndexFixture {
 protected:
  // A geometry index on "area", registered and built over the rows already stored.
  IndexId build(const std::string& name) {
    // The index is committed before the build step runs, and the entries the step stores are
    // committed after it. On an empty collection the step finds no rows, which is how the test
    // gets an index filled by later row writes alone.
    IndexId id = create(family_request(docs_, name, IndexFamily::SpatialGeometry));
    commit();
    auto built = build_index_step(db(), id, 256);
    EXPECT_TRUE(built) << built.error().display();
    commit();
    return id;
  }

  // Returns the sequence of the stored row, or 0 when the write failed. No posting can carry 0,
  // since the decoder refuses entity zero, so a failed write cannot be taken for a row that was
  // read back.
  uint64_t put(const std::string& key, const std::string& area) {
    auto id = put_entry(db(), docs_, key, json(R"({"area":)" + area + "}"));
    EXPECT_TRUE(id) << id.error().display();
    return id ? id->sequence : 0;
  }
};

// One index kept by the row writes, one built over the rows afterwards.
TEST_F(GeometryPostingTest, ReadsThePostingsTheRowWritesAndTheBuildStored) {
  // Must come before the first put: this index has to receive its postings from the row writes,
  // not from its build.
  const IndexId kept = build("kept");
  const std::map<std::string, std::string> areas = {
      // One level-12 cell: (2200, 3243), Hilbert index 9473317.
      {"berlin", R"({"type":"Point","coordinates":[13.405,52.52]})"},
      // 0.3 by 0.1 degrees: too many level-12 cells, so level 8.
      {"patch",
       R"({"type":"Polygon","coordinates":[[[5,45],[5.3,45],[5.3,45.1],[5,45.1],[5,45]]]})"},
      // Wider than 180 degrees: the world cell.
      {"wide", R"({"type":"LineString","coordinates":[[-170,10],[170,20]]})"},
  };
  std::map<uint64_t, std::string> by_sequence;
  // The map is walked in key order, so "berlin" is written first. The lookup of the lowest
  // sequence further down depends on that; a new area whose name sorts earlier would break it.
  for (const auto& [key, area] : areas) by_sequence[put(key, area)] = key;
  commit();
  const IndexId built = build("built");

  for (const IndexId index : {kept, built}) {
    SCOPED_TRACE(index.value);
    const Buf prefix = geometry_posting_prefix(index);
    std::map<uint64_t, std::vector<GeometryPosting>> read;
    // The sequence is the last part of a key, so entries arrive by level and Hilbert number.
    // Grouping by sequence keeps that order within each row, and the comparison by position below
    // needs the covering to list its cells the same way.
    for (const kernel::OwnedEntry& entry : entries(index, prefix)) {
      auto posting = decode_geometry_posting(kernel::Bytes(prefix), kernel::Bytes(entry.key),
                                             kernel::Bytes(entry.value));
      ASSERT_TRUE(posting) << posting.error().display();
      read[posting->sequence].push_back(*posting);
    }
    ASSERT_EQ(read.size(), areas.size());
    for (const auto& [sequence, postings] : read) {
      const std::string& key = by_sequence.at(sequence);
      auto geometry =
          indexed_geometry_from_value(json(R"({"area":)" + areas.at(key) + "}"), "area");
      // Two layers are tested before the double dereference: the result itself, and whether it
      // holds a geometry.
      ASSERT_TRUE(geometry && *geometry);
      auto cells = geometry_cell_covering(index, sequence, **geometry);
      ASSERT_TRUE(cells);
      ASSERT_EQ(postings.size(), cells->size()) << key;
      for (size_t i = 0; i < postings.size(); ++i) {
        // A posting has no copy of its key, so the key is rebuilt from the decoded parts. A wrong
        // level, Hilbert number or sequence would each show up here as different bytes.
        EXPECT_EQ(geometry_posting_key(index, postings[i].level, postings[i].hilbert, sequence),
                  (*cells)[i].key)
            << key;
        EXPECT_EQ(postings[i].box, (*cells)[i].box) << key;
      }
    }
    const GeometryPosting& berlin = read.begin()->second.front();
    EXPECT_EQ(by_sequence.at(read.begin()->first), "berlin");
    EXPECT_EQ(berlin.level, 12);
    // With 2^12 = 4096 columns around the globe, (13.405 + 180) / 360 * 4096 = 2200.5, hence
    // column 2200; (52.52 + 90) / 180 * 4096 = 3243.1 gives row 3243.
    EXPECT_EQ(berlin.hilbert, 9473317u);
    // 13.405 is no f32 value: the box encloses it one f32 step wide.
    EXPECT_LT(double(berlin.box[0]), 13.405);
    // Both edges are widened to double to keep the literal exact. As a float, 13.405 would round
    // onto one of the two edges and a strict comparison would fail.
    EXPECT_GT(double(berlin.box[1]), 13.405);
    // Between 8 and 16 neighbouring floats lie 2^-20 apart, about 0.00000095 degrees, so this is
    // the tightest box that still encloses the point.
    EXPECT_EQ(std::nextafter(berlin.box[0], 14.0f), berlin.box[1]);
    for (const auto& [sequence, postings] : read) {
      const std::string& key = by_sequence.at(sequence);
      if (key == "patch") {
        // On the 4096 grid the patch touches columns 2104 to 2108 and at least rows 3072 to 3074,
        // 15 cells or more. With 256 columns, 5 and 5.3 degrees both fall in column 131.
        EXPECT_EQ(postings.front().level, 8);
      }
      if (key == "wide") {
        // The line spans 340 degrees of longitude, and its stored box is the full -180 to 180, not
        // the -170 to 170 of its coordinates.
        ASSERT_EQ(postings.size(), 1u);
        EXPECT_EQ(postings.front().level, 0);
        EXPECT_EQ(postings.front().hilbert, 0u);
        EXPECT_EQ(postings.front().box[0], -180.0f);
        EXPECT_EQ(postings.front().box[1], 180.0f);
      }
    }
  }
}

TEST(GeometryPostingDecode, RefusesDamagedPostings) {
  const IndexId index{5};
  const Buf prefix = geometry_posting_prefix(index);
  const Buf good_key = geometry_posting_key(index, 12, 9473317, 7);
  // Spells out the layout the damaged keys below rely on: 7C 81 05 is the prefix with index 5, 0C
  // the level, 00 90 8D 25 the Hilbert number 9473317 in big-endian order, and 81 07 the sequence
  // 7.
  ASSERT_EQ(testing::hex(good_key), "7C 81 05 0C 00 90 8D 25 81 07");
  auto key_of = [&](std::initializer_list<int> tail) {
    Buf key = prefix;
    for (int b : tail) key.push_back(static_cast<uint8_t>(b));
    return key;
  };
  // A complete, well-formed key of index 6, so the prefix is the only thing that can get it
  // refused.
  Buf other_prefix = geometry_posting_key(IndexId{6}, 12, 9473317, 7);
  Buf extra_byte = good_key;
  extra_byte.push_back(0);
  struct Case {
    const char* name;
    Buf key;
    size_t value_size;
    std::string error;
  };
  // Each refused row has one defect, so the expected message names the check that caught it. Key
  // defects come with a full 16-byte value, value defects with the good key. Entity zero sits on
  // level 0 with Hilbert number 0, the valid world cell, which leaves the entity as the only
  // reason.
  const Case cases[] = {
      {"another index", other_prefix, 16, R"(Corrupt("spatial geometry posting key"))"},
      {"prefix and 4 bytes", key_of({12, 0, 0, 0}), 16,
       R"(Corrupt("spatial geometry posting key"))"},
      {"level 7", key_of({7, 0, 0, 0, 0, 0x81, 1}), 16,
       R"(Corrupt("spatial geometry posting level"))"},
      {"level 16", key_of({16, 0, 0, 0, 0, 0x81, 1}), 16,
       R"(Corrupt("spatial geometry posting level"))"},
      {"no entity", key_of({8, 0, 0, 0, 0}), 16, R"(Corrupt("truncated integer key"))"},
      {"entity zero", key_of({0, 0, 0, 0, 0, 0x81, 0}), 16,
       R"(Corrupt("spatial geometry posting identity"))"},
      {"byte after the entity", extra_byte, 16, R"(Corrupt("spatial geometry posting identity"))"},
      {"value of 15 bytes", good_key, 15, R"(Corrupt("spatial geometry posting value"))"},
      {"empty value", good_key, 0, R"(Corrupt("spatial geometry posting value"))"},
      {"value of 17 bytes", good_key, 17, "decoded"},
      {"value of 16 bytes", good_key, 16, "decoded"},
  };
  for (const Case& c : cases) {
    Buf v(c.value_size, 0);
    EXPECT_EQ(error_text(decode_geometry_posting(kernel::Bytes(prefix), kernel::Bytes(c.key),
                                                 kernel::Bytes(v))),
              c.error)
        << c.name;
  }
  // Only the first 16 bytes of a value count.
  Buf longer = GeometryCell{good_key, {1.5f, 2.5f, -3.5f, 4.5f}}.value();
  // Makes the value 17 bytes long. The four floats before it are exact in binary, so the box can
  // be compared with plain equality.
  longer.push_back(0xFF);
  auto posting = decode_geometry_posting(kernel::Bytes(prefix), kernel::Bytes(good_key),
                                         kernel::Bytes(longer));
  ASSERT_TRUE(posting);
  EXPECT_EQ(posting->sequence, 7u);
  EXPECT_EQ(posting->level, 12);
  EXPECT_EQ(posting->hilbert, 9473317u);
  EXPECT_EQ(posting->box, (std::array<float, 4>{1.5f, 2.5f, -3.5f, 4.5f}));
}

TEST(GeometryPostingDecode, BoxPreTest) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Edges are ordered west, east, south, north: longitudes 10 to 20, latitudes 40 to 50.
  const std::array<float, 4> query{10, 20, 40, 50};
  struct Case {
    std::array<float, 4> posting;
    bool meets;
  };
  // Boxes are closed, so touching counts: a west edge at 20 meets the query, while 20.000002f, the
  // next float, does not. The NaN row is the first row with its west edge replaced; every ordered
  // comparison with NaN is false, so the pre-test has to ask whether the boxes overlap, not
  // whether they lie apart.
  const Case cases[] = {
      {{12, 13, 41, 42}, true},           // inside
      {{0, 30, 30, 60}, true},            // around
      {{20, 25, 50, 55}, true},           // one shared corner
      {{0, 10, 45, 46}, true},            // a shared west edge
      {{20.000002f, 25, 45, 46}, false},  // east of it
      {{12, 13, 50.00001f, 51}, false},   // north of it
      {{12, 13, 30, 39.99999f}, false},   // south of it
      {{-180, 180, -90, 90}, true},       // the world
      {{-kInf, kInf, 45, 46}, true},      // an infinite box edge
      {{kNaN, 13, 41, 42}, false},        // damage meets nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posting_box_meets(c.posting, query), c.meets)
        << c.posting[0] << " " << c.posting[1] << " " << c.posting[2] << " " << c.posting[3];
  }
}

}  // namespace geometry_posting_test
}  // namespace zorvial::engine
