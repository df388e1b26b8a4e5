/*
 * Turns a Geometry into its stored blob and back, and tests its coordinates for finiteness.
 * Writing goes through small functions that nest the way the shapes do, putting a count before the
 * elements of each list. Reading mirrors them with a cursor whose methods give nothing as soon as
 * a part does not fit, which fails the whole read. Shapes with the same body share code, so only
 * the shape byte tells a LineString from a MultiPoint or a Polygon from a MultiLineString. Reading
 * does not test finiteness; that is a separate call.
 */
#include "core/engine/src/records/geometry_blob.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

void put_u32(std::vector<uint8_t>& out, size_t n) {
  // Checked before the cast, which would otherwise cut a larger count to its low 32 bits and leave
  // it out of step with the elements written.
  ZV_ASSERT(n <= UINT32_MAX, "a geometry holds fewer than 2^32 elements");
  uint8_t b[4];
  kernel::store_le<uint32_t>(b, static_cast<uint32_t>(n));
  out.insert(out.end(), b, b + 4);
}

void put_position(std::vector<uint8_t>& out, const Position& p) {
  uint8_t b[16];
  kernel::store_le<double>(b, p.x);
  kernel::store_le<double>(b + 8, p.y);
  out.insert(out.end(), b, b + 16);
}

void put_positions(std::vector<uint8_t>& out, const PositionList& list) {
  put_u32(out, list.size());
  for (const Position& p : list) put_position(out, p);
}

void put_rings(std::vector<uint8_t>& out, const RingList& rings) {
  put_u32(out, rings.size());
  for (const PositionList& r : rings) put_positions(out, r);
}

// Reads the parts of a blob of length L; every read stays inside the blob.
class BlobReader {
 public:
  // Starts after the shape byte, so the blob must not be empty. From there pos_ never passes the
  // blob's end, which keeps the unsigned size - pos_ in the methods from wrapping.
  explicit BlobReader(Bytes blob) : blob_(blob), pos_(1) {}

  std::optional<uint32_t> count(uint64_t bound) {
    if (blob_.size() - pos_ < 4) return std::nullopt;
    uint32_t c = kernel::load_le<uint32_t>(blob_.data() + pos_);
    pos_ += 4;
    // Refuses an oversized count before the caller reserves memory or loops for it.
    if (c > bound) return std::nullopt;
    return c;
  }

  std::optional<Position> position() {
    if (blob_.size() - pos_ < 16) return std::nullopt;
    Position p{kernel::load_le<double>(blob_.data() + pos_),
               kernel::load_le<double>(blob_.data() + pos_ + 8)};
    pos_ += 16;
    return p;
  }

  std::optional<PositionList> positions() {
    // The bound is loose and position() does the exact check: in a 37-byte blob with room for two
    // points a count of 3 passes here, then fails on the third position.
    std::optional<uint32_t> c = count(blob_.size() / 16 + 1);
    if (!c) return std::nullopt;
    PositionList out;
    out.reserve(std::min<uint64_t>(*c, (blob_.size() - pos_) / 16));
    for (uint32_t i = 0; i < *c; ++i) {
      std::optional<Position> p = position();
      if (!p) return std::nullopt;
      out.push_back(*p);
    }
    return out;
  }

  std::optional<RingList> rings() {
    // Divides by 4 because even an empty ring takes four bytes for its count.
    std::optional<uint32_t> c = count(blob_.size() / 4 + 1);
    if (!c) return std::nullopt;
    RingList out;
    out.reserve(std::min<uint64_t>(*c, (blob_.size() - pos_) / 4));
    for (uint32_t i = 0; i < *c; ++i) {
      std::optional<PositionList> r = positions();
      if (!r) return std::nullopt;
      out.push_back(std::move(*r));
    }
    return out;
  }

  std::optional<std::vector<RingList>> polygons() {
    std::optional<uint32_t> c = count(blob_.size() / 4 + 1);
    if (!c) return std::nullopt;
    std::vector<RingList> out;
    out.reserve(std::min<uint64_t>(*c, (blob_.size() - pos_) / 4));
    for (uint32_t i = 0; i < *c; ++i) {
      std::optional<RingList> p = rings();
      if (!p) return std::nullopt;
      out.push_back(std::move(*p));
    }
    return out;
  }

