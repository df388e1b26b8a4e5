// Folded SELECTs compiled into aggregate plans: the group key each form chooses, the
// accumulators and their inputs, HAVING, the order of the groups, the output columns, and every
// refusal in the order the compiler meets them. Each case is SQL and the plan's text or the
// error's display text.
#include "lang/src/sql/plan/select/compile_aggregate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace compile_aggregate_test {

using engine::Kind;
using engine::LayoutField;

// Compiles SQL against one fixture table and compares a one-line text of the plan, or the error's
// text, with an expected string. answer() does this for the case tables: it parses, compiles in a
// fresh context and passes a plan on to plan_text, which writes the parts in a fixed order. names_
// links both ends, filled while SetUp builds the indexes and read when a plan is printed, so the
// expected strings name columns and not index ids. The later tests look at plan fields, the
// context or single helper functions where that line of text would not show the point.
const char* kind_word(engine::AccumulatorKind kind) {
  return kind == engine::AccumulatorKind::CountStar ? "count(*)"
                                                    : engine::accumulator_kind_label(kind);
}

// The enumerator's number is the index, so the words have to stand in the order of CompareOp's
// values.
const char* op_word(CompareOp op) {
  static const char* const kWords[] = {"=", "<>", "<", "<=", ">", ">="};
  return kWords[static_cast<size_t>(op)];
}

// The shared table holds no rows: plans are compiled here and not executed, so the columns, their
// declared types and their indexes are all that the expected texts depend on.
class CompileAggregate : public testing::CompileFixture {
 protected:
  // t: c, x (Int), p (Real) and cat (Text) with ready scalar indexes; n (Int), y (Real), name
  // (Text) and b (Bool) without; d DATE and ts TIMESTAMPTZ, indexed.
  void SetUp() override {
    CompileFixture::SetUp();
    // d and ts are stored as Int like x, and only the declared type sets them apart. That is what
    // makes grouping by them print render 1 and render 0 where the other keys print render 2.
    t_ = table("t",
               {LayoutField{"c", Kind{Kind::Int}}, LayoutField{"x", Kind{Kind::Int}},
                LayoutField{"p", Kind{Kind::Real}}, LayoutField{"cat", Kind{Kind::Text}},
                LayoutField{"n", Kind{Kind::Int}}, LayoutField{"y", Kind{Kind::Real}},
                LayoutField{"name", Kind{Kind::Text}}, LayoutField{"b", Kind{Kind::Bool}},
                LayoutField{"d", Kind{Kind::Int}}, LayoutField{"ts", Kind{Kind::Int}}},
               {engine::DeclaredType{"d", "DATE"}, engine::DeclaredType{"ts", "TIMESTAMPTZ"}});
    // A column left out of these calls has no index, so an aggregate over it prints as read from
    // the row and a filter on it is refused. Adding one here changes the expected texts below.
    for (const char* column : {"c", "x", "d", "ts"}) index_of(column, Kind{Kind::Int});
    index_of("p", Kind{Kind::Real});
    index_of("cat", Kind{Kind::Text});
  }

  void index_of(const std::string& column, Kind kind) {
    // The index id is the map's key, so a plan that refers to the index of x prints idx(x)
    // whatever number the engine gave it.
    names_[scalar_index(t_, column, kind).value] = column;
  }

  std::string index_name(engine::IndexId index) const {
    auto found = names_.find(index.value);
    // An index that was not made through index_of is printed as ?, which then differs from the
    // expected text instead of crashing the test.
    return found == names_.end() ? "?" : "idx(" + found->second + ")";
  }

