/*
 * Converts geometries to and from WKB bytes, and hex text to bytes. The reader walks a shared
 * cursor forward: a header fixes the byte order and shape, then the body reads counts and
 * coordinates, with multi-geometries calling back into the header step for each member. The first
 * refusal ends the whole reading and travels up as text. The writer mirrors this layout, using one
 * byte order for the outer geometry and its members.
 */
#include "core/engine/src/geometry/wkb.h"

#include <bit>
#include <cmath>
#include <limits>

#include "core/engine/src/geometry/shape_rules.h"
#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

template <class T>
using Read = std::expected<T, std::string>;

constexpr const char* kTruncated = "the WKB ends inside a geometry";
// The two top bits of the type word. They are tested before kCodeMask is applied, because the mask
// would drop them and turn 0x80000001 into a plain code 1.
constexpr uint32_t kZOrMFlags = 0xC0000000;
// Keeps the low 29 bits, so the three flag bits above them never reach the shape code: 0x20000001
// gives 1.
constexpr uint32_t kCodeMask = 0x1FFFFFFF;

std::unexpected<std::string> refuse_wkb(std::string message) {
  return std::unexpected(std::move(message));
}

// One geometry's reading: the cursor and the byte order its own first byte named.
class WkbReader {
 public:
  explicit WkbReader(WkbCursor& cursor) : cursor_(cursor) {}

  // A whole geometry: its header, then its body. `required_code` is 0 at the top level, where
  // `srid` receives the SRID; a member is required to have that shape code.
  Read<Geometry> geometry(uint32_t required_code, std::optional<uint32_t>* srid) {
    if (cursor_.left() < 1) return refuse_wkb(kTruncated);
    const uint8_t order = cursor_.bytes[cursor_.position++];
    if (order > 1)
      return refuse_wkb(str_cat("byte-order byte ", order, " is neither 0 (XDR) nor 1 (NDR)"));
    // Has to be set before the type word is read, since u32 decodes in this order. Members pass
    // through here too and overwrite the value.
    big_endian_ = order == 0;
    const uint32_t type = ZV_TRY(u32());
    if ((type & kZOrMFlags) != 0) return refuse_wkb(shape_rules::kZOrM);
    // Members are read with a null srid pointer, so the refusal must come before the pointer is
    // written through.
    if ((type & kWkbSridFlag) != 0) {
      if (required_code != 0) return refuse_wkb("a member of a multi-geometry carries an SRID");
      *srid = ZV_TRY(u32());
    }
    const uint32_t code = type & kCodeMask;
    // ISO WKB adds 1000, 2000 or 3000 to the code for Z, M and ZM, so 1001 is a Point with Z.
    // Testing this ahead of the member check gives such a member the dimension message rather than
    // a type mismatch.
    if (code > 999) {
      return refuse_wkb(
          str_cat("ISO WKB type ", code,
                  " is a Z, M or ZM shape: shapes here are two-dimensional (lon, lat)"));
    }
    // Runs before the collection test, so a type 7 member of a MultiPoint is reported as type 7
    // where type 1 belongs.
    if (required_code != 0 && code != required_code) {
      return refuse_wkb(str_cat("a multi-geometry member has type ", code, " where type ",
                                required_code, " belongs"));
    }
    if (code == 7) return refuse_wkb(shape_rules::kGeometryCollection);
    if (code < 1 || code > 6)
      return refuse_wkb(str_cat("WKB type ", code, " is not one of the six shapes (1..=6)"));
    // Codes 1 to 6 map to tags 0 to 5, which relies on Geometry::Tag listing the shapes in WKB
    // order; the writer adds the 1 back.
    return body(static_cast<Geometry::Tag>(code - 1));
  }

 private:
  Read<Geometry> body(Geometry::Tag tag) {
    Geometry g;
    switch (tag) {
      case Geometry::kPoint:
        g.shape = Geometry::Point{ZV_TRY(position())};
        break;
      case Geometry::kLineString:
        g.shape = Geometry::LineString{ZV_TRY(line())};
        break;
      case Geometry::kPolygon:
        g.shape = Geometry::Polygon{ZV_TRY(polygon())};
        break;
      case Geometry::kMultiPoint: {
        // The smallest point member is 21 bytes: 1 for byte order, 4 for the type and 16 for two
        // doubles.
        PositionList points = ZV_TRY(members<Position>("multipoint member", 21, Geometry::kPoint));
        g.shape = Geometry::MultiPoint{std::move(points)};
        break;
      }
      case Geometry::kMultiLineString: {
        // 9 bytes is the least a line or polygon member can start with: byte order, type and its
        // own count (1 + 4 + 4).
        RingList lines =
            ZV_TRY(members<PositionList>("multilinestring member", 9, Geometry::kLineString));
        g.shape = Geometry::MultiLineString{std::move(lines)};
        break;
      }
      case Geometry::kMultiPolygon: {
        std::vector<RingList> polygons =
            ZV_TRY(members<RingList>("multipolygon member", 9, Geometry::kPolygon));
        g.shape = Geometry::MultiPolygon{std::move(polygons)};
        break;
      }
    }
    return g;
  }

