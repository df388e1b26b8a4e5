// Random geometries written in every form the system reads (WKB, EWKB, hexadecimal WKB, WKT,
// EWKT, GeoJSON) and read back give the same geometry: bit for bit where the form carries
// the f64 exactly (WKB, GeoJSON, WKT with shortest digits), within the rounding of
// format_coordinate where the WKT is written with it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "core/engine/src/geometry/coordinate_text.h"
#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/geometry_json.h"
#include "core/engine/src/geometry/geometry_literal.h"
#include "core/engine/src/geometry/wkb.h"
#include "core/engine/src/geometry/wkt_read.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine {
namespace geometry_formats_property_test {

// Source of the test's random choices. One engine serves both the shapes and the caller's own
// draws through below(), so adding or removing a draw anywhere changes every geometry after it.
class RandomGeometry {
 public:
  explicit RandomGeometry(uint64_t seed) : rng_(seed) {}

  // Picks one of the six shapes with equal chance; the default branch takes the value 5. Each list
  // gets at least one member, for example 1 + below(5) gives 1 to 5, so wkt_of never has to write
  // an empty pair of parentheses.
  Geometry next() {
    Geometry g;
    switch (below(6)) {
      case 0:
        g.shape = Geometry::Point{position()};
        break;
      case 1:
        g.shape = Geometry::LineString{line()};
        break;
      case 2:
        g.shape = Geometry::Polygon{polygon()};
        break;
      case 3: {
        PositionList points(1 + below(5));
        for (Position& p : points) p = position();
        g.shape = Geometry::MultiPoint{std::move(points)};
        break;
      }
      case 4: {
        RingList lines(1 + below(4));
        for (PositionList& l : lines) l = line();
        g.shape = Geometry::MultiLineString{std::move(lines)};
        break;
      }
      default: {
        std::vector<RingList> polygons(1 + below(3));
        for (RingList& p : polygons) p = polygon();
        g.shape = Geometry::MultiPolygon{std::move(polygons)};
        break;
      }
    }
    return g;
  }

  // Gives 0 to n - 1. n must not be 0, because the remainder would be undefined.
  uint64_t below(uint64_t n) { return rng_() % n; }

 private:
  // Mostly ordinary degrees, also integers, signed zeros, and any finite f64 at all (huge,
  // tiny, subnormal), which no format here range-tests.
  double coordinate(double range) {
    // Of eight equal chances, one gives a signed zero, one an integer, two any finite f64 and four
    // a uniform draw. `range` limits only the uniform draw, so a latitude can also be the integer
    // 180 or a huge number.
    switch (below(8)) {
      case 0:
        return below(2) ? 0.0 : -0.0;
      case 1:
        // The cast comes before the subtraction because below() is unsigned: a draw of 0 must give
        // -180 and not wrap round to a huge number.
        return static_cast<double>(static_cast<int64_t>(below(361)) - 180);
      case 2:
      case 3: {
        double v;
        // Redraws infinities and NaNs, the patterns whose exponent bits are all ones. That is
        // about one draw in 2048, so the loop ends quickly.
        do v = std::bit_cast<double>(rng_());
        while (!std::isfinite(v));
        return v;
      }
      default:
        return std::uniform_real_distribution<double>(-range, range)(rng_);
    }
  }
  // Braces make the x draw happen before the y draw. Arguments in a plain function call have no
  // fixed order, and the sequence could then differ between compilers.
  Position position() { return Position{coordinate(180), coordinate(90)}; }
  PositionList line() {
    PositionList l(2 + below(5));
    for (Position& p : l) p = position();
    return l;
  }
  PositionList ring() {
    PositionList r(3 + below(5));
    for (Position& p : r) p = position();
    // Closes the ring with an exact copy of its first position, so a ring has 4 to 8 positions.
    r.push_back(r.front());
    return r;
  }
  RingList polygon() {
    RingList rings(1 + below(3));
    for (PositionList& r : rings) r = ring();
    return rings;
  }

