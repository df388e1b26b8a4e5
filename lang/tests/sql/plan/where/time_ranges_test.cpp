// Date/time predicates folded into one scalar range: the ranges, the refusals, the clock and the
// rebind reasons, the ends of the instant range, and every form and operator against a
// predicate evaluated with std::chrono's calendar.
#include "lang/src/sql/plan/where/time_ranges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lang/src/functions/civil_date.h"
#include "lang/src/functions/date_units.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/engine_filters.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace time_ranges_test {

namespace chrono = std::chrono;
using engine::Kind;
using engine::LayoutField;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

const std::string kMultiRange =
    "QL_CONTRACT §4.2 and §3: this rewrite's pre-image is a SET of scalar ranges over the index, "
    "not one, and a set of ranges is exactly the membership-set union `OR` and `IN (list)` "
    "compile to. That union is not built in this slice, so the multi-range form is refused here "
    "rather than emulated by a scan (QL_CONTRACT §6). The single-range forms -- EXTRACT(YEAR "
    "FROM t), date_trunc('unit', t), t::date, t >= lit, t BETWEEN, t > now() - interval -- are "
    "accepted.";
// No integer is both above and below the largest one, so this range holds nothing. A predicate
// that can never be true compiles to it and remains an ordinary scalar atom, neither an error nor
// a special node.
const std::string kEmpty =
    "Scalar(Range(Excluded(I64(9223372036854775807)), Excluded(I64(9223372036854775807))))";

// Builds a literal that keeps all 64 bits. The double alone is exact only up to 2^53, so the sign
// and magnitude are carried beside it. Negating in unsigned arithmetic makes the smallest value
// work too: its magnitude, 9223372036854775808, does not fit in int64_t.
ValueExpr micros(int64_t value) {
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return ValueExpr::Num{static_cast<double>(value), true, WholeNumber{value < 0, magnitude}};
}

// Wraps the range in the same node that bind_predicate builds, with no slots, so ranges from
// hand-built shapes and from SQL print alike and can share expected strings.
std::string debug_range(engine::IndexId index, const FoldedAtom::Range& range) {
  return kernel::debug_string(BoundPredicate{
      BoundPredicate::Scalar{index, BoundPredicate::Scalar::Range{range.lower, range.upper}, {}}});
}

ParamValue text_param(std::string v) { return ParamValue{ParamValue::Text{std::move(v)}}; }
ParamValue int_param(int64_t v) { return ParamValue{ParamValue::Int{v}}; }

class TimeRanges : public testing::CompileFixture {
 protected:
  // The columns are told apart by declaration and index, since the instants are all stored as Int.
  // `n` is indexed but has no declared type, and `bare` is declared but has no index, so each of
  // them reaches a different refusal.
  void SetUp() override {
    CompileFixture::SetUp();
    t_ = table("t",
               {LayoutField{"t", Kind{Kind::Int}}, LayoutField{"d", Kind{Kind::Int}},
                LayoutField{"n", Kind{Kind::Int}}, LayoutField{"name", Kind{Kind::Text}},
                LayoutField{"bare", Kind{Kind::Int}}},
               {engine::DeclaredType{"t", "TIMESTAMPTZ"}, engine::DeclaredType{"d", "DATE"},
                engine::DeclaredType{"bare", "TIMESTAMP"}});
    for (const char* column : {"t", "d", "n"}) scalar_index(t_, column, Kind{Kind::Int});
    scalar_index(t_, "name", Kind{Kind::Text});
  }

  // Takes the caller's context so that a test can set the clock first and read the notes and
  // reasons afterwards.
  std::string shape(CompileContext& c, std::string_view where) {
    auto predicate = bind_predicate(c, t_, testing::parsed_where(where));
    return predicate ? kernel::debug_string(*predicate) : predicate.error().display();
  }
  std::string shape(std::string_view where, std::vector<ParamValue> params = {}) {
    CompileContext c = context(std::move(params));
    return shape(c, where);
  }

  // The range of a hand-built shape over `t`, as its debug text.
  std::string folded(CompileContext& c, const TimeShape& time) {
    // Goes past the parser straight to the folding, which lets a test pass exact 64-bit limits and
    // units that date_trunc does not accept. The column is fixed to `t`, so the caller varies only
    // the shape.
    auto atom = compile_datetime_range(c, t_, "t", time);
    if (!atom) return atom.error().display();
    return debug_range(atom->index, std::get<FoldedAtom::Range>(atom->shape));
  }