 private:
  Bytes blob_;
  size_t pos_;
};

bool finite(const Position& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
// An empty list counts as finite, as all_of holds for no elements.
bool finite(const PositionList& l) {
  return std::all_of(l.begin(), l.end(), [](const Position& p) { return finite(p); });
}
bool finite(const RingList& r) {
  return std::all_of(r.begin(), r.end(), [](const PositionList& l) { return finite(l); });
}

}  // namespace

void append_geometry_blob(std::vector<uint8_t>& out, const Geometry& geometry) {
  // The added 1 keeps zero from being a shape byte, so the reader can refuse a blob that starts
  // with 0.
  out.push_back(static_cast<uint8_t>(geometry.tag() + 1));
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Geometry::Point>) {
          put_position(out, s.position);
        } else if constexpr (std::is_same_v<S, Geometry::LineString> ||
                             std::is_same_v<S, Geometry::MultiPoint>) {
          put_positions(out, s.points);
        } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
          put_rings(out, s.rings);
        } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
          put_rings(out, s.lines);
        } else {
          put_u32(out, s.polygons.size());
          for (const RingList& polygon : s.polygons) put_rings(out, polygon);
        }
      },
      geometry.shape);
}

std::vector<uint8_t> encode_geometry_blob(const Geometry& geometry) {
  std::vector<uint8_t> out;
  append_geometry_blob(out, geometry);
  return out;
}

std::optional<Geometry> read_scalar_value(Bytes blob) {
  if (blob.empty() || blob[0] == 0 || blob[0] > 6) return std::nullopt;
  BlobReader r(blob);
  // Each shape is emplaced into the answer in place: moving a built Geometry through the
  // optional makes GCC 12 report the variant's vectors as maybe uninitialized.
  std::optional<Geometry> out(std::in_place);
  auto emplace = [&]<typename Shape>(auto&& parts) -> std::optional<Geometry> {
    if (!parts) return std::nullopt;
    out->shape.template emplace<Shape>(Shape{std::move(*parts)});
    // The explicit move is needed because out is captured by reference, so a plain return would
    // copy it.
    return std::move(out);
  };
  switch (blob[0]) {
    case 1:
      // One shape byte plus 16 for x and y; this makes the unchecked dereference of position()
      // valid.
      if (blob.size() < 17) return std::nullopt;
      out->shape.emplace<Geometry::Point>(Geometry::Point{*r.position()});
      return out;
    case 2:
      return emplace.operator()<Geometry::LineString>(r.positions());
    case 3:
      return emplace.operator()<Geometry::Polygon>(r.rings());
    case 4:
      return emplace.operator()<Geometry::MultiPoint>(r.positions());
    case 5:
      return emplace.operator()<Geometry::MultiLineString>(r.rings());
    // Only 6 gets here, since the first check and the cases above took every other value. The
    // shortest such blob is the shape byte and a zero polygon count, five bytes.
    default:
      if (blob.size() < 5) return std::nullopt;
      return emplace.operator()<Geometry::MultiPolygon>(r.polygons());
  }
}

bool geometry_is_finite(const Geometry& geometry) {
  return std::visit(
      [](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Geometry::Point>) {
          return finite(s.position);
        } else if constexpr (std::is_same_v<S, Geometry::LineString> ||
                             std::is_same_v<S, Geometry::MultiPoint>) {
          return finite(s.points);
        } else if constexpr (std::is_same_v<S, Geometry::Polygon>) {
          return finite(s.rings);
        } else if constexpr (std::is_same_v<S, Geometry::MultiLineString>) {
          return finite(s.lines);
        } else {
          // No finite overload takes a list of polygons, so the walk over them is done here.
          return std::all_of(s.polygons.begin(), s.polygons.end(),
                             [](const RingList& p) { return finite(p); });
        }
      },
      geometry.shape);
}

}  // namespace zorvial::engine
