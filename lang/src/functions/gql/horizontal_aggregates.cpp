// List values built from evaluated items, and the horizontal fold of one row's list.
//
// Element types join as the front end's types do: Unknown with anything gives the other, a type
// with itself itself, BIGINT with DOUBLE PRECISION DOUBLE PRECISION, two node (edge) types the
// union of their label (edge type) sets; no other pair joins. A run-time value's type is
// type_of_kind of its kind, so NULL constrains nothing.
#include "lang/src/functions/gql/horizontal_aggregates.h"

#include <limits>
#include <string>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

using engine::GqlType;
using engine::GqlValue;

namespace {

// Indexed by the aggregate code when an error names the function, so its order must match the
// codes below.
constexpr const char* kFoldNames[] = {"COUNT", "SUM", "AVG", "MIN", "MAX", "ARRAY_AGG"};
constexpr uint8_t kFoldCount = 0, kFoldSum = 1, kFoldAvg = 2, kFoldMin = 3, kFoldMax = 4,
                  kFoldArrayAgg = 5;

// Keeps the order of `a` and appends what only `b` has: {1, 2} with {2, 3} gives {1, 2, 3}. The
// scan runs over `joined`, not `a`, so an id repeated within `b` is added once.
template <class Id>
std::vector<Id> union_in_order(const std::vector<Id>& a, const std::vector<Id>& b) {
  std::vector<Id> joined = a;
  for (const Id& id : b) {
    bool present = false;
    for (const Id& kept : joined) present = present || kept == id;
    if (!present) joined.push_back(id);
  }
  return joined;
}

// The order of the tests matters: Unknown is settled first because it yields to the other side,
// and equal types return before any union is built. A pair that reaches the end has no common
// type, which callers see as nullopt.
std::optional<GqlType> join_list_types(const GqlType& a, const GqlType& b) {
  using Kind = GqlType::Kind;
  if (a.kind() == Kind::Unknown) return b;
  if (b.kind() == Kind::Unknown) return a;
  if (a == b) return a;
  if ((a.kind() == Kind::Int && b.kind() == Kind::Float) ||
      (a.kind() == Kind::Float && b.kind() == Kind::Int))
    return GqlType(Kind::Float);
  if (a.kind() == Kind::Node && b.kind() == Kind::Node)
    return GqlType::node(union_in_order(a.labels(), b.labels()));
  if (a.kind() == Kind::Edge && b.kind() == Kind::Edge)
    return GqlType::edge(union_in_order(a.edge_types(), b.edge_types()));
  return std::nullopt;
}

// Graph and list kinds get a bare noun, so a message does not spell out label sets or element
// types; the rest are named by their SQL type.
std::string list_type_noun(const GqlType& type) {
  switch (type.kind()) {
    case GqlType::Kind::Node:
      return "a node";
    case GqlType::Kind::Edge:
      return "an edge";
    case GqlType::Kind::Path:
      return "a path";
    case GqlType::Kind::List:
      return "a list";
    default:
      return kernel::str_cat("a value of type ", type.sql_name());
  }
}

}  // namespace

// A left fold over the items: NULL, 1, 2.5 moves the type from Unknown to Unknown, BIGINT, then
// DOUBLE PRECISION. An empty span returns `start` unchanged.
std::expected<GqlType, std::pair<GqlType, GqlType>> infer_list_element_type(
    std::span<const GqlValue> items, GqlType start) {
  GqlType gathered = std::move(start);
  for (const GqlValue& item : items) {
    GqlType item_type = engine::type_of_kind(item.kind());
    std::optional<GqlType> joined = join_list_types(gathered, item_type);
    // The failed join left `gathered` untouched, so the pair holds the type built from the earlier
    // items and the type of the first item that did not fit.
    if (!joined) return std::unexpected(std::make_pair(std::move(gathered), std::move(item_type)));
    gathered = std::move(*joined);
  }
  return gathered;
}

QlResult<GqlValue> build_list_value(std::vector<GqlValue> items) {
  auto element = infer_list_element_type(items, GqlType());
  if (!element)
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat("a list literal holds values of one kind, and this one holds ",
                        list_type_noun(element.error().first), " and ",
                        list_type_noun(element.error().second)),
        "42804"));
  // The element type is known only after the last item, so integers are converted in a second
  // pass: 1, NULL, 2.5 becomes 1.0, NULL, 2.5. Integers beyond 2^53 may round.
  if (element->kind() == GqlType::Kind::Float) {
    for (GqlValue& item : items) {
      if (item.kind() == GqlValue::Kind::Int)
        item = GqlValue::real(static_cast<double>(item.as_int()));
    }
  }
  auto list = GqlValue::list(std::move(items), std::move(*element));
  if (!list) return std::unexpected(QlError::from_engine_error(list.error()));
  return std::move(*list);
}

// The result has three outcomes: an error for a value that is not a list, an empty optional for
// NULL, and a span, possibly of length zero, for a list. An empty list is therefore still folded,
// and COUNT gives 0 for it where NULL gives NULL. The span points into `folded`, which must
// outlive it.
QlResult<std::optional<std::span<const GqlValue>>> HorizontalFold::items_of(
    uint8_t function, const GqlValue& folded) {
  // Checked first because the code indexes kFoldNames below.
  if (function > kFoldArrayAgg) kernel::panic("HorizontalFold: an aggregate code outside 0..5");
  if (folded.is_null()) return std::optional<std::span<const GqlValue>>();
  if (folded.kind() != GqlValue::Kind::List)
    return std::unexpected(QlError::sqlstate(
        kernel::str_cat(kFoldNames[function], " folds a list, not ", folded.kind_name()), "42804"));
  return std::optional<std::span<const GqlValue>>(folded.as_list().items());
}

