/*
 * Turns WKT or EWKT text into a Geometry by recursive descent, with no separate token pass.
 * parse_wkt takes off an `SRID=n;` prefix, hands the rest to a WktReader, and judges the SRID only
 * once the geometry has parsed. Inside the reader the methods share one offset, at_, which only
 * moves forward; geometry() picks a grammar method from the type word, and these nest down to
 * number(). The first failure travels up through ZV_TRY as a Failure with the offset at that
 * moment, which parse_wkt turns into the error text.
 */
#include "core/engine/src/geometry/wkt_read.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/engine/src/geometry/shape_rules.h"
#include "core/engine/src/geometry/wkb.h"
#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::str_cat;

namespace {

// A fixed ASCII set, so the result depends on no locale; vertical tab is not in it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_byte(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An optional '+' before text that std::from_chars reads (it takes only '-'): the text after
// it, or nothing when a second sign follows.
std::optional<std::string_view> drop_plus(std::string_view s) {
  if (s.empty() || s.front() != '+') return s;
  s.remove_prefix(1);
  // Without this test `+-5` would lose its plus and be read as -5.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  return s;
}

// Surrounding space and one leading '+' are accepted, so ` +4326 ` gives 4326. Empty text,
// trailing characters and values outside int32_t give nothing. A negative number does parse;
// parse_wkt then refuses it as a foreign SRID.
std::optional<int32_t> parse_srid(std::string_view s) {
  std::optional<std::string_view> digits = drop_plus(trim_space(s));
  if (!digits || digits->empty()) return std::nullopt;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), v);
  if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  return v;
}

// Whether a decimal text that std::from_chars found out of range is too large (rather than
// too small) for f64: whether its first nonzero digit stands at or above the units place.
bool too_large(std::string_view s) {
  // Digits are numbered from the left across the point, so integer_digits - 1 - first_nonzero is
  // the power of ten of the first nonzero digit before the exponent is added. `1e400` gives 1 - 1
  // - 0 + 400 = 400, too large; `0.001e-400` gives 1 - 1 - 3 - 400 = -403, too small. Out-of-range
  // values lie hundreds of powers away from the units place, so the sign of the sum settles it.
  long integer_digits = 0;
  long digit_index = 0;
  long first_nonzero = -1;
  bool after_point = false;
  size_t at = 0;
  for (; at < s.size() && s[at] != 'e' && s[at] != 'E'; ++at) {
    const char c = s[at];
    if (c == '.') after_point = true;
    if (!is_digit(c)) continue;
    if (!after_point) ++integer_digits;
    if (c != '0' && first_nonzero < 0) first_nonzero = digit_index;
    ++digit_index;
  }
  long exponent = 0;
  if (at < s.size()) {
    std::string_view e = s.substr(at + 1);
    const bool negative = !e.empty() && e.front() == '-';
    if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
    // Only digits can be left here, because number() calls this after from_chars has matched the
    // whole text. The cap is applied at each digit, so a very long exponent settles at 2^40
    // instead of growing on.
    for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1L << 40);
    if (negative) exponent = -exponent;
  }
  return integer_digits - 1 - first_nonzero + exponent >= 0;
}

struct Failure {
  size_t at;
  std::string message;
};

template <class T>
using Parsed = std::expected<T, Failure>;

// The lexer and the grammar over the geometry text (after any EWKT prefix).
class WktReader {
 public:
  explicit WktReader(std::string_view text) : text_(text) {}

  // Both words are read before the type is judged, so `POINT EMPTY` and `POINT Z (1 2 3)` get
  // their own messages, and a second word is reported ahead of an unknown type. `POINTZ` is a
  // single word and is refused as not a geometry type.
  Parsed<Geometry> geometry() {
    const std::string type = word();
    const std::string second = word();
    if (!second.empty()) {
      if (second == "Z" || second == "M" || second == "ZM") return fail(shape_rules::kZOrM);
      if (second == "EMPTY") return fail("an EMPTY geometry has no form here");
      return fail(str_cat("unexpected `", second, "`"));
    }
    Geometry g;
    if (type == "POINT") {
      ZV_TRY(expect('('));
      g.shape = Geometry::Point{ZV_TRY(pair())};
      ZV_TRY(expect(')'));
    } else if (type == "LINESTRING") {
      g.shape = Geometry::LineString{ZV_TRY(line())};
    } else if (type == "POLYGON") {
      g.shape = Geometry::Polygon{ZV_TRY(polygon())};
    } else if (type == "MULTIPOINT") {
      g.shape = Geometry::MultiPoint{ZV_TRY(list_of(&WktReader::multipoint_member))};
    } else if (type == "MULTILINESTRING") {
      g.shape = Geometry::MultiLineString{ZV_TRY(list_of(&WktReader::line))};
    } else if (type == "MULTIPOLYGON") {
      g.shape = Geometry::MultiPolygon{ZV_TRY(list_of(&WktReader::polygon))};
    } else if (type == "GEOMETRYCOLLECTION") {
      return fail(shape_rules::kGeometryCollection);
    } else if (type.empty()) {
      return fail("expected a geometry type");
    } else {
      return fail(str_cat("`", type, "` is not a geometry type"));
    }
    skip_space();
    if (at_ < text_.size()) return fail("text follows the geometry");
    return g;
  }

