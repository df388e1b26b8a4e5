// Random folded SELECTs (GROUP BY a column, GROUP BY `col / n`, DISTINCT or the whole table,
// with count, sum, min, max and avg, HAVING, ORDER BY an alias or the key, LIMIT, and a range
// WHERE) compiled, planned and run by the engine's aggregate executor, against brute-force
// grouping of the rows as written, NULL and missing values included.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/sql/plan/select/compile_aggregate.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace aggregate_differential_test {

using engine::AggregateCell;
using engine::AggregateRow;
using engine::Kind;
using engine::LayoutField;

// A cell value as the reference computes it: none is SQL NULL (a missing member reads as NULL).
using Value = std::variant<std::monostate, int64_t, double, std::string>;

// Draws random grouped statements and checks that the compiled, planned and executed answer equals
// one folded directly from rows kept in memory. put_rows writes each row twice, as a JSON document
// for the engine and as a Row in rows_, so both sides work on the same data. Query holds a
// statement as fields, which sql() prints for the engine and reference() evaluates without
// parsing. run() gives back rows or a text, and the test treats a text as a failure. All draws
// come from one generator, rows first and then statements, so one extra draw changes every case
// after it.
bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// NULL first, then numbers by value, then text by bytes: the order of the engine's group keys.
int compare(const Value& a, const Value& b) {
  // Rank settles mixed types before any value is read: 0 for NULL, 1 for both number types, 2 for
  // text. Past the next line both sides therefore have the same rank, and std::get on b cannot
  // throw.
  auto rank = [](const Value& v) {
    return is_null(v) ? 0 : std::holds_alternative<std::string>(v) ? 2 : 1;
  };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  // Two NULLs compare equal here, unlike in a SQL comparison, so reference() puts all NULL and
  // missing keys into one group.
  if (is_null(a)) return 0;
  if (const auto* text = std::get_if<std::string>(&a)) {
    const std::string& other = std::get<std::string>(b);
    return *text < other ? -1 : *text == other ? 0 : 1;
  }
  // Integers are widened to double so that 2 and 2.0 compare equal. The stored values lie between
  // -20 and 20, far inside the range a double holds exactly.
  auto number = [](const Value& v) {
    return std::holds_alternative<int64_t>(v) ? static_cast<double>(std::get<int64_t>(v))
                                              : std::get<double>(v);
  };
  const double x = number(a), y = number(b);
  return x < y ? -1 : x == y ? 0 : 1;
}

// The cell keeps the value's type: an integer result stays an integer and is not turned into a
// real on the way to the comparison.
AggregateCell cell_of(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return {*i};
  if (const auto* d = std::get_if<double>(&v)) return {*d};
  if (const auto* s = std::get_if<std::string>(&v)) return {*s};
  return {AggregateCell::Null{}};
}

struct Column {
  const char* name;
  Kind kind;
  bool indexed;
};

// Positions carry meaning: reference() reads column 0 for the range on k, and random_query draws a
// divided key from columns 0 and 1. Moving k or v breaks both.
const Column kColumns[] = {
    {"k", Kind{Kind::Int}, true},   {"v", Kind{Kind::Int}, true},  {"w", Kind{Kind::Int}, false},
    {"r", Kind{Kind::Real}, false}, {"s", Kind{Kind::Text}, true}, {"u", Kind{Kind::Text}, false},
};
constexpr size_t kColumnCount = std::size(kColumns);
const char* const kWords[] = {"ant", "bee", "cat", "dog"};

// One stored row: per column absent (missing), NULL or a value.
struct Row {
  // The outer optional tells a missing member from a stored NULL. at() folds both into NULL, so
  // the reference gives them the same result.
  std::vector<std::optional<Value>> cells;  // nullopt: missing
  Value at(size_t column) const { return cells[column] ? *cells[column] : Value{}; }
};

