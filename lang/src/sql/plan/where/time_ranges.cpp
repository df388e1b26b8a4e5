/*
 * Turns one date/time predicate into a single range of int64 microseconds over the column's scalar
 * index. compile_datetime_range renders the predicate as text for its messages, checks the column
 * and its index, then has range_of bind the literal or clock values and map them to unit edges.
 * Edges are optionals in which none means past the largest instant, and the small range builders
 * turn such an edge into an open end or an empty range. A comparison that one range cannot express
 * ends in refuse_multi_range, which quotes the rendered text.
 */
#include "lang/src/sql/plan/where/time_ranges.h"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/functions/civil_date.h"
#include "lang/src/functions/date_units.h"
#include "lang/src/functions/timestamp_text.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/syntax/print/sql_text.h"

namespace zorvial::lang {

namespace {

constexpr int64_t kLastInstant = std::numeric_limits<int64_t>::max();
constexpr int64_t kFirstInstant = std::numeric_limits<int64_t>::min();
// Years outside this limit skip the calendar arithmetic. Int64 microseconds reach roughly 292,000
// years either side of 1970, so the cut never touches a year that has a representable instant.
constexpr int64_t kExtractYearLimit = 400'000;

// A unit boundary: an instant, or none for a boundary past the largest instant.
using Edge = std::optional<int64_t>;

ScalarBound included(int64_t at) { return ScalarBound::included(SlotValue{at}); }
ScalarBound excluded(int64_t at) { return ScalarBound::excluded(SlotValue{at}); }

// An ordinary range rather than an error, so a predicate that no instant can meet still compiles
// to an index atom. Both ends exclude the largest instant, which leaves nothing between them.
FoldedAtom::Range empty_range() { return {excluded(kLastInstant), excluded(kLastInstant)}; }

// [lo, hi).
FoldedAtom::Range half_open(Edge lo, Edge hi) {
  // A missing lower edge means the range would start past the largest instant, so nothing matches;
  // a missing upper edge only leaves the range open. Year 294247 takes the second path: it starts
  // within int64 microseconds, but year 294248 does not.
  if (!lo) return empty_range();
  return {included(*lo), hi ? excluded(*hi) : ScalarBound::unbounded()};
}
// (Unbounded, at).
FoldedAtom::Range below(Edge at) {
  // Every instant lies below an edge past the largest one, so a missing edge gives the whole line
  // here, the opposite of what it gives in `from`.
  return {ScalarBound::unbounded(), at ? excluded(*at) : ScalarBound::unbounded()};
}
// [at, Unbounded).
FoldedAtom::Range from(Edge at) {
  if (!at) return empty_range();
  return {included(*at), ScalarBound::unbounded()};
}

// Turns an inclusive upper value into an exclusive edge one microsecond later. The largest instant
// has no successor, and adding to it would be signed overflow, hence none.
Edge successor(int64_t instant) {
  if (instant == kLastInstant) return std::nullopt;
  return instant + 1;
}

QlError refuse_multi_range(const std::string& text) {
  return QlError::refused(
      text,
      "QL_CONTRACT §4.2 and §3: this rewrite's pre-image is a SET of scalar ranges over the "
      "index, not one, and a set of ranges is exactly the membership-set union `OR` and `IN "
      "(list)` compile to. That union is not built in this slice, so the multi-range form is "
      "refused here rather than emulated by a scan (QL_CONTRACT §6). The single-range forms -- "
      "EXTRACT(YEAR FROM t), date_trunc('unit', t), t::date, t >= lit, t BETWEEN, t > now() - "
      "interval -- are accepted.",
      0);
}

// The instants [lo, hi) whose EXTRACT field is one number.
struct Bucket {
  // None when the field's value starts past the largest instant; a start before the smallest is
  // clamped to it instead.
  Edge lo;
  // Exclusive: the start of the next field value, or none when that does not fit.
  Edge hi;
};

// 1 January 00:00 UTC of `year`: the smallest instant for a start before it, none past the
// largest.
Edge year_start(int64_t year) {
  if (year > kExtractYearLimit) return std::nullopt;
  if (year < -kExtractYearLimit) return kFirstInstant;
  int64_t instant = 0;
  // Within the year limit the product can still overflow, but only for years hundreds of thousands
  // away from 1970, so the sign of the year is enough to tell which end was passed.
  if (__builtin_mul_overflow(days_from_civil(year, 1, 1), kMicrosPerDay, &instant))
    return year >= 1 ? Edge() : Edge(kFirstInstant);
  return instant;
}

// `seconds` whole seconds since the epoch in microseconds, saturating the same way.
Edge epoch_second_start(int64_t seconds) {
  int64_t instant = 0;
  if (__builtin_mul_overflow(seconds, kMicrosPerSecond, &instant))
    return seconds > 0 ? Edge() : Edge(kFirstInstant);
  return instant;
}

QlResult<Bucket> extract_bucket(const std::string& text, DatePart unit, int64_t n) {
  // `n + 1` would overflow at the largest int64, so the upper edge is given as none without
  // computing it.
  const bool last = n == std::numeric_limits<int64_t>::max();
  if (unit == DatePart::Year) return Bucket{year_start(n), last ? Edge() : year_start(n + 1)};
  // Each whole second is its own bucket: n = 0 gives [0, 1000000).
  if (unit == DatePart::Epoch)
    return Bucket{epoch_second_start(n), last ? Edge() : epoch_second_start(n + 1)};
  // Any other field recurs: month 3 comes round every year, so its rows form many separate ranges.
  return std::unexpected(refuse_multi_range(text));
}

// The range of rows whose unit compares with a boundary value v by `op`; [lo, hi) is v's unit.
QlResult<FoldedAtom::Range> trunc_compare_range(const std::string& text, CompareOp op, Edge lo,
                                                Edge hi) {
  // Comparing units comes down to comparing the instant with one edge of v's unit: Lt and Ge use
  // its start, Le and Gt its end. EXTRACT(YEAR FROM t) <= 2023 has the edges 2023-01-01 and
  // 2024-01-01 and so becomes t < 2024-01-01.
  switch (op) {
    case CompareOp::Eq:
      return half_open(lo, hi);
    // The rows on both sides of the unit would be needed, which is two ranges, so this leaves the
    // switch for the refusal.
    case CompareOp::Ne:
      break;
    case CompareOp::Lt:
      return below(lo);
    case CompareOp::Le:
      return below(hi);
    case CompareOp::Gt:
      return from(hi);
    case CompareOp::Ge:
      return from(lo);
  }
  return std::unexpected(refuse_multi_range(text));
}

// The same for a value strictly inside a unit; `next` starts the unit after it.
QlResult<FoldedAtom::Range> trunc_compare_unaligned(const std::string& text, CompareOp op,
                                                    Edge next) {
  // A truncated value is always a unit start and so never equals v. Eq is therefore empty, and the
  // strict and inclusive operators coincide. date_trunc('month', t) >= 2024-03-15 holds only from
  // 2024-04-01, because all of March truncates to 2024-03-01.
  switch (op) {
    case CompareOp::Eq:
      return empty_range();
    // Refused here too, so whether `<>` is accepted does not depend on where the value falls in
    // its unit.
    case CompareOp::Ne:
      break;
    case CompareOp::Lt:
    case CompareOp::Le:
      return below(next);
    case CompareOp::Gt:
    case CompareOp::Ge:
      return from(next);
  }
  return std::unexpected(refuse_multi_range(text));
}

QlResult<FoldedAtom::Range> timestamp_compare_range(const std::string& text, CompareOp op,
                                                    int64_t v) {
  // Here the column itself is compared, so the unit is one microsecond: Eq becomes [v, v + 1), and
  // at the largest instant [v, unbounded), which still holds just v.
  switch (op) {
    case CompareOp::Eq:
      return half_open(v, successor(v));
    case CompareOp::Ne:
      break;
    case CompareOp::Lt:
      return below(v);
    case CompareOp::Le:
      return below(successor(v));
    case CompareOp::Gt:
      // An excluded lower bound needs no successor and so has no overflow case; at the largest
      // instant the range simply holds nothing.
      return FoldedAtom::Range{excluded(v), ScalarBound::unbounded()};
    case CompareOp::Ge:
      return from(v);
  }
  return std::unexpected(refuse_multi_range(text));
}

// A date_trunc unit around one value: whether the value starts its unit, and where the next
// unit starts.
struct UnitPlace {
  bool aligned = false;
  Edge next;
};

// The next unit start is taken from the value itself for the units of fixed length, so a unit
// that starts below the smallest instant (whose truncation is clamped) still ends where it does.
QlResult<UnitPlace> unit_place(DatePart unit, int64_t value) {
  // Truncation comes first, so a field that is no truncation unit fails here, before its length is
  // asked for.
  const int64_t truncated = ZV_TRY(truncate_to_unit(unit, value));
  UnitPlace place{truncated == value, std::nullopt};
  // Years and months vary in length, so their next start comes from the calendar and not from a
  // fixed step.
  if (unit == DatePart::Year || unit == DatePart::Month) {
    place.next = ZV_TRY(next_unit_start(unit, truncated));
    return place;
  }
  const int64_t length = fixed_unit_micros(unit);
  int64_t next = 0;
  // floor_mod stays in [0, length) before 1970 too, so the sum is the first boundary strictly
  // after the value. For an hour, 3,600,000,000 microseconds, the value -1 has remainder
  // 3,599,999,999 and the next start is 0. The added step is positive, so overflow can only mean
  // past the largest instant, and `next` stays none.
  if (!__builtin_add_overflow(value, length - floor_mod(value, length), &next)) place.next = next;
  return place;
}

// The whole number an EXTRACT compares with.
QlResult<int64_t> bind_extract_number(CompileContext& context, const std::string& text,
                                      const ValueExpr& value) {
  note_folded_value(context, value, "a value read into the plan");
  engine::JsonValue resolved = ZV_TRY(resolve_value(context.bind, value));
  if (std::optional<int64_t> whole = resolved.to_i64()) return *whole;
  return std::unexpected(QlError::parameter(kernel::str_cat(
      text, " compares against a whole number, not ", engine::to_json_text(resolved))));
}

// A whole number is taken as UTC microseconds as it stands, and a string goes through the
// timestamp reader. Anything else is a parameter error naming the column.
QlResult<int64_t> bind_timestamp(CompileContext& context, std::string_view column,
                                 const ValueExpr& value) {
  note_folded_value(context, value, "a value read into the plan");
  engine::JsonValue resolved = ZV_TRY(resolve_value(context.bind, value));
  if (std::optional<int64_t> whole = resolved.to_i64()) return *whole;
  // A number that gets this far has no int64 form, so it receives its own message instead of the
  // one for values of the wrong type.
  if (resolved.is_number())
    return std::unexpected(QlError::parameter(
        kernel::str_cat("`", column, "` stores whole microseconds and ",
                        engine::to_json_text(resolved), " is not a whole number")));
  if (resolved.is_string()) return parse_timestamp(resolved.as_string());
  return std::unexpected(QlError::parameter(
      kernel::str_cat("`", column, "` is a declared timestamp and ", engine::to_json_text(resolved),
                      " is neither a date/time literal nor a whole number of microseconds")));
}

QlResult<int64_t> fold_time_value(CompileContext& context, std::string_view column,
                                  const TimeOperand& operand) {
  if (const auto* lit = std::get_if<TimeOperand::Lit>(&operand.value))
    return bind_timestamp(context, column, lit->value);
  const auto& clock = std::get<TimeOperand::Clock>(operand.value);
  context.add_rebind_reason(
      "now()/current_date is folded at prepare, and a rebind takes a NEW clock");
  int64_t base = context.now_micros;
  // floor_div rounds down before 1970 as well, giving midnight UTC of the current day. The offset
  // is added afterwards: at 15:30 on 10 May, current_date minus one day is 9 May 00:00, not 15:30.
  if (clock.date_only) base = floor_div(base, kMicrosPerDay) * kMicrosPerDay;
  int64_t folded = 0;
  // Overflow is an error here, whereas unit edges saturate: this is a value the statement
  // computes, not a boundary around one.
  if (__builtin_add_overflow(base, clock.offset, &folded))
    return std::unexpected(
        QlError::unsupported("the folded clock arithmetic overflows i64 microseconds"));
  return folded;
}

std::string time_predicate_text(std::string_view column, const TimeShape& shape) {
  return std::visit(
      [&](const auto& form) -> std::string {
        using T = std::decay_t<decltype(form)>;
        // The forms have different members, so each branch must be `if constexpr` to be compiled
        // only for its own type. The final else takes the one form left, a BETWEEN whose ends may
        // be clock expressions.
        if constexpr (std::is_same_v<T, TimeShape::Extract>) {
          return kernel::str_cat(extract_call_text(form.unit, column), " ",
                                 compare_op_text(form.op), " ", render_value(form.value));
        } else if constexpr (std::is_same_v<T, TimeShape::ExtractBetween>) {
          return kernel::str_cat(extract_call_text(form.unit, column), " BETWEEN ",
                                 render_value(form.lower), " AND ", render_value(form.upper));
        } else if constexpr (std::is_same_v<T, TimeShape::Trunc>) {
          return kernel::str_cat(date_trunc_call_text(form.unit, column), " ",
                                 compare_op_text(form.op), " ", render_value(form.value));
        } else if constexpr (std::is_same_v<T, TimeShape::TruncBetween>) {
          return kernel::str_cat(date_trunc_call_text(form.unit, column), " BETWEEN ",
                                 render_value(form.lower), " AND ", render_value(form.upper));
        } else if constexpr (std::is_same_v<T, TimeShape::CastDate>) {
          return kernel::str_cat(column, "::date ", compare_op_text(form.op), " ",
                                 render_value(form.value));
        } else if constexpr (std::is_same_v<T, TimeShape::Clock>) {
          return kernel::str_cat(column, " ", compare_op_text(form.op), " ",
                                 render_clock_value(form.value));
        } else {
          return kernel::str_cat(column, " BETWEEN ", render_clock_value(form.lower), " AND ",
                                 render_clock_value(form.upper));
        }
      },
      shape.value);
}

// A date_trunc (or ::date) comparison.
QlResult<FoldedAtom::Range> trunc_range(CompileContext& context, const std::string& text,
                                        std::string_view column, DatePart unit, CompareOp op,
                                        const ValueExpr& value) {
  const int64_t v = ZV_TRY(bind_timestamp(context, column, value));
  const UnitPlace place = ZV_TRY(unit_place(unit, v));
  // An aligned v is itself the start of its unit, so it serves as the lower edge.
  if (place.aligned) return trunc_compare_range(text, op, v, place.next);
  return trunc_compare_unaligned(text, op, place.next);
}

QlResult<FoldedAtom::Range> range_of(CompileContext& context, const std::string& text,
                                     std::string_view column, const TimeShape& shape) {
  // The case numbers are positions in the variant and match the form numbers in the header.
  // Reordering the alternatives without these cases would make std::get throw.
  switch (shape.value.index()) {
    case 0: {
      const auto& form = std::get<TimeShape::Extract>(shape.value);
      const int64_t n = ZV_TRY(bind_extract_number(context, text, form.value));
      const Bucket bucket = ZV_TRY(extract_bucket(text, form.unit, n));
      // A field value always names a whole bucket, so EXTRACT has no unaligned case.
      return trunc_compare_range(text, form.op, bucket.lo, bucket.hi);
    }
    case 1: {
      const auto& form = std::get<TimeShape::ExtractBetween>(shape.value);
      const int64_t a = ZV_TRY(bind_extract_number(context, text, form.lower));
      const int64_t b = ZV_TRY(bind_extract_number(context, text, form.upper));
      // A reversed pair matches nothing; without this test half_open would get an end below its
      // start.
      if (b < a) return empty_range();
      const Bucket first = ZV_TRY(extract_bucket(text, form.unit, a));
      const Bucket last = ZV_TRY(extract_bucket(text, form.unit, b));
      // From the start of the first bucket to the end of the last: years 2020 to 2022 give
      // [2020-01-01, 2023-01-01).
      return half_open(first.lo, last.hi);
    }
    case 2: {
      const auto& form = std::get<TimeShape::Trunc>(shape.value);
      return trunc_range(context, text, column, form.unit, form.op, form.value);
    }
    case 3: {
      const auto& form = std::get<TimeShape::TruncBetween>(shape.value);
      const int64_t a = ZV_TRY(bind_timestamp(context, column, form.lower));
      const int64_t b = ZV_TRY(bind_timestamp(context, column, form.upper));
      const UnitPlace first = ZV_TRY(unit_place(form.unit, a));
      const UnitPlace last = ZV_TRY(unit_place(form.unit, b));
      // A lower value inside a unit excludes that unit, so the range starts at the next one, while
      // the upper value's unit is kept whole. By month, BETWEEN 2024-01-15 AND 2024-03-20 gives
      // [2024-02-01, 2024-04-01).
      const Edge lo = first.aligned ? Edge(a) : first.next;
      // Catches reversed pairs and also two values inside one unit: 2024-03-10 to 2024-03-20 by
      // month puts both edges at 2024-04-01.
      if (!lo || (last.next && *last.next <= *lo)) return empty_range();
      return half_open(lo, last.next);
    }
    case 4: {
      const auto& form = std::get<TimeShape::CastDate>(shape.value);
      return trunc_range(context, text, column, DatePart::Day, form.op, form.value);
    }
    case 5: {
      const auto& form = std::get<TimeShape::Clock>(shape.value);
      const int64_t v = ZV_TRY(fold_time_value(context, column, form.value));
      return timestamp_compare_range(text, form.op, v);
    }
    default: {
      const auto& form = std::get<TimeShape::ClockBetween>(shape.value);
      // Both ends fold from the same context.now_micros, so now() means one instant throughout the
      // predicate.
      const int64_t x = ZV_TRY(fold_time_value(context, column, form.lower));
      const int64_t y = ZV_TRY(fold_time_value(context, column, form.upper));
      if (y < x) return empty_range();
      return half_open(x, successor(y));
    }
  }
}

}  // namespace

QlResult<FoldedAtom> compile_datetime_range(CompileContext& context,
                                            engine::CollectionId collection,
                                            std::string_view column, const TimeShape& shape) {
  const std::string text = time_predicate_text(column, shape);
  // ZV_TRY passes on a failed lookup; the test itself is for a column found without a declared
  // date/time type.
  if (!ZV_TRY(temporal_column_type(context, collection, column)))
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        text, ": `", column,
        "` is not a declared TIMESTAMPTZ or DATE. QL_CONTRACT §4.2 folds a date/time function "
        "over a column whose declared type says it holds UTC microseconds; over an untyped Int "
        "there is nothing to fold")));
  const engine::IndexId index = ZV_TRY(
      find_index(context, collection, column, engine::IndexFamily::Scalar, {}, "a scalar index"));
  FoldedAtom::Range range = ZV_TRY(range_of(context, text, column, shape));
  // Pushed only once the range exists, so a refused predicate leaves no note.
  context.explain_notes.push_back(
      kernel::str_cat(text, " -> scalar range on `", column,
                      "` (index-side; the function is folded at prepare and never evaluated per "
                      "candidate)"));
  return FoldedAtom{index, std::move(range)};
}

}  // namespace zorvial::lang