  // The plan as one line: outputs, accumulators, key, HAVING, order, rendering, limit, filters.
  std::string plan_text(const AggregatePlan& plan) const {
    std::string text = "outputs";
    // output_names and output_sources run in parallel, one entry for each output column. A source
    // that is not an accumulator prints as key, so a grouped count reads "c=key count=acc0".
    for (size_t i = 0; i < plan.output_names.size(); ++i) {
      const auto* accumulator =
          std::get_if<AggregatePlan::OutputSource::Accumulator>(&plan.output_sources[i].value);
      text += kernel::str_cat(" ", plan.output_names[i], "=",
                              accumulator ? "acc" + std::to_string(accumulator->index) : "key");
    }
    text += "; acc";
    for (const AccumulatorSpec& spec : plan.accumulators) {
      text += kernel::str_cat(" ", kind_word(spec.kind));
      // The input is printed by where it is read: sum[idx(p)] from an index, sum[row y] from the
      // stored row. count(*) has neither input and prints bare.
      if (const auto* index = std::get_if<AccumulatorSpec::Index>(&spec.input))
        text += "[" + index_name(index->index) + "]";
      else if (const auto* column = std::get_if<AccumulatorSpec::Column>(&spec.input))
        text += "[row " + column->name + "]";
    }
    text += "; key ";
    // The three named sources are tried in turn and whole stands for what is left, the fold
    // without a group key. A divided key prints its divisor, as in idx(x) / 10.
    if (const auto* indexed = std::get_if<GroupKeySource::Indexed>(&plan.group_key.value))
      text += index_name(indexed->index);
    else if (const auto* divided = std::get_if<GroupKeySource::Divided>(&plan.group_key.value))
      text += index_name(divided->index) + " / " + std::to_string(divided->divisor);
    else if (const auto* row = std::get_if<GroupKeySource::RowColumn>(&plan.group_key.value))
      text += "row " + row->column;
    else
      text += "whole";
    // The accumulator is given by its position in the acc list above. The operand prints with six
    // decimals, so HAVING count(*) > 5 becomes "having acc0 > 5.000000".
    for (const HavingTerm& term : plan.having)
      text += kernel::str_cat("; having acc", std::to_string(term.accumulator), " ",
                              op_word(term.op), " ", std::to_string(term.operand));
    // An order by the group key leaves group_order empty and prints nothing, so such a plan reads
    // the same as one without ORDER BY.
    if (plan.group_order)
      text += kernel::str_cat("; order acc", std::to_string(plan.group_order->accumulator),
                              plan.group_order->descending ? " desc" : " asc");
    // Printed as the enumerator's number, so reordering that enumeration changes nearly every
    // expected text in these tables.
    text += "; render " + std::to_string(static_cast<int>(plan.rendering));
    if (plan.limit) text += "; limit " + std::to_string(*plan.limit);
    // Filters appear as a count together with the driver word, and the part is missing when there
    // are none. What the filters contain is not visible in this text.
    if (!plan.filters.empty())
      text += kernel::str_cat("; filters ", std::to_string(plan.filters.size()), " word ",
                              std::to_string(plan.driver.kind));
    return text;
  }

  // The plan's text, "no fold", or the error's display text.
  std::string answer(const std::string& sql, std::vector<ParamValue> params = {}) {
    // Each call gets a context of its own, because compiling writes into it, as the rebind reasons
    // below show; nothing carries over from one case to the next.
    CompileContext c = context(std::move(params));
    auto compiled = compile_aggregate(c, testing::parsed_select(sql));
    // The error has to be ruled out before the optional is looked at, and the optional before the
    // plan is read through it.
    if (!compiled) return compiled.error().display();
    if (!*compiled) return "no fold";
    return plan_text(**compiled);
  }

  engine::CollectionId t_;
  std::map<uint64_t, std::string> names_;
};

struct Case {
  const char* sql;
  const char* expected;
};

