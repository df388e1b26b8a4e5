// Values read into a plan against the declared kind of their column: each kind's accepted
// values and refusals, date/time columns, geometry text and objects, vectors, and the rebind
// reasons a parameter leaves.
#include "lang/src/sql/bind/column_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace column_value_test {

// One row of a table-driven test: the SQL is read against the named column of the fixture's table,
// and success and failure are both compared as text.
struct ValueCase {
  const char* column;
  const char* sql;       // the value as an INSERT writes it
  const char* expected;  // the stored value's JSON text, or the error's display text
};

// Reads single values against a table with one column per kind. The SQL is only parsed, to obtain
// a value expression. No `INSERT` is compiled or run, so a case exercises the value readers alone.
class ColumnValue : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    // `d` and `ts` are plain integers to the engine. Their declared types are what send them down
    // the date/time path, so dropping the last argument would make them behave like `n`.
    table_ = table("t",
                   {{"s", Kind{Kind::Text}},
                    {"n", Kind{Kind::Int}},
                    {"r", Kind{Kind::Real}},
                    {"b", Kind{Kind::Bool}},
                    {"j", Kind{Kind::Json}},
                    {"g", Kind{Kind::Geo}},
                    {"p", Kind{Kind::Point}},
                    {"v", Kind::vector(3)},
                    {"d", Kind{Kind::Int}},
                    {"ts", Kind{Kind::Int}}},
                   {{"d", "DATE"}, {"ts", "TIMESTAMP"}});
  }

  // The value expression of `sql`, parsed where an INSERT row holds it.
  ValueExpr value_of(const std::string& sql) {
    // The column list names only `_key`, whatever column the value is meant for. That does no harm
    // because the statement is not compiled and the target column is chosen later, in `read`.
    auto parsed = parse("INSERT INTO t (_key) VALUES (" + sql + ")");
    EXPECT_TRUE(parsed) << sql << ": " << parsed.error().display();
    // The parse failure is already recorded, and a null keeps the test running instead of reading
    // an error as a statement.
    if (!parsed) return ValueExpr::Null{};
    // Selecting the alternative by number relies on `Statement::Tag` listing the statements in the
    // same order as the variant.
    auto& insert = std::get<static_cast<size_t>(Statement::Tag::Insert)>(parsed->value);
    return std::move(insert.rows.at(0).at(0));
  }

  // The column's value read as a row INSERT reads it, as JSON text or the error's display.
  std::string read(CompileContext& context, const std::string& column, const std::string& sql) {
    // Follows the order a value is resolved in: the column's kind, then its declared date/time
    // type if it has one, then the matching reader. A failure at any of the stages is returned as
    // its display text.
    auto kind = column_kind(context, table_, column);
    if (!kind) return kind.error().display();
    auto declared = temporal_column_type(context, table_, column);
    if (!declared) return declared.error().display();
    ValueExpr value = value_of(sql);
    // `declared` is an optional inside a result. The first `*` reaches the optional, which is
    // empty for columns without a date/time type, and `**` reaches the type itself.
    auto stored = *declared ? read_temporal_value(context, value, column, **declared)
                            : read_column_value(context, *kind, value, column);
    return stored ? engine::to_json_text(*stored) : stored.error().display();
  }

  // Makes a new context for each value, so rebind reasons do not pile up between cases. A test
  // that wants to inspect them must keep its own context and call the other overload.
  std::string read(const std::string& column, const std::string& sql,
                   std::vector<ParamValue> params = {}) {
    CompileContext c = context(std::move(params));
    return read(c, column, sql);
  }

  engine::CollectionId table_;
};

