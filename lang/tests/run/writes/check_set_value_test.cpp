// check_set_value over every value kind into every column kind it meets: what is stored, and
// the SET refusal's whole text otherwise.
#include "lang/src/run/writes/check_set_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/engine/src/json/json_text.h"

namespace zorvial::lang {
namespace check_set_value_test {

using engine::Kind;

// Folds both outcomes into one string, the stored value as JSON text or the refusal as displayed,
// so a case needs a single expected column. The column name "c" is fixed here and must match the
// one spelled in refused().
std::string stored(Kind kind, const RowValue& value) {
  auto checked = check_set_value("c", kind, value);
  if (!checked) return checked.error().display();
  return engine::to_json_text(*checked);
}

// Only the middle of the refusal varies with the column and value: "not TEXT" gives "the column is
// not TEXT and the row expression produced a value that is not".
std::string refused(const char* phrase) {
  return std::string("InvalidInput(\"UPDATE ... SET `c`: the column is ") + phrase +
         " and the row expression produced a value that is not\")";
}

TEST(CheckSetValue, StoresWhatTheColumnTakesAndRefusesTheRest) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Kind text{Kind::Text}, integer{Kind::Int}, real{Kind::Real}, boolean{Kind::Bool},
      json{Kind::Json}, geo{Kind::Geo}, point{Kind::Point}, vector = Kind::vector(3);
  struct Case {
    Kind kind;
    RowValue value;
    std::string expected;
  };
  // The edges of the integer range are exact doubles: -2^63 fits and is stored, while 2^63 is one
  // past the largest int64_t and is refused, so the upper bound is exclusive. A whole real such as
  // 4.0 becomes 4 and -0.0 becomes 0, but 2.5 is refused, not rounded. Missing and null both store
  // null. The geo case storing 1 shows that the check goes by the value's kind and does not ask
  // whether the JSON is a geometry.
  const Case cases[] = {
      {integer, RowValue::missing(), "null"},
      {vector, RowValue::null(), "null"},
      {boolean, RowValue::boolean(true), "true"},
      {json, RowValue::boolean(false), "false"},
      {text, RowValue::boolean(true), refused("not BOOLEAN")},
      {integer, RowValue::integer(-3), "-3"},
      {json, RowValue::integer(9), "9"},
      {real, RowValue::integer(7), "7.0"},
      {text, RowValue::integer(7), refused("not a number")},
      {vector, RowValue::integer(7), refused("not a number")},
      {integer, RowValue::real(4.0), "4"},
      {integer, RowValue::real(-0.0), "0"},
      {integer, RowValue::real(-9223372036854775808.0), "-9223372036854775808"},
      {integer, RowValue::real(2.5), refused("not a number")},
      // No silent saturation: outside [-2^63, 2^63) is no integer.
      {integer, RowValue::real(9223372036854775808.0), refused("not a number")},
      {integer, RowValue::real(1e19), refused("not a number")},
      {integer, RowValue::real(-1e19), refused("not a number")},
      {integer, RowValue::real(inf), refused("not a number")},
      {integer, RowValue::real(nan), refused("not a number")},
      {real, RowValue::real(2.5), "2.5"},
      {json, RowValue::real(2.5), "2.5"},
      // No non-finite value stored as null.
      {real, RowValue::real(inf), refused("not a number")},
      {real, RowValue::real(-inf), refused("not a number")},
      {real, RowValue::real(nan), refused("not a number")},
      {json, RowValue::real(inf), refused("not a number")},
      {json, RowValue::real(nan), refused("not a number")},
      {text, RowValue::text("a"), R"("a")"},
      {json, RowValue::text("a"), R"("a")"},
      {real, RowValue::text("1.5"), refused("not TEXT")},
      {point, RowValue::text("POINT(1 2)"), refused("not TEXT")},
      {json, RowValue::json(engine::JsonValue::object({{"a", 1}})), R"({"a":1})"},
      {geo, RowValue::json(engine::JsonValue(1)), "1"},
      {point, RowValue::json(engine::JsonValue()), "null"},
      {text, RowValue::json(engine::JsonValue("a")), refused("not JSONB")},
      {json, RowValue::id(engine::EntityId{engine::CollectionId{3}, 7}),
       refused("a declared column, and `_id` is the row identity")},
  };
  for (const Case& c : cases) {
    // The trace names the value under test, because a failure inside the loop would otherwise show
    // only the two strings.
    SCOPED_TRACE(c.value.describe());
    EXPECT_EQ(stored(c.kind, c.value), c.expected);
  }
}

}  // namespace check_set_value_test
}  // namespace zorvial::lang
