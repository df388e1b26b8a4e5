// WHERE trees bound to index atomics: their shapes, slots and refusals, the identity casts, and
// a rebind that either takes every new value or leaves the tree as it was.
#include "lang/src/sql/plan/where/bind_predicate.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace bind_predicate_test {

using engine::Kind;
using engine::LayoutField;
using testing::parsed_where;

// Takes WHERE text through parsing and bind_predicate against one table whose columns differ in
// index state: ready, absent, still building or being dropped. The table-driven tests compare a
// printed tree or an error text, and each of their calls binds in a fresh compile context. The
// later tests also hold a context of their own, because the fold flag, the replaced parameter
// values and the catalog cache they look at live in it. Which cases bind and which are refused
// follows from the indexes that SetUp creates.
class BindPredicate : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    // n and d are stored as Int like a, but carry a declared SQL type, so the cases can try a
    // BIGINT cast and a date string on Int columns.
    t_ = table("t",
               {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"b", Kind{Kind::Int}},
                LayoutField{"c", Kind{Kind::Int}}, LayoutField{"price", Kind{Kind::Real}},
                LayoutField{"name", Kind{Kind::Text}}, LayoutField{"n", Kind{Kind::Int}},
                LayoutField{"d", Kind{Kind::Int}}, LayoutField{"bare", Kind{Kind::Int}},
                LayoutField{"slow", Kind{Kind::Int}}, LayoutField{"gone", Kind{Kind::Int}}},
               {engine::DeclaredType{"n", "BIGINT"}, engine::DeclaredType{"d", "DATE"}});
    // bare is left out and gets no index further down either; the refusal cases on it depend on
    // that.
    for (const char* column : {"a", "b", "c", "n", "d"}) scalar_index(t_, column, Kind{Kind::Int});
    scalar_index(t_, "price", Kind{Kind::Real});
    scalar_index(t_, "name", Kind{Kind::Text});
    scalar_index(t_, "slow", Kind{Kind::Int}, /*build=*/false);
    // This index is built first and only then put into dropping, so gone is refused as having no
    // index at all, while slow, whose index exists unbuilt, is told to finish the build.
    engine::IndexId gone = scalar_index(t_, "gone", Kind{Kind::Int});
    auto dropping = engine::begin_drop_index(db(), gone);
    // A fatal failure here leaves SetUp before the commit, and GoogleTest then skips the test
    // body.
    ASSERT_TRUE(dropping) << dropping.error().display();
    commit();
  }

  // The context and the parsed tree end with this call, so a test that needs to look at the
  // context afterwards, or rebind with it, has to call bind_predicate itself.
  QlResult<BoundPredicate> bound(std::string_view where, std::vector<ParamValue> params = {}) {
    CompileContext c = context(std::move(params));
    return bind_predicate(c, t_, parsed_where(where));
  }
  // Success and refusal both come back as text, so one table can compare either, and a case that
  // binds when it should be refused shows its tree in the failure message.
  std::string shape(std::string_view where, std::vector<ParamValue> params = {}) {
    auto predicate = bound(where, std::move(params));
    return predicate ? kernel::debug_string(*predicate) : predicate.error().display();
  }

  engine::CollectionId t_;
};

ParamValue text_param(std::string v) { return ParamValue{ParamValue::Text{std::move(v)}}; }
ParamValue int_param(int64_t v) { return ParamValue{ParamValue::Int{v}}; }