// The order is shared with kNames in fn_sql and with the draw of 0 to 5 in random_aggregate; a new
// function has to be added to all three.
enum class Fn { CountStar, Count, Sum, Min, Max, Avg };
const char* fn_sql(Fn fn) {
  static const char* const kNames[] = {"count", "count", "sum", "min", "max", "avg"};
  return kNames[static_cast<size_t>(fn)];
}

struct Aggregate {
  Fn fn;
  size_t column = 0;  // not for CountStar
  std::string sql() const {
    return kernel::str_cat(fn_sql(fn), "(", fn == Fn::CountStar ? "*" : kColumns[column].name, ")");
  }
};

struct Having {
  Aggregate aggregate;
  int op;  // 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=
  int64_t bound;
};

// One generated statement.
struct Query {
  enum class Group { Whole, Column, Divided, Distinct } group = Group::Whole;
  size_t key = 0;
  int64_t divisor = 1;
  std::vector<Aggregate> aggregates;  // aliased a0, a1, ...
  // False leaves the key out of the select list while the statement still groups by it;
  // reference() drops the same cell from its rows.
  bool report_key = true;
  std::vector<Having> having;
  // none; -1 the key ascending; else the alias position.
  std::optional<int> order;
  bool descending = false;
  std::optional<uint64_t> limit;
  std::optional<std::pair<int64_t, int64_t>> k_range;  // WHERE k >= lo AND k < hi

  std::string sql() const {
    std::vector<std::string> items;
    const std::string key_name = kColumns[key].name;
    // DISTINCT prints the key column and nothing else, which is why reference() adds no aggregate
    // cells for this form.
    if (group == Group::Distinct) {
      items.push_back(key_name);
    } else {
      if (group == Group::Column && report_key) items.push_back(key_name);
      if (group == Group::Divided && report_key)
        items.push_back(kernel::str_cat(key_name, " / ", std::to_string(divisor), " AS g"));
      for (size_t i = 0; i < aggregates.size(); ++i)
        items.push_back(kernel::str_cat(aggregates[i].sql(), " AS a", std::to_string(i)));
    }
    std::string text = group == Group::Distinct ? "SELECT DISTINCT " : "SELECT ";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    text += " FROM g";
    if (k_range)
      text += kernel::str_cat(" WHERE k >= ", std::to_string(k_range->first), " AND k < ",
                              std::to_string(k_range->second));
    if (group == Group::Column) text += kernel::str_cat(" GROUP BY ", key_name);
    if (group == Group::Divided)
      text += kernel::str_cat(" GROUP BY ", key_name, " / ", std::to_string(divisor));
    // Indexed by Having::op, so the order has to match the cases of passes(). An op of 3 with
    // bound 4 on count(*) prints " HAVING count(*) <= 4".
    static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
    for (size_t i = 0; i < having.size(); ++i)
      text += kernel::str_cat(i ? " AND " : " HAVING ", having[i].aggregate.sql(), " ",
                              kOps[having[i].op], " ", std::to_string(having[i].bound));
    if (order) {
      // A key order is printed without a direction, since ORDER BY the key DESC is a refusal of
      // the compiler. Position 1 with descending set prints " ORDER BY a1 DESC".
      text += *order < 0 ? kernel::str_cat(" ORDER BY ", key_name)
                         : kernel::str_cat(" ORDER BY a", std::to_string(*order),
                                           descending ? " DESC" : "");
    }
    if (limit) text += kernel::str_cat(" LIMIT ", std::to_string(*limit));
    return text;
  }
};