TEST_F(ColumnValue, EachKindKeepsWhatFitsAndNamesTheColumnOtherwise) {
  // Both ends of the signed 64-bit range are kept, and one past the top is refused instead of
  // wrapping or rounding. Kinds do not convert into each other: 3.0 and '3' are refused for an
  // integer, though REAL takes 3 and keeps it as `3`. In a JSON column quoted text stays a string
  // and is not parsed, hence the escaped quotes. 1e999 overflows to infinity and is refused as
  // such.
  const ValueCase cases[] = {
      {"s", "'a'", R"("a")"},
      {"s", "1", "`s` is TEXT and the literal is 1 (SQLSTATE 42804)"},
      {"n", "-9223372036854775808", "-9223372036854775808"},
      {"n", "9223372036854775807", "9223372036854775807"},
      {"n", "9223372036854775808",
       "`n` is an integer column and the literal is 9223372036854775808 (SQLSTATE 42804)"},
      {"n", "3.0", "`n` is an integer column and the literal is 3.0 (SQLSTATE 42804)"},
      {"n", "'3'", R"(`n` is an integer column and the literal is "3" (SQLSTATE 42804))"},
      {"n", "1e999", "parameter: inf is not a finite number"},
      {"r", "3", "3"},
      {"r", "2.5", "2.5"},
      {"r", "'2.5'", R"(`r` is REAL and the literal is "2.5" (SQLSTATE 42804))"},
      {"b", "TRUE", "true"},
      {"b", "1", "`b` is BOOLEAN and the literal is 1 (SQLSTATE 42804)"},
      {"j", R"('{"a":1}')", R"("{\"a\":1}")"},
      {"j", "2.5", "2.5"},
      {"v", "'[1,2,3]'", "[1.0,2.0,3.0]"},
      {"v", "'[1,2]'", "`v` is VECTOR(3) and the literal has 2 dimension(s) (SQLSTATE 42804)"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(read(c.column, c.sql), c.expected) << c.sql;
}

// The loop includes `d` and `ts`, which go through the date/time reader, so both readers must let
// a null through.
TEST_F(ColumnValue, NullIsStoredForEveryKind) {
  for (const char* column : {"s", "n", "r", "b", "j", "g", "p", "v", "d", "ts"})
    EXPECT_EQ(read(column, "NULL"), "null") << column;
}

TEST_F(ColumnValue, AParameterFaultAndALiteralFaultAreToldApart) {
  // The same value, written as a literal and given as $1: only the second is a parameter fault.
  const std::tuple<std::string, std::string, ParamValue, std::string, std::string> cases[] = {
      {"b", "1", ParamValue{ParamValue::Int{1}},
       "`b` is BOOLEAN and the literal is 1 (SQLSTATE 42804)",
       "parameter: `b` is BOOLEAN and the value is 1"},
      {"n", "'x'", ParamValue{ParamValue::Text{"x"}},
       R"(`n` is an integer column and the literal is "x" (SQLSTATE 42804))",
       R"(parameter: `n` is an integer column and the value is "x")"},
      {"v", "'[1,2]'", ParamValue{ParamValue::Vector{{1, 2}}},
       "`v` is VECTOR(3) and the literal has 2 dimension(s) (SQLSTATE 42804)",
       "parameter: `v` is VECTOR(3) and the value has 2 dimension(s)"},
      {"d", "2.5", ParamValue{ParamValue::Float{2.5}},
       "`d` is declared DATE and stores whole microseconds; 2.5 is not a whole number (SQLSTATE "
       "42804)",
       "parameter: `d` is declared DATE and stores whole microseconds; 2.5 is not a whole number"},
  };
  // The two wordings differ in three ways: a parameter fault starts with `parameter:`, says
  // `value` where the literal fault says `literal`, and carries no SQLSTATE.
  for (const auto& [column, literal, param, literal_fault, param_fault] : cases) {
    EXPECT_EQ(read(column, literal), literal_fault);
    EXPECT_EQ(read(column, "$1", {param}), param_fault);
  }
}

// JSON has no form for infinity or NaN, so such a value must be stopped before it is turned into
// stored text.
TEST_F(ColumnValue, NonFiniteParametersAreRefusedNeverStoredAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const float inf32 = std::numeric_limits<float>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(read("r", "$1", {ParamValue{ParamValue::Float{inf}}}),
            "parameter: $1 is not a finite number");
  // The JSON column takes numbers of its own accord, so it needs this check as much as the REAL
  // one does.
  EXPECT_EQ(read("j", "$1", {ParamValue{ParamValue::Float{nan}}}),
            "parameter: $1 is not a finite number");
  // The position in the message counts from 1: the infinity is the second of three elements and is
  // reported as `$1[2]`.
  EXPECT_EQ(read("v", "$1", {ParamValue{ParamValue::Vector{{1, inf32, 2}}}}),
            "parameter: $1[2] is not a finite number");
  // A control case: the same length with finite elements is stored, so the refusal above is due to
  // the infinity and not to the shape.
  EXPECT_EQ(read("v", "$1", {ParamValue{ParamValue::Vector{{1, 2, 3}}}}), "[1.0,2.0,3.0]");
  // Only the first ten characters, exactly `parameter:`, are compared, which leaves the rest of
  // the wording free to change.
  EXPECT_EQ(read("v", "'[1,inf,2]'").substr(0, 10), "parameter:");
}

TEST_F(ColumnValue, GeometryColumnsStoreGeoJsonTheRowStoreAccepts) {
  // Text is accepted as WKT, hex WKB with or without a leading `\x`, or GeoJSON, with spaces
  // around it allowed. WKT numbers are stored as `1.0`, while GeoJSON numbers keep the form they
  // had, `1`; object keys come out sorted. Ranges are checked at each vertex, as the second point
  // with latitude 91 shows. `'ABC'` is taken for hex and fails on its odd length, and byte 6 in
  // the `POINT(inf 0)` error counts from 0.
  const ValueCase cases[] = {
      {"g", "'POINT(1 2)'", R"({"coordinates":[1.0,2.0],"type":"Point"})"},
      {"p", "'  POINT(1 2)  '", R"({"coordinates":[1.0,2.0],"type":"Point"})"},
      {"g", "'LINESTRING(0 0,1 1)'",
       R"({"coordinates":[[0.0,0.0],[1.0,1.0]],"type":"LineString"})"},
      {"g", R"('  {"type":"Point","coordinates":[1,2]}')",
       R"({"coordinates":[1,2],"type":"Point"})"},
      {"p", "ST_SetSRID(ST_MakePoint(3, 4), 4326)", R"({"coordinates":[3.0,4.0],"type":"Point"})"},
      {"p", "'LINESTRING(0 0,1 1)'",
       "`p` is GEOMETRY(Point,4326) and the literal is not a Point (SQLSTATE 42804)"},
      {"p", "'POINT(500 0)'", "`p`: longitude is outside [-180, 180] (SQLSTATE 42804)"},
      {"g", "'LINESTRING(0 0,1 91)'", "`g`: latitude is outside [-90, 90] (SQLSTATE 42804)"},
      {"g", R"('  {"type":"Point","coordinates":[1,2],"bbox":[1,2,1,2]}')",
       "`g`: GeoJSON member `bbox` is not stored: a geometry value holds its type and "
       "coordinates (SQLSTATE 42804)"},
      {"g", "'SRID=3857;POINT(1 2)'",
       "unsupported: `g`: a geometry of SRID 3857: storage is WGS84 (SRID 4326); "
       "ST_Transform is Tier 2"},
      {"g", "'ABC'", "`g`: WKB: hex text has an odd number of digits (SQLSTATE 42804)"},
      {"g", R"('{"type":')", "`g`: GeoJSON: invalid JSON text: malformed JSON (SQLSTATE 42804)"},
      {"g", R"('{"type":"Circle","coordinates":[1,2]}')",
       "unsupported: GeoJSON type `Circle`: the stored geometries are Point, LineString, Polygon "
       "and their Multi forms (docs/core/SPATIAL_FUNCTIONS.md)"},
      {"g", "5", "GeoJSON has no `type` (SQLSTATE 42804)"},
      {"p", "'POINT(inf 0)'", "`p`: WKT: WKT at byte 6: expected a number (SQLSTATE 42804)"},
      {"p", "'0101000000000000000000F87F0000000000000000'",
       "`p`: WKB: a NaN coordinate: PostGIS writes POINT EMPTY that way, and an EMPTY geometry "
       "has no form here (SQLSTATE 42804)"},
      {"p", "'\\x0101000000000000000000F03F0000000000000040'",
       R"({"coordinates":[1.0,2.0],"type":"Point"})"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(read(c.column, c.sql), c.expected) << c.sql;
  }
  // The same texts through a parameter carry the parameter's one prefix.
  EXPECT_EQ(read("g", "$1", {ParamValue{ParamValue::Text{"ABC"}}}),
            "parameter: `g`: WKB: hex text has an odd number of digits");
  // The same truncated text as in the table, so the only differences are the prefix and the
  // missing SQLSTATE.
  EXPECT_EQ(read("g", "$1", {ParamValue{ParamValue::Text{R"({"type":)"}}}),
            "parameter: `g`: GeoJSON: invalid JSON text: malformed JSON");
  // A number has no geometry form, and this refusal does not name the column, whether the 5 is a
  // literal or a parameter.
  EXPECT_EQ(read("g", "$1", {ParamValue{ParamValue::Int{5}}}), "parameter: GeoJSON has no `type`");
}

TEST_F(ColumnValue, DateAndTimestampColumnsStoreWholeMicroseconds) {
  // Values are microseconds since 1970 in UTC. 2024-05-01 is 19844 days, or 1714521600 seconds,
  // giving 1714521600000000; ten hours add 36000000000. A DATE accepts an integer only if it falls
  // on midnight, so -86400000000, one day before 1970, passes and 1714521600000001 does not, while
  // a TIMESTAMP keeps that same number. An integer too large for 64 bits is reported as not whole.
  const ValueCase cases[] = {
      {"d", "'2024-05-01'", "1714521600000000"},
      {"d", "1714521600000000", "1714521600000000"},
      {"d", "-86400000000", "-86400000000"},
      {"d", "'2024-05-01 10:00:00'",
       "`d` is declared DATE, which is midnight UTC of its day; `\"2024-05-01 "
       "10:00:00\"` carries a time of day and would be truncated silently (SQLSTATE 42804)"},
      {"d", "1714521600000001",
       "`d` is declared DATE, which is midnight UTC of its day; `1714521600000001` "
       "carries a time of day and would be truncated silently (SQLSTATE 42804)"},
      {"ts", "'2024-05-01 10:00:00'", "1714557600000000"},
      {"ts", "'2024-05-01'", "1714521600000000"},
      {"ts", "1714521600000001", "1714521600000001"},
      {"ts", "2.5",
       "`ts` is declared TIMESTAMP and stores whole microseconds; 2.5 is not a whole "
       "number (SQLSTATE 42804)"},
      {"ts", "9223372036854775808",
       "`ts` is declared TIMESTAMP and stores whole microseconds; 9223372036854775808 "
       "is not a whole number (SQLSTATE 42804)"},
      {"d", "TRUE",
       "`d` is declared DATE and true is neither a date/time literal nor a whole "
       "number of microseconds (SQLSTATE 42804)"},
      {"ts", "'soon'",
       "parameter: `soon` is not an ISO-8601 or Postgres date/time literal: write YYYY-MM-DD, or "
       "YYYY-MM-DD HH:MM:SS[.ffffff] with an optional Z or +HH:MM offset"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(read(c.column, c.sql), c.expected) << c.sql;
}

TEST_F(ColumnValue, AParameterFoldedIntoThePlanIsARebindReason) {
  // The context is kept in a variable because the reasons are collected on it, not returned with
  // the value.
  CompileContext c = context({ParamValue{ParamValue::Vector{{1, 2, 3}}}});
  EXPECT_EQ(read(c, "v", "$1"), "[1.0,2.0,3.0]");
  // One parameter leaves two reasons, the general one for a value and then the one for a vector.
  // The comparison is of ordered lists, so the order in which they are recorded matters.
  EXPECT_EQ(c.rebind_reasons,
            (std::vector<std::string>{"$1 is folded at prepare by a value read into the plan",
                                      "$1 is folded at prepare by a vector read into the plan"}));
  // A second context is needed: the first already holds two reasons, and the literal must be shown
  // to add none.
  CompileContext literal = context();
  EXPECT_EQ(read(literal, "v", "'[1,2,3]'"), "[1.0,2.0,3.0]");
  EXPECT_TRUE(literal.rebind_reasons.empty());
}

}  // namespace column_value_test
}  // namespace zorvial::lang