  // The members of a multi-geometry, each a whole geometry of the member shape; a MultiPoint
  // keeps its members as bare positions.
  template <class Member>
  Read<std::vector<Member>> members(const char* name, size_t min_size, Geometry::Tag member) {
    const uint32_t count = ZV_TRY(count_of(name, min_size));
    std::vector<Member> out;
    // count_of has already bounded the count by the bytes left, so a forged or damaged count
    // cannot ask for a huge allocation.
    out.reserve(count);
    // Each member names its own byte order and leaves it in big_endian_, so the parent's order is
    // kept here and put back after the last member.
    const bool parent_big_endian = big_endian_;
    for (uint32_t i = 0; i < count; ++i) {
      // The null srid is never written, because a nonzero required code refuses the SRID flag
      // first. The same code guarantees the shape that the std::get calls below expect.
      Geometry g = ZV_TRY(geometry(member + 1, nullptr));
      if constexpr (std::is_same_v<Member, Position>) {
        out.push_back(std::get<Geometry::Point>(g.shape).position);
      } else if constexpr (std::is_same_v<Member, PositionList>) {
        out.push_back(std::move(std::get<Geometry::LineString>(g.shape).points));
      } else {
        out.push_back(std::move(std::get<Geometry::Polygon>(g.shape).rings));
      }
    }
    big_endian_ = parent_big_endian;
    return out;
  }

  Read<PositionList> line() {
    PositionList points = ZV_TRY(positions("line point"));
    if (const char* problem = shape_rules::line_problem(points)) return refuse_wkb(problem);
    return points;
  }

  Read<RingList> polygon() {
    // A ring takes at least the 4 bytes of its own point count.
    const uint32_t count = ZV_TRY(count_of("ring", 4));
    RingList rings;
    rings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      PositionList ring = ZV_TRY(positions("ring point"));
      if (const char* problem = shape_rules::ring_problem(ring)) return refuse_wkb(problem);
      rings.push_back(std::move(ring));
    }
    return rings;
  }

  Read<PositionList> positions(const char* name) {
    const uint32_t count = ZV_TRY(count_of(name, 16));
    PositionList out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(ZV_TRY(position()));
    return out;
  }

  Read<Position> position() {
    // Two statements fix the order of reading, x and then y; both calls advance the same cursor.
    const double x = ZV_TRY(coordinate());
    const double y = ZV_TRY(coordinate());
    return Position{x, y};
  }

  Read<double> coordinate() {
    if (cursor_.left() < 8) return refuse_wkb(kTruncated);
    // The byte order is resolved on the integer, and only then are the bits taken as a double.
    const double v = std::bit_cast<double>(load<uint64_t>());
    if (std::isnan(v)) {
      return refuse_wkb(
          "a NaN coordinate: PostGIS writes POINT EMPTY that way, and an EMPTY geometry has no "
          "form here");
    }
    if (std::isinf(v)) return refuse_wkb(shape_rules::kNotFinite);
    return v;
  }

  // A list count, nonzero and no larger than the bytes left after it can hold at
  // `min_size` bytes per element.
  Read<uint32_t> count_of(const char* name, size_t min_size) {
    const uint32_t count = ZV_TRY(u32());
    if (count == 0)
      return refuse_wkb(str_cat("an EMPTY ", name, ": an empty geometry has no form here"));
    const size_t left = cursor_.left();
    // Dividing avoids the overflow that count * min_size could meet. With 40 bytes left and 16 per
    // position, 40 / 16 = 2, so a count of 2 passes and 3 is refused.
    if (left / min_size < count) {
      return refuse_wkb(str_cat("the ", name, " count ", count, " is larger than the ", left,
                                " bytes left can hold"));
    }
    return count;
  }

  Read<uint32_t> u32() {
    if (cursor_.left() < 4) return refuse_wkb(kTruncated);
    return load<uint32_t>();
  }

  // REQUIRES: sizeof(T) bytes left.
  template <class T>
  T load() {
    const uint8_t* p = cursor_.bytes.data() + cursor_.position;
    cursor_.position += sizeof(T);
    return big_endian_ ? kernel::load_be<T>(p) : kernel::load_le<T>(p);
  }

  // The caller's own cursor: after a success it stands on the first byte past the geometry, after
  // a refusal wherever reading stopped.
  WkbCursor& cursor_;
  bool big_endian_ = false;
};

