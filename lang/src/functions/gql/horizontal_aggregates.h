// List values and the horizontal aggregates: COUNT, SUM, AVG, MIN, MAX and ARRAY_AGG folded over
// the list one row's group variable holds, one value per row.
//
// The fold is driven by the evaluator, which owns the argument expression:
//   items = HorizontalFold::items_of(function, list value)   none: the answer is NULL
//   fold = HorizontalFold::start(function, distinct)
//   for each item: fold.add(the argument evaluated with the item standing for the folded slot)
//   fold.finish()
// or all of it through fold_horizontal with a callback that evaluates the argument.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/functions/gql/eval_error.h"

namespace zorvial::lang {

// The list of `items` in order, typed by joining the items' types from Unknown (NULL constrains
// nothing; BIGINT with DOUBLE PRECISION gives DOUBLE PRECISION, and then every integer item
// becomes the nearest float). Errors: 42804 "a list literal holds values of one kind, and this
// one holds {} and {}" with the type gathered so far and the offending item's type ("a value of
// type BIGINT", "a node", ...); the list's nesting refusal.
[[nodiscard]] QlResult<engine::GqlValue> build_list_value(std::vector<engine::GqlValue> items);

// The element type a list of `items` takes, joining from `start`; the pair of types that did not
// join when two do not.
[[nodiscard]] std::expected<engine::GqlType, std::pair<engine::GqlType, engine::GqlType>>
infer_list_element_type(std::span<const engine::GqlValue> items, engine::GqlType start);

// One horizontal fold. Aggregate codes: 0 COUNT, 1 SUM, 2 AVG, 3 MIN, 4 MAX, 5 ARRAY_AGG.
// DISTINCT is honoured by COUNT only (COUNT(DISTINCT x) counts the values unequal under
// GqlValue::cmp, so 1 and 1.0 count once). Single use: start, add per item, finish once.
class HorizontalFold {
 public:
  // The items of the folded list variable, borrowed from `folded`: none when it is NULL (the
  // fold's answer is NULL and nothing is evaluated). Error: 42804 "{} folds a list, not {}".
  [[nodiscard]] static QlResult<std::optional<std::span<const engine::GqlValue>>> items_of(
      uint8_t function, const engine::GqlValue& folded);

  // REQUIRES: function < 6.
  static HorizontalFold start(uint8_t function, bool distinct);

  // The argument's value for the next item. ARRAY_AGG keeps NULL; the others skip it. Error
  // (SUM, AVG): 42804 "{} takes numbers, not {}".
  [[nodiscard]] QlResult<void> add(engine::GqlValue value);

  // COUNT the count (0 for none); SUM NULL without a number, a float once a float was seen,
  // else the integer sum (22003 "bigint out of range" outside i64; the running sum is 128-bit);
  // AVG NULL without a number, else a float; MIN, MAX the first of the least (greatest) equal
  // values, NULL for none; ARRAY_AGG the list of the values as they are, typed by
  // infer_list_element_type (Unknown when they do not join).
  [[nodiscard]] QlResult<engine::GqlValue> finish();

 private:
  struct ValueHash {
    engine::HashKeys keys;
    size_t operator()(const engine::GqlValue& value) const;
  };
  struct ValueEqual {
    bool operator()(const engine::GqlValue& a, const engine::GqlValue& b) const;
  };

  HorizontalFold(uint8_t function, bool distinct);

  uint8_t function_ = 0;
  bool distinct_ = false;
  uint64_t count_ = 0;
  std::unordered_set<engine::GqlValue, ValueHash, ValueEqual> seen_;
  __int128 int_sum_ = 0;
  double float_sum_ = 0.0;
  bool saw_float_ = false;
  std::optional<engine::GqlValue> best_;
  std::vector<engine::GqlValue> items_;
};

// The whole fold of `folded` (the list variable's value): NULL for NULL, otherwise every item
// handed to `argument` (which evaluates the aggregate's argument with the item standing for the
// folded slot) and folded. `argument`: (const GqlValue& item) -> EvalResult<GqlValue>; its
// first error ends the fold unchanged.
template <class Argument>
[[nodiscard]] EvalResult<engine::GqlValue> fold_horizontal(uint8_t function, bool distinct,
                                                           const engine::GqlValue& folded,
                                                           Argument&& argument) {
  auto items = to_eval(HorizontalFold::items_of(function, folded));
  if (!items) return std::unexpected(std::move(items.error()));
  if (!*items) return engine::GqlValue::null();
  HorizontalFold fold = HorizontalFold::start(function, distinct);
  for (const engine::GqlValue& item : **items) {
    EvalResult<engine::GqlValue> value = argument(item);
    if (!value) return std::unexpected(std::move(value.error()));
    auto added = to_eval(fold.add(std::move(*value)));
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return to_eval(fold.finish());
}

}  // namespace zorvial::lang