// The finished value of one aggregate over the rows of a group.
Value fold(const Aggregate& aggregate, const std::vector<const Row*>& rows) {
  // count(*) counts rows and so has to answer before NULLs are dropped: over 1, NULL and 3 it
  // gives 3, while count of the column gives 2.
  if (aggregate.fn == Fn::CountStar) return static_cast<int64_t>(rows.size());
  std::vector<Value> values;
  for (const Row* row : rows)
    if (Value v = row->at(aggregate.column); !is_null(v)) values.push_back(std::move(v));
  switch (aggregate.fn) {
    case Fn::Count:
      return static_cast<int64_t>(values.size());
    case Fn::Sum:
    case Fn::Avg: {
      // With no value left, sum and avg are NULL and not 0; Count has already returned its 0
      // above.
      if (values.empty()) return {};
      // Integers are summed apart so that the sum of an Int column comes back as an integer. Over
      // 2, 3 and NULL the sum is the integer 5 and the average is 5.0 / 2 = 2.5, NULL not being
      // counted.
      int64_t int_sum = 0;
      double real_sum = 0;
      bool real = false;
      for (const Value& v : values) {
        if (const auto* i = std::get_if<int64_t>(&v))
          int_sum += *i;
        else
          real_sum += std::get<double>(v), real = true;
      }
      const double total = static_cast<double>(int_sum) + real_sum;
      if (aggregate.fn == Fn::Avg) return total / static_cast<double>(values.size());
      return real ? Value{total} : Value{int_sum};
    }
    case Fn::Min:
    case Fn::Max: {
      if (values.empty()) return {};
      // Starting from the first value needs the empty check above. The strict comparisons below
      // keep the earlier of two equal values.
      Value best = values.front();
      for (const Value& v : values) {
        const int order = compare(v, best);
        if (aggregate.fn == Fn::Min ? order < 0 : order > 0) best = v;
      }
      return best;
    }
    case Fn::CountStar:
      break;
  }
  return {};
}

bool passes(const Value& value, int op, int64_t bound) {
  // NULL fails every operator, <> included, so a group whose sum is NULL is dropped by both = 3
  // and <> 3. Text fails too, since there is no number to compare.
  if (is_null(value) || std::holds_alternative<std::string>(value)) return false;
  const double x = std::holds_alternative<int64_t>(value)
                       ? static_cast<double>(std::get<int64_t>(value))
                       : std::get<double>(value);
  const double y = static_cast<double>(bound);
  switch (op) {
    case 0:
      return x == y;
    case 1:
      return x != y;
    case 2:
      return x < y;
    case 3:
      return x <= y;
    case 4:
      return x > y;
    default:
      return x >= y;
  }
}

struct Group {
  Value key;
  std::vector<Value> values;  // per aggregate
};

