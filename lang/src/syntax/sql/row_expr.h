// Row expressions: the values a select-list item or an assignment computes from one row, with
// the dialect's text, date/time and geometry-accessor functions, INTERVAL literals, time anchors
// and `::` casts.
//
// Invariant (1): every node knows its operator height, the number of operator nodes (+, -, ||
// and cast wrappers) on its deepest path; the parser refuses an operator that would make it
// more than kMaxOperatorChain, so copying, printing and releasing a tree recurse a bounded
// depth however long the text is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/registry/function_registry.h"
#include "lang/src/syntax/lexer/token.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/node_pool.h"
#include "lang/src/syntax/sql/value_expr.h"
#include "lang/src/syntax/sql/variant_alternative.h"

namespace zorvial::lang {

// The most operator nodes one path of an expression tree may hold.
inline constexpr uint32_t kMaxOperatorChain = 256;

enum class DatePart : uint8_t { Year, Month, Day, Hour, Minute, Second, Dow, Epoch };

enum class ByteOrder : uint8_t { Little, Big };

struct GeoFunc {
  enum class Kind : uint8_t { AsBinary, AsEwkb, AsText, AsEwkt, AsGeoJson, X, Y, Srid };
  Kind kind;
  ByteOrder order = ByteOrder::Little;  // AsBinary and AsEwkb
  uint8_t digits = 9;                   // AsGeoJson: the most decimal digits, 0..15

  void debug(DebugFmt& f) const;
  bool operator==(const GeoFunc&) const = default;
};

// A time anchor read by Parser::time_anchor: CURRENT_TIMESTAMP, NOW() or CURRENT_DATE with the
// sum of the interval offsets written after it.
struct TimeAnchor {
  bool date_only = false;  // CURRENT_DATE
  int64_t offset = 0;      // microseconds
  bool operator==(const TimeAnchor&) const = default;
};

struct RowPair;
struct RowExpr;

// A function's arguments, held in the node pool.
using RowArgs = std::vector<RowExpr, NodeAllocator<RowExpr>>;

struct RowExpr {
  struct Column {
    std::string name;
    bool operator==(const Column&) const = default;
  };
  struct Lit {
    ValueExpr value;
    bool operator==(const Lit&) const = default;
  };
  struct Now {
    bool operator==(const Now&) const = default;
  };
  struct CurrentDate {
    bool operator==(const CurrentDate&) const = default;
  };
  struct Interval {
    int64_t micros;
    bool operator==(const Interval&) const = default;
  };
  struct Extract {
    DatePart unit;
    Box<RowExpr> arg;
    bool operator==(const Extract&) const = default;
  };
  struct Trunc {
    DatePart unit;  // Year .. Second
    Box<RowExpr> arg;
    bool operator==(const Trunc&) const = default;
  };
  struct Age {
    Box<RowExpr> left;
    std::optional<Box<RowExpr>> right;
    bool operator==(const Age&) const = default;
  };
  struct ToChar {
    Box<RowExpr> arg;
    std::string format;  // the template exactly as quoted
    bool operator==(const ToChar&) const = default;
  };
  struct ToTimestamp {
    Box<RowExpr> arg;
    bool operator==(const ToTimestamp&) const = default;
  };
  struct ToDate {
    Box<RowExpr> arg;
    bool operator==(const ToDate&) const = default;
  };
  struct CastDate {
    Box<RowExpr> arg;
    bool operator==(const CastDate&) const = default;
  };
  struct CastText {
    Box<RowExpr> arg;
    bool operator==(const CastText&) const = default;
  };
  struct Str {
    StrFunc func;
    RowArgs args;
    bool operator==(const Str&) const = default;
  };
  // A binary operator's two operands, held in one allocation.
  struct Operands {
    Operands(RowExpr left, RowExpr right);
    explicit Operands(Box<RowPair> pair) : both(std::move(pair)) {}
    const RowExpr& left() const;
    const RowExpr& right() const;
    Box<RowPair> both;
    bool operator==(const Operands&) const = default;
  };
  struct Add : Operands {
    using Operands::Operands;
    bool operator==(const Add&) const = default;
  };
  struct Sub : Operands {
    using Operands::Operands;
    bool operator==(const Sub&) const = default;
  };
  struct Concat : Operands {
    using Operands::Operands;
    bool operator==(const Concat&) const = default;
  };
  struct Geo {
    GeoFunc func;
    Box<RowExpr> arg;
    bool operator==(const Geo&) const = default;
  };
  // Any other accepted cast, kept so the compiler can tell an identity from a conversion:
  // `type` is the type word upper-cased ("INT", "DOUBLE PRECISION", "TIMESTAMP" ...).
  struct Cast {
    std::string type;
    Box<RowExpr> arg;
    bool operator==(const Cast&) const = default;
  };

