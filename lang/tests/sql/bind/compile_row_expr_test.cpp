// Row expressions compiled from the SQL the parser yields: the shapes and the columns they read,
// the values folded at prepare with their rebind reasons, and the refusals taken at prepare.
#include "lang/src/sql/bind/compile_row_expr.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/functions/pgcrypto/pgcrypto.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace compile_row_expr_test {

using engine::Kind;
using engine::LayoutField;

// The tests compare the whole rebind_reasons vector with this text, so it must match the
// compiler's wording exactly, and a repeated entry fails them just as a changed word does.
constexpr std::string_view kClockReason =
    "now()/current_date is folded at prepare, and a rebind takes a NEW clock";
// 2024-03-05 10:11:12 UTC; its midnight is 1709596800000000.
constexpr int64_t kInstant = 1709633472000000;

// The row expression `sql` as the parser yields it: the select item of `SELECT {sql} FROM t`,
// or else (arithmetic is no select item) the value of `UPDATE t SET n = {sql} WHERE n = 1`.
RowExpr parsed_row_expr(std::string_view sql) {
  // `+=` groups from the right: `sql` first gains " FROM t", and the result is then appended to
  // "SELECT ". A parse failure here goes unreported, since the UPDATE form below is tried next.
  auto select = parse(std::string("SELECT ") += std::string(sql) += " FROM t");
  if (select && select->tag() == Statement::Tag::Select) {
    const SelectItem& item = select->as_select().columns.front().item;
    if (const auto* function = std::get_if<SelectItem::Function>(&item.value))
      return function->expression;
  }
  const std::string update = std::string("UPDATE t SET n = ") += std::string(sql) += " WHERE n = 1";
  auto statement = parse(update);
  EXPECT_TRUE(statement) << update << ": " << statement.error().display();
  const auto* where = statement ? std::get_if<UpdateWhereStatement>(&statement->value) : nullptr;
  const auto* row =
      where ? std::get_if<AssignValue::Row>(&where->assignments.front().value.value) : nullptr;
  // A fatal ASSERT cannot stand in a function that returns a value, so the failure is recorded and
  // a placeholder column is returned in place of reading through a null pointer.
  EXPECT_NE(row, nullptr) << sql << " is not a row expression";
  if (row == nullptr) return RowExpr::Column{"<not a row expression>"};
  return row->expression;
}

// Compiles one expression at a time against table `t`. A test either hands over SQL and gets a
// context of its own with the clock at kInstant, or passes in a context when it has to read the
// rebind reasons or the folded flag afterwards.
class CompileRowExpr : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    // `n`, `created`, `day` and `stamp` are all stored as Int, and the declared types tell them
    // apart: `created` compiles to Column(0, Timestamptz), while `n`, a BIGINT, compiles to a bare
    // Column(0). The text conversions, casts and date functions expected below depend on them.
    t_ = table("t",
               {LayoutField{"name", Kind{Kind::Text}}, LayoutField{"n", Kind{Kind::Int}},
                LayoutField{"price", Kind{Kind::Real}}, LayoutField{"created", Kind{Kind::Int}},
                LayoutField{"day", Kind{Kind::Int}}, LayoutField{"stamp", Kind{Kind::Int}},
                LayoutField{"loc", Kind{Kind::Point}}, LayoutField{"shape", Kind{Kind::Geo}},
                LayoutField{"v", Kind::vector(3)}, LayoutField{"doc", Kind{Kind::Json}},
                LayoutField{"flag", Kind{Kind::Bool}}},
               {engine::DeclaredType{"n", "BIGINT"}, engine::DeclaredType{"created", "TIMESTAMPTZ"},
                engine::DeclaredType{"day", "DATE"}, engine::DeclaredType{"stamp", "TIMESTAMP"}});
  }

  // The compiled expression's debug form and the columns it read, or the error's display.
  struct Answer {
    std::string text;
    // Names in the order of their first read, each once; Column(i) in the text is an index into
    // this list. `lower(name) || name` reads the column twice and lists it once, with both nodes
    // at position 0.
    std::vector<std::string> columns;
  };
  Answer compiled(CompileContext& c, const RowExpr& expr) {
    // A new list for each call, so positions start at 0. It is returned on failure too, holding
    // what was read before the refusal.
    std::vector<std::string> columns;
    auto result = compile_row_expr(c, t_, expr, columns);
    return {result ? kernel::debug_string(*result) : result.error().display(), columns};
  }
  Answer compiled(std::string_view sql, std::vector<ParamValue> params = {}) {
    CompileContext c = context(std::move(params));
    c.now_micros = kInstant;
    return compiled(c, parsed_row_expr(sql));
  }

  engine::CollectionId t_;
};

