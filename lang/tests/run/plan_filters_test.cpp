// The walk of a plan's bound filters into the engine's filter items: boolean trees keep their
// shape and child order and sit at their own positions, leaves carry their values, and the
// items answer the same rows as the tests' own translation of the bound trees.
#include "lang/src/run/plan_filters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/tests/run/walk_fixture.h"

namespace zorvial::lang {
namespace plan_filters_test {

// The item's kind tree, each leaf with its index: Complement[Union[Scalar(1), Key]].
std::string shape(const engine::FilterSpec& spec) {
  using engine::FilterSpec;
  // Calls shape() again for every child, so nesting of any depth comes out as nested brackets,
  // with the children in stored order and an empty list as "[]".
  auto list = [](const std::vector<FilterSpec>& children) {
    std::string out = "[";
    for (size_t child = 0; child < children.size(); ++child)
      out += (child ? ", " : "") + shape(children[child]);
    return out + "]";
  };
  // The index is part of the text but the filter's value is not: `a = 1` and `a = 2` render alike.
  // A swapped column shows up here, while a wrong value has to be caught by the tests that look
  // into the leaf or run the items.
  if (const auto* scalar = std::get_if<FilterSpec::Scalar>(&spec.data))
    return kernel::str_cat("Scalar(", scalar->index.value, ")");
  if (const auto* text = std::get_if<FilterSpec::Text>(&spec.data))
    return kernel::str_cat("Text(", text->index.value, ")");
  if (std::holds_alternative<FilterSpec::Point>(spec.data)) return "Point";
  if (std::holds_alternative<FilterSpec::Key>(spec.data)) return "Key";
  if (std::holds_alternative<FilterSpec::Set>(spec.data)) return "Set";
  if (const auto* any = std::get_if<FilterSpec::Union>(&spec.data))
    return "Union" + list(any->children);
  if (const auto* all = std::get_if<FilterSpec::Intersection>(&spec.data))
    return "Intersection" + list(all->children);
  // The single operand of a negation is held in a vector too, so the same helper prints it: NOT (a
  // = 2) becomes "Complement[Scalar(i)]", where i is the index number.
  if (const auto* negation = std::get_if<FilterSpec::Complement>(&spec.data))
    return "Complement" + list(negation->child);
  // An item kind not listed above yields a text that no expected shape contains, so it fails the
  // comparison instead of passing unnoticed.
  return "Other";
}

// One text per item in the order of the items, so comparing the vectors checks position and count
// as well as shape.
std::vector<std::string> shapes(const std::vector<engine::FilterSpec>& specs) {
  std::vector<std::string> out;
  for (const engine::FilterSpec& spec : specs) out.push_back(shape(spec));
  return out;
}

// The helpers build the text shape() gives a scalar leaf from the fixture's index ids, so the
// expected shapes hold no fixed id numbers.
class PlanFilters : public testing::WalkFixture {
 protected:
  std::string a() const { return kernel::str_cat("Scalar(", a_.value, ")"); }
  std::string r() const { return kernel::str_cat("Scalar(", r_.value, ")"); }
  std::string name() const { return kernel::str_cat("Scalar(", name_.value, ")"); }
};

TEST_F(PlanFilters, BooleanTreesKeepTheirShapeOrderAndPosition) {
  struct Case {
    const char* where;
    // One entry per top-level item, in the order the WHERE names them.
    std::vector<std::string> expected;
  };
  // The AND at the top of a WHERE has no item of its own: its operands become separate entries, so
  // `a = 1 AND r = 2.0` expects two scalars and no Intersection. An AND below an OR has to keep
  // its node, as in the fourth case, where it becomes Intersection[r, Complement[name]] inside the
  // Union. A chain of ORs is one Union with three children, not a Union within a Union.
  const Case cases[] = {
      {"NOT (a = 1 OR r = 2.0)", {"Complement[Union[" + a() + ", " + r() + "]]"}},
      {"a = 1 OR r = 2.0 OR name = 'x'", {"Union[" + a() + ", " + r() + ", " + name() + "]"}},
      {"(a = 1 OR r = 1.0) AND name = 'x' AND _key = 'k1' AND NOT (a = 2)",
       {"Union[" + a() + ", " + r() + "]", name(), "Key", "Complement[" + a() + "]"}},
      {"(a = 1 OR (r = 2.0 AND NOT name = 'y')) AND a > 0",
       {"Union[" + a() + ", Intersection[" + r() + ", Complement[" + name() + "]]]", a()}},
      {"a = 1 AND r = 2.0", {a(), r()}},
  };
  for (const Case& c : cases) {
    const SelectPlan plan = select_plan(std::string("SELECT a FROM t WHERE ") + c.where);
    EXPECT_EQ(shapes(plan_filter_specs(plan.filters)), c.expected) << c.where;
  }
}

// No bound filters give an empty vector, not one item with an empty child list.
TEST_F(PlanFilters, AnEmptyListGivesNoItems) { EXPECT_TRUE(plan_filter_specs({}).empty()); }

TEST_F(PlanFilters, LeavesCarryTheirValuesAndBounds) {
  const SelectPlan plan =
      select_plan("SELECT a FROM t WHERE a > 2 AND r <= 4.0 AND name = 'x' AND _key >= 'k2'");
  const std::vector<engine::FilterSpec> specs = plan_filter_specs(plan.filters);
  // Stops the test before the fixed positions below are indexed. Item i belongs to the i-th
  // condition of the WHERE.
  ASSERT_EQ(specs.size(), 4u);
  // std::get throws if the leaf is of another kind, so each of these lines also checks the kind of
  // its item.
  const auto& a_range = std::get<engine::FilterSpec::Scalar>(specs[0].data).filter;
  EXPECT_EQ(a_range.kind, engine::ScalarFilter::Kind::Range);
  // `a > 2` is a range open at 2 with no upper end. Included in place of Excluded would also admit
  // rows where a is 2.
  EXPECT_EQ(a_range.lower.kind, engine::ScalarValueBound::Kind::Excluded);
  EXPECT_EQ(a_range.lower.value, engine::ScalarValue::of_int(2));
  EXPECT_EQ(a_range.upper.kind, engine::ScalarValueBound::Kind::Unbounded);
  const auto& r_range = std::get<engine::FilterSpec::Scalar>(specs[1].data).filter;
  EXPECT_EQ(r_range.upper.kind, engine::ScalarValueBound::Kind::Included);
  EXPECT_EQ(r_range.upper.value, engine::ScalarValue::of_real(4.0));
  const auto& name_eq = std::get<engine::FilterSpec::Scalar>(specs[2].data).filter;
  // An equality is a kind of its own that carries one value, not a range with two equal ends.
  EXPECT_EQ(name_eq.kind, engine::ScalarFilter::Kind::Eq);
  EXPECT_EQ(name_eq.value, engine::ScalarValue::of_text("x"));
  const auto& key = std::get<engine::FilterSpec::Key>(specs[3].data);
  // Key bounds are compared as bytes, so 'k2' is expected as the two characters k and 2. `>=`
  // includes the bound and leaves the upper side open.
  EXPECT_EQ(key.lower, engine::KeyBound::included({'k', '2'}));
  EXPECT_FALSE(key.upper.bounded());
}

// The walk's items run by the engine admit exactly the rows SQL's three-valued logic admits: a
// row whose value is NULL or missing matches neither a comparison nor its negation.
TEST_F(PlanFilters, ItemsAdmitTheRowsTheWhereClauseAdmits) {
  struct Case {
    const char* where;
    std::set<std::string> keys;
  };
  // The sets for r fit together through NULL: k2 passes NOT IN (1.5, 4.0) but not `<> 9.0`, so it
  // holds 9.0. k5 is in neither set, so it has no value for r, and for the same reason `NOT r >
  // 2.0` does not bring it back. A complement that simply took all the other rows would add k5 to
  // that set.
  const Case cases[] = {
      {"NOT (a = 1 OR a = 3)", {"k3", "k4", "k5"}},
      {"a <> 2", {"k1", "k2", "k4", "k5"}},
      {"NOT r > 2.0", {"k1", "k4"}},
      {"r <> 9.0", {"k1", "k3", "k4"}},
      {"r NOT IN (1.5, 4.0)", {"k2", "k4"}},
      {"name IN ('x', 'y') AND NOT r > 2.0", {"k1", "k4"}},
      {"(a BETWEEN 2 AND 4 OR name = 'y') AND NOT _key = 'k3'", {"k1", "k2", "k5"}},
      {"to_tsvector('simple', body) @@ to_tsquery('simple', 'cat') OR a = 5",
       {"k1", "k2", "k4", "k5"}},
      {"ST_DWithin(loc, ST_MakePoint(0, 0)::geography, 120000)", {"k1", "k3", "k5"}},
  };
  for (const Case& c : cases) {
    const SelectPlan plan = select_plan(std::string("SELECT a FROM t WHERE ") + c.where);
    const std::vector<engine::FilterSpec> specs = plan_filter_specs(plan.filters);
    engine::QuerySpec spec;
    spec.collection = t_;
    spec.filters = specs;
    auto prepared = engine::prepare_query(db(), spec);
    ASSERT_TRUE(prepared) << c.where << ": " << prepared.error().to_error().display();
    // A set, because the filters decide which rows are found and this test makes no claim about
    // their order.
    std::set<std::string> found;
    auto ran = engine::select_pages(*prepared, {}, [&](const engine::QueryPage& page) {
      // Pages name a row by its sequence, and the fixture's keys_ turns that back into the key the
      // cases are written with. Continue after each page asks for the next one, so rows on later
      // pages are counted too.
      for (const engine::PageRow& row : page.rows) found.insert(keys_[row.sequence]);
      return engine::PageStep::Continue;
    });
    // Checked before the set is compared, since a run that failed midway could have left some of
    // its keys in it.
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(found, c.keys) << c.where;
  }
}

}  // namespace plan_filters_test
}  // namespace zorvial::lang
