/*
 * Checks how a GQL value becomes JSON under the declared type of its column. Two tables of cases
 * go through json_of, which gives either the JSON text or the error's display text, so successes
 * and refusals are compared as plain strings. The first table covers values that convert, the
 * second those that are refused because JSON has no form for them.
 */
#include "lang/src/gql/run/result_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"

namespace zorvial::lang {
namespace gql_result_json_test {

using engine::GqlType;
using engine::GqlValue;
using TypeKind = GqlType::Kind;

// Building a list can fail. A failure is recorded against the running test and a default value is
// returned, so the failed result is not dereferenced.
GqlValue list_of(std::vector<GqlValue> items, GqlType element) {
  auto list = GqlValue::list(std::move(items), std::move(element));
  EXPECT_TRUE(list);
  return list ? std::move(*list) : GqlValue();
}

// The JSON text of the value in a column `l` of `type`, or the error's display text.
std::string json_of(const GqlValue& value, const GqlType& type) {
  // The column name is fixed to `l`, which is why the expected error texts quote that name, for
  // nested lists too.
  auto json = list_item_to_json(value, type, "l");
  return json ? engine::to_json_text(*json) : json.error().display();
}

// Microseconds in a day: 24 * 60 * 60 * 1,000,000. As a timestamp, kDay + 1 is thus one
// microsecond into 1970-01-02.
constexpr int64_t kDay = 86400000000;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(GqlResultJson, ValuesAndListsByTheColumnsType) {
  const GqlType timestamps = GqlType::list(TypeKind::Timestamp);
  const GqlType dates = GqlType::list(TypeKind::Date);
  const GqlType integers = GqlType::list(TypeKind::Int);
  struct Case {
    GqlValue value;
    GqlType type;
    std::string expected;
  };
  // Dates are held in microseconds as well and round down to their day: kDay - 1 is still
  // 1970-01-01, and -1 is 1969-12-31, where rounding toward zero would give 1970-01-01. JSON
  // objects are written with their keys in order, so the object built as b, a comes out as a, b.
  const Case cases[] = {
      // The declared type decides how integers inside a list read.
      {list_of({GqlValue::integer(0), GqlValue::integer(kDay + 1)}, TypeKind::Timestamp),
       timestamps, R"(["1970-01-01T00:00:00Z","1970-01-02T00:00:00.000001Z"])"},
      {list_of({GqlValue::integer(0), GqlValue::integer(kDay + 1)}, TypeKind::Int), integers,
       "[0,86400000001]"},
      {list_of({GqlValue::integer(-kDay), GqlValue::integer(kDay - 1)}, TypeKind::Date), dates,
       R"(["1969-12-31","1970-01-01"])"},
      {list_of({GqlValue::integer(-1)}, TypeKind::Date), dates, R"(["1969-12-31"])"},
      // Lists of lists take the element type down.
      {list_of({list_of({GqlValue::integer(0)}, TypeKind::Timestamp)}, timestamps),
       GqlType::list(timestamps), R"([["1970-01-01T00:00:00Z"]])"},
      {list_of({}, TypeKind::Int), integers, "[]"},
      {list_of({GqlValue::null(), GqlValue::integer(1)}, TypeKind::Int), integers, "[null,1]"},
      {list_of({GqlValue::real(2.5), GqlValue::real(0.5)}, TypeKind::Float),
       GqlType::list(TypeKind::Float), "[2.5,0.5]"},
      {list_of({GqlValue::text("a\"b"), GqlValue::boolean(true)}, GqlType()), GqlType::list({}),
       R"(["a\"b",true])"},
      {GqlValue::bytes({0, 255}), TypeKind::Bytes, R"("\\x00ff")"},
      {GqlValue::vector({1.5f, -2.0f}), GqlType::vector(2), "[1.5,-2.0]"},
      {GqlValue::json(engine::JsonValue::object({{"b", 1}, {"a", engine::JsonValue::array({2})}})),
       TypeKind::Json, R"({"a":[2],"b":1})"},
      {GqlValue::json(engine::JsonValue("s")), TypeKind::Json, R"("s")"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure report, as the assertion line is the same for the whole table.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(json_of(c.value, c.type), c.expected);
  }
}

TEST(GqlResultJson, WhatAJsonArrayCannotCarryIsRefused) {
  // Shared by the flat and the nested case: the message does not tell how deep the NaN lies.
  const std::string nan =
      "unsupported: column `l` holds NaN inside a list, which a JSON array "
      "cannot carry";
  struct Case {
    GqlValue value;
    GqlType type;
    std::string expected;
  };
  // One bad item refuses the whole list: the 1.0 before the NaN is not returned on its own. The
  // sign of an infinity is kept in the message. A node fails for another reason, so its text
  // differs and carries a SQLSTATE.
  const Case cases[] = {
      {list_of({GqlValue::real(1.0), GqlValue::real(kNaN)}, TypeKind::Float),
       GqlType::list(TypeKind::Float), nan},
      {list_of({GqlValue::real(-kInf)}, TypeKind::Float), GqlType::list(TypeKind::Float),
       "unsupported: column `l` holds -inf inside a list, which a JSON array cannot carry"},
      {GqlValue::vector({1.0f, std::numeric_limits<float>::infinity()}), GqlType::vector(2),
       "unsupported: column `l` holds inf inside a list, which a JSON array cannot carry"},
      // Depth first: the nested NaN decides, though a node follows.
      {list_of({list_of({GqlValue::real(kNaN)}, TypeKind::Float)}, GqlType::list(TypeKind::Float)),
       GqlType::list(GqlType::list(TypeKind::Float)), nan},
      {list_of({GqlValue::node(engine::EntityId{engine::CollectionId{3}, 42})}, GqlType::node({})),
       GqlType::list(GqlType::node({})),
       "`l` holds a node, which SQL cannot represent; return `l._key` or `ELEMENT_ID(l)` "
       "(SQLSTATE 42804)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(json_of(c.value, c.type), c.expected);
  }
}

}  // namespace gql_result_json_test
}  // namespace zorvial::lang
