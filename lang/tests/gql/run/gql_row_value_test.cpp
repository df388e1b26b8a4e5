// GQL result values as SQL row values, over a fake of the GQL layer's composite conversion.
#include "lang/src/gql/run/gql_row_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvial::lang {
namespace gql_row_value_test {

using engine::JsonValue;
using K = GqlType::Kind;

// Dereferences the result of GqlValue::list without checking it, so pass only items that list()
// accepts for elem.
GqlValue list_of(std::vector<GqlValue> items, GqlType elem) {
  return *GqlValue::list(std::move(items), std::move(elem));
}

// Wraps every composite in {"column": ...}, and refuses a list holding a node as the GQL layer
// does.
struct FakeComposite {
  // The returned callable holds a pointer to this object, so the FakeComposite must outlive it.
  // The count therefore lands in the object the test inspects and not in a copy.
  GqlCompositeJson function() {
    return
        [this](const GqlValue& value, std::string_view column) { return to_json(value, column); };
  }
  QlResult<JsonValue> to_json(const GqlValue& value, std::string_view column) {
    // Counted before the node check, so a refused list counts as a call too.
    ++calls;
    if (value.kind() == GqlValue::Kind::List) {
      // Looks at the direct items only; a node inside an inner list would pass.
      for (const GqlValue& item : value.as_list().items())
        if (item.kind() == GqlValue::Kind::Node)
          return std::unexpected(
              element_kind_error(column, GqlElementKind::Node, GqlElementVerb::Holds));
    }
    // The kind goes in as a number so that a test can tell which value reached the conversion
    // without rendering its contents.
    return JsonValue::object(
        {{"column", JsonValue(column)}, {"kind", JsonValue(static_cast<int64_t>(value.kind()))}});
  }
  int calls = 0;
};

// Every value of the row, or the first error.
QlResult<std::vector<RowValue>> convert(const std::vector<GqlColumn>& columns,
                                        const std::vector<GqlValue>& row,
                                        const GqlCompositeJson& composite) {
  std::vector<RowValue> out;
  // value_to_text moves position forward on each call, and the loop ends only because of that.
  // ZV_TRY leaves with the first error, dropping the values gathered so far.
  size_t position = 0;
  while (true) {
    std::optional<RowValue> next = ZV_TRY(value_to_text(columns, row, position, composite));
    // An empty optional means the row is used up. A SQL NULL arrives as a RowValue instead, so it
    // does not end the loop.
    if (!next) return out;
    out.push_back(std::move(*next));
  }
}

TEST(GqlRowValue, KeepsScalarsAndRendersTimesDatesAndBytes) {
  // Columns pair with the row's values by index, so both lists must keep the same order and
  // length.
  const std::vector<GqlColumn> columns = {
      {"n", GqlType(K::Unknown)},     {"big", GqlType(K::Int)},
      {"at", GqlType(K::Timestamp)},  {"on", GqlType(K::Date)},
      {"raw", GqlType(K::Bytes)},     {"b", GqlType(K::Bool)},
      {"f", GqlType(K::Float)},       {"t", GqlType(K::Text)},
      {"j", GqlType(K::Json)},        {"v", GqlType::vector(std::nullopt)},
      {"g", GqlType(K::Geo)},         {"l", GqlType::list(GqlType(K::Int))},
      {"at2", GqlType(K::Timestamp)},
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
  // would show. Times and dates both count microseconds from 1970: 86,400,000,000 is exactly one
  // day, giving 1970-01-02, and -1 falls just before the epoch, giving 23:59:59.999999 on
  // 1969-12-31.
  const std::vector<GqlValue> row = {
      GqlValue(),
      GqlValue::integer(9'007'199'254'740'993),
      GqlValue::integer(0),
      GqlValue::integer(86'400'000'000),
      GqlValue::bytes({0x01, 0xAB}),
      GqlValue::boolean(true),
      GqlValue::real(1.5),
      GqlValue::text("x"),
      GqlValue::json(JsonValue(1)),
      GqlValue::vector({1.0f}),
      GqlValue::geo(JsonValue()),
      list_of({GqlValue::integer(1)}, GqlType(K::Int)),
      GqlValue::integer(-1),
  };
  FakeComposite composite;
  QlResult<std::vector<RowValue>> values = convert(columns, row, composite.function());
  ASSERT_TRUE(values) << values.error().display();
  const auto wrapped = [](const char* column, GqlValue::Kind kind) {
    return RowValue::json(JsonValue::object(
        {{"column", JsonValue(column)}, {"kind", JsonValue(static_cast<int64_t>(kind))}}));
  };
  const std::vector<RowValue> expected = {
      RowValue::null(),
      RowValue::integer(9'007'199'254'740'993),
      RowValue::text("1970-01-01T00:00:00Z"),
      RowValue::text("1970-01-02"),
      RowValue::text("\\x01ab"),
      RowValue::boolean(true),
      RowValue::real(1.5),
      RowValue::text("x"),
      wrapped("j", GqlValue::Kind::Json),
      wrapped("v", GqlValue::Kind::Vector),
      wrapped("g", GqlValue::Kind::Geo),
      wrapped("l", GqlValue::Kind::List),
      RowValue::text("1969-12-31T23:59:59.999999Z"),
  };
  EXPECT_EQ(*values, expected);
  // Only j, v, g and l go through the composite conversion; the scalars and the NULL never reach
  // it.
  EXPECT_EQ(composite.calls, 4);

  // Until the GQL front end is built, a composite value is refused, a scalar still converts.
  size_t position = 0;
  const std::vector<GqlColumn> two = {{"t", GqlType(K::Text)}, {"j", GqlType(K::Json)}};
  const std::vector<GqlValue> pair = {row[7], row[8]};
  const GqlCompositeJson not_built;
  // Both calls share position: this one takes "t" and moves on to 1, so the next one meets the
  // JSON column. Swapping them breaks the test.
  EXPECT_EQ(*value_to_text(two, pair, position, not_built), RowValue::text("x"));
  EXPECT_EQ(value_to_text(two, pair, position, not_built).error().display(),
            "unsupported: the GQL composite conversion is not built yet");
}

TEST(GqlRowValue, GraphElementsAreRefusedWith42804) {
  struct Case {
    GqlValue value;
    std::string display;
  };
  // The fake refuses only lists, so the errors for a bare edge, node or path must come from
  // value_to_text itself. The list case carries the fake's own error through unchanged, with
  // "holds" in place of "is".
  const Case cases[] = {
      {GqlValue::edge(engine::EdgeRef{}),
       "`e` is an edge, which SQL cannot represent; return a property of it or `ELEMENT_ID(e)` "
       "(SQLSTATE 42804)"},
      {GqlValue::node({engine::CollectionId{1}, 7}),
       "`e` is a node, which SQL cannot represent; return `e._key` or `ELEMENT_ID(e)` (SQLSTATE "
       "42804)"},
      {GqlValue::path(engine::Step::start(engine::NodeRef{})),
       "`e` is a path, which SQL cannot represent; return values computed from it (SQLSTATE "
       "42804)"},
      {list_of({GqlValue::node({})}, GqlType::node({})),
       "`e` holds a node, which SQL cannot represent; return `e._key` or `ELEMENT_ID(e)` "
       "(SQLSTATE 42804)"},
  };
  FakeComposite composite;
  for (const Case& c : cases) {
    // The first failing column ends the row: the text after it is never converted.
    QlResult<std::vector<RowValue>> values =
        convert({{"k", GqlType(K::Text)}, {"e", GqlType(K::Unknown)}, {"after", GqlType(K::Text)}},
                {GqlValue::text("a"), c.value, GqlValue::text("b")}, composite.function());
    // Must stop the test here, because error() is read next and is valid only on a failed result.
    ASSERT_FALSE(values) << c.display;
    EXPECT_EQ(values.error().display(), c.display);
    EXPECT_EQ(values.error().code(), std::string("42804"));
  }
  // No row above yields an edge inside a container, so the message is built directly. The column
  // name appears twice in it, once as the subject and once inside ELEMENT_ID.
  EXPECT_EQ(element_kind_error("p", GqlElementKind::Edge, GqlElementVerb::Holds).display(),
            "`p` holds an edge, which SQL cannot represent; return a property of it or "
            "`ELEMENT_ID(p)` (SQLSTATE 42804)");
}

}  // namespace gql_row_value_test
}  // namespace zorvial::lang
