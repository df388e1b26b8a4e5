/*
 * Recognises the form of a geometry literal and hands it to the matching reader, testing in a
 * fixed order: a brace, then all hex digits, then WKT for the rest. Hex text is decoded to bytes
 * and read through a cursor, which afterwards tells whether anything follows the geometry.
 */
#include "core/engine/src/geometry/geometry_literal.h"

#include <algorithm>

#include "core/engine/src/geometry/geojson_read.h"
#include "core/engine/src/geometry/wkb.h"
#include "core/engine/src/geometry/wkt_read.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

std::string_view drop_hex_marker(std::string_view s) {
  if (s.starts_with("\\x")) s.remove_prefix(2);
  return s;
}

bool is_hex_digit(char c) { return kernel::hex_digit_value(c) >= 0; }

Error wkb_error(std::string_view message) {
  return Error::invalid_input(str_cat("WKB: ", message));
}

}  // namespace

Result<Geometry> parse_geometry_literal(std::string_view text) {
  text = trim_unicode_white_space(text);
  if (text.starts_with('{')) {
    Result<JsonValue> json = parse_json_text(text);
    if (!json)
      return std::unexpected(Error::invalid_input(str_cat("GeoJSON: ", json.error().message())));
    return read_geojson(*json);
  }
  // all_of is true for an empty range, so without this test empty text would go to the WKB reader
  // instead of the WKT one.
  if (!text.empty()) {
    // The marker is dropped only for the digit test; parse_wkb_hex receives the text whole and
    // drops it itself.
    const std::string_view digits = drop_hex_marker(text);
    if (std::all_of(digits.begin(), digits.end(), is_hex_digit)) return parse_wkb_hex(text);
  }
  return parse_wkt(text);
}

Result<Geometry> parse_wkb_hex(std::string_view text) {
  const std::string_view digits = drop_hex_marker(trim_unicode_white_space(text));
  // decode_hex takes whole pairs and passes over a lone last digit, so an odd length has to be
  // refused here.
  if (digits.size() % 2 != 0)
    return std::unexpected(wkb_error("hex text has an odd number of digits"));
  std::expected<std::vector<uint8_t>, std::string> bytes = decode_hex(digits);
  if (!bytes) return std::unexpected(wkb_error(bytes.error()));
  WkbCursor cursor{*bytes};
  std::expected<WkbGeometry, std::string> read = read_wkb(cursor);
  if (!read) return std::unexpected(wkb_error(read.error()));
  if (cursor.left() != 0)
    return std::unexpected(wkb_error(str_cat(cursor.left(), " bytes follow the geometry")));
  if (read->srid && *read->srid != kWgs84Srid)
    return std::unexpected(foreign_srid_error(*read->srid));
  return std::move(read->geometry);
}

}  // namespace zorvial::engine
