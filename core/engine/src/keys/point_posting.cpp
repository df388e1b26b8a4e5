/*
 * Builds, decodes and validates the postings of a point index. On the way in, a row's GeoJSON is
 * checked and reduced to two doubles, whose Hilbert position goes into the key while the doubles
 * themselves go into the value. Decoding reverses this and recomputes the position from the value,
 * so a key and a value that do not belong together are reported as corrupt.
 */
#include "core/engine/src/keys/point_posting.h"

#include "core/engine/src/geometry/geometry.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

std::vector<uint8_t> point_posting_prefix(IndexId index_id) {
  std::vector<uint8_t> key;
  key.push_back(kPointPostingTag);
  push_ord_u64(key, index_id.value);
  return key;
}

std::vector<uint8_t> point_posting_key(IndexId index_id, uint32_t hilbert, uint64_t entity_seq) {
  std::vector<uint8_t> key = point_posting_prefix(index_id);
  uint8_t be[4];
  kernel::store_be<uint32_t>(be, hilbert);
  key.insert(key.end(), be, be + 4);
  push_ord_u64(key, entity_seq);
  return key;
}

PointIndexEntry point_index_key(IndexId index_id, uint64_t entity_seq, double lon, double lat) {
  return PointIndexEntry{point_posting_key(index_id, point_hilbert(lon, lat), entity_seq), lon,
                         lat};
}

std::vector<uint8_t> point_posting_value(double lon, double lat) {
  std::vector<uint8_t> value(16);
  kernel::store_le<double>(value.data(), lon);
  kernel::store_le<double>(value.data() + 8, lat);
  return value;
}

Result<PointPosting> decode_point_posting(Bytes prefix, Bytes key, Bytes value) {
  // The 5 is four Hilbert bytes plus at least one byte of the sequence. The length is tested first
  // so that neither the prefix comparison nor the load reads past the key.
  if (key.size() < prefix.size() + 5 || !std::equal(prefix.begin(), prefix.end(), key.begin())) {
    return std::unexpected(Error::corrupt("spatial point posting key"));
  }
  PointPosting out;
  out.hilbert = kernel::load_be<uint32_t>(key.data() + prefix.size());
  size_t pos = prefix.size() + 4;
  out.sequence = ZV_TRY(decode_ord_u64(key, pos));
  // The sequence must use up the key; bytes left after it are refused.
  if (out.sequence == 0 || pos != key.size())
    return std::unexpected(Error::corrupt("spatial point posting identity"));
  if (value.size() != 16) return std::unexpected(Error::corrupt("spatial point posting length"));
  out.lon = kernel::load_le<double>(value.data());
  out.lat = kernel::load_le<double>(value.data() + 8);
  // Must precede the Hilbert comparison: point_hilbert clamps, so a longitude of 200 could
  // otherwise match a key in the easternmost column.
  if (const char* reason = check_lon_lat(out.lon, out.lat))
    return std::unexpected(Error::corrupt(reason));
  // Exact equality works because the value keeps the full doubles. Longitude 0, latitude 0 is cell
  // (32768, 32768), which gives 2^31.
  if (point_hilbert(out.lon, out.lat) != out.hilbert) {
    return std::unexpected(Error::corrupt("spatial point posting Hilbert mismatch"));
  }
  return out;
}

Result<std::optional<LonLat>> extract_indexed_point(const JsonValue& row,
                                                    std::string_view field_name) {
  const JsonValue* member = row.find(field_name);
  if (member == nullptr || member->is_null()) return std::optional<LonLat>{};
  // Exactly two members, so once type and coordinates are both found there is no room for another,
  // such as a bbox.
  const JsonValue* type =
      member->is_object() && member->as_object().size() == 2 ? member->find("type") : nullptr;
  if (type == nullptr || !type->is_string() || type->as_string() != "Point") {
    return std::unexpected(Error::invalid_input("indexed point must be a GeoJSON Point"));
  }
  const JsonValue* coords = member->find("coordinates");
  // A third coordinate, such as an altitude, is refused rather than dropped.
  if (coords == nullptr || !coords->is_array() || coords->as_array().size() != 2) {
    return std::unexpected(Error::invalid_input("indexed point requires two coordinates"));
  }
  const JsonArray& pair = coords->as_array();
  if (!pair[0].is_number())
    return std::unexpected(Error::invalid_input("indexed point longitude must be numeric"));
  if (!pair[1].is_number())
    return std::unexpected(Error::invalid_input("indexed point latitude must be numeric"));
  // Dereferencing relies on the two is_number tests above.
  LonLat p{*pair[0].to_f64(), *pair[1].to_f64()};
  if (const char* reason = check_lon_lat(p.lon, p.lat))
    return std::unexpected(Error::invalid_input(reason));
  return std::optional<LonLat>{p};
}

Result<void> check_point_descriptor(const IndexDescriptor& d) {
  // The version and the presence of a tree must agree: 1 without, 2 with; any other pairing is
  // refused.
  bool tree_ok = (d.version == 1 && !d.tree) || (d.version == 2 && d.tree);
  if (d.family != IndexFamily::SpatialPoint || d.kind.code != Kind::Point || d.unique || !tree_ok) {
    return std::unexpected(Error::corrupt("spatial point descriptor family/options"));
  }
  return {};
}

}  // namespace zorvial::engine
