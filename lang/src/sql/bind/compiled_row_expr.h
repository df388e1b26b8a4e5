// These files: row expressions, the values a select-list function or an UPDATE assignment
// computes from one row after the index-side stage: the compiled form (CompiledRowExpr, this
// file), the compiler from the parsed form with the clock folded at prepare
// (compile_row_expr.h), its evaluation over one row (eval_row_expr.h) with the date and time kinds
// (date_time_eval.h), the to_char templates (to_char.h) and the casts that are identities
// (identity_cast.h).
//
// CompiledRowExpr: one node of a compiled row expression, with names replaced by positions in
// the list of columns the expression reads and every literal, parameter and clock reading
// folded into a constant. Kinds, tags 0 to 18 in this order: Column, Lit, Micros, Extract,
// Trunc, Age, ToChar, ToTimestamp, ToDate, CastDate, CastText, IsoText, Str, Add, Sub, Concat,
// Geo, Days, Whole. Every child is owned; the tree is immutable once built, so one tree serves
// every row of every execution of its plan. Its depth is the parsed expression's (bounded by the
// parser) plus at most one IsoText per column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lang/src/base/row_value.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/row_expr.h"
#include "lang/src/syntax/sql/variant_alternative.h"

namespace zorvial::lang {

// The declared date/time type of an int column, whose stored integer is microseconds since 1970.
enum class TemporalType : uint8_t { Date, Timestamp, Timestamptz };

// The type a declared type text names ("DATE", "TIMESTAMP", "TIMESTAMPTZ"); none for any other.
std::optional<TemporalType> temporal_type_named(std::string_view declared);

struct CompiledRowExpr {
  // The value at `position` of the row's values, laid out in the order of the columns read.
  struct Column {
    uint32_t position = 0;
    std::optional<TemporalType> temporal;  // set for a column declared DATE or TIMESTAMP[TZ]
    bool operator==(const Column&) const = default;
  };
  // A literal or parameter folded at prepare.
  struct Lit {
    RowValue value;
    bool operator==(const Lit&) const = default;
  };
  // now(), current_date or an interval, folded at prepare: signed microseconds.
  struct Micros {
    int64_t micros = 0;
    bool operator==(const Micros&) const = default;
  };
  struct Extract {
    DatePart unit;
    Box<CompiledRowExpr> arg;
    bool operator==(const Extract&) const = default;
  };
  struct Trunc {
    DatePart unit;  // Year .. Second
    Box<CompiledRowExpr> arg;
    bool operator==(const Trunc&) const = default;
  };
  // age(a, b); age(t) is compiled as age(now(), t).
  struct Age {
    Box<CompiledRowExpr> left;
    Box<CompiledRowExpr> right;
    bool operator==(const Age&) const = default;
  };
  // The format is one of to_char's templates, checked at prepare.
  struct ToChar {
    Box<CompiledRowExpr> arg;
    std::string format;
    bool operator==(const ToChar&) const = default;
  };
  struct ToTimestamp {
    Box<CompiledRowExpr> arg;
    bool operator==(const ToTimestamp&) const = default;
  };
  struct ToDate {
    Box<CompiledRowExpr> arg;
    bool operator==(const ToDate&) const = default;
  };
  struct CastDate {
    Box<CompiledRowExpr> arg;
    bool operator==(const CastDate&) const = default;
  };
  // `::text` of anything but a declared date/time column.
  struct CastText {
    Box<CompiledRowExpr> arg;
    bool operator==(const CastText&) const = default;
  };
  // The stored microseconds of a declared date/time column as ISO-8601 text; the date alone
  // when `date_only`.
  struct IsoText {
    bool date_only = false;
    Box<CompiledRowExpr> arg;
    bool operator==(const IsoText&) const = default;
  };
  struct Str {
    StrFunc func;
    std::vector<CompiledRowExpr> args;
    bool operator==(const Str&) const = default;
  };
  struct Add {
    Box<CompiledRowExpr> left;
    Box<CompiledRowExpr> right;
    bool operator==(const Add&) const = default;
  };
  struct Sub {
    Box<CompiledRowExpr> left;
    Box<CompiledRowExpr> right;
    bool operator==(const Sub&) const = default;
  };
  // `||`.
  struct Concat {
    Box<CompiledRowExpr> left;
    Box<CompiledRowExpr> right;
    bool operator==(const Concat&) const = default;
  };
  struct Geo {
    GeoFunc func;
    Box<CompiledRowExpr> arg;
    bool operator==(const Geo&) const = default;
  };
  // A whole number of days as microseconds: the integer a DATE is moved by in `+` and `-`.
  struct Days {
    Box<CompiledRowExpr> arg;
    bool operator==(const Days&) const = default;
  };

  // An operand of `+` or `-` whose type holds fractions (a DOUBLE PRECISION column): its value
  // as a whole number; one with a fraction is refused naming `subject` ("`r` is DOUBLE
  // PRECISION").
  struct Whole {
    Box<CompiledRowExpr> arg;
    std::string subject;
    bool operator==(const Whole&) const = default;
  };

  using Variant =
      std::variant<Column, Lit, Micros, Extract, Trunc, Age, ToChar, ToTimestamp, ToDate, CastDate,
                   CastText, IsoText, Str, Add, Sub, Concat, Geo, Days, Whole>;
  Variant value;

  // Any alternative converts to a CompiledRowExpr.
  template <class T>
  requires is_alternative_v<T, Variant> CompiledRowExpr(T&& alternative)  // NOLINT: implicit
      : value(std::forward<T>(alternative)) {}
  CompiledRowExpr(const CompiledRowExpr&);
  CompiledRowExpr(CompiledRowExpr&&) noexcept;
  CompiledRowExpr& operator=(const CompiledRowExpr&);
  CompiledRowExpr& operator=(CompiledRowExpr&&) noexcept;
  ~CompiledRowExpr();

  size_t tag() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // One line: Column(0), Column(1, Date), Lit(Int(3)), Micros(-1), Extract(Dow, Column(0)),
  // ToChar(Column(0), "YYYY"), IsoText(Date, Column(0)), Str(Lower, [Column(0)]),
  // Concat(Column(0), Lit(Text("x"))), Geo(X, Column(0)) ...
  void debug(DebugFmt& f) const;
  bool operator==(const CompiledRowExpr& other) const;
};

}  // namespace zorvial::lang
