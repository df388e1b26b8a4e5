/*
 * Checks the WKB reader, the WKB writer and the hex decoder against byte strings assembled by
 * hand. A small builder writes header, counts and coordinates in either byte order, so a test can
 * mix orders, stop partway or announce counts that the bytes don't back up. The reading tests go
 * through one helper that runs a cursor over the bytes, and the refusal table compares the
 * complete error text. The writer's output is compared with builder bytes and, for a closed
 * polygon, also read back.
 */
#include "core/engine/src/geometry/wkb.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/engine/tests/support/json_fixture.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {
namespace wkb_test {

using testing::hex;

// Builds WKB bytes field by field, each in the byte order of the last header.
class WkbBytes {
 public:
  // The order byte is 1 for little-endian and 0 for big-endian. big_endian_ has to be set before
  // u32 runs, because the type is already written in the new order and so is every later field
  // until the next header. A nested header therefore also changes the order of whatever the parent
  // appends after it.
  WkbBytes& header(uint32_t type, bool big_endian = false) {
    big_endian_ = big_endian;
    out.push_back(big_endian ? 0 : 1);
    return u32(type);
  }
  WkbBytes& u32(uint32_t v) { return put(v); }
  // bit_cast keeps the exact bit pattern, so NaN, infinities and the sign of -0.0 reach the bytes
  // unchanged.
  WkbBytes& f64(double v) { return put(std::bit_cast<uint64_t>(v)); }
  WkbBytes& xy(double x, double y) { return f64(x).f64(y); }
  // Bypasses the byte order and the field widths, which is how the tests make invalid order bytes,
  // cut-off fields and trailing bytes. Each value should lie in 0..255, since the cast keeps only
  // the low eight bits.
  WkbBytes& raw(std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return *this;
  }

  std::vector<uint8_t> out;

 private:
  template <class T>
  WkbBytes& put(T v) {
    // The width comes from T: 4 bytes for a uint32_t, 8 for the uint64_t that carries a double. A
    // caller that passed a plain int or size_t here would change the layout.
    uint8_t b[sizeof(T)];
    if (big_endian_) {
      kernel::store_be<T>(b, v);
    } else {
      kernel::store_le<T>(b, v);
    }
    out.insert(out.end(), b, b + sizeof(T));
    return *this;
  }
  // Little-endian until a header says otherwise, so the "byte order 2" case, which calls u32
  // without a header, writes its type in that order.
  bool big_endian_ = false;
};

// When left is given, it receives the number of unread bytes whether or not the read succeeded.
std::expected<WkbGeometry, std::string> read(const std::vector<uint8_t>& bytes,
                                             size_t* left = nullptr) {
  WkbCursor cursor{bytes};
  auto r = read_wkb(cursor);
  if (left) *left = cursor.left();
  return r;
}

// An accepted input gives the empty string. Every expected message in the table is nonempty, so a
// case that is wrongly accepted still fails its comparison.
std::string refusal(const std::vector<uint8_t>& bytes) {
  auto r = read(bytes);
  return r ? "" : r.error();
}

Geometry point(double x, double y) { return Geometry{Geometry::Point{{x, y}}}; }

TEST(Wkb, ReadsPointsInBothByteOrdersWithAndWithoutSrid) {
  auto little = read(WkbBytes().header(1).xy(1.5, -2).out);
  ASSERT_TRUE(little) << little.error();
  EXPECT_EQ(little->geometry, point(1.5, -2));
  EXPECT_FALSE(little->srid);
  auto big = read(WkbBytes().header(1, true).xy(1.5, -2).out);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->geometry, point(1.5, -2));
  // 0x20000001 is type 1 with the EWKB SRID flag set. The SRID sits between the type and the
  // coordinates, in the header's byte order, and comes back beside the geometry, not inside it.
  auto ewkb = read(WkbBytes().header(0x20000001, true).u32(4326).xy(1.5, -2).out);
  ASSERT_TRUE(ewkb);
  EXPECT_EQ(ewkb->geometry, point(1.5, -2));
  EXPECT_EQ(ewkb->srid, 4326u);
  // The reader stops after the geometry; what follows is the caller's.
  size_t left = 0;
  auto trailing = read(WkbBytes().header(1).xy(1, 2).raw({0xAA, 0xBB}).out, &left);
  ASSERT_TRUE(trailing);
  EXPECT_EQ(left, 2u);
}