  // Tags in this order, 0 to 18.
  using Variant =
      std::variant<Column, Lit, Now, CurrentDate, Interval, Extract, Trunc, Age, ToChar,
                   ToTimestamp, ToDate, CastDate, CastText, Str, Add, Sub, Concat, Geo, Cast>;
  Variant value;
  uint32_t height = 0;  // invariant (1)

  // The height of this node from its children's.
  uint32_t computed_height() const;

  // Leaves and function nodes take the height of their deepest argument; Add, Sub, Concat and
  // the cast wrappers one more.
  // Any alternative converts to a RowExpr.
  template <class T>
  requires is_alternative_v<T, Variant> RowExpr(T&& alternative)  // NOLINT: implicit by design
      : value(std::forward<T>(alternative)) {
    // A leaf's height is 0 without a visit: the parser builds a Now in every slot it reads into.
    using A = std::decay_t<T>;
    if constexpr (std::is_same_v<A, Column> || std::is_same_v<A, Lit> || std::is_same_v<A, Now> ||
                  std::is_same_v<A, CurrentDate> || std::is_same_v<A, Interval>) {
      height = 0;
    } else {
      height = computed_height();
    }
  }
  RowExpr(const RowExpr&);
  RowExpr(RowExpr&&) noexcept;
  RowExpr& operator=(const RowExpr&);
  RowExpr& operator=(RowExpr&&) noexcept;
  ~RowExpr();

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  void debug(DebugFmt& f) const;
  bool operator==(const RowExpr& other) const;

  // A boxed sub-expression lives in the node pool.
  static void* operator new(size_t bytes) { return node_allocate(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept { node_release(block, bytes); }
};

// A binary operator's operands.
struct RowPair {
  RowExpr left;
  RowExpr right;
  bool operator==(const RowPair&) const = default;

  static void* operator new(size_t bytes) { return node_allocate(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept { node_release(block, bytes); }
};

inline const RowExpr& RowExpr::Operands::left() const { return both->left; }
inline const RowExpr& RowExpr::Operands::right() const { return both->right; }

void debug_date_part(DebugFmt& f, DatePart part);
// year, month, day, hour, minute, second, dow, epoch.
const char* date_part_lower_name(DatePart part);
// EXTRACT(unit FROM of) and date_trunc('unit', of), as printed forms and messages show the calls.
std::string extract_call_text(DatePart unit, std::string_view of);
std::string date_trunc_call_text(DatePart unit, std::string_view of);

// The date part a spelling names (y, year, years, mon, ..., dow, dayofweek, epoch), matched
// lower-cased; nothing for any other text.
std::optional<DatePart> date_part_named(std::string_view text);

// An INTERVAL literal: its total in microseconds and its text trimmed of white space, which
// messages about it quote.
struct IntervalValue {
  int64_t micros = 0;
  std::string text;
};

// The byte order of ST_AsBinary and ST_AsEWKB (`function` lower-cased, for the message): no
// option is Little; the string 'ndr' (any case) Little, 'xdr' Big; anything else is refused.
QlResult<ByteOrder> byte_order_option(std::string_view function,
                                      const std::optional<Token>& option);

// The index in ROW_FUNCTION_NAMES of `text` in any ASCII letter case; nothing for any other word.
std::optional<uint32_t> row_function_word(std::string_view text);

// The Unsupported error of a truncation unit that names no date part, the unit as written.
QlError date_trunc_unit_refused(std::string_view unit);

}  // namespace zorvial::lang