TEST_F(BindPredicate, TreesKeepTheirWrittenShape) {
  // Literals take the column's kind, so 5 against the Real column price prints as F64(5.0).
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so that case fails if the literal
  // passes through floating point. The date string becomes microseconds since 1970 in UTC, as a
  // half-open range one microsecond wide, while d = 5 stays a plain equality.
  const std::pair<const char*, const char*> cases[] = {
      {"price <> 5", "Not(Scalar(Eq(F64(5.0))))"},
      {"c IN (7)", "Scalar(Eq(I64(7)))"},
      {"c IN (7, 8)", "Or[Scalar(Eq(I64(7))), Scalar(Eq(I64(8)))]"},
      {"c NOT IN (7, 8)", "Not(Or[Scalar(Eq(I64(7))), Scalar(Eq(I64(8)))])"},
      {"a = 1 AND (b = 2 OR c = 3)",
       "And[Scalar(Eq(I64(1))), Or[Scalar(Eq(I64(2))), Scalar(Eq(I64(3)))]]"},
      {"NOT (a = 1 OR b = 2)", "Not(Or[Scalar(Eq(I64(1))), Scalar(Eq(I64(2)))])"},
      {"a < 1", "Scalar(Range(Unbounded, Excluded(I64(1))))"},
      {"a <= 1", "Scalar(Range(Unbounded, Included(I64(1))))"},
      {"a > 1", "Scalar(Range(Excluded(I64(1)), Unbounded))"},
      {"a >= 1", "Scalar(Range(Included(I64(1)), Unbounded))"},
      {"a BETWEEN 1 AND 9", "Scalar(Range(Included(I64(1)), Included(I64(9))))"},
      {"name IS NULL", "Scalar(IsNull)"},
      {"name IS NOT NULL", "Not(Scalar(IsNull))"},
      {"_key = 'a'", "Key(Included(\"a\"), Included(\"a\"))"},
      {"_key <> 'a'", "Not(Key(Included(\"a\"), Included(\"a\")))"},
      {"_key < 'm'", "Key(Unbounded, Excluded(\"m\"))"},
      {"_key >= 'm'", "Key(Included(\"m\"), Unbounded)"},
      {"_key BETWEEN 'a' AND 'm'", "Key(Included(\"a\"), Included(\"m\"))"},
      {"_key IN ('a', 'b')",
       "Or[Key(Included(\"a\"), Included(\"a\")), Key(Included(\"b\"), Included(\"b\"))]"},
      {"n = 9007199254740993", "Scalar(Eq(I64(9007199254740993)))"},
      {"n::bigint = 4", "Scalar(Eq(I64(4)))"},
      {"d = 5", "Scalar(Eq(I64(5)))"},
      {"d = '2024-05-01'",
       "Scalar(Range(Included(I64(1714521600000000)), Excluded(I64(1714521600000001))))"},
      {"price::double precision > 1", "Scalar(Range(Excluded(F64(1.0)), Unbounded))"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;
}

TEST_F(BindPredicate, RefusalsNameWhatIsMissing) {
  const std::string missing =
      " does not exist. QL_CONTRACT §6: every Tier-1 predicate on an indexed field is answered "
      "index-side, so the predicate compiles to a filter that NAMES an index; without one there "
      "is nothing to name";
  // One refused operand refuses the whole tree, as in a = 1 AND bare = 2. For an Int column 3.0 is
  // refused although its value is whole, and 9223372036854775808 is 2^63, one above the largest
  // int64.
  const std::pair<const char*, std::string> cases[] = {
      {"bare = 1", "unsupported: a scalar index on `bare`" + missing},
      {"gone = 1", "unsupported: a scalar index on `gone`" + missing},
      {"bare IS NULL", "unsupported: a scalar index on `bare`" + missing},
      {"slow = 1",
       "engine: a scalar index on `slow` is still building; run it to READY before a query can "
       "use it"},
      {"zz = 1", "engine: no column `zz` in this collection"},
      {"a = 1 AND bare = 2", "unsupported: a scalar index on `bare`" + missing},
      {"a = 1 OR 1 = 1",
       "unsupported: `true` as a whole predicate over a stored collection: a constant admits or "
       "rejects every row and there is no driver that answers that without walking the "
       "collection. The shape is accepted over the catalog views (`pg_catalog.*`, "
       "`information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- which "
       "is where a driver's `WHERE 1<>1` column probe is aimed"},
      {"price::int = 4", "unsupported: cast `::INT` has no Tier-1 meaning here"},
      {"n::text = '4'", "unsupported: cast `::TEXT` has no Tier-1 meaning here"},
      {"a = 3.0", "`a` is INT and 3.0 is not a whole number (SQLSTATE 42804)"},
      {"a = 9223372036854775808",
       "`a` is INT and 9223372036854775808 is not a whole number (SQLSTATE 42804)"},
      {"_key = $3", "parameter: $3 is not bound; 2 parameter(s) were given"},
  };
  // Two parameters are given to every case, which makes $3 the first unbound number; the cases
  // without a placeholder are unaffected by them.
  for (const auto& [where, expected] : cases)
    EXPECT_EQ(shape(where, {int_param(1), int_param(2)}), expected) << where;
}

TEST_F(BindPredicate, ParametersRecordTypedSlots) {
  // Equality on _key is a range with the same value at both ends, so the single $1 fills two
  // slots, side 0 for the lower end and side 1 for the upper. With one slot missing, a rebind from
  // k to m would move only one end.
  auto equal = bound("_key = $1", {text_param("k")});
  ASSERT_TRUE(equal) << equal.error().display();
  const auto& key = *equal->get_if<BoundPredicate::Key>();
  ASSERT_EQ(key.slots.size(), 2u);
  EXPECT_EQ(key.slots[0].side, 0);
  EXPECT_EQ(key.slots[1].side, 1);
  EXPECT_EQ(key.slots[0].expr, ValueExpr(ValueExpr::Param{1}));

  // Slots alone are no reason to recompile: the plan takes new parameters in place.
  CompileContext c = context({text_param("k")});
  ASSERT_TRUE(bind_predicate(c, t_, parsed_where("_key = $1")));
  EXPECT_TRUE(c.rebind_reasons.empty());
  EXPECT_FALSE(c.bind.folded_at_prepare);
  // The subquery below reads this row while the predicate is being bound, so the row has to be
  // there first. The flag was still false after the parameter bind in the same context, so the
  // change comes from the subquery.
  put(t_, "k", R"({"a": 4})");
  ASSERT_TRUE(bind_predicate(c, t_, parsed_where("a = (SELECT a FROM t WHERE _key = 'k')")));
  EXPECT_TRUE(c.bind.folded_at_prepare);

  // The upper end is unbounded and takes no value, which leaves one slot.
  auto above = bound("_key > $1", {text_param("k")});
  ASSERT_TRUE(above);
  EXPECT_EQ(above->get_if<BoundPredicate::Key>()->slots.size(), 1u);

  // The literal 1 leaves no slot. Only the upper bound does, and in a scalar range that is side 2,
  // not side 1 as in a key range.
  auto literal = bound("a BETWEEN 1 AND $1", {int_param(9)});
  ASSERT_TRUE(literal);
  const auto& scalar = *literal->get_if<BoundPredicate::Scalar>();
  ASSERT_EQ(scalar.slots.size(), 1u);
  EXPECT_EQ(scalar.slots[0].side, 2);
  EXPECT_EQ(scalar.slots[0].column, "a");
}

TEST_F(BindPredicate, RebindTakesEveryNewValueOrNone) {
  CompileContext c = context({text_param("k"), int_param(3)});
  auto predicate = bind_predicate(c, t_, parsed_where("_key = $1 AND a > $2 AND b = 4"));
  ASSERT_TRUE(predicate) << predicate.error().display();

  // Replacing the context's parameters is all a rebind needs; b = 4 came from a literal, has no
  // slot and stays I64(4).
  c.bind.params = {text_param("m"), int_param(7)};
  ASSERT_TRUE(rebind_predicate(c, t_, *predicate));
  EXPECT_EQ(kernel::debug_string(*predicate),
            "And[Key(Included(\"m\"), Included(\"m\")), Scalar(Range(Excluded(I64(7)), "
            "Unbounded)), Scalar(Eq(I64(4)))]");

  // The second slot fails: the first is not rewritten either.
  const BoundPredicate before = *predicate;
  // z would be a valid new key, so a rebind that wrote slots as it went would already have changed
  // m to z before failing on the Int column a.
  c.bind.params = {text_param("z"), text_param("not a number")};
  auto failed = rebind_predicate(c, t_, *predicate);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "parameter: `a` is declared Int and the value is \"not a number\"; a scalar "
            "predicate stays inside the index's declared domain rather than coercing: give a "
            "value of the column's type");
  EXPECT_EQ(*predicate, before);
}

TEST_F(BindPredicate, TheCatalogIsReadOncePerCollection) {
  // One context serves both binds, since the cache belongs to it. Three predicates on the same
  // collection must leave a single entry.
  CompileContext c = context();
  ASSERT_TRUE(bind_predicate(c, t_, parsed_where("a = 1 AND b = 2 AND name IS NULL")));
  ASSERT_EQ(c.catalog_cache.size(), 1u);
  // A later bind in the same statement answers from the cache, even after the index is gone.
  engine::IndexId a_index = c.catalog_cache[0].indexes->front().id;
  ASSERT_TRUE(engine::begin_drop_index(db(), a_index));
  EXPECT_TRUE(bind_predicate(c, t_, parsed_where("a = 5")));
}

}  // namespace bind_predicate_test
}  // namespace zorvial::lang