TEST_F(CompileAggregate, GroupKeysAccumulatorsAndOutputs) {
  // An output without an alias takes the function's name or the key's column name, which is why x
  // / 10 without an alias reports as x. In the long case avg(p) is written twice and fills acc5
  // and acc6, since the select list does not share accumulators. A DATE key renders as 1, but the
  // same column divided by 7 renders as 2, like a plain number.
  const Case cases[] = {
      {"SELECT c FROM t", "no fold"},
      {"SELECT count(*) FROM t", "outputs count=acc0; acc count(*); key whole; render 2"},
      {"SELECT c, count(*) FROM t GROUP BY c",
       "outputs c=key count=acc0; acc count(*); key idx(c); render 2"},
      {"SELECT name, count(*) AS n FROM t GROUP BY name",
       "outputs name=key n=acc0; acc count(*); key row name; render 2"},
      {"SELECT DISTINCT c FROM t", "outputs c=key; acc; key idx(c); render 2"},
      {"SELECT DISTINCT name AS who FROM t", "outputs who=key; acc; key row name; render 2"},
      {"SELECT x / 10 AS bucket, sum(p) FROM t GROUP BY x / 10",
       "outputs bucket=key sum=acc0; acc sum[idx(p)]; key idx(x) / 10; render 2"},
      // The column of a divided key reports the key.
      {"SELECT x, count(*) FROM t GROUP BY x / 10",
       "outputs x=key count=acc0; acc count(*); key idx(x) / 10; render 2"},
      {"SELECT d, count(*) FROM t GROUP BY d",
       "outputs d=key count=acc0; acc count(*); key idx(d); render 1"},
      {"SELECT ts, count(*) FROM t GROUP BY ts",
       "outputs ts=key count=acc0; acc count(*); key idx(ts); render 0"},
      {"SELECT d / 7, count(*) FROM t GROUP BY d / 7",
       "outputs d=key count=acc0; acc count(*); key idx(d) / 7; render 2"},
      // Every kind and input; equal aggregates keep separate accumulators.
      {"SELECT count(x), count(name), sum(y), min(b), max(cat), avg(p), avg(p) FROM t",
       "outputs count=acc0 count=acc1 sum=acc2 min=acc3 max=acc4 avg=acc5 avg=acc6; acc "
       "count[idx(x)] count[row name] sum[row y] min[row b] max[idx(cat)] avg[idx(p)] "
       "avg[idx(p)]; key whole; render 2"},
      {"SELECT c, count(*) FROM t GROUP BY c LIMIT 3",
       "outputs c=key count=acc0; acc count(*); key idx(c); render 2; limit 3"},
      // HAVING alone folds the whole collection.
      {"SELECT count(*) FROM t HAVING count(*) > 5",
       "outputs count=acc0; acc count(*); key whole; having acc0 > 5.000000; render 2"},
  };
  // The SQL is added to the message because all cases share this one line; a mismatch does not
  // stop the cases after it.
  for (const Case& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

// A HAVING term may use a select-list accumulator or bring its own, and its aggregate is checked
// by the same rules as a selected one.
TEST_F(CompileAggregate, HavingReusesOrAddsAccumulators) {
  // In the first case sum(x) equals the selected acc0 and is reused, while count(*) is appended as
  // acc1 and stays out of the outputs. A min or max of text is refused with or without an index on
  // the column, as name and cat show, and a text operand is a parameter error instead.
  const Case cases[] = {
      {"SELECT c, sum(x) AS s FROM t GROUP BY c HAVING sum(x) >= 10 AND count(*) <> 2",
       "outputs c=key s=acc0; acc sum[idx(x)] count(*); key idx(c); having acc0 >= 10.000000; "
       "having acc1 <> 2.000000; render 2"},
      {"SELECT count(*) FROM t HAVING max(y) > 3",
       "outputs count=acc0; acc count(*) max[row y]; key whole; having acc1 > 3.000000; render 2"},
      {"SELECT count(*) FROM t HAVING max(name) > 3",
       "unsupported: HAVING max(name) compares numbers, and this accumulator's value is text"},
      {"SELECT count(*) FROM t HAVING min(cat) < 1",
       "unsupported: HAVING min(cat) compares numbers, and this accumulator's value is text"},
      {"SELECT count(*) FROM t HAVING count(*) > 'many'",
       "parameter: expected a number, found \"many\""},
      {"SELECT count(*) FROM t HAVING sum(name) > 1",
       "unsupported: sum(name): sum and avg take a numeric column"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

// ORDER BY accepts the group key in ascending order or a numeric accumulator, found by its alias
// or by its function's name.
TEST_F(CompileAggregate, GroupOrder) {
  // When two outputs are called count, the first one wins, so acc0 is ordered although acc1
  // carries the name as an alias. Ordering x / 5 by x means the key, because that output is named
  // x, but ordering by x is refused when the key is c. A min of a Bool column can be ordered; a
  // min or max of text cannot.
  const Case cases[] = {
      {"SELECT c, sum(x) AS s FROM t GROUP BY c ORDER BY s DESC",
       "outputs c=key s=acc0; acc sum[idx(x)]; key idx(c); order acc0 desc; render 2"},
      {"SELECT c, sum(x) FROM t GROUP BY c ORDER BY sum",
       "outputs c=key sum=acc0; acc sum[idx(x)]; key idx(c); order acc0 asc; render 2"},
      {"SELECT c, count(*), sum(x) AS count FROM t GROUP BY c ORDER BY count",
       "outputs c=key count=acc0 count=acc1; acc count(*) sum[idx(x)]; key idx(c); order acc0 "
       "asc; render 2"},
      {"SELECT c, sum(x) FROM t GROUP BY c ORDER BY c",
       "outputs c=key sum=acc0; acc sum[idx(x)]; key idx(c); render 2"},
      {"SELECT c AS g, sum(x) FROM t GROUP BY c ORDER BY g",
       "outputs g=key sum=acc0; acc sum[idx(x)]; key idx(c); render 2"},
      {"SELECT x / 5, count(*) FROM t GROUP BY x / 5 ORDER BY x",
       "outputs x=key count=acc0; acc count(*); key idx(x) / 5; render 2"},
      {"SELECT DISTINCT c FROM t ORDER BY c", "outputs c=key; acc; key idx(c); render 2"},
      // HAVING's own accumulator carries no alias, so its function's name finds it.
      {"SELECT c FROM t GROUP BY c HAVING max(x) > 1 ORDER BY max DESC",
       "outputs c=key; acc max[idx(x)]; key idx(c); having acc0 > 1.000000; order acc0 desc; "
       "render 2"},
      {"SELECT c, sum(x) FROM t GROUP BY c ORDER BY c DESC",
       "unsupported: ORDER BY <group key> DESC: the groups arrive in the driving index's own "
       "ASCENDING order, and reversing them would mean holding every group to turn it round -- "
       "which is the hashed shape's sort, and it sorts by an accumulator, not by the key"},
      {"SELECT c, sum(x) FROM t GROUP BY c ORDER BY x",
       "unsupported: ORDER BY `x`: a folded answer is ordered by its group key or by one of its "
       "own aggregate aliases"},
      {"SELECT c, max(cat) AS top FROM t GROUP BY c ORDER BY top",
       "unsupported: ORDER BY `top`: the groups are ordered by an accumulator's number, and "
       "max(cat) is text"},
      {"SELECT c, min(name) FROM t GROUP BY c ORDER BY min DESC",
       "unsupported: ORDER BY `min`: the groups are ordered by an accumulator's number, and "
       "min(name) is text"},
      {"SELECT c, min(b) AS m FROM t GROUP BY c ORDER BY m",
       "outputs c=key m=acc0; acc min[row b]; key idx(c); order acc0 asc; render 2"},
      {"SELECT count(*) FROM t ORDER BY cat <-> 'a'",
       "unsupported: ORDER BY on a folded answer takes the group key or an aggregate alias; a "
       "distance, a vector or a BM25 ranking ranks ROWS"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

// The texts are compared whole, so any change in the wording of a refusal has to be made here as
// well.
TEST_F(CompileAggregate, Refusals) {
  // y / 10 and n / 10 are refused alike, one for a Real column and one for an Int column without
  // an index. The divisor is part of the key: x / 5 does not match GROUP BY x / 10, and x / 10
  // does not match GROUP BY x. The reverse, x under GROUP BY x / 10, is accepted in the first
  // table of cases. A plain column gets one message when there is no GROUP BY and another when the
  // key is a different column.
  const Case cases[] = {
      {"SELECT count(*) FROM ALL",
       "unsupported: an aggregate over FROM ALL: the aggregate atomic folds the candidates of "
       "ONE collection's plan"},
      {"SELECT count(*) FROM nope", "engine: no collection named `nope`"},
      {"SELECT count(*) FROM t WHERE 1 = 0",
       "unsupported: `false` as a whole predicate over a stored collection: a constant admits or "
       "rejects every row and there is no driver that answers that without walking the "
       "collection. The shape is accepted over the catalog views (`pg_catalog.*`, "
       "`information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- "
       "which is where a driver's `WHERE 1<>1` column probe is aimed"},
      {"SELECT count(*) FROM t WHERE 1 = 1",
       "unsupported: `true` as a whole predicate over a stored collection: a constant admits or "
       "rejects every row and there is no driver that answers that without walking the "
       "collection. The shape is accepted over the catalog views (`pg_catalog.*`, "
       "`information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- "
       "which is where a driver's `WHERE 1<>1` column probe is aimed"},
      {"SELECT count(*) FROM t WHERE n = 1",
       "unsupported: a scalar index on `n` does not exist. QL_CONTRACT §6: every Tier-1 "
       "predicate on an indexed field is answered index-side, so the predicate compiles to a "
       "filter that NAMES an index; without one there is nothing to name"},
      {"SELECT DISTINCT c FROM t GROUP BY c",
       "unsupported: SELECT DISTINCT with GROUP BY: DISTINCT is a group with no accumulators, "
       "so writing both names the group twice"},
      {"SELECT DISTINCT c, x FROM t",
       "refused: `DISTINCT <two columns>` is Tier 3 -- QL_CONTRACT §4.7: DISTINCT is a group "
       "with no accumulators, and GROUP BY takes ONE key; a composite key has no atomic."},
      {"SELECT DISTINCT count(*) FROM t",
       "unsupported: SELECT DISTINCT takes one column: it is a group with no accumulators"},
      {"SELECT DISTINCT missing FROM t", "engine: no column `missing` in this collection"},
      {"SELECT y / 10, count(*) FROM t GROUP BY y / 10",
       "refused: `GROUP BY <expression>` is Tier 2 -- QL_CONTRACT §4.7: `GROUP BY col / n` is "
       "accepted only when it can be computed INDEX-SIDE from the posting -- an Int scalar "
       "index on the column, whose own order the truncating division is monotone in. Without "
       "one, write `GROUP BY col` with a range filter instead; an expression folded over rows "
       "would be a scan wearing a group key's clothes."},
      {"SELECT n / 10, count(*) FROM t GROUP BY n / 10",
       "refused: `GROUP BY <expression>` is Tier 2 -- QL_CONTRACT §4.7: `GROUP BY col / n` is "
       "accepted only when it can be computed INDEX-SIDE from the posting -- an Int scalar "
       "index on the column, whose own order the truncating division is monotone in. Without "
       "one, write `GROUP BY col` with a range filter instead; an expression folded over rows "
       "would be a scan wearing a group key's clothes."},
      {"SELECT *, count(*) FROM t",
       "unsupported: SELECT * with an aggregate: a folded answer has no row to expand"},
      {"SELECT _key, count(*) FROM t GROUP BY c",
       "unsupported: an entity id or external key with an aggregate: a group is not a row and "
       "has neither"},
      {"SELECT _id, count(*) FROM t GROUP BY c",
       "unsupported: an entity id or external key with an aggregate: a group is not a row and "
       "has neither"},
      {"SELECT c, count(*) FROM t",
       "unsupported: `c` is neither an aggregate nor a GROUP BY key: a statement that folds "
       "rows can only report what is the same for every row of a group"},
      {"SELECT x, count(*) FROM t GROUP BY c",
       "unsupported: `x` is not the GROUP BY key `c`: a statement that folds rows can only "
       "report the key it grouped by"},
      {"SELECT x / 10, count(*) FROM t",
       "unsupported: `x / 10` is neither an aggregate nor a GROUP BY key"},
      {"SELECT x / 5, count(*) FROM t GROUP BY x / 10",
       "unsupported: `x / 5` is not the GROUP BY key: a statement that folds rows can only "
       "report the key it grouped by"},
      {"SELECT x / 10, count(*) FROM t GROUP BY x",
       "unsupported: `x / 10` is not the GROUP BY key: a statement that folds rows can only "
       "report the key it grouped by"},
      {"SELECT lower(name), count(*) FROM t GROUP BY name",
       "unsupported: `lower(name)` in a folded answer: QL_CONTRACT §4.1 and §4.2 make a "
       "function over projected values a ROW function, and a folded answer returns groups, not "
       "rows. Group by the value the function computes (`GROUP BY col`), or select the function "
       "without folding"},
      {"SELECT avg(b) FROM t", "unsupported: avg(b): sum and avg take a numeric column"},
      {"SELECT sum(cat) FROM t", "unsupported: sum(cat): sum and avg take a numeric column"},
      {"SELECT max(missing) FROM t", "engine: no column `missing` in this collection"},
      {"SELECT c, count(*) FROM t GROUP BY missing",
       "engine: no column `missing` in this collection"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

// The first failing step decides: FROM ALL before the table, the table before WHERE, WHERE
// before the group key, the group key before the select list.
TEST_F(CompileAggregate, RefusalsComeInStepOrder) {
  // Each statement has more than one ground for refusal, so the text shows which step ran first.
  // The first three differ only in their FROM: ALL hides the unknown table, the unknown table
  // hides the unindexed n, and n hides the second DISTINCT column. In the last one avg(b) stands
  // before the star and is reported first, so the select list is read from left to right.
  const Case cases[] = {
      {"SELECT DISTINCT c, x FROM ALL WHERE n = 1",
       "unsupported: an aggregate over FROM ALL: the aggregate atomic folds the candidates of "
       "ONE collection's plan"},
      {"SELECT DISTINCT c, x FROM nope WHERE n = 1", "engine: no collection named `nope`"},
      {"SELECT DISTINCT c, x FROM t WHERE n = 1",
       "unsupported: a scalar index on `n` does not exist. QL_CONTRACT §6: every Tier-1 "
       "predicate on an indexed field is answered index-side, so the predicate compiles to a "
       "filter that NAMES an index; without one there is nothing to name"},
      {"SELECT DISTINCT c, avg(b) FROM t",
       "unsupported: SELECT DISTINCT takes one column: it is a group with no accumulators"},
      {"SELECT *, avg(b) FROM t GROUP BY y / 2",
       "refused: `GROUP BY <expression>` is Tier 2 -- QL_CONTRACT §4.7: `GROUP BY col / n` is "
       "accepted only when it can be computed INDEX-SIDE from the posting -- an Int scalar "
       "index on the column, whose own order the truncating division is monotone in. Without "
       "one, write `GROUP BY col` with a range filter instead; an expression folded over rows "
       "would be a scan wearing a group key's clothes."},
      {"SELECT avg(b), * FROM t", "unsupported: avg(b): sum and avg take a numeric column"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

TEST_F(CompileAggregate, DistinctIsTheGroupWithoutAccumulators) {
  // Two contexts keep anything that the first compilation records away from the second.
  CompileContext first = context();
  CompileContext second = context();
  auto distinct = compile_aggregate(first, testing::parsed_select("SELECT DISTINCT c FROM t"));
  auto grouped = compile_aggregate(second, testing::parsed_select("SELECT c FROM t GROUP BY c"));
  ASSERT_TRUE(distinct && *distinct);
  ASSERT_TRUE(grouped && *grouped);
  // Whole plans are compared, not their texts, so fields that plan_text leaves out have to agree
  // too.
  EXPECT_EQ(**distinct, **grouped);
}

TEST_F(CompileAggregate, FiltersAndTheKeyFilterWord) {
  CompileContext c = context();
  // Both statements of this test compile in one context, and the assertions read only the plans,
  // not what the context gathered.
  auto keyed = compile_aggregate(
      c, testing::parsed_select("SELECT count(*) FROM t WHERE _key = 'a' AND c > 3"));
  // The assertion also fails for a success without a plan, and then there is no error to read; the
  // message checks for that first.
  ASSERT_TRUE(keyed && *keyed) << (keyed ? "" : keyed.error().display());
  // Each conjunct of the WHERE becomes a filter of its own, the key equality and the range on c.
  EXPECT_EQ((*keyed)->filters.size(), 2u);
  EXPECT_EQ((*keyed)->driver.kind, 4u);
  EXPECT_EQ((*keyed)->collection, t_);
  // The filter list passed here is empty, so the request for the key driver comes from the plan's
  // driver word and not from the filters.
  EXPECT_EQ(to_aggregate_spec(**keyed, {}).driver_request.kind, engine::DriverRequest::Kind::Keys);
  auto negated =
      compile_aggregate(c, testing::parsed_select("SELECT count(*) FROM t WHERE _key <> 'a'"));
  ASSERT_TRUE(negated && *negated);
  // Excluding one key does not select by key: the word stays 0 and the choice of driver is left to
  // the engine as Auto.
  EXPECT_EQ((*negated)->driver.kind, 0u);
  EXPECT_EQ(to_aggregate_spec(**negated, {}).driver_request.kind,
            engine::DriverRequest::Kind::Auto);
}

// A HAVING operand read from a parameter is folded into the plan: the statement records why,
// so a new parameter list compiles it again instead of rebinding slots.
TEST_F(CompileAggregate, HavingParameterRecordsARebindReason) {
  CompileContext c = context({ParamValue{ParamValue::Int{7}}});
  auto compiled = compile_aggregate(
      c, testing::parsed_select("SELECT c, count(*) FROM t GROUP BY c HAVING count(*) > $1"));
  ASSERT_TRUE(compiled && *compiled) << (compiled ? "" : compiled.error().display());
  // The integer parameter 7 has become the double 7.0 inside the plan, so a plan compiled for 7
  // cannot serve a parameter of 8.
  EXPECT_EQ((*compiled)->having.front().operand, 7.0);
  EXPECT_EQ(c.rebind_reasons,
            std::vector<std::string>{"$1 is folded at prepare by a number read into the plan"});
  // The value is a number, not stored data: the plan may still be served again for the same
  // parameters.
  EXPECT_FALSE(c.bind.folded_at_prepare);

  // The same number written in the SQL leaves no reason behind, because it cannot change without
  // the statement changing.
  CompileContext literal = context();
  ASSERT_TRUE(compile_aggregate(
      literal, testing::parsed_select("SELECT count(*) FROM t HAVING count(*) > 7")));
  EXPECT_TRUE(literal.rebind_reasons.empty());

  // With an empty parameter list $1 is an error at compile time and is not taken as NULL or 0.
  CompileContext unbound = context();
  auto missing = compile_aggregate(
      unbound, testing::parsed_select("SELECT count(*) FROM t HAVING count(*) > $1"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "parameter: $1 is not bound; 0 parameter(s) were given");
}

// Hand-built inputs the parser refuses: an aggregate other than count over `*`, and a GROUP BY
// with an empty select list.
TEST_F(CompileAggregate, HandBuiltShapesTheParserRefuses) {
  CompileContext c = context();
  // The check is called directly, since no SQL text can bring sum(*) this far. The error names the
  // function as it would be written.
  auto sum_star =
      check_aggregate_input(c, t_, AggregateFn::Sum, AggregateArg{AggregateArg::Star{}});
  ASSERT_FALSE(sum_star);
  EXPECT_EQ(sum_star.error().display(), "unsupported: sum(*) is not a function");

  // A valid statement is parsed first and then loses its columns, so the select list is the only
  // thing wrong with it.
  SelectStatement empty = testing::parsed_select("SELECT c FROM t GROUP BY c");
  empty.columns.clear();
  auto reported = compile_aggregate(c, empty);
  ASSERT_FALSE(reported);
  EXPECT_EQ(reported.error().display(),
            "unsupported: GROUP BY with an empty select list reports nothing");

  // DISTINCT takes its key from the select list, so an empty list leaves it without a key and gets
  // a different text from the GROUP BY case above.
  SelectStatement distinct = testing::parsed_select("SELECT DISTINCT c FROM t");
  distinct.columns.clear();
  auto named = compile_aggregate(c, distinct);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().display(), "unsupported: SELECT DISTINCT names no column");
}

// Only a READY scalar index over the plain column answers for it: a building one, or one over
// lower(col), leaves the column read from rows.
TEST_F(CompileAggregate, ScalarIndexOnTakesOnlyAReadyPlainIndex) {
  // SetUp gives n no index, so this unbuilt one is the only candidate the lookup can meet for that
  // column.
  scalar_index(t_, "n", Kind{Kind::Int}, /*build=*/false);
  // The request is filled in by hand because it has to carry an expression. The field is still
  // name, so a lookup that went by the field alone would take this index for the plain column.
  engine::IndexRequest lowered;
  lowered.collection = t_;
  lowered.name = "name_lower";
  lowered.field = "name";
  lowered.kind = Kind{Kind::Text};
  lowered.family = engine::IndexFamily::Scalar;
  lowered.per_index_tree = true;
  lowered.expression = engine::IndexExpression{engine::IndexExpression::Kind::Lower, ""};
  auto lower_id = engine::create_index(db(), lowered);
  ASSERT_TRUE(lower_id) << lower_id.error().display();
  commit();
  // Creation is committed before the build step, and the step is committed before the context is
  // opened, so the lookup below works on the finished changes.
  ASSERT_TRUE(engine::build_index_step(db(), *lower_id, 256));
  commit();
  CompileContext c = context();
  // The expected value is a success that holds no index. Having none is not an error at this
  // level, and the caller decides what follows from it.
  EXPECT_EQ(scalar_index_on(c, t_, "n"), QlResult<std::optional<engine::IndexId>>());
  EXPECT_EQ(scalar_index_on(c, t_, "name"), QlResult<std::optional<engine::IndexId>>());
  // An aggregate plan can do without the index: the key falls back to the stored row and the
  // statement still compiles.
  EXPECT_EQ(answer("SELECT name, count(*) FROM t GROUP BY name"),
            "outputs name=key count=acc0; acc count(*); key row name; render 2");
  // A divided key has no such fallback and is refused. Only the first 40 characters are compared,
  // as the full text is already tested among the refusals.
  EXPECT_EQ(answer("SELECT n / 2, count(*) FROM t GROUP BY n / 2").substr(0, 40),
            "refused: `GROUP BY <expression>` is Tier");
}

TEST(AggregateNames, AliasesGroupKeyOutputsAndDateTypes) {
  // The second and third entries are both sums and differ in that one has an alias, which is what
  // the lookups below turn on.
  const std::vector<AggregateEntry> entries = {
      {AggregateArg{AggregateArg::Star{}}, AggregateFn::Count, std::nullopt},
      {AggregateArg{AggregateArg::Column{"x"}}, AggregateFn::Sum, std::string("total")},
      {AggregateArg{AggregateArg::Column{"y"}}, AggregateFn::Sum, std::nullopt},
  };
  EXPECT_EQ(find_aggregate_alias(entries, "count"), std::optional<uint64_t>(0));
  EXPECT_EQ(find_aggregate_alias(entries, "total"), std::optional<uint64_t>(1));
  // The search by function name passes over entry 1, which is known as total, and finds entry 2,
  // the sum without an alias.
  EXPECT_EQ(find_aggregate_alias(entries, "sum"), std::optional<uint64_t>(2));
  EXPECT_EQ(find_aggregate_alias(entries, "avg"), std::nullopt);

  using Source = AggregatePlan::OutputSource;
  // Names and sources are matched by position: g is the group key and n is accumulator 0.
  const std::vector<std::string> names = {"g", "n"};
  const std::vector<Source> sources = {Source{Source::GroupKey{}}, Source{Source::Accumulator{0}}};
  EXPECT_TRUE(find_group_key_output(names, sources, "g"));
  // n is an output but not the key, and c is no output at all; both answer false, so a match needs
  // the name and the key source together.
  EXPECT_FALSE(find_group_key_output(names, sources, "n"));
  EXPECT_FALSE(find_group_key_output(names, sources, "c"));

  EXPECT_TRUE(is_date_type("DATE"));
  // The match is exact, case included, and a timestamp type does not count as a date.
  EXPECT_FALSE(is_date_type("date"));
  EXPECT_FALSE(is_date_type("TIMESTAMP"));
}

}  // namespace compile_aggregate_test
}  // namespace zorvial::lang