TEST(Wkb, ReadsMultiGeometriesWhoseMembersHaveTheirOwnByteOrder) {
  // The parent is big-endian, its first member little-endian and its second big-endian. A reader
  // that kept the parent's order for its members would misread the first one.
  auto multipoint = read(
      WkbBytes().header(4, true).u32(2).header(1, false).xy(1, 2).header(1, true).xy(3, 4).out);
  ASSERT_TRUE(multipoint) << multipoint.error();
  EXPECT_EQ(multipoint->geometry, (Geometry{Geometry::MultiPoint{{{1, 2}, {3, 4}}}}));
  // Here the orders are the other way round: a little-endian parent holds a big-endian polygon
  // with one ring of four points. The ring ends at (-0.0, 0) and starts at (0, 0), and it must
  // count as closed because the two zeros compare equal.
  auto multipolygon = read(WkbBytes()
                               .header(6)
                               .u32(1)
                               .header(3, true)
                               .u32(1)
                               .u32(4)
                               .xy(0, 0)
                               .xy(1, 0)
                               .xy(1, 1)
                               .xy(-0.0, 0)
                               .out);
  ASSERT_TRUE(multipolygon) << multipolygon.error();
  EXPECT_EQ(multipolygon->geometry,
            (Geometry{Geometry::MultiPolygon{{{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}}}}));
  auto multiline = read(WkbBytes().header(5).u32(1).header(2).u32(2).xy(0, 0).xy(1, 1).out);
  ASSERT_TRUE(multiline);
  EXPECT_EQ(multiline->geometry, (Geometry{Geometry::MultiLineString{{{{0, 0}, {1, 1}}}}}));
}

TEST(Wkb, RefusesWithTheTextOfTheFirstProblem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Case owns its bytes. The builder in each row is a temporary, and out is copied from it before
  // it is destroyed.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // Counts are tested against the bytes left before members are read. A line count of 1000 meets
  // 32 bytes, room for two 16-byte points; the cut-short member announces two points but has 16 +
  // 15 = 31 bytes. The other rows are built to get past the earlier checks: the short ring is
  // closed, so only its three points can be at fault, and the open ring has the four points it
  // needs.
  const Case cases[] = {
      {"nothing", {}, "the WKB ends inside a geometry"},
      {"byte order 2", WkbBytes().raw({2}).u32(1).out,
       "byte-order byte 2 is neither 0 (XDR) nor 1 (NDR)"},
      {"type cut short", WkbBytes().raw({1, 1, 0}).out, "the WKB ends inside a geometry"},
      {"EWKB Z", WkbBytes().header(0x80000001).xy(1, 2).out,
       "a Z or M coordinate: shapes here are two-dimensional (lon, lat)"},
      {"EWKB M", WkbBytes().header(0x40000001).xy(1, 2).out,
       "a Z or M coordinate: shapes here are two-dimensional (lon, lat)"},
      {"ISO Z", WkbBytes().header(1001).xy(1, 2).out,
       "ISO WKB type 1001 is a Z, M or ZM shape: shapes here are two-dimensional (lon, lat)"},
      {"collection", WkbBytes().header(7).u32(0).out,
       "GEOMETRYCOLLECTION: the six shapes here are Point, LineString, Polygon and their Multi "
       "forms"},
      {"type 0", WkbBytes().header(0).out, "WKB type 0 is not one of the six shapes (1..=6)"},
      {"type 8", WkbBytes().header(8).out, "WKB type 8 is not one of the six shapes (1..=6)"},
      {"POINT EMPTY", WkbBytes().header(1).xy(nan, nan).out,
       "a NaN coordinate: PostGIS writes POINT EMPTY that way, and an EMPTY geometry has no form "
       "here"},
      {"NaN latitude", WkbBytes().header(1).xy(1, nan).out,
       "a NaN coordinate: PostGIS writes POINT EMPTY that way, and an EMPTY geometry has no form "
       "here"},
      {"infinite x", WkbBytes().header(1).xy(-inf, 0).out, "a coordinate is not finite"},
      {"inside a coordinate", WkbBytes().header(1).f64(1).raw({0, 0, 0}).out,
       "the WKB ends inside a geometry"},
      {"empty line", WkbBytes().header(2).u32(0).out,
       "an EMPTY line point: an empty geometry has no form here"},
      {"one-point line", WkbBytes().header(2).u32(1).xy(1, 2).out,
       "a line needs at least two points"},
      {"line count beyond the bytes", WkbBytes().header(2).u32(1000).xy(0, 0).xy(1, 1).out,
       "the line point count 1000 is larger than the 32 bytes left can hold"},
      {"ring count beyond the bytes", WkbBytes().header(3).u32(0xFFFFFFFF).u32(4).out,
       "the ring count 4294967295 is larger than the 4 bytes left can hold"},
      {"empty polygon", WkbBytes().header(3).u32(0).out,
       "an EMPTY ring: an empty geometry has no form here"},
      {"short ring", WkbBytes().header(3).u32(1).u32(3).xy(0, 0).xy(1, 1).xy(0, 0).out,
       "a polygon ring needs at least four points"},
      {"open ring", WkbBytes().header(3).u32(1).u32(4).xy(0, 0).xy(1, 0).xy(1, 1).xy(0, 1).out,
       "a polygon ring does not end where it starts"},
      {"multipoint count", WkbBytes().header(4).u32(2).header(1).xy(0, 0).out,
       "the multipoint member count 2 is larger than the 21 bytes left can hold"},
      {"multipoint member of type 2", WkbBytes().header(4).u32(1).header(2).u32(1).xy(0, 0).out,
       "a multi-geometry member has type 2 where type 1 belongs"},
      {"member with an SRID", WkbBytes().header(4).u32(1).header(0x20000001).u32(4326).xy(0, 0).out,
       "a member of a multi-geometry carries an SRID"},
      {"member that is a collection", WkbBytes().header(5).u32(1).header(7).u32(0).out,
       "a multi-geometry member has type 7 where type 2 belongs"},
      {"multipolygon count", WkbBytes().header(6).u32(2).raw({1, 2, 3, 4, 5, 6, 7, 8, 9}).out,
       "the multipolygon member count 2 is larger than the 9 bytes left can hold"},
      {"multilinestring member cut short",
       WkbBytes()
           .header(5)
           .u32(1)
           .header(2)
           .u32(2)
           .xy(0, 0)
           .raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
           .out,
       "the line point count 2 is larger than the 31 bytes left can hold"},
  };
  // c.what names the failing row, since the bytes alone would be hard to recognise in the output.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.message) << c.what;
}