// The answer of `query` over `rows`, computed from the SQL's meaning.
std::vector<AggregateRow> reference(const Query& query, const std::vector<Row>& rows) {
  // Groups are found by a linear search with compare(), so key equality and key order come from
  // the same function. They stand in order of first appearance until the sort below.
  std::vector<std::pair<Value, std::vector<const Row*>>> groups;
  for (const Row& row : rows) {
    if (query.k_range) {
      // A NULL or missing k satisfies neither side of the range, so the row is gone before
      // grouping and does not reach even count(*).
      const Value k = row.at(0);
      if (is_null(k)) continue;
      const int64_t n = std::get<int64_t>(k);
      if (n < query.k_range->first || n >= query.k_range->second) continue;
    }
    Value key;
    // For a whole-table fold the key stays NULL for every row, which makes the search below put
    // all of them into one group.
    if (query.group != Query::Group::Whole) key = row.at(query.key);
    // Integer division truncates toward zero: with divisor 3, the keys -2 to 2 all fall into group
    // 0 and -5 falls into -1. A NULL key is not divided and keeps its own group.
    if (query.group == Query::Group::Divided && !is_null(key))
      key = std::get<int64_t>(key) / query.divisor;
    auto found = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return compare(g.first, key) == 0; });
    if (found == groups.end()) {
      groups.emplace_back(key, std::vector<const Row*>{});
      // emplace_back can move the vector's storage, so the iterator is taken again before it is
      // used.
      found = groups.end() - 1;
    }
    found->second.push_back(&row);
  }
  // A fold of the whole table answers one row even when no row passes WHERE: count(*) is 0 and sum
  // is NULL. The grouped forms answer no rows in that case.
  if (groups.empty() && query.group == Query::Group::Whole)
    groups.emplace_back(Value{}, std::vector<const Row*>{});
  // The accumulators: the select list's, then HAVING's own (reusing an equal one).
  std::vector<Aggregate> accumulators = query.aggregates;
  std::vector<size_t> having_at;
  for (const Having& term : query.having) {
    size_t position = accumulators.size();
    // Taking the minimum finds the first equal accumulator. The column is ignored for count(*),
    // because it is drawn there too but means nothing.
    for (size_t i = 0; i < accumulators.size(); ++i)
      if (accumulators[i].fn == term.aggregate.fn &&
          (term.aggregate.fn == Fn::CountStar || accumulators[i].column == term.aggregate.column))
        position = std::min(position, i);
    // For a select list of sum(v) and HAVING count(*) > 2 AND sum(v) < 9, the first term is
    // appended at 1 and the second reuses 0, so having_at is {1, 0}.
    if (position == accumulators.size()) accumulators.push_back(term.aggregate);
    having_at.push_back(position);
  }
  std::vector<Group> finished;
  for (const auto& [key, members] : groups) {
    Group group{key, {}};
    for (const Aggregate& accumulator : accumulators)
      group.values.push_back(fold(accumulator, members));
    bool keep = true;
    for (size_t i = 0; i < query.having.size(); ++i)
      keep = keep && passes(group.values[having_at[i]], query.having[i].op, query.having[i].bound);
    if (keep) finished.push_back(std::move(group));
  }
  // Key order is the answer's order when nothing else is asked, and it is also the tie order that
  // the stable sort below keeps.
  std::sort(finished.begin(), finished.end(),
            [](const Group& a, const Group& b) { return compare(a.key, b.key) < 0; });
  if (query.order && *query.order >= 0) {
    const size_t at = static_cast<size_t>(*query.order);
    // x and y say that a side has a value. Ascending puts values before NULLs and descending puts
    // NULLs first, while ties stay in ascending key order in both directions.
    std::stable_sort(finished.begin(), finished.end(), [&](const Group& a, const Group& b) {
      const bool x = !is_null(a.values[at]), y = !is_null(b.values[at]);
      if (x && y) {
        const int order = compare(a.values[at], b.values[at]);
        return query.descending ? order > 0 : order < 0;
      }
      if (x != y) return query.descending ? !x : x;
      return false;
    });
  }
  // The cut comes after HAVING and the sorts, so it keeps the first groups of the final order; a
  // limit of 0 leaves none.
  if (query.limit && finished.size() > *query.limit) finished.resize(*query.limit);
  std::vector<AggregateRow> answer;
  for (const Group& group : finished) {
    AggregateRow row;
    if (query.group == Query::Group::Distinct ||
        (query.group != Query::Group::Whole && query.report_key))
      row.push_back(cell_of(group.key));
    // The loop stops at the select list's own aggregates. Accumulators added for HAVING sit behind
    // them in values and must not appear in the row.
    if (query.group != Query::Group::Distinct)
      for (size_t i = 0; i < query.aggregates.size(); ++i) row.push_back(cell_of(group.values[i]));
    answer.push_back(std::move(row));
  }
  return answer;
}