// `distinct` is dropped for all codes but COUNT. Only COUNT(DISTINCT) ever inserts into `seen_`,
// so the other folds make do with default hash keys.
HorizontalFold::HorizontalFold(uint8_t function, bool distinct)
    : function_(function),
      distinct_(distinct && function == kFoldCount),
      seen_(0, ValueHash{distinct && function == kFoldCount ? engine::fresh_hash_keys()
                                                            : engine::HashKeys{}}) {}

HorizontalFold HorizontalFold::start(uint8_t function, bool distinct) {
  if (function > kFoldArrayAgg) kernel::panic("HorizontalFold: an aggregate code outside 0..5");
  return HorizontalFold(function, distinct);
}

QlResult<void> HorizontalFold::add(GqlValue value) {
  // Handled ahead of the NULL test, since this is the one fold that keeps NULL items.
  if (function_ == kFoldArrayAgg) {
    items_.push_back(std::move(value));
    return {};
  }
  if (value.is_null()) return {};
  switch (function_) {
    case kFoldCount:
      // The distinct count is the size of `seen_`; `count_` stays 0 on this path, and finish()
      // picks the matching source.
      if (distinct_) {
        seen_.insert(std::move(value));
      } else {
        ++count_;
      }
      return {};
    case kFoldSum:
    case kFoldAvg:
      // Integers and floats are summed apart, so the integer part stays exact until finish()
      // combines them. The 128-bit sum may pass the i64 range midway and come back.
      if (value.kind() == GqlValue::Kind::Int) {
        int_sum_ += value.as_int();
      } else if (value.kind() == GqlValue::Kind::Float) {
        float_sum_ += value.as_float();
        saw_float_ = true;
      } else {
        return std::unexpected(QlError::sqlstate(
            kernel::str_cat(kFoldNames[function_], " takes numbers, not ", value.kind_name()),
            "42804"));
      }
      // Counts the numbers taken, which lets finish() tell a sum of zero from no numbers at all,
      // and serves as the divisor for AVG.
      ++count_;
      return {};
    case kFoldMin:
    case kFoldMax: {
      // The first of equal values stays, for MAX as for MIN (the vertical aggregates' rule).
      bool replaces = !best_;
      if (best_) {
        // Equal under cmp does not mean identical: 1 and 1.0 compare equal, so MAX over 1, 1.0
        // answers the integer 1. The strict comparisons below are what keep the first one.
        std::weak_ordering order = GqlValue::cmp(value, *best_);
        replaces = function_ == kFoldMin ? order < 0 : order > 0;
      }
      if (replaces) best_ = std::move(value);
      return {};
    }
  }
  kernel::panic("HorizontalFold: an aggregate code outside 0..5");
}

// Moves `best_` or `items_` out for MIN, MAX and ARRAY_AGG, so a second call would not give the
// same answer.
QlResult<GqlValue> HorizontalFold::finish() {
  switch (function_) {
    case kFoldCount:
      return GqlValue::integer(
          static_cast<int64_t>(distinct_ ? static_cast<uint64_t>(seen_.size()) : count_));
    case kFoldSum:
      if (count_ == 0) return GqlValue::null();
      // One float makes the whole sum a float: 1, 2, 0.5 gives 3 + 0.5 = 3.5. The i64 range check
      // applies only to all-integer sums.
      if (saw_float_) return GqlValue::real(static_cast<double>(int_sum_) + float_sum_);
      // The comparison is made in 128 bits, before the narrowing cast could lose the high part.
      if (int_sum_ < std::numeric_limits<int64_t>::min() ||
          int_sum_ > std::numeric_limits<int64_t>::max())
        return std::unexpected(QlError::sqlstate("bigint out of range", "22003"));
      return GqlValue::integer(static_cast<int64_t>(int_sum_));
    case kFoldAvg:
      if (count_ == 0) return GqlValue::null();
      // The integer sum is not held to the i64 range here, so AVG can answer where SUM reports
      // 22003. Integers 1 and 2 give 3.0 / 2.0 = 1.5.
      return GqlValue::real((static_cast<double>(int_sum_) + float_sum_) /
                            static_cast<double>(count_));
    case kFoldMin:
    case kFoldMax:
      if (!best_) return GqlValue::null();
      return std::move(*best_);
    case kFoldArrayAgg: {
      // The type must be inferred before `items_` is moved into the list. Unlike build_list_value,
      // a failed join is no error, and integers beside floats are not converted.
      auto element = infer_list_element_type(items_, GqlType());
      GqlType element_type = element ? std::move(*element) : GqlType();
      auto list = GqlValue::list(std::move(items_), std::move(element_type));
      if (!list) return std::unexpected(QlError::from_engine_error(list.error()));
      return std::move(*list);
    }
  }
  kernel::panic("HorizontalFold: an aggregate code outside 0..5");
}

// The set needs values that ValueEqual calls equal to hash alike, so GqlValue::hash has to agree
// with GqlValue::cmp, also across integer and float.
size_t HorizontalFold::ValueHash::operator()(const GqlValue& value) const {
  engine::SipHasher13 hasher(keys);
  value.hash(hasher);
  return static_cast<size_t>(hasher.finish());
}

bool HorizontalFold::ValueEqual::operator()(const GqlValue& a, const GqlValue& b) const {
  return GqlValue::cmp(a, b) == 0;
}

}  // namespace zorvial::lang