TEST(Wkb, WritesHeadersInTheChosenOrderAndClosesOpenRings) {
  std::vector<uint8_t> out;
  write_wkb(out, true, point(1, 2), true);
  // 1 order byte + 4 for the type + 4 for the SRID + 16 for the coordinates = 25. The nine bytes
  // checked next are everything before the coordinates, and 4326 is 0x10E6.
  ASSERT_EQ(out.size(), 25u);
  EXPECT_EQ(hex(std::vector<uint8_t>(out.begin(), out.begin() + 9)), "00 20 00 00 01 00 00 10 E6");
  out.clear();
  write_wkb(out, false, point(1, 2), false);
  EXPECT_EQ(out, WkbBytes().header(1).xy(1, 2).out);

  // Four points without a repeated start. The writer must announce 5 and append (0, 0), because
  // the reader refuses a ring that doesn't end where it starts.
  const Geometry open{Geometry::Polygon{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}}};
  out.clear();
  write_wkb(out, false, open, false);
  EXPECT_EQ(out,
            WkbBytes().header(3).u32(1).u32(5).xy(0, 0).xy(1, 0).xy(1, 1).xy(0, 1).xy(0, 0).out);
  auto back = read(out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->geometry,
            (Geometry{Geometry::Polygon{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}}}));

  // A NaN end leaves a ring open, so it is closed too; an empty ring writes count 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.clear();
  write_wkb(out, false, Geometry{Geometry::Polygon{{{{nan, 0}, {nan, 0}}, {}}}}, false);
  // The first ring's count follows the order byte, the type and the ring count: 1 + 4 + 4 = 9. Two
  // NaN points never compare equal, so a third is appended. The empty second ring has no points
  // after its count, which makes that count the last four bytes of the output.
  EXPECT_EQ(kernel::load_le<uint32_t>(out.data() + 9), 3u);  // the first ring's count
  EXPECT_EQ(kernel::load_le<uint32_t>(out.data() + out.size() - 4), 0u);

  // Members carry their own header in the parent's order and never the SRID flag.
  out.clear();
  write_wkb(out, true, Geometry{Geometry::MultiPoint{{{1, 2}}}}, true);
  EXPECT_EQ(out, WkbBytes().header(0x20000004, true).u32(4326).u32(1).header(1, true).xy(1, 2).out);
}

TEST(Wkb, DecodesHexPairs) {
  auto bytes = decode_hex("01Ff");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(hex(*bytes), "01 FF");
  // The bad digit is the second of its pair here and the first in the next check; either way the
  // message names that character and not the pair.
  EXPECT_EQ(decode_hex("0g").error(), "`g` is not a hex digit");
  EXPECT_EQ(decode_hex("x0").error(), "`x` is not a hex digit");
  // A byte above 0x7F is named by the character of that code point, in UTF-8.
  EXPECT_EQ(decode_hex("\xE9"
                       "0")
                .error(),
            "`\xC3\xA9` is not a hex digit");
  // Empty text is valid input and decodes to no bytes.
  EXPECT_TRUE(decode_hex("")->empty());
}

}  // namespace wkb_test
}  // namespace zorvial::engine