// Appends to the caller's buffer without clearing it, so bytes already there stay in front.
class WkbWriter {
 public:
  WkbWriter(std::vector<uint8_t>& out, bool big_endian) : out_(out), big_endian_(big_endian) {}

  void geometry(const Geometry& g, bool with_srid) {
    header(g.tag(), with_srid);
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, Geometry::Point>) {
            position(s.position);
          } else if constexpr (std::is_same_v<S, Geometry::LineString>) {
            positions(s.points);
          } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
            rings(s.rings);
          } else if constexpr (std::is_same_v<S, Geometry::MultiPoint>) {
            count(s.points.size());
            for (const Position& p : s.points) {
              // Each member repeats the byte order and type but not the SRID, which belongs to the
              // outer header alone and which the reader refuses on a member.
              header(Geometry::kPoint, false);
              position(p);
            }
          } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
            count(s.lines.size());
            for (const PositionList& line : s.lines) {
              header(Geometry::kLineString, false);
              positions(line);
            }
          } else {
            count(s.polygons.size());
            for (const RingList& polygon : s.polygons) {
              header(Geometry::kPolygon, false);
              rings(polygon);
            }
          }
        },
        g.shape);
  }

 private:
  void header(Geometry::Tag tag, bool with_srid) {
    out_.push_back(big_endian_ ? 0 : 1);
    store<uint32_t>(static_cast<uint32_t>(tag + 1) | (with_srid ? kWkbSridFlag : 0));
    if (with_srid) store<uint32_t>(kWgs84Srid);
  }

  void rings(const RingList& list) {
    count(list.size());
    for (const PositionList& ring : list) {
      // Equal as numbers: a NaN in either end leaves the ring open, so it is closed here.
      const bool open =
          !ring.empty() && !(ring.back().x == ring.front().x && ring.back().y == ring.front().y);
      // The count must include the closing position: an open ring A, B, C is written as count 4
      // and then A, B, C, A. An empty ring is written as count 0 with no position.
      count(ring.size() + (open ? 1 : 0));
      for (const Position& p : ring) position(p);
      if (open) position(ring.front());
    }
  }

  void positions(const PositionList& list) {
    count(list.size());
    for (const Position& p : list) position(p);
  }

  void position(const Position& p) {
    // The bits are stored unchanged, so a value such as -0 keeps its sign.
    store(std::bit_cast<uint64_t>(p.x));
    store(std::bit_cast<uint64_t>(p.y));
  }

  void count(size_t n) {
    // Checked before the narrowing cast, which would otherwise wrap and write 2^32 + 1 as 1.
    ZV_ASSERT(n <= std::numeric_limits<uint32_t>::max(),
              "a geometry holds fewer than 2^32 elements");
    store(static_cast<uint32_t>(n));
  }

  template <class T>
  void store(T v) {
    uint8_t bytes[sizeof(T)];
    if (big_endian_) {
      kernel::store_be<T>(bytes, v);
    } else {
      kernel::store_le<T>(bytes, v);
    }
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }

  std::vector<uint8_t>& out_;
  bool big_endian_;
};

}  // namespace

std::expected<WkbGeometry, std::string> read_wkb(WkbCursor& cursor) {
  WkbGeometry out;
  out.geometry = ZV_TRY(WkbReader(cursor).geometry(0, &out.srid));
  return out;
}

void write_wkb(std::vector<uint8_t>& out, bool big_endian, const Geometry& geometry,
               bool with_srid) {
  WkbWriter(out, big_endian).geometry(geometry, with_srid);
}

// Turns each pair of digits into one byte, high half first: "2F" gives 2 * 16 + 15 = 47. A lone
// last digit is not looked at, so callers check for an even length themselves. Empty text gives an
// empty vector.
std::expected<std::vector<uint8_t>, std::string> decode_hex(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t at = 0; at + 1 < text.size(); at += 2) {
    int digits[2];
    for (size_t half = 0; half < 2; ++half) {
      digits[half] = kernel::hex_digit_value(text[at + half]);
      if (digits[half] < 0) {
        std::string message = "`";
        // The cast keeps a byte of 0x80 or above from turning negative where char is signed: 0xE9
        // is passed on as 233.
        push_utf8(static_cast<uint8_t>(text[at + half]), message);
        message.append("` is not a hex digit");
        return std::unexpected(std::move(message));
      }
    }
    out.push_back(static_cast<uint8_t>(digits[0] * 16 + digits[1]));
  }
  return out;
}

}  // namespace zorvial::engine