  engine::CollectionId t_;
};

// The results are half-open ranges over microseconds, with a unit's own start as the lower end and
// the next unit's start as the upper. `<= 2024` therefore ends before 1735689600000000, the start
// of 2025, and `> 2024` begins there. Equality with a plain instant is the one-microsecond range
// from x to x + 1. EXTRACT(EPOCH) = -1 is the second that ends at zero, from -1000000 up to 0.
TEST_F(TimeRanges, EachFormFoldsIntoOneRange) {
  // A truncated value is always a unit start, so a literal inside a unit shifts the ends. No day
  // start equals noon on 1 March, so `=` is empty, while `< noon` takes in the whole of that day
  // and ends at 1709337600000000, 2 March. For months between 15 January and 1 March, the first
  // start in reach is 1 February and the last is 1 March, so the range runs from 1706745600000000
  // to 1 April, 1711929600000000. Reversed bounds are empty whatever the unit, so MONTH BETWEEN 5
  // AND 3 is accepted although MONTH = 3 is refused.
  const std::pair<const char*, std::string> cases[] = {
      {"EXTRACT(YEAR FROM t) = 2024",
       "Scalar(Range(Included(I64(1704067200000000)), Excluded(I64(1735689600000000))))"},
      {"EXTRACT(YEAR FROM t) <= 2024", "Scalar(Range(Unbounded, Excluded(I64(1735689600000000))))"},
      {"EXTRACT(YEAR FROM t) < 2024", "Scalar(Range(Unbounded, Excluded(I64(1704067200000000))))"},
      {"EXTRACT(YEAR FROM t) > 2024", "Scalar(Range(Included(I64(1735689600000000)), Unbounded))"},
      {"EXTRACT(YEAR FROM t) BETWEEN 2024 AND 2024",
       "Scalar(Range(Included(I64(1704067200000000)), Excluded(I64(1735689600000000))))"},
      {"EXTRACT(YEAR FROM t) BETWEEN 2025 AND 2024", kEmpty},
      {"EXTRACT(MONTH FROM t) BETWEEN 5 AND 3", kEmpty},
      {"EXTRACT(EPOCH FROM t) = -1", "Scalar(Range(Included(I64(-1000000)), Excluded(I64(0))))"},
      {"date_trunc('day', t) = '2024-03-01 12:00:00'", kEmpty},
      {"date_trunc('day', t) < '2024-03-01 12:00:00'",
       "Scalar(Range(Unbounded, Excluded(I64(1709337600000000))))"},
      {"date_trunc('day', t) = '2024-03-01'",
       "Scalar(Range(Included(I64(1709251200000000)), Excluded(I64(1709337600000000))))"},
      {"date_trunc('month', t) BETWEEN '2024-01-15' AND '2024-03-01'",
       "Scalar(Range(Included(I64(1706745600000000)), Excluded(I64(1711929600000000))))"},
      {"date_trunc('month', t) BETWEEN '2024-01-15' AND '2024-01-31'", kEmpty},
      {"t::date >= '2024-03-01 12:00:00'",
       "Scalar(Range(Included(I64(1709337600000000)), Unbounded))"},
      {"t >= '2024-03-01'", "Scalar(Range(Included(I64(1709251200000000)), Unbounded))"},
      {"t > '2024-03-01'", "Scalar(Range(Excluded(I64(1709251200000000)), Unbounded))"},
      {"t = '2024-03-01'",
       "Scalar(Range(Included(I64(1709251200000000)), Excluded(I64(1709251200000001))))"},
      {"t BETWEEN '2024-03-01' AND '2024-03-02'",
       "Scalar(Range(Included(I64(1709251200000000)), Excluded(I64(1709337600000001))))"},
      {"t BETWEEN '2024-03-02' AND '2024-03-01'", kEmpty},
      {"d = '2024-03-01'",
       "Scalar(Range(Included(I64(1709251200000000)), Excluded(I64(1709251200000001))))"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;
}

// MONTH = 3 holds once in every year, and `<>` leaves a range on each side of the value, so
// neither fits a single range. The operator alone decides for `<>`: date_trunc('day', t) <> noon
// is refused too, although the matching equality is merely empty. Values of the wrong type are
// parameter errors, a kind apart from the refusals and the unsupported forms.
TEST_F(TimeRanges, RefusalsSayWhyThereIsNoOneRange) {
  // Begins with a space because it follows the backticked column name in the expected messages.
  const std::string not_declared =
      " is not a declared TIMESTAMPTZ or DATE. QL_CONTRACT §4.2 folds a date/time function over "
      "a column whose declared type says it holds UTC microseconds; over an untyped Int there is "
      "nothing to fold";
  const std::pair<const char*, std::string> cases[] = {
      {"EXTRACT(MONTH FROM t) = 3",
       "refused: `EXTRACT(month FROM t) = 3` is Tier 2 -- " + kMultiRange},
      {"EXTRACT(DOW FROM t) >= 3",
       "refused: `EXTRACT(dow FROM t) >= 3` is Tier 2 -- " + kMultiRange},
      {"EXTRACT(YEAR FROM t) <> 2024",
       "refused: `EXTRACT(year FROM t) <> 2024` is Tier 2 -- " + kMultiRange},
      {"t <> '2024-01-01'", "refused: `t <> '2024-01-01'` is Tier 2 -- " + kMultiRange},
      {"date_trunc('day', t) <> '2024-03-01 12:00:00'",
       "refused: `date_trunc('day', t) <> '2024-03-01 12:00:00'` is Tier 2 -- " + kMultiRange},
      {"EXTRACT(YEAR FROM n) = 2024",
       "unsupported: EXTRACT(year FROM n) = 2024: `n`" + not_declared},
      {"date_trunc('day', name) = '2024-03-01'",
       "unsupported: date_trunc('day', name) = '2024-03-01': `name`" + not_declared},
      {"EXTRACT(YEAR FROM zz) = 2024", "engine: no column `zz` in this collection"},
      {"bare::date = '2024-03-01'",
       "unsupported: a scalar index on `bare` does not exist. QL_CONTRACT §6: every Tier-1 "
       "predicate on an indexed field is answered index-side, so the predicate compiles to a "
       "filter that NAMES an index; without one there is nothing to name"},
      {"EXTRACT(YEAR FROM t) = 2024.5",
       "parameter: EXTRACT(year FROM t) = 2024.5 compares against a whole number, not 2024.5"},
      {"EXTRACT(YEAR FROM t) = '2024'",
       "parameter: EXTRACT(year FROM t) = '2024' compares against a whole number, not \"2024\""},
      {"t::date = 1.5", "parameter: `t` stores whole microseconds and 1.5 is not a whole number"},
      {"t::date = true",
       "parameter: `t` is a declared timestamp and true is neither a date/time literal nor a "
       "whole number of microseconds"},
      {"t::date = 'soon'",
       "parameter: `soon` is not an ISO-8601 or Postgres date/time literal: write YYYY-MM-DD, or "
       "YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;

  // date_trunc's EXTRACT-only units, as the parser hands them over.
  CompileContext c = context();
  // Built by hand to pair date_trunc with a unit that only EXTRACT takes; the BETWEEN form has to
  // make the same check.
  EXPECT_EQ(folded(c, TimeShape{TimeShape::Trunc{DatePart::Dow, CompareOp::Eq, micros(0)}}),
            "unsupported: date_trunc('dow', t): `dow` is an EXTRACT field, not a truncation unit");
  EXPECT_EQ(
      folded(c, TimeShape{TimeShape::TruncBetween{DatePart::Epoch, micros(0), micros(1)}}),
      "unsupported: date_trunc('epoch', t): `epoch` is an EXTRACT field, not a truncation unit");
  // Both failing shapes used this context, so the empty list shows that a note is written only
  // once an atom has been folded.
  EXPECT_TRUE(c.explain_notes.empty());
}

TEST_F(TimeRanges, TheClockIsFoldedAtPrepareAndMakesThePlanServedOnce) {
  // The clock is a plain field of the context, so the test sets it and gets exact ranges.
  // Subtracting one day, 86400000000, from 1709337600000000 gives the bound 1709251200000000, and
  // the `>` keeps that bound excluded.
  CompileContext c = context();
  c.now_micros = 1709337600000000;  // 2024-03-02
  EXPECT_EQ(shape(c, "t > now() - interval '1 day'"),
            "Scalar(Range(Excluded(I64(1709251200000000)), Unbounded))");
  EXPECT_EQ(c.rebind_reasons,
            std::vector<std::string>{
                "now()/current_date is folded at prepare, and a rebind takes a NEW clock"});
  // Set because a clock value is now part of the plan; parameters alone leave it false.
  EXPECT_TRUE(c.bind.folded_at_prepare);
  EXPECT_EQ(c.explain_notes,
            std::vector<std::string>{
                "t > now() - interval 86400000000us -> scalar range on `t` (index-side; the "
                "function is folded at prepare and never evaluated per candidate)"});

  c.now_micros = 1709337600000000 + 43200000000;  // noon
  // current_date is the clock cut down to its day, 1709337600000000, while now() stays at noon.
  // BETWEEN includes its upper end, so the range stops one microsecond after it, at
  // 1709380800000001.
  EXPECT_EQ(shape(c, "t BETWEEN current_date AND now()"),
            "Scalar(Range(Included(I64(1709337600000000)), Excluded(I64(1709380800000001))))");
  // The same context has now folded the clock in two predicates, and the reason is still listed
  // once.
  EXPECT_EQ(c.rebind_reasons.size(), 1u);

  // Adding the offset gives 9.3e18, above the largest int64 of about 9.22e18. The overflow has to
  // be reported, because a wrapped sum would turn into a range at the wrong end of time.
  c.now_micros = 9'000'000'000'000'000'000;
  EXPECT_EQ(
      folded(c, TimeShape{TimeShape::Clock{CompareOp::Gt, TimeOperand{TimeOperand::Clock{
                                                              false, 300'000'000'000'000'000}}}}),
      "unsupported: the folded clock arithmetic overflows i64 microseconds");
}

TEST_F(TimeRanges, FoldedParametersLeaveAReasonAndNoSlot) {
  // One parameter is a text date and the other a whole number; both are folded into range ends and
  // each leaves its own reason.
  CompileContext c = context({text_param("2024-03-01"), int_param(2024)});
  auto bound =
      bind_predicate(c, t_, testing::parsed_where("t >= $1 AND EXTRACT(YEAR FROM t) = $2"));
  // The loop below dereferences the And node, so a failed bind has to stop the test here.
  ASSERT_TRUE(bound) << bound.error().display();
  for (const BoundPredicate& child : bound->get_if<BoundPredicate::And>()->children)
    EXPECT_TRUE(child.get_if<BoundPredicate::Scalar>()->slots.empty());
  EXPECT_EQ(c.rebind_reasons,
            (std::vector<std::string>{"$1 is folded at prepare by a value read into the plan",
                                      "$2 is folded at prepare by a value read into the plan"}));
  // A parameter is no value taken from stored data or the clock: the same parameters may be
  // served again.
  EXPECT_FALSE(c.bind.folded_at_prepare);

  // A reason recorded before a failure stays; the failing atom leaves no note.
  CompileContext failing = context({ParamValue{ParamValue::Bool{true}}});
  EXPECT_EQ(shape(failing, "t::date = $1"),
            "parameter: `t` is a declared timestamp and true is neither a date/time literal nor a "
            "whole number of microseconds");
  EXPECT_EQ(failing.rebind_reasons,
            std::vector<std::string>{"$1 is folded at prepare by a value read into the plan"});
  EXPECT_TRUE(failing.explain_notes.empty());
}

// A folded range keeps no slot, so a rebind of the tree takes the key's new value and leaves
// the range as prepare folded it.
TEST_F(TimeRanges, ARebindLeavesTheFoldedRangeAsItWas) {
  CompileContext c = context({text_param("k1")});
  auto predicate = bind_predicate(c, t_, testing::parsed_where("_key = $1 AND t >= '2024-03-01'"));
  ASSERT_TRUE(predicate) << predicate.error().display();
  // Replaces the parameter in the context that built the tree, as a second execution of the same
  // plan would. The key changing from k1 to k2 shows that the rebind did run, so the unchanged
  // range beside it is a real result.
  c.bind.params = {text_param("k2")};
  ASSERT_TRUE(rebind_predicate(c, t_, *predicate));
  EXPECT_EQ(kernel::debug_string(*predicate),
            "And[Key(Included(\"k2\"), Included(\"k2\")), "
            "Scalar(Range(Included(I64(1709251200000000)), Unbounded))]");
}

// Where a unit start falls past the largest instant the range is open above, so the largest
// instant still lies in its own year, second or day; a unit below the smallest starts there.
TEST_F(TimeRanges, TheEndsOfTheInstantRangeStayExact) {
  // The calendar's last year starts inside the int64 range but ends outside it, so the start can
  // be computed and the next year's start cannot. The assertion on the next line ties the number
  // 294247 to the largest instant before the cases rely on it.
  const int64_t last_year_start = days_from_civil(294247, 1, 1) * kMicrosPerDay;
  ASSERT_EQ(extract_micros(DatePart::Year, kMax), 294247);
  const std::string from_last_year =
      "Scalar(Range(Included(I64(" + std::to_string(last_year_start) + ")), Unbounded))";
  // An upper end of Excluded(max) would wrongly drop the largest instant, which belongs to this
  // year, so the range is left open above instead.
  EXPECT_EQ(shape("EXTRACT(YEAR FROM t) = 294247"), from_last_year);
  EXPECT_EQ(shape("EXTRACT(YEAR FROM t) >= 294247"), from_last_year);
  EXPECT_EQ(shape("EXTRACT(YEAR FROM t) > 294247"), kEmpty);
  // The whole year lies beyond the largest instant. Equality is then empty, while `<=` on the same
  // year is true for any instant and gives a range open at both ends.
  EXPECT_EQ(shape("EXTRACT(YEAR FROM t) = 500000"), kEmpty);
  EXPECT_EQ(shape("EXTRACT(YEAR FROM t) <= 500000"), "Scalar(Range(Unbounded, Unbounded))");
  // The mirror case: the year starts before the smallest instant, so the lower end is held at that
  // instant.
  EXPECT_EQ(shape("EXTRACT(YEAR FROM t) >= -500000"),
            "Scalar(Range(Included(I64(-9223372036854775808)), Unbounded))");
  // This second starts at 9223372036854000000. The next would start at 9223372036855000000, past
  // the maximum of 9223372036854775807, so there is no upper bound to write, and asking for that
  // next second gives the empty range.
  EXPECT_EQ(shape("EXTRACT(EPOCH FROM t) = 9223372036854"),
            "Scalar(Range(Included(I64(9223372036854000000)), Unbounded))");
  EXPECT_EQ(shape("EXTRACT(EPOCH FROM t) = 9223372036855"), kEmpty);

  CompileContext c = context();
  // Equality normally ends at x + 1, which would overflow for the largest value; an open end
  // covers the same single instant.
  EXPECT_EQ(folded(c, TimeShape{TimeShape::Clock{CompareOp::Eq,
                                                 TimeOperand{TimeOperand::Lit{micros(kMax)}}}}),
            "Scalar(Range(Included(I64(9223372036854775807)), Unbounded))");
  EXPECT_EQ(folded(c, TimeShape{TimeShape::Clock{CompareOp::Le,
                                                 TimeOperand{TimeOperand::Lit{micros(kMax)}}}}),
            "Scalar(Range(Unbounded, Unbounded))");
  // The last day has no next day: its range is open above; inside it no day start is equal.
  const int64_t last_day = kMax - floor_mod(kMax, kMicrosPerDay);
  EXPECT_EQ(folded(c, TimeShape{TimeShape::CastDate{CompareOp::Eq, micros(last_day)}}),
            "Scalar(Range(Included(I64(" + std::to_string(last_day) + ")), Unbounded))");
  // The largest instant is not a midnight, and a date equals only a midnight, so nothing matches.
  // `>` is empty too because no later day start exists, and `<=` holds for the lot.
  EXPECT_EQ(folded(c, TimeShape{TimeShape::CastDate{CompareOp::Eq, micros(kMax)}}), kEmpty);
  EXPECT_EQ(folded(c, TimeShape{TimeShape::CastDate{CompareOp::Gt, micros(kMax)}}), kEmpty);
  EXPECT_EQ(folded(c, TimeShape{TimeShape::CastDate{CompareOp::Le, micros(kMax)}}),
            "Scalar(Range(Unbounded, Unbounded))");
  // The smallest instant's day began before it: the day ends a day after that start.
  const int64_t first_day_end = kMin - floor_mod(kMin, kMicrosPerDay) + kMicrosPerDay;
  EXPECT_EQ(folded(c, TimeShape{TimeShape::CastDate{CompareOp::Eq, micros(kMin)}}),
            "Scalar(Range(Included(I64(-9223372036854775808)), Excluded(I64(" +
                std::to_string(first_day_end) + "))))");
}

// The engine answers the folded ranges, the empty one and the unbounded one included, over rows
// with NULL and missing instants.
TEST_F(TimeRanges, TheEngineAnswersTheFoldedRanges) {
  // Takes the sequence that put() returns back to a readable row name, since the engine answers
  // with sequences.
  std::map<uint64_t, std::string> keys;
  // The row at -1 lies one microsecond before the epoch. It has to fall in 1969 and in second -1,
  // which holds only if division rounds down and not towards zero.
  const std::pair<const char*, const char*> rows[] = {
      {"new_year", R"({"t": 1704067200000000})"},  // 2024-01-01
      {"march", R"({"t": 1709294400000000})"},     // 2024-03-01 12:00
      {"before", R"({"t": -1})"},                  // 1969-12-31 23:59:59.999999
      {"null", R"({"t": null})"},
      {"missing", R"({})"},
  };
  for (const auto& [key, doc] : rows) keys[put(t_, key, doc)] = key;
  // `<= 500000` folds to a range with no ends, yet the null and missing rows stay out of it
  // because they hold no instant to compare. The negated year likewise returns `before` alone, and
  // not the rows without a value.
  const std::pair<const char*, std::set<std::string>> cases[] = {
      {"EXTRACT(YEAR FROM t) = 2024", {"new_year", "march"}},
      {"EXTRACT(YEAR FROM t) BETWEEN 2025 AND 2024", {}},
      {"EXTRACT(YEAR FROM t) <= 500000", {"new_year", "march", "before"}},
      {"NOT EXTRACT(YEAR FROM t) = 2024", {"before"}},
      {"t::date = '2024-03-01'", {"march"}},
      {"date_trunc('day', t) < '1970-01-01'", {"before"}},
      {"t BETWEEN '2024-01-01' AND '2024-03-01 12:00:00'", {"new_year", "march"}},
      {"EXTRACT(EPOCH FROM t) = -1", {"before"}},
  };
  for (const auto& [where, expected] : cases) {
    CompileContext c = context();
    auto predicate = bind_predicate(c, t_, testing::parsed_where(where));
    ASSERT_TRUE(predicate) << where << ": " << predicate.error().display();
    std::set<std::string> found;
    for (uint64_t sequence : testing::engine_rows(db(), t_, *predicate))
      found.insert(keys[sequence]);
    EXPECT_EQ(found, expected) << where;
  }
}

// ---- The reference: the predicate itself, evaluated with std::chrono.

using Micros = chrono::sys_time<chrono::microseconds>;

// The conversions below pass through this type, so a coarser time point such as sys_days becomes
// microseconds again when handed to count().
Micros instant(int64_t micros) { return Micros(chrono::microseconds(micros)); }
int64_t count(Micros at) { return at.time_since_epoch().count(); }

// Knows only the two units the caller uses; any unit other than Epoch is answered as a year.
// chrono::floor rounds towards the past, so -1 gives second -1, where a plain duration_cast would
// give 0.
int64_t chrono_extract(DatePart unit, int64_t t) {
  if (unit == DatePart::Epoch)
    return chrono::floor<chrono::seconds>(instant(t)).time_since_epoch().count();
  return static_cast<int>(chrono::year_month_day(chrono::floor<chrono::days>(instant(t))).year());
}

// Months and years differ in length, so their starts are rebuilt from the calendar date; the
// shorter units are plain floors. The default branch is meant for Second, so a unit that cannot be
// truncated would silently be treated as seconds.
int64_t chrono_trunc(DatePart unit, int64_t t) {
  const Micros at = instant(t);
  const chrono::year_month_day date(chrono::floor<chrono::days>(at));
  switch (unit) {
    case DatePart::Year:
      return count(chrono::sys_days(date.year() / chrono::January / 1));
    case DatePart::Month:
      return count(chrono::sys_days(date.year() / date.month() / 1));
    case DatePart::Day:
      return count(chrono::floor<chrono::days>(at));
    case DatePart::Hour:
      return count(chrono::floor<chrono::hours>(at));
    case DatePart::Minute:
      return count(chrono::floor<chrono::minutes>(at));
    default:
      return count(chrono::floor<chrono::seconds>(at));
  }
}

// Has no default, and the last operator leaves the switch to be answered by the final return, so
// the function returns a value on every path.
bool compares(int64_t a, CompareOp op, int64_t b) {
  switch (op) {
    case CompareOp::Eq:
      return a == b;
    case CompareOp::Ne:
      return a != b;
    case CompareOp::Lt:
      return a < b;
    case CompareOp::Le:
      return a <= b;
    case CompareOp::Gt:
      return a > b;
    case CompareOp::Ge:
      break;
  }
  return a >= b;
}

// Evaluates a folded range by itself, without the engine or an index. `at` runs only after the
// bound's kind has been checked, so the value of an unbounded end is never read, and such an end
// rejects nothing.
bool within(const ScalarBound& lower, const ScalarBound& upper, int64_t t) {
  auto at = [](const ScalarBound& bound) { return std::get<int64_t>(bound.value.value); };
  if (lower.kind == ScalarBound::Kind::Included && t < at(lower)) return false;
  if (lower.kind == ScalarBound::Kind::Excluded && t <= at(lower)) return false;
  if (upper.kind == ScalarBound::Kind::Included && t > at(upper)) return false;
  if (upper.kind == ScalarBound::Kind::Excluded && t >= at(upper)) return false;
  return true;
}

// One predicate of a form with its values, and its meaning for an instant.
struct Probe {
  // Goes through the compiler's folding, while `holds` below answers the same question from
  // std::chrono. The two must agree on every sampled instant.
  TimeShape shape;
  // The functions stored here outlive the loops that create them, so they capture their values by
  // copy.
  std::function<bool(int64_t)> holds;
};

TEST_F(TimeRanges, EveryFormAndOperatorAgreesWithTheCalendar) {
  // Instants within ±30,000 years, where std::chrono's calendar is defined.
  constexpr int64_t kSpan = 30'000LL * 366 * kMicrosPerDay;
  // The seed is fixed so that a failure comes back on the next run with the same library.
  std::mt19937_64 random(20240301);
  std::uniform_int_distribution<int64_t> anywhere(-kSpan, kSpan);
  // Reaches up to three days to either side, so the second value is often below the first and the
  // BETWEEN forms meet reversed bounds too.
  std::uniform_int_distribution<int64_t> nearby(-3 * kMicrosPerDay, 3 * kMicrosPerDay);
  // Ne is left out because it folds to no range; its refusal is checked separately in each round.
  constexpr CompareOp kOps[] = {CompareOp::Eq, CompareOp::Lt, CompareOp::Le, CompareOp::Gt,
                                CompareOp::Ge};
  // Shares its index with kUnitMicros below, so the two arrays must keep the same order.
  constexpr DatePart kTruncUnits[] = {DatePart::Year, DatePart::Month,  DatePart::Day,
                                      DatePart::Hour, DatePart::Minute, DatePart::Second};
  // These are the longest lengths a unit can have, 366 days for a year and 31 for a month. They
  // are used only to step into a neighbouring unit, not to find its exact start.
  constexpr int64_t kUnitMicros[] = {366 * kMicrosPerDay, 31 * kMicrosPerDay, kMicrosPerDay,
                                     kMicrosPerHour,      kMicrosPerMinute,   kMicrosPerSecond};
  auto lit = [](int64_t v) { return TimeOperand{TimeOperand::Lit{micros(v)}}; };

  CompileContext c = context();
  uint64_t probes = 0;
  for (int round = 0; round < 12; ++round) {
    // A base instant, aligned to a unit start on some rounds so boundaries are met.
    int64_t base = anywhere(random);
    // Even rounds are aligned and the index cycles through six, so the bases land on year, day and
    // minute starts in turn. A year start is also a month, day and hour start, so the larger units
    // are met on their boundaries as well. On odd rounds the base is seldom a unit start, and
    // equality with a truncated value is then mostly an empty range.
    const size_t unit_at = static_cast<size_t>(round) % 6;
    if (round % 2 == 0) base = chrono_trunc(kTruncUnits[unit_at], base);
    const int64_t other = base + nearby(random);
    // Fixes the clock at the base, so the reference can work out now() and current_date by itself.
    c.now_micros = base;

    std::vector<Probe> list;
    // Only these two fields of EXTRACT are probed with single comparisons: a year and an epoch
    // second each occur once in time, whereas a month or weekday comes round again.
    for (DatePart unit : {DatePart::Year, DatePart::Epoch}) {
      const int64_t n = chrono_extract(unit, base);
      for (CompareOp op : kOps)
        list.push_back({TimeShape{TimeShape::Extract{unit, op, micros(n)}},
                        [=](int64_t t) { return compares(chrono_extract(unit, t), op, n); }});
      // The second value may be smaller than the first. The reference is then false for every
      // instant, and the folded range has to be empty.
      const int64_t m = chrono_extract(unit, other);
      list.push_back(
          {TimeShape{TimeShape::ExtractBetween{unit, micros(n), micros(m)}}, [=](int64_t t) {
             const int64_t e = chrono_extract(unit, t);
             return n <= e && e <= m;
           }});
    }
    for (DatePart unit : kTruncUnits) {
      // Compares against the base as it is, not truncated, so literals in the middle of a unit are
      // covered.
      for (CompareOp op : kOps)
        list.push_back({TimeShape{TimeShape::Trunc{unit, op, micros(base)}},
                        [=](int64_t t) { return compares(chrono_trunc(unit, t), op, base); }});
      list.push_back(
          {TimeShape{TimeShape::TruncBetween{unit, micros(base), micros(other)}}, [=](int64_t t) {
             const int64_t truncated = chrono_trunc(unit, t);
             return base <= truncated && truncated <= other;
           }});
    }
    // The cast to date is checked as truncation to the day on the column's side only; the value it
    // is compared with may still carry a time of day.
    for (CompareOp op : kOps) {
      list.push_back({TimeShape{TimeShape::CastDate{op, micros(base)}}, [=](int64_t t) {
                        return compares(chrono_trunc(DatePart::Day, t), op, base);
                      }});
      list.push_back({TimeShape{TimeShape::Clock{op, lit(other)}},
                      [=](int64_t t) { return compares(t, op, other); }});
      const int64_t offset = nearby(random);
      // The first field of the operand selects current_date, which every third round uses. The
      // clock is cut to its day before the offset is added, as the reference does; the other order
      // would give a different instant.
      list.push_back(
          {TimeShape{TimeShape::Clock{op, TimeOperand{TimeOperand::Clock{round % 3 == 0, offset}}}},
           [=](int64_t t) {
             const int64_t clock =
                 (round % 3 == 0 ? chrono_trunc(DatePart::Day, base) : base) + offset;
             return compares(t, op, clock);
           }});
    }
    list.push_back({TimeShape{TimeShape::ClockBetween{lit(base), lit(other)}},
                    [=](int64_t t) { return base <= t && t <= other; }});

    // Instants around the base and the other value, at and beside unit starts, and anywhere.
    std::vector<int64_t> instants;
    // For both values, the starts of all six units are taken together with points about one unit
    // before and after, each with its neighbours one microsecond away. An end that is off by one,
    // or included where it should be excluded, shows up at exactly those points. Random instants
    // would almost never hit them.
    for (int64_t anchor : {base, other}) {
      for (size_t unit = 0; unit < 6; ++unit) {
        const int64_t start = chrono_trunc(kTruncUnits[unit], anchor);
        for (int64_t step : {-kUnitMicros[unit], int64_t{0}, kUnitMicros[unit]})
          for (int64_t beside : {-1, 0, 1}) instants.push_back(start + step + beside);
      }
      for (int i = 0; i < 20; ++i) instants.push_back(anchor + nearby(random));
    }
    for (int i = 0; i < 20; ++i) instants.push_back(anywhere(random));

    // `<>` has a set of ranges for its pre-image in every form: it is refused, never answered.
    for (const TimeShape& unequal :
         {TimeShape{TimeShape::Extract{DatePart::Year, CompareOp::Ne, micros(1)}},
          TimeShape{TimeShape::Trunc{kTruncUnits[unit_at], CompareOp::Ne, micros(base)}},
          TimeShape{TimeShape::CastDate{CompareOp::Ne, micros(base)}},
          TimeShape{TimeShape::Clock{CompareOp::Ne, lit(other)}}}) {
      // The kind is checked as well as the failure, since an unsupported form or a bad value would
      // also fail to compile but mean something else.
      auto refused = compile_datetime_range(c, t_, "t", unequal);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind(), QlError::Kind::Refused);
    }
    // The context is reused for all the shapes, so its notes pile up; the last one belongs to the
    // shape just compiled, and the failure message below depends on that.
    for (const Probe& probe : list) {
      auto atom = compile_datetime_range(c, t_, "t", probe.shape);
      ASSERT_TRUE(atom) << atom.error().display();
      const auto& range = std::get<FoldedAtom::Range>(atom->shape);
      for (int64_t t : instants) {
        ++probes;
        // Stops at the first disagreement and prints the instant, both values and the range, which
        // is enough to rebuild the case by hand.
        ASSERT_EQ(within(range.lower, range.upper, t), probe.holds(t))
            << "instant " << t << " base " << base << " other " << other << ": "
            << debug_range(atom->index, range) << " for " << c.explain_notes.back();
      }
    }
  }
  // Guards against a loop that has quietly become empty. Each round has 64 shapes and 168
  // instants, so twelve rounds make 129,024 comparisons, far above this floor.
  EXPECT_GT(probes, 10'000u);
}

}  // namespace time_ranges_test
}  // namespace zorvial::lang