 private:
  // The offset is wherever reading stands now: for a refused number that is just past it, not at
  // its start.
  std::unexpected<Failure> fail(std::string message) const {
    return std::unexpected(Failure{at_, std::move(message)});
  }

  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }

  // Skips white space even when the answer is no, but leaves `c` itself unread; the caller
  // advances at_.
  bool next_is(char c) {
    skip_space();
    return at_ < text_.size() && text_[at_] == c;
  }

  // The next word in upper case; empty when no letter follows.
  std::string word() {
    skip_space();
    std::string out;
    while (at_ < text_.size() && is_letter(text_[at_])) {
      const char c = text_[at_++];
      out.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
  }

  Parsed<void> expect(char c) {
    if (!next_is(c)) return fail(str_cat("expected `", c, "`"));
    ++at_;
    return {};
  }

  // ( element { , element } ), each element read by `element`.
  template <class Element>
  auto list_of(Parsed<Element> (WktReader::*element)()) -> Parsed<std::vector<Element>> {
    ZV_TRY(expect('('));
    std::vector<Element> out;
    // A comma commits the loop to another element, so `(1 2,)` fails inside pair() with "expected
    // a number". The list returned is never empty.
    do {
      out.push_back(ZV_TRY((this->*element)()));
    } while (next_is(',') && (++at_, true));
    ZV_TRY(expect(')'));
    return out;
  }

  Parsed<PositionList> line() {
    PositionList points = ZV_TRY(list_of(&WktReader::pair));
    if (const char* problem = shape_rules::line_problem(points)) return fail(problem);
    return points;
  }

  // Each ring is checked as soon as its `)` is read, so a bad ring inside a MULTIPOLYGON stops the
  // parse with the offset just past that ring.
  Parsed<PositionList> ring() {
    PositionList points = ZV_TRY(list_of(&WktReader::pair));
    if (const char* problem = shape_rules::ring_problem(points)) return fail(problem);
    return points;
  }

  Parsed<RingList> polygon() { return list_of(&WktReader::ring); }

  // The form is chosen per member, so `MULTIPOINT(1 2, (3 4))` may mix both.
  Parsed<Position> multipoint_member() {
    if (!next_is('(')) return pair();
    ++at_;
    const Position p = ZV_TRY(pair());
    ZV_TRY(expect(')'));
    return p;
  }

  Parsed<Position> pair() {
    const double x = ZV_TRY(number());
    const double y = ZV_TRY(number());
    skip_space();
    if (at_ < text_.size()) {
      const char c = text_[at_];
      // Without this test `(1 2 3)` would be refused as a missing `)`, which hides the real cause.
      if (is_digit(c) || c == '+' || c == '-' || c == '.')
        return fail("a third coordinate: shapes here are two-dimensional (lon, lat)");
    }
    return Position{x, y};
  }

  Parsed<double> number() {
    skip_space();
    const size_t start = at_;
    bool has_digit = false;
    while (at_ < text_.size() && is_number_byte(text_[at_])) has_digit |= is_digit(text_[at_++]);
    // The whole run is taken before it is parsed, so `1-2` is one bad number and not the pair 1
    // and -2. Letters other than e and E end a run, so the `inf` and `nan` that from_chars would
    // accept never reach it.
    const std::string_view run = text_.substr(start, at_ - start);
    if (!has_digit) return fail("expected a number");
    const std::optional<std::string_view> unsigned_run = drop_plus(run);
    double v = 0;
    std::from_chars_result r{};
    if (unsigned_run) {
      r = std::from_chars(unsigned_run->data(), unsigned_run->data() + unsigned_run->size(), v);
    }
    // drop_plus shortens only the front, so both views share one end and r.ptr can be compared
    // with the end of `run`. `1e` stops before the e and is refused here. An out-of-range result
    // passes, since its text was still matched in full.
    if (!unsigned_run || r.ptr != run.data() + run.size() ||
        (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
      return fail(str_cat("`", run, "` is not a number"));
    }
    // from_chars leaves v unchanged when out of range, so the value is chosen here: `1e400` is
    // refused and `-1e-400` becomes -0.0.
    if (r.ec == std::errc::result_out_of_range) {
      if (too_large(*unsigned_run)) return fail(shape_rules::kNotFinite);
      v = unsigned_run->front() == '-' ? -0.0 : 0.0;
    }
    return v;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// The prefix must start at the first byte. After a leading space the text goes to WktReader whole,
// which takes `SRID` for a type word and refuses it.
bool has_srid_prefix(std::string_view text) {
  if (text.size() < 5) return false;
  static constexpr std::string_view kPrefix = "SRID=";
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

Error wkt_error(std::string_view message) {
  return Error::invalid_input(str_cat("WKT: ", message));
}

}  // namespace

Error foreign_srid_error(int64_t srid) {
  return Error::unsupported(str_cat("a geometry of SRID ", srid,
                                    ": storage is WGS84 (SRID 4326); ST_Transform is Tier 2"));
}

Result<Geometry> parse_wkt(std::string_view text) {
  std::optional<int32_t> srid;
  if (has_srid_prefix(text)) {
    const size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos)
      return std::unexpected(wkt_error("EWKT `SRID=n` must be followed by `;`"));
    const std::string_view number = text.substr(5, semicolon - 5);
    srid = parse_srid(number);
    if (!srid) return std::unexpected(wkt_error(str_cat("`", number, "` is not an SRID")));
    text.remove_prefix(semicolon + 1);
  }
  Parsed<Geometry> g = WktReader(text).geometry();
  if (!g) {
    return std::unexpected(
        wkt_error(str_cat("WKT at byte ", g.error().at, ": ", g.error().message)));
  }
  // Tested after the parse, so malformed text under a foreign SRID is reported as malformed.
  if (srid && *srid != static_cast<int32_t>(kWgs84Srid))
    return std::unexpected(foreign_srid_error(*srid));
  return std::move(*g);
}

}  // namespace zorvial::engine