// The trees are compared as debug text, so a change in how a node prints breaks these cases even
// if compilation stays the same. A declared date or timestamp column used as text is wrapped in
// IsoText; a BIGINT inside concat stays a bare Column.
TEST_F(CompileRowExpr, ShapesAndColumnsRead) {
  struct Case {
    const char* sql;
    const char* expected;
    std::vector<std::string> columns;
  };
  // Positions follow the expression, not the table: in `stamp || name`, `stamp` gets 0 although
  // the table declares `name` first. `interval '1 day'` becomes 24 * 3600 * 1000000 = 86400000000
  // microseconds, and a tree of literals alone reads no column.
  const Case cases[] = {
      {"lower(name) || name", "Concat(Str(Lower, [Column(0)]), Column(0))", {"name"}},
      {"name || created",
       "Concat(Column(0), IsoText(Timestamp, Column(1, Timestamptz)))",
       {"name", "created"}},
      {"name || day", "Concat(Column(0), IsoText(Date, Column(1, Date)))", {"name", "day"}},
      {"stamp || name",
       "Concat(IsoText(Timestamp, Column(0, Timestamp)), Column(1))",
       {"stamp", "name"}},
      {"created::text", "IsoText(Timestamp, Column(0, Timestamptz))", {"created"}},
      {"day::text", "IsoText(Date, Column(0, Date))", {"day"}},
      {"n::text", "CastText(Column(0))", {"n"}},
      {"upper(created)", "Str(Upper, [IsoText(Timestamp, Column(0, Timestamptz))])", {"created"}},
      {"concat(name, day, n)",
       "Str(Concat, [Column(0), IsoText(Date, Column(1, Date)), Column(2)])",
       {"name", "day", "n"}},
      {"EXTRACT(YEAR FROM created)", "Extract(Year, Column(0, Timestamptz))", {"created"}},
      {"date_trunc('day', created)", "Trunc(Day, Column(0, Timestamptz))", {"created"}},
      {"age(created, day)", "Age(Column(0, Timestamptz), Column(1, Date))", {"created", "day"}},
      {"to_char(created, 'YYYY-MM')", "ToChar(Column(0, Timestamptz), \"YYYY-MM\")", {"created"}},
      {"to_timestamp(n)", "ToTimestamp(Column(0))", {"n"}},
      {"to_date(name)", "ToDate(Column(0))", {"name"}},
      {"created::date", "CastDate(Column(0, Timestamptz))", {"created"}},
      {"n + 1", "Add(Column(0), Lit(Int(1)))", {"n"}},
      {"created - interval '1 day'",
       "Sub(Column(0, Timestamptz), Micros(86400000000))",
       {"created"}},
      {"st_x(loc)", "Geo(X, Column(0))", {"loc"}},
      {"st_astext(shape) || st_y(loc)",
       "Concat(Geo(AsText, Column(0)), Geo(Y, Column(1)))",
       {"shape", "loc"}},
      {"'abc' || 3.5", "Concat(Lit(Text(\"abc\")), Lit(Float(3.5)))", {}},
      {"left(name, 9223372036854775807)",
       "Str(Left, [Column(0), Lit(Int(9223372036854775807))])",
       {"name"}},
  };
  for (const Case& c : cases) {
    Answer answer = compiled(c.sql);
    EXPECT_EQ(answer.text, c.expected) << c.sql;
    // The order counts as much as the names: a row is filled in this order, so a swapped list
    // would feed the wrong values to an unchanged tree.
    EXPECT_EQ(answer.columns, c.columns) << c.sql;
  }
}