  std::mt19937_64 rng_;
};

// The coordinates' bit patterns in storage order, with the shape; equal exactly when two
// geometries are the same bit for bit.
std::vector<uint64_t> bits_of(const Geometry& g) {
  // Starts with the tag, and puts a count before each list, so that the same coordinates split
  // differently, such as 1 + 2 and 2 + 1 positions, give different words. Bit patterns are used
  // because == on doubles calls 0.0 and -0.0 equal and would miss a lost sign.
  std::vector<uint64_t> out{g.tag()};
  auto positions = [&](const PositionList& list) {
    out.push_back(list.size());
    for (const Position& p : list) {
      out.push_back(std::bit_cast<uint64_t>(p.x));
      out.push_back(std::bit_cast<uint64_t>(p.y));
    }
  };
  auto rings = [&](const RingList& list) {
    out.push_back(list.size());
    for (const PositionList& r : list) positions(r);
  };
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Geometry::Point>) {
          positions({s.position});
        } else if constexpr (std::is_same_v<S, Geometry::LineString> ||
                             std::is_same_v<S, Geometry::MultiPoint>) {
          positions(s.points);
        } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
          rings(s.rings);
        } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
          rings(s.lines);
        } else {
          out.push_back(s.polygons.size());
          for (const RingList& p : s.polygons) rings(p);
        }
      },
      g.shape);
  return out;
}

using CoordinateWriter = void (*)(std::string&, double, double);

void shortest_pair(std::string& out, double x, double y) {
  append_shortest_positional(x, out);
  out.push_back(' ');
  append_shortest_positional(y, out);
}

// WKT text as the SQL layer writes it: pairs separated by a comma without a space; a
// MultiPoint's members bare or in parentheses as `parenthesize` says.
std::string wkt_of(const Geometry& g, CoordinateWriter pair, bool parenthesize) {
  // Indexed by the tag, so the words must stay in the order of the tag values.
  static constexpr const char* kWords[] = {"POINT",      "LINESTRING",      "POLYGON",
                                           "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON"};
  std::string out = kWords[g.tag()];
  auto list = [&](const PositionList& l) {
    out.push_back('(');
    for (size_t i = 0; i < l.size(); ++i) {
      if (i) out.push_back(',');
      pair(out, l[i].x, l[i].y);
    }
    out.push_back(')');
  };
  auto rings = [&](const RingList& r) {
    out.push_back('(');
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) out.push_back(',');
      list(r[i]);
    }
    out.push_back(')');
  };
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Geometry::Point>) {
          list({s.position});
        } else if constexpr (std::is_same_v<S, Geometry::LineString>) {
          list(s.points);
        } else if constexpr (std::is_same_v<S, Geometry::MultiPoint>) {
          // Bare members give MULTIPOINT(1 2,3 4). Otherwise each point becomes a list of one
          // position, and the ring writer then gives MULTIPOINT((1 2),(3 4)).
          if (!parenthesize) return list(s.points);
          RingList members;
          for (const Position& p : s.points) members.push_back({p});
          rings(members);
        } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
          rings(s.rings);
        } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
          rings(s.lines);
        } else {
          out.push_back('(');
          for (size_t i = 0; i < s.polygons.size(); ++i) {
            if (i) out.push_back(',');
            rings(s.polygons[i]);
          }
          out.push_back(')');
        }
      },
      g.shape);
  return out;
}

// Each position of `back` lies within format_coordinate(15)'s rounding of `g`'s.
void expect_within_rounding(const Geometry& g, const Geometry& back, const std::string& text) {
  const std::vector<uint64_t> a = bits_of(g);
  const std::vector<uint64_t> b = bits_of(back);
  // The loop below indexes both vectors with one counter, so the lengths must agree first. A
  // failure here returns from this helper only, and the calling test goes on.
  ASSERT_EQ(a.size(), b.size()) << text;
  // The structure words equal; coordinates are compared wherever the words differ.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const double v = std::bit_cast<double>(a[i]);
    const double w = std::bit_cast<double>(b[i]);
    // The gap between |v| and the next larger f64. The bound adds two of these to 5e-16, half a
    // unit in the 15th decimal. Near 100 the gap is about 1.4e-14 and dominates; near 0.1 it is
    // about 1.4e-17 and the fixed part does.
    const double ulp = std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
    EXPECT_LE(std::fabs(v - w), 5e-16 + 2 * ulp) << v << " read back as " << w << " in " << text;
  }
}

