// Value operands: the plain values the dialect compares or assigns (a literal, a parameter,
// NULL, TRUE, FALSE, a negated number, a scalar subquery by key), with the geometry arguments
// and call values that statements write.
//
// A number keeps its exact integer beside its 64-bit float when it was written with digits only:
// the magnitude as an unsigned 64-bit value, or after a minus a signed 64-bit value (a negated
// magnitude beyond 2^63 keeps no exact value). Binding and constant folding use the exact value,
// so 9007199254740993 is never rounded to 9007199254740992; the debug form prints the float.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/syntax/lexer/token.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/variant_alternative.h"

namespace zorvial::lang {

struct GeoArg;
struct ScalarSubquery;
struct CallExpr;

// The exact value of a whole-number literal. Invariant: `negative` implies `magnitude` in
// [1, 2^63], so the value fits u64 when not negative and i64 when negative.
struct WholeNumber {
  bool negative = false;
  uint64_t magnitude = 0;

  // The value after a minus sign; nothing when it leaves the i64 range (a magnitude above 2^63).
  std::optional<WholeNumber> negated() const;
  std::optional<int64_t> as_i64() const;
  std::optional<uint64_t> as_u64() const;
  // -1, 0 or 1 as this value is below, equal to or above `other`.
  int compare(const WholeNumber& other) const;
  bool operator==(const WholeNumber&) const = default;
};

struct ValueExpr {
  struct Null {
    bool operator==(const Null&) const = default;
  };
  struct Bool {
    bool value;
    bool operator==(const Bool&) const = default;
  };
  struct Num {
    double value;
    bool integer;                      // written with digits only (a minus sign aside)
    std::optional<WholeNumber> exact;  // present for a whole number within u64 / i64
    bool operator==(const Num&) const = default;
  };
  struct Str {
    std::string text;
    bool operator==(const Str&) const = default;
  };
  struct Param {
    uint64_t index;  // n of $n, at least 1
    bool operator==(const Param&) const = default;
  };
  using Subquery = Box<ScalarSubquery>;
  using Geo = Box<GeoArg>;
  using Call = Box<CallExpr>;

  // Tags in this order: Null 0, Bool 1, Num 2, Str 3, Param 4, Subquery 5, Geo 6, Call 7.
  using Variant = std::variant<Null, Bool, Num, Str, Param, Subquery, Geo, Call>;
  Variant value;

  // Any alternative converts to a ValueExpr.
  template <class T>
  requires is_alternative_v<T, Variant> ValueExpr(T&& alternative)  // NOLINT: implicit by design
      : value(std::forward<T>(alternative)) {}
  ValueExpr(const ValueExpr&);
  ValueExpr(ValueExpr&&) noexcept;
  ValueExpr& operator=(const ValueExpr&);
  ValueExpr& operator=(ValueExpr&&) noexcept;
  ~ValueExpr();

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  void debug(DebugFmt& f) const;
  bool operator==(const ValueExpr& other) const;
};

// (SELECT column FROM table WHERE _key = key): one column of one row by its external key.
struct ScalarSubquery {
  std::string column;  // last part of the dotted name after SELECT
  std::string table;   // as Parser::table_name returns it
  ValueExpr key;

  void debug(DebugFmt& f) const;
  bool operator==(const ScalarSubquery&) const = default;
};

// A function called as a value (the pgcrypto calls of a write statement).
struct CallExpr {
  std::string name;
  std::vector<ValueExpr> args;

  void debug(DebugFmt& f) const;
  bool operator==(const CallExpr&) const = default;
};

// ---- Geometry arguments: a geometry named by a PostGIS constructor (ST_MakePoint,
// ST_MakeEnvelope, ST_GeomFromText ...) or by a plain literal or parameter. Storage is WGS 84
// (SRID 4326), so every SRID written must be 4326; whether one was written, and how the argument
// was cast, are marks on the parser (`srid_mark`, `cast_mark`), not part of the value. Defined
// here beside ValueExpr because each holds the other.

enum class EncodedFormat : uint8_t { Wkb = 0, Wkt = 1 };

struct PointArg {
  ValueExpr lon;
  ValueExpr lat;

  void debug(DebugFmt& f) const;
  bool operator==(const PointArg&) const = default;
};

struct GeoArg {
  using Point = PointArg;
  struct Envelope {
    ValueExpr minlon;
    ValueExpr minlat;
    ValueExpr maxlon;
    ValueExpr maxlat;
    bool operator==(const Envelope&) const = default;
  };
  struct GeoJson {
    ValueExpr value;  // ST_GeomFromGeoJSON(v), or a plain literal or parameter
    bool operator==(const GeoJson&) const = default;
  };
  struct Encoded {
    ValueExpr source;
    EncodedFormat format;
    bool operator==(const Encoded&) const = default;
  };

  // Tags in this order: Point 0, Envelope 1, GeoJson 2, Encoded 3.
  std::variant<Point, Envelope, GeoJson, Encoded> value;

  void debug(DebugFmt& f) const;
  bool operator==(const GeoArg&) const = default;
};

// The Num of a Number token: its float, its whole-number flag and, for a whole number that fits
// u64, its exact value.
ValueExpr number_literal(const Token& token);
// As `number_literal`, into `out`.
void number_literal_into(const Token& token, ValueExpr& out);

// The number after a minus sign: the float's sign bit inverted, the whole-number flag kept, the
// exact value negated where it stays within i64.
ValueExpr::Num negate_number(const ValueExpr::Num& num);

}  // namespace zorvial::lang