class AggregateDifferential : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    std::vector<LayoutField> fields;
    for (const Column& column : kColumns) fields.push_back(LayoutField{column.name, column.kind});
    g_ = table("g", fields);
    // Three columns get an index and three do not, so random keys and aggregates cover inputs of
    // both sorts.
    for (const Column& column : kColumns)
      if (column.indexed) scalar_index(g_, column.name, column.kind);
  }

  Value random_value(std::mt19937_64& random, const Column& column) {
    switch (column.kind.code) {
      case Kind::Int:
        // The remainder is unsigned and is cast before the subtraction, which gives -20 to 20
        // instead of wrapping below zero.
        return static_cast<int64_t>(random() % 41) - 20;
      case Kind::Real:
        // Half steps from -10 to 10 are exact in binary, so a sum does not depend on the order in
        // which rows are added, and equality can be tested without a tolerance.
        return (static_cast<double>(random() % 41) - 20) / 2;
      default:
        return std::string(kWords[random() % std::size(kWords)]);
    }
  }

  void put_rows(std::mt19937_64& random, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      Row row;
      std::string doc = "{";
      for (const Column& column : kColumns) {
        // A roll of 0 leaves the member out, 1 writes null, and 2 to 9 write a value. The missing
        // case still appends a cell, which keeps cells aligned with kColumns.
        const uint64_t roll = random() % 10;
        if (roll == 0) {
          row.cells.emplace_back();
          continue;
        }
        Value v = roll == 1 ? Value{} : random_value(random, column);
        std::string text = "null";
        if (const auto* n = std::get_if<int64_t>(&v)) text = std::to_string(*n);
        // std::to_string prints six decimals, which is lossless for half steps: 2.5 becomes
        // 2.500000.
        if (const auto* d = std::get_if<double>(&v)) text = std::to_string(*d);
        if (const auto* s = std::get_if<std::string>(&v)) text = "\"" + *s + "\"";
        // The comma depends on what has been written and not on the column's position, since the
        // first columns may be missing.
        if (doc.size() > 1) doc += ",";
        doc += kernel::str_cat("\"", column.name, "\":", text);
        row.cells.emplace_back(std::move(v));
      }
      doc += "}";
      put(g_, "r" + std::to_string(i), doc);
      rows_.push_back(std::move(row));
    }
  }

  Aggregate random_aggregate(std::mt19937_64& random, bool numeric_only) {
    for (;;) {
      // Braced initializers are evaluated left to right, so the function is drawn before the
      // column with every compiler.
      Aggregate aggregate{static_cast<Fn>(random() % 6), random() % kColumnCount};
      const bool text = kColumns[aggregate.column].kind.code == Kind::Text;
      if ((aggregate.fn == Fn::Sum || aggregate.fn == Fn::Avg) && text) continue;
      // HAVING compares numbers, so a min or max of text is drawn again; counting a text column is
      // still allowed.
      if (numeric_only && text && aggregate.fn != Fn::CountStar && aggregate.fn != Fn::Count)
        continue;
      return aggregate;
    }
  }

  Query random_query(std::mt19937_64& random) {
    Query query;
    query.group = static_cast<Query::Group>(random() % 4);
    query.key = random() % kColumnCount;
    if (query.group == Query::Group::Divided) {
      query.key = random() % 2;  // k or v: an Int column with a ready scalar index
      query.divisor = static_cast<int64_t>(1 + random() % 7);
    }
    if (query.group != Query::Group::Distinct) {
      // A whole-table fold has no key to report and needs at least one aggregate, so it gets 1 to
      // 3; the other forms get 0 to 2.
      const size_t count = (query.group == Query::Group::Whole ? 1 : 0) + random() % 3;
      for (size_t i = 0; i < count; ++i)
        query.aggregates.push_back(random_aggregate(random, false));
      // The key may be hidden only when an aggregate remains to be selected, otherwise the select
      // list would be empty.
      query.report_key = query.aggregates.empty() || random() % 4 != 0;
      for (size_t i = random() % 3; i > 0; --i)
        query.having.push_back(Having{random_aggregate(random, true),
                                      static_cast<int>(random() % 6),
                                      static_cast<int64_t>(random() % 21) - 5});
    }
    // 0 asks for no order, 1 for the key order, which a whole-table fold cannot have, and 2 or 3
    // for an alias if a numeric one exists.
    const uint64_t order = random() % 4;
    if (order == 1 && query.group != Query::Group::Whole) query.order = -1;
    // An order by an alias takes a numeric accumulator: a text min or max has no number.
    std::vector<int> numeric;
    for (size_t i = 0; i < query.aggregates.size(); ++i) {
      const Aggregate& a = query.aggregates[i];
      if ((a.fn != Fn::Min && a.fn != Fn::Max) || kColumns[a.column].kind.code != Kind::Text)
        numeric.push_back(static_cast<int>(i));
    }
    if (order >= 2 && !numeric.empty()) {
      query.order = numeric[random() % numeric.size()];
      query.descending = random() % 2 == 0;
    }
    if (random() % 3 == 0) query.limit = random() % 6;
    if (random() % 3 == 0) {
      const int64_t lo = static_cast<int64_t>(random() % 30) - 20;
      // The width is 1 to 20, so the upper bound always lies above the lower one; lo runs from -20
      // to 9.
      query.k_range = std::make_pair(lo, lo + static_cast<int64_t>(1 + random() % 20));
    }
    return query;
  }

  // The compiled plan run by the engine; a refusal's text, or a planning or run error's.
  std::variant<std::vector<AggregateRow>, std::string> run(const std::string& sql) {
    CompileContext c = context();
    auto compiled = compile_aggregate(c, testing::parsed_select(sql));
    if (!compiled) return compiled.error().display();
    // Success has two layers: an error is handled above, and an empty optional means the compiler
    // saw nothing to fold, which is a failure for these statements.
    if (!*compiled) return std::string("no fold");
    const AggregatePlan& plan = **compiled;
    std::vector<engine::FilterSpec> filters;
    for (const BoundPredicate& filter : plan.filters) {
      const auto* scalar = filter.get_if<BoundPredicate::Scalar>();
      const auto* range =
          scalar ? std::get_if<BoundPredicate::Scalar::Range>(&scalar->shape) : nullptr;
      // The generator writes only ranges on k. Any other filter is reported, because dropping it
      // would let more rows through and look like a wrong answer of the engine.
      if (range == nullptr) return std::string("a filter this test does not translate");
      auto bound = [](const ScalarBound& b) {
        if (b.kind == ScalarBound::Kind::Unbounded) return engine::ScalarValueBound::unbounded();
        auto value = engine::ScalarValue::of_int(std::get<int64_t>(b.value.value));
        return b.kind == ScalarBound::Kind::Included ? engine::ScalarValueBound::included(value)
                                                     : engine::ScalarValueBound::excluded(value);
      };
      filters.push_back(engine::FilterSpec::scalar(
          scalar->index, engine::ScalarFilter::range(bound(range->lower), bound(range->upper))));
    }
    auto planned = engine::plan_aggregate(db(), to_aggregate_spec(plan, filters));
    if (!planned) return "plan: " + planned.error().display();
    auto rows = engine::execute_aggregate(aggregate_columns(plan), plan.rendering, *planned);
    if (!rows) return "run: " + rows.error().display();
    return std::move(*rows);
  }

  engine::CollectionId g_;
  std::vector<Row> rows_;
};

TEST_F(AggregateDifferential, EngineAnswersMatchBruteForceGrouping) {
  // The seed is fixed, and the draws use remainders instead of library distributions, so the same
  // statements come up with every standard library.
  std::mt19937_64 random(20261217);
  put_rows(random, 300);
  size_t compared = 0;
  for (int round = 0; round < 400; ++round) {
    const Query query = random_query(random);
    const std::string sql = query.sql();
    SCOPED_TRACE(sql);
    auto got = run(sql);
    // A text fails the round without ending the loop, so one run shows every statement that does
    // not pass; such a round is not counted in compared.
    if (const auto* error = std::get_if<std::string>(&got)) {
      ADD_FAILURE() << *error;
      continue;
    }
    // The vectors are compared position by position, so the order of the groups is tested as well
    // as their contents.
    EXPECT_EQ(std::get<std::vector<AggregateRow>>(got), reference(query, rows_));
    ++compared;
  }
  // Every generated statement lies inside the folded dialect.
  EXPECT_EQ(compared, 400u);
}

}  // namespace aggregate_differential_test
}  // namespace zorvial::lang