TEST(GeometryFormatsProperty, EveryFormReadsBackTheGeometryItWrote) {
  // The fixed seed repeats the same engine sequence in each run, so a failing round can be
  // reproduced.
  RandomGeometry random(0x5eed2026);
  for (int round = 0; round < 1500; ++round) {
    const Geometry g = random.next();
    const std::vector<uint64_t> bits = bits_of(g);

    for (bool big_endian : {false, true}) {
      for (bool with_srid : {false, true}) {
        std::vector<uint8_t> wkb;
        write_wkb(wkb, big_endian, g, with_srid);
        WkbCursor cursor{wkb};
        auto back = read_wkb(cursor);
        ASSERT_TRUE(back) << back.error();
        // Reading must consume the whole buffer, since leftover bytes would mean that writer and
        // reader disagree on the length.
        EXPECT_EQ(cursor.left(), 0u);
        EXPECT_EQ(back->srid, with_srid ? std::optional<uint32_t>(4326) : std::nullopt);
        EXPECT_EQ(bits_of(back->geometry), bits);
        // Odd rounds carry the \x prefix and even rounds are bare digits, so both spellings are
        // met with each byte order and SRID choice.
        auto hex = parse_wkb_hex((round % 2 ? "\\x" : "") + testing::hex_digits(wkb));
        ASSERT_TRUE(hex) << hex.error().message();
        EXPECT_EQ(bits_of(*hex), bits);
      }
    }

    const std::string wkt = wkt_of(g, shortest_pair, random.below(2));
    // Rounds divisible by 3 get the SRID prefix, in lower case to show that case does not matter.
    // The + binds tighter than ?:, so the prefix belongs to the second branch alone.
    auto exact = parse_wkt(round % 3 ? wkt : "srid=4326;" + wkt);
    ASSERT_TRUE(exact) << exact.error().message() << " in " << wkt;
    EXPECT_EQ(bits_of(*exact), bits) << wkt;
    auto literal = parse_geometry_literal(wkt);
    ASSERT_TRUE(literal) << literal.error().message();
    EXPECT_EQ(bits_of(*literal), bits);

    const std::string rounded_wkt = wkt_of(g, write_wkt_coordinates, random.below(2));
    auto rounded = parse_wkt(rounded_wkt);
    ASSERT_TRUE(rounded) << rounded.error().message() << " in " << rounded_wkt;
    // Only this form is compared with a tolerance, as its writer rounds the coordinates.
    expect_within_rounding(g, *rounded, rounded_wkt);

    const std::string geojson = to_json_text(geometry_to_geojson(g));
    auto json = parse_json_text(geojson);
    ASSERT_TRUE(json) << geojson;
    auto from_geojson = read_geojson(*json);
    ASSERT_TRUE(from_geojson) << from_geojson.error().message();
    EXPECT_EQ(bits_of(*from_geojson), bits) << geojson;
    // This reader refuses any member besides the two, so success also shows that
    // geometry_to_geojson wrote no others. read_geometry_value is not called here: it refuses
    // coordinates out of range, which the generator often produces.
    auto indexed = read_indexed_geometry(*json);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(bits_of(*indexed), bits);
    auto from_literal = parse_geometry_literal(geojson);
    ASSERT_TRUE(from_literal);
    EXPECT_EQ(bits_of(*from_literal), bits);
  }
}

}  // namespace geometry_formats_property_test
}  // namespace zorvial::engine
