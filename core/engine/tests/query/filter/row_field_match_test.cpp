/*
 * Checks the functions that answer a filter from one field of a row. They take a FieldRead, which
 * is a value, a null, a missing field or a historical vector, and the tests build it directly
 * without storing a row. JSON equality, scalar comparison and key comparison give a yes or no; the
 * point and geometry readers give an optional shape. Small helpers turn results into text so that
 * a wrong answer and a wrong error show up in the same comparison.
 */
#include "core/engine/src/query/filter/row_field_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/json/json_text.h"

namespace zorvial::engine {
namespace row_field_match_test {

// After a parse failure the test goes on with a null value, so the failure recorded here is the
// one to look at first.
JsonValue json(const std::string& text) {
  auto parsed = parse_json_text(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().display();
  return parsed ? std::move(*parsed) : JsonValue();
}

// Drops the successful value, so it suits checks where the error alone matters.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? "ok" : r.error().display();
}

// Keeps false and an error apart: a field that does not match must not pass for one that could not
// be read.
std::string answer(const Result<bool>& r) {
  return r ? (*r ? "true" : "false") : r.error().display();
}

// Builds the displayed form of a corruption error, so the tables can hold the bare message.
std::string corrupt(const std::string& message) { return "Corrupt(\"" + message + "\")"; }

// The tests pass in the field already read, so what varies between them is the kind and, where a
// test sets it afterwards, the expression.
IndexDescriptor scalar_index(Kind kind) {
  IndexDescriptor index;
  index.id = IndexId{7};
  index.kind = kind;
  index.field = "f";
  return index;
}

// Expected keys come from the index's own encoder, so the tests do not depend on its byte layout.
// A null value can be encoded as well, which one case below uses.
std::vector<uint8_t> key_of(Kind kind, const JsonValue& value) {
  auto key = scalar_value_key(kind, &value);
  EXPECT_TRUE(key) << key.error().display();
  return key ? *key : std::vector<uint8_t>{};
}

TEST(JsonFieldEquals, ComparesNumbersByValueAndContainersByStructure) {
  struct Case {
    std::string field;
    std::string expected;
    bool equal;
  };
  // 18446744073709551615 is the largest uint64 and has the same bits as -1 in signed form, yet the
  // two must differ. It must also equal itself, which shows that it is not refused as out of
  // signed range.
  const Case cases[] = {
      {"1", "1.0", true},
      {"1", "1.5", false},
      {"0.0", "-0.0", true},
      {"18446744073709551615", "-1", false},
      {"18446744073709551615", "18446744073709551615", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2.0]", true},
      {R"("1")", "1", false},
      {"null", "null", true},
  };
  for (const Case& c : cases) {
    auto equal = json_field_equals(FieldRead::of(json(c.field)), json(c.expected));
    // This has to end the test on an error, because the next line dereferences the result.
    ASSERT_TRUE(equal) << c.field;
    EXPECT_EQ(*equal, c.equal) << c.field << " = " << c.expected;
  }
}

TEST(JsonFieldEquals, NullEqualsOnlyNullAndMissingEqualsNothing) {
  EXPECT_EQ(answer(json_field_equals(FieldRead::null(), JsonValue())), "true");
  EXPECT_EQ(answer(json_field_equals(FieldRead::null(), json("0"))), "false");
  // A missing field does not equal null, so a filter for null will not find rows that lack the
  // field.
  EXPECT_EQ(answer(json_field_equals(FieldRead::missing(), JsonValue())), "false");
  // A vector is an error even when compared with null; it is not treated as a mere mismatch.
  EXPECT_EQ(error_of(json_field_equals(FieldRead::vector(1, 3), JsonValue())),
            corrupt("JSON equality field is a historical vector"));
}

TEST(ReadIndexedPoint, ReadsAGeoJsonPointAndNamesEachShapeError) {
  struct Case {
    std::string value;
    std::string error;  // empty: reads as (10, 20)
  };
  // The table also fixes the order of the checks: object, then type and member names, then
  // coordinate count, then number types, then ranges. So [200,"x"] reports the latitude's type
  // although the longitude is also out of range, and an extra member is refused before the
  // coordinates are read.
  const Case cases[] = {
      {R"({"type":"Point","coordinates":[10,20]})", ""},
      {R"({"type":"Point","coordinates":[10.0,20.0]})", ""},
      {R"({"type":"Point","coordinates":[10,20],"extra":1})",
       "indexed point is not a GeoJSON Point"},
      {R"({"type":"LineString","coordinates":[10,20]})", "indexed point is not a GeoJSON Point"},
      {R"({"kind":"Point","coordinates":[10,20]})", "indexed point is not a GeoJSON Point"},
      {R"({"type":"Point","coords":[10,20]})", "indexed point coordinate count"},
      {R"({"type":"Point","coordinates":[10]})", "indexed point coordinate count"},
      {R"({"type":"Point","coordinates":{"x":10}})", "indexed point coordinate count"},
      {R"({"type":"Point","coordinates":["10",20]})", "indexed point longitude"},
      {R"({"type":"Point","coordinates":[10,"20"]})", "indexed point latitude"},
      {R"({"type":"Point","coordinates":[200,0]})", "longitude is outside [-180, 180]"},
      {R"({"type":"Point","coordinates":[200,"x"]})", "indexed point latitude"},
      {R"({"type":"Point","coordinates":[0,-90.5]})", "latitude is outside [-90, 90]"},
      {"[10,20]", "indexed point is not an object"},
  };
  for (const Case& c : cases) {
    auto point = read_indexed_point(FieldRead::of(json(c.value)));
    if (c.error.empty()) {
      ASSERT_TRUE(point) << c.value << ": " << point.error().display();
      // Integer and floating coordinates both end up as the same doubles.
      EXPECT_EQ(*point, (Position{10.0, 20.0})) << c.value;
    } else {
      EXPECT_EQ(error_of(point), corrupt(c.error)) << c.value;
    }
  }
}

TEST(ReadIndexedPoint, MissingAndNullGiveNothingAndAVectorIsCorrupt) {
  // The result succeeds and the optional inside it is empty, so a caller has to test both levels
  // to tell a row without a point from a broken one.
  EXPECT_FALSE(read_indexed_point(FieldRead::missing()).value().has_value());
  EXPECT_FALSE(read_indexed_point(FieldRead::null()).value().has_value());
  EXPECT_EQ(error_of(read_indexed_point(FieldRead::vector(1, 2))),
            corrupt("spatial point field is a historical vector"));
}

TEST(ReadGeometryField, ReadsTheIndexedFormAndPassesItsErrorsOn) {
  // The ring has four positions with the last equal to the first, the fewest GeoJSON allows for a
  // closed ring.
  auto polygon = read_geometry_field(
      FieldRead::of(json(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})")));
  ASSERT_TRUE(polygon) << polygon.error().display();
  ASSERT_TRUE(polygon->has_value());
  EXPECT_TRUE(std::holds_alternative<Geometry::Polygon>((*polygon)->shape));

  EXPECT_FALSE(read_geometry_field(FieldRead::null())->has_value());
  EXPECT_FALSE(read_geometry_field(FieldRead::missing())->has_value());
  EXPECT_EQ(error_of(read_geometry_field(FieldRead::vector(1, 2))),
            corrupt("indexed geometry field is a historical vector"));
  auto extended =
      read_geometry_field(FieldRead::of(json(R"({"type":"Point","coordinates":[0,0],"x":1})")));
  // The geometry error keeps its InvalidInput kind, unlike the shape errors of an indexed point,
  // which come out as Corrupt.
  EXPECT_EQ(error_of(extended), "InvalidInput(\"indexed geometry extensions are unsupported\")");
}

TEST(ScalarFieldMatches, NullAndMissingKeysTellTheTwoApartAndPassNoVector) {
  const IndexDescriptor index = scalar_index(Kind{Kind::Int});
  // The same buffer serves all the cases, so whatever an earlier call leaves in it must not affect
  // a later answer.
  std::vector<uint8_t> buffer;
  struct Case {
    ScalarKeyPredicate comparison;
    FieldRead field;
    bool matches;
  };
  // The empty, null and missing comparisons are settled by the form of the field, so a vector just
  // fails to match. Null is found by is_null alone: equality with the encoded null key does not
  // match a null field. An unbounded range does not take in a missing field.
  const Case cases[] = {
      {ScalarKeyPredicate::empty(), FieldRead::vector(1, 3), false},
      {ScalarKeyPredicate::empty(), FieldRead::null(), false},
      {ScalarKeyPredicate::is_null(), FieldRead::vector(1, 3), false},
      {ScalarKeyPredicate::is_missing(), FieldRead::vector(1, 3), false},
      {ScalarKeyPredicate::is_missing(), FieldRead::missing(), true},
      {ScalarKeyPredicate::is_null(), FieldRead::missing(), false},
      {ScalarKeyPredicate::is_null(), FieldRead::null(), true},
      {ScalarKeyPredicate::is_missing(), FieldRead::null(), false},
      {ScalarKeyPredicate::is_null(), FieldRead::of(JsonValue(int64_t{3})), false},
      {ScalarKeyPredicate::eq(key_of(Kind{Kind::Int}, JsonValue())), FieldRead::null(), false},
      {ScalarKeyPredicate::unbounded_range(), FieldRead::missing(), false},
  };
  for (const Case& c : cases) {
    auto matches = scalar_field_matches(index, c.comparison, c.field, buffer);
    ASSERT_TRUE(matches) << matches.error().display();
    EXPECT_EQ(*matches, c.matches) << int(c.comparison.kind) << " on " << int(c.field.kind);
  }
  // A range needs the field's encoded key, which a vector cannot give, so the same field that was
  // a plain false above becomes an error here.
  EXPECT_EQ(error_of(scalar_field_matches(index, ScalarKeyPredicate::unbounded_range(),
                                          FieldRead::vector(1, 3), buffer)),
            corrupt("scalar index field is a historical vector"));
}

TEST(ScalarFieldMatches, ComparesTheEncodedKeyOfTheIndexedValue) {
  const Kind int_kind{Kind::Int};
  const IndexDescriptor index = scalar_index(int_kind);
  std::vector<uint8_t> buffer;
  const FieldRead five = FieldRead::of(JsonValue(int64_t{5}));
  auto eq = [&](int64_t v) { return ScalarKeyPredicate::eq(key_of(int_kind, JsonValue(v))); };
  auto range = [&](KeyBound low, KeyBound high) {
    return ScalarKeyPredicate::range(std::move(low), std::move(high));
  };
  // Bounds are encoded like the field, so a bound and a value of the same integer give identical
  // keys and the included or excluded mark decides.
  auto incl = [&](int64_t v) { return KeyBound::included(key_of(int_kind, JsonValue(v))); };
  auto excl = [&](int64_t v) { return KeyBound::excluded(key_of(int_kind, JsonValue(v))); };
  EXPECT_EQ(answer(scalar_field_matches(index, eq(5), five, buffer)), "true");
  EXPECT_EQ(answer(scalar_field_matches(index, eq(6), five, buffer)), "false");
  // 5 lies in [5, 6) because the low bound is included; the next check excludes 5 and so loses it.
  EXPECT_EQ(answer(scalar_field_matches(index, range(incl(5), excl(6)), five, buffer)), "true");
  EXPECT_EQ(
      answer(scalar_field_matches(index, range(excl(5), KeyBound::unbounded()), five, buffer)),
      "false");
  // Encoded keys must sort by signed value: 5 is above -1, so it is outside everything up to -1.
  // Plain two's complement bytes would put -1 last and turn this into a match.
  EXPECT_EQ(
      answer(scalar_field_matches(index, range(KeyBound::unbounded(), incl(-1)), five, buffer)),
      "false");

  // The text 5 is not converted to a number. The encoder's InvalidInput is wrapped as Corrupt
  // because the bad value comes from a stored row and not from the query.
  auto refused = scalar_field_matches(index, eq(5), FieldRead::of(JsonValue("5")), buffer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Corrupt);
  EXPECT_EQ(refused.error().message(),
            "indexed scalar row value: InvalidInput(\"scalar i64 value required\")");
}

TEST(ScalarFieldMatches, AppliesTheIndexExpressionBeforeEncoding) {
  IndexDescriptor lower = scalar_index(Kind{Kind::Text});
  lower.expression = IndexExpression{IndexExpression::Kind::Lower, ""};
  std::vector<uint8_t> buffer;
  // The comparison key is made from text that is already lower case; the expression is applied to
  // the row's value, not to this key.
  const auto abc = ScalarKeyPredicate::eq(key_of(Kind{Kind::Text}, JsonValue("abc")));
  EXPECT_EQ(answer(scalar_field_matches(lower, abc, FieldRead::of(JsonValue("ABC")), buffer)),
            "true");
  // Without the expression the same field keeps its capitals, and the keys differ.
  EXPECT_EQ(answer(scalar_field_matches(scalar_index(Kind{Kind::Text}), abc,
                                        FieldRead::of(JsonValue("ABC")), buffer)),
            "false");

  IndexDescriptor member = scalar_index(Kind{Kind::Text});
  member.expression = IndexExpression{IndexExpression::Kind::JsonMember, "m"};
  const auto seven = ScalarKeyPredicate::eq(key_of(Kind{Kind::Text}, JsonValue("7")));
  // The member m is taken out of the object, and its number 7 is turned into the text 7 before
  // encoding, since the index holds text. That is why it equals the key of the string.
  EXPECT_EQ(answer(scalar_field_matches(member, seven, FieldRead::of(json(R"({"m":7})")), buffer)),
            "true");
}

TEST(KeyFieldMatches, TestsTheExternalKeyStringAgainstTheRange) {
  // External keys are compared as the raw bytes of the string, so these bounds do not go through
  // key_of.
  auto bytes = [](const char* text) {
    std::string s(text);
    return std::vector<uint8_t>(s.begin(), s.end());
  };
  // The range is [b, d): c7 is inside, a is below it, and d itself is excluded.
  const auto from_b =
      ScalarKeyPredicate::range(KeyBound::included(bytes("b")), KeyBound::excluded(bytes("d")));
  EXPECT_EQ(answer(key_field_matches(from_b, FieldRead::of(JsonValue("c7")))), "true");
  EXPECT_EQ(answer(key_field_matches(from_b, FieldRead::of(JsonValue("a")))), "false");
  EXPECT_EQ(answer(key_field_matches(from_b, FieldRead::of(JsonValue("d")))), "false");
  EXPECT_EQ(answer(key_field_matches(ScalarKeyPredicate::empty(), FieldRead::of(JsonValue("c")))),
            "false");
  // A key field must hold a string. Missing and null are errors here, whereas a scalar range
  // simply did not match a missing field.
  for (const FieldRead& other : {FieldRead::of(JsonValue(int64_t{3})), FieldRead::missing(),
                                 FieldRead::null(), FieldRead::vector(1, 2)})
    EXPECT_EQ(error_of(key_field_matches(from_b, other)), corrupt("row carries no external key"));
}

}  // namespace row_field_match_test
}  // namespace zorvial::engine