// A cast is kept only when it changes nothing: it then vanishes from the compiled tree.
TEST_F(CompileRowExpr, CastsAreIdentitiesOrRefused) {
  // `::text` and `::date` have nodes of their own and are tested with the shapes above. Here the
  // type of the operand decides: `(created + interval '1 day')` is still a TIMESTAMPTZ and its
  // cast vanishes, while `(created - day)` is not, and the same cast is refused. `n::int` on a
  // BIGINT column leaves a bare column, with no range check added.
  const std::pair<const char*, const char*> cases[] = {
      {"n::bigint", "Column(0)"},
      {"n::int", "Column(0)"},
      {"n::integer", "Column(0)"},
      {"price::double precision", "Column(0)"},
      {"price::real", "Column(0)"},
      {"price::float8", "Column(0)"},
      {"created::timestamptz", "Column(0, Timestamptz)"},
      {"stamp::timestamp", "Column(0, Timestamp)"},
      {"loc::geometry", "Column(0)"},
      {"shape::geography", "Column(0)"},
      {"length(name)::bigint", "Str(Length, [Column(0)])"},
      {"(n + 1)::bigint", "Add(Column(0), Lit(Int(1)))"},
      {"(created + interval '1 day')::timestamptz",
       "Add(Column(0, Timestamptz), Micros(86400000000))"},
      {"created::timestamptz || name",
       "Concat(IsoText(Timestamp, Column(0, Timestamptz)), Column(1))"},
      {"price::int", "unsupported: cast `::INT` has no Tier-1 meaning here"},
      {"name::bigint", "unsupported: cast `::BIGINT` has no Tier-1 meaning here"},
      {"n::real", "unsupported: cast `::REAL` has no Tier-1 meaning here"},
      {"n::double precision", "unsupported: cast `::DOUBLE PRECISION` has no Tier-1 meaning here"},
      {"n::timestamptz", "unsupported: cast `::TIMESTAMPTZ` has no Tier-1 meaning here"},
      {"created::bigint", "unsupported: cast `::BIGINT` has no Tier-1 meaning here"},
      {"day::timestamp", "unsupported: cast `::TIMESTAMP` has no Tier-1 meaning here"},
      {"name::bytea", "unsupported: cast `::BYTEA` has no Tier-1 meaning here"},
      {"n::geometry", "unsupported: cast `::GEOMETRY` has no Tier-1 meaning here"},
      {"'3'::int", "unsupported: cast `::INT` has no Tier-1 meaning here"},
      {"(created - day)::timestamptz",
       "unsupported: cast `::TIMESTAMPTZ` has no Tier-1 meaning here"},
      {"EXTRACT(YEAR FROM created)::timestamptz",
       "unsupported: cast `::TIMESTAMPTZ` has no Tier-1 meaning here"},
      {"st_x(loc)::bigint", "unsupported: cast `::BIGINT` has no Tier-1 meaning here"},
      {"(price + 1)::double precision",
       "unsupported: cast `::DOUBLE PRECISION` has no Tier-1 meaning here"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(compiled(sql).text, expected) << sql;
}

TEST_F(CompileRowExpr, RefusedAtPrepare) {
  // The common end of the message, starting at the quote that closes the template, so a case adds
  // just the opening and the template it was given.
  const std::string templates =
      "'): QL_CONTRACT §4.2 names the templates `YYYY-MM-DD`, `YYYY-MM`, `YYYY`, `HH24:MI`, "
      "`HH24:MI:SS` and `YYYY-MM-DD HH24:MI:SS`; a general Postgres template is a formatting "
      "language with no atomic here";
  // The prefix tells the kind of refusal: `engine:` for a column the collection lacks,
  // `unsupported:` for a form with no meaning here, `parameter:` for a value. `1e999` gets through
  // the parser as infinity and is refused by the compiler.
  const std::pair<std::string, std::string> cases[] = {
      {"to_char(created, 'DD/MM/YYYY')", "unsupported: to_char(t, 'DD/MM/YYYY" + templates},
      {"to_char(created, 'yyyy')", "unsupported: to_char(t, 'yyyy" + templates},
      // The template is checked before the argument.
      {"to_char(nope, 'DD/MM/YYYY')", "unsupported: to_char(t, 'DD/MM/YYYY" + templates},
      {"to_char(nope, 'YYYY')", "engine: no column `nope` in this collection"},
      {"upper(nope)", "engine: no column `nope` in this collection"},
      {"name || nope", "engine: no column `nope` in this collection"},
      {"st_x(n)", "unsupported: st_x(n): `n` is declared Int, not a geometry"},
      {"st_asgeojson(v)",
       "unsupported: st_asgeojson(v): `v` is declared Vector(3), not a geometry"},
      {"st_srid(name)", "unsupported: st_srid(name): `name` is declared Text, not a geometry"},
      {"st_x(nope)", "engine: no column `nope` in this collection"},
      {"upper($1)", "parameter: $1 is not bound; 0 parameter(s) were given"},
      {"1e999 || name", "parameter: inf is not a finite number"},
      {"name || -1e999", "parameter: -inf is not a finite number"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(compiled(sql).text, expected) << sql;
}

TEST_F(CompileRowExpr, ATruncationToAnExtractFieldIsRefused) {
  // The parser refuses these words; a tree built by hand is refused again here.
  for (DatePart unit : {DatePart::Dow, DatePart::Epoch}) {
    CompileContext c = context();
    // `created` is a TIMESTAMPTZ column of the table, which leaves the unit as the one thing to
    // refuse.
    RowExpr trunc = RowExpr::Trunc{unit, RowExpr(RowExpr::Column{"created"})};
    const std::string word = date_part_lower_name(unit);
    EXPECT_EQ(compiled(c, trunc).text, "unsupported: date_trunc('" + word + "', t): `" + word +
                                           "` is an EXTRACT field, not a truncation unit");
  }
}

// Arguments are compiled from left to right into the caller's list and context, with no rollback.
// When `st_x(n)` is refused, `name` is already listed and now() has left its reason; `n` is absent
// because the refusal comes before it is recorded. After an error both lists are therefore
// partial.
TEST_F(CompileRowExpr, AFailureKeepsWhatWasRecordedBefore) {
  CompileContext c = context();
  Answer answer = compiled(c, parsed_row_expr("concat(name, now(), st_x(n))"));
  EXPECT_EQ(answer.text, "unsupported: st_x(n): `n` is declared Int, not a geometry");
  EXPECT_EQ(answer.columns, std::vector<std::string>{"name"});
  EXPECT_EQ(c.rebind_reasons, std::vector<std::string>{std::string(kClockReason)});
}

TEST_F(CompileRowExpr, TheClockIsFoldedAtPrepare) {
  struct Case {
    int64_t now;
    const char* sql;
    std::string expected;
  };
  // current_date is now() moved down to its midnight: 1709633472000000 gives 1709596800000000. An
  // instant of -1 lies just before 1970 and must give -86400000000, where division toward zero
  // would give 0. The midnight below the smallest int64 cannot be represented, so the smallest
  // value takes its place.
  const Case cases[] = {
      {kInstant, "to_char(now(), 'YYYY')", "ToChar(Micros(1709633472000000), \"YYYY\")"},
      {kInstant, "to_char(current_date, 'YYYY')", "ToChar(Micros(1709596800000000), \"YYYY\")"},
      {-1, "to_char(current_date, 'YYYY')", "ToChar(Micros(-86400000000), \"YYYY\")"},
      {std::numeric_limits<int64_t>::min(), "to_char(current_date, 'YYYY')",
       "ToChar(Micros(-9223372036854775808), \"YYYY\")"},
      {kInstant, "age(created)", "Age(Micros(1709633472000000), Column(0, Timestamptz))"},
      {kInstant, "created - now()", "Sub(Column(0, Timestamptz), Micros(1709633472000000))"},
      {kInstant, "to_char(now(), 'YYYY') || to_char(current_date, 'YYYY') || age(now(), day)",
       "Concat(Concat(ToChar(Micros(1709633472000000), \"YYYY\"), "
       "ToChar(Micros(1709596800000000), \"YYYY\")), "
       "Age(Micros(1709633472000000), Column(0, Date)))"},
  };
  for (const Case& test : cases) {
    CompileContext c = context();
    // Set before compiling, since the clock is read during compilation and its value is stored in
    // the tree as Micros.
    c.now_micros = test.now;
    EXPECT_EQ(compiled(c, parsed_row_expr(test.sql)).text, test.expected) << test.sql;
    // However often the clock is read, one reason.
    EXPECT_EQ(c.rebind_reasons, std::vector<std::string>{std::string(kClockReason)}) << test.sql;
    EXPECT_TRUE(c.bind.folded_at_prepare) << test.sql;
  }
}

TEST_F(CompileRowExpr, FoldedValuesRecordWhyTheyAreNotRebound) {
  // Literals fold without a reason; the statement stays reusable.
  CompileContext literal = context();
  // upper() itself is not run at prepare: its operand sits inside the Str node, still in lower
  // case.
  EXPECT_EQ(compiled(literal, parsed_row_expr("upper('x') || 3")).text,
            "Concat(Str(Upper, [Lit(Text(\"x\"))]), Lit(Int(3)))");
  EXPECT_TRUE(literal.rebind_reasons.empty());
  EXPECT_FALSE(literal.bind.folded_at_prepare);

  CompileContext param = context({ParamValue{ParamValue::Text{"ab"}}});
  EXPECT_EQ(compiled(param, parsed_row_expr("upper($1)")).text, "Str(Upper, [Lit(Text(\"ab\"))])");
  // The reason names the parameter by its number. The value `ab` is now part of the tree, so a
  // plan reused with another $1 would still answer for `ab`.
  EXPECT_EQ(param.rebind_reasons,
            std::vector<std::string>{"$1 is folded at prepare by a value read into the plan"});
  EXPECT_TRUE(param.bind.folded_at_prepare);

  // A non-finite parameter is refused, never folded into a null.
  CompileContext infinite =
      context({ParamValue{ParamValue::Float{std::numeric_limits<double>::infinity()}}});
  EXPECT_EQ(compiled(infinite, parsed_row_expr("upper($1)")).text,
            "parameter: $1 is not a finite number");

  // A pgcrypto call is folded into a literal at prepare: pgcrypto's own answer.
  CompileContext call = context();
  // The expected text is computed, not written out: crypt with a fixed salt gives the same answer
  // each time, so this direct call and the one folded by the compiler must agree. The `$1` in the
  // salt is plain text, not a parameter.
  const QlResult<RowValue> crypt =
      pgcrypto::call("crypt", {RowValue::text("x"), RowValue::text("$1$abcdefgh")});
  ASSERT_TRUE(crypt) << crypt.error().display();
  RowExpr upper_of_call =
      RowExpr::Str{StrFunc::Upper,
                   {RowExpr::Lit{ValueExpr::Call{
                       CallExpr{"crypt", {ValueExpr::Str{"x"}, ValueExpr::Str{"$1$abcdefgh"}}}}}}};
  EXPECT_EQ(compiled(call, upper_of_call).text,
            kernel::str_cat("Str(Upper, [Lit(Text(\"", crypt->as_text(), "\"))])"));
  EXPECT_EQ(call.rebind_reasons,
            std::vector<std::string>{"a scalar subquery's key is folded at prepare by a value "
                                     "read into the plan"});
  EXPECT_TRUE(call.bind.folded_at_prepare);
}

TEST_F(CompileRowExpr, DateColumnFlag) {
  // 1 is a DATE column, 0 a TIMESTAMP or TIMESTAMPTZ column, and 2 stands for neither, such as a
  // BIGINT or a text.
  const std::pair<const char*, int> cases[] = {
      {"day::text", 1}, {"created::text", 0}, {"stamp::text", 0}, {"n::text", 2}, {"name::text", 2},
  };
  for (const auto& [sql, expected] : cases) {
    CompileContext c = context();
    const RowExpr parsed = parsed_row_expr(sql);
    // The parser yields CastText for each of these; IsoText appears once compiled. The flag is
    // asked of the cast's argument, since the cast itself is no column.
    const auto* cast = parsed.get_if<RowExpr::CastText>();
    ASSERT_NE(cast, nullptr) << sql;
    auto flag = date_column_flag(c, t_, *cast->arg);
    ASSERT_TRUE(flag) << sql << ": " << flag.error().display();
    EXPECT_EQ(*flag, expected) << sql;
  }
  CompileContext c = context();
  // An expression that is no column gets 2 as well, but an unknown column is an error, not a 2.
  EXPECT_EQ(date_column_flag(c, t_, parsed_row_expr("upper(name)")), uint8_t{2});
  EXPECT_EQ(date_column_flag(c, t_, RowExpr::Column{"nope"}).error().display(),
            "engine: no column `nope` in this collection");
}

}  // namespace compile_row_expr_test
}  // namespace zorvial::lang
