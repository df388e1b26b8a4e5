// Bound WHERE trees run through the query engine over rows with NULL, missing and deleted
// values: the answer is the rows SQL's three-valued logic admits. The tree is turned into the
// engine's filters by a translation of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/query/api.h"
#include "core/engine/src/writes/row_delete.h"
#include "lang/src/compile/boolean/bind_predicate.h"
#include "lang/tests/compile/compile_fixture.h"
#include "lang/tests/compile/parsed_where.h"

namespace zorvial::lang {
namespace bound_predicate_engine_test {

using engine::FilterSpec;
using engine::Kind;
using engine::LayoutField;
using Keys = std::set<std::string>;

engine::ScalarValue scalar_value(const SlotValue& value) {
  switch (value.value.index()) {
    case 1:
      return engine::ScalarValue::of_text(std::get<1>(value.value));
    case 2:
      return engine::ScalarValue::of_int(std::get<2>(value.value));
    case 3:
      return engine::ScalarValue::of_real(std::get<3>(value.value));
    case 4:
      return engine::ScalarValue::of_bool(std::get<4>(value.value));
    default:
      ADD_FAILURE() << "a Nullish slot value";
      return {};
  }
}

engine::ScalarValueBound scalar_bound(const ScalarBound& bound) {
  switch (bound.kind) {
    case ScalarBound::Kind::Included:
      return engine::ScalarValueBound::included(scalar_value(bound.value));
    case ScalarBound::Kind::Excluded:
      return engine::ScalarValueBound::excluded(scalar_value(bound.value));
    case ScalarBound::Kind::Unbounded:
      break;
  }
  return engine::ScalarValueBound::unbounded();
}

engine::KeyBound key_bound(const KeyBound& bound) {
  std::vector<uint8_t> bytes(bound.value.begin(), bound.value.end());
  switch (bound.kind) {
    case KeyBound::Kind::Included:
      return engine::KeyBound::included(std::move(bytes));
    case KeyBound::Kind::Excluded:
      return engine::KeyBound::excluded(std::move(bytes));
    case KeyBound::Kind::Unbounded:
      break;
  }
  return engine::KeyBound::unbounded();
}

FilterSpec filter_of(const BoundPredicate& node) {
  if (const auto* scalar = node.get_if<BoundPredicate::Scalar>()) {
    engine::ScalarFilter filter = engine::ScalarFilter::is_null();
    if (const auto* eq = std::get_if<BoundPredicate::Scalar::Eq>(&scalar->shape)) {
      filter = engine::ScalarFilter::eq(scalar_value(eq->value));
    } else if (const auto* range = std::get_if<BoundPredicate::Scalar::Range>(&scalar->shape)) {
      filter = engine::ScalarFilter::range(scalar_bound(range->lower), scalar_bound(range->upper));
    } else if (std::holds_alternative<BoundPredicate::Scalar::IsMissing>(scalar->shape)) {
      filter = engine::ScalarFilter::is_missing();
    }
    return FilterSpec::scalar(scalar->index, std::move(filter));
  }
  if (const auto* key = node.get_if<BoundPredicate::Key>())
    return FilterSpec::key(key_bound(key->lower), key_bound(key->upper));
  if (const auto* negation = node.get_if<BoundPredicate::Not>())
    return FilterSpec::complement(filter_of(*negation->child));
  std::vector<FilterSpec> children;
  if (const auto* any = node.get_if<BoundPredicate::Or>()) {
    for (const BoundPredicate& child : any->children) children.push_back(filter_of(child));
    return FilterSpec{FilterSpec::Union{std::move(children)}};
  }
  const auto* all = node.get_if<BoundPredicate::And>();
  EXPECT_NE(all, nullptr) << "an atomic the translation does not know";
  if (all != nullptr)
    for (const BoundPredicate& child : all->children) children.push_back(filter_of(child));
  return FilterSpec{FilterSpec::Intersection{std::move(children)}};
}

class BoundPredicateEngine : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    u_ = table("u", {LayoutField{"x", Kind{Kind::Int}}, LayoutField{"s", Kind{Kind::Text}}});
    scalar_index(u_, "x", Kind{Kind::Int});
    scalar_index(u_, "s", Kind{Kind::Text});
    const std::pair<const char*, const char*> rows[] = {
        {"k1", R"({"x": 1, "s": "a"})"},     {"k2", R"({"x": 2, "s": "b"})"},
        {"k3", R"({"x": null, "s": null})"}, {"k4", R"({})"},
        {"k5", R"({"x": 3, "s": "a"})"},     {"k6", R"({"x": 2, "s": "b"})"},
    };
    for (const auto& [key, doc] : rows) keys_[put(u_, key, doc)] = key;
    auto deleted =
        engine::delete_row(db(), u_, kernel::Bytes(reinterpret_cast<const uint8_t*>("k6"), 2));
    ASSERT_TRUE(deleted) << deleted.error().display();
    commit();
  }

  // The keys of the rows the engine answers for `where`.
  Keys rows_of(std::string_view where) {
    CompileContext c = context();
    auto bound = bind_predicate(c, u_, testing::parsed_where(where));
    if (!bound) {
      ADD_FAILURE() << where << ": " << bound.error().display();
      return {};
    }
    std::vector<FilterSpec> filters{filter_of(*bound)};
    engine::QuerySpec spec;
    spec.collection = u_;
    spec.filters = filters;
    auto prepared = engine::prepare_query(db(), spec);
    if (!prepared) {
      ADD_FAILURE() << where << ": " << prepared.error().to_error().display();
      return {};
    }
    Keys found;
    auto ran = engine::select_pages(*prepared, {}, [&](const engine::QueryPage& page) {
      for (const engine::PageRow& row : page.rows) found.insert(keys_[row.sequence]);
      return engine::PageStep::Continue;
    });
    EXPECT_TRUE(ran) << where << ": " << ran.error().display();
    return found;
  }

  engine::CollectionId u_;
  std::map<uint64_t, std::string> keys_;
};

TEST_F(BoundPredicateEngine, NullAndMissingValuesFollowThreeValuedLogic) {
  const std::pair<const char*, Keys> cases[] = {
      {"x = 2", {"k2"}},
      {"x <> 1", {"k2", "k5"}},
      {"NOT (x = 1)", {"k2", "k5"}},
      {"x NOT IN (1, 2)", {"k5"}},
      {"NOT (x < 2)", {"k2", "k5"}},
      {"NOT (x BETWEEN 2 AND 3)", {"k1"}},
      {"s <> 'a' OR x = 1", {"k1", "k2"}},
      {"NOT (s = 'a' AND x = 1)", {"k2", "k5"}},
      {"NOT (s = 'a' OR x = 2)", {}},
      {"_key <> 'k1'", {"k2", "k3", "k4", "k5"}},
      {"_key IN ('k1', 'k6', 'k9')", {"k1"}},
      {"_key >= 'k3' AND x > 0", {"k5"}},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(rows_of(where), expected) << where;
}

}  // namespace bound_predicate_engine_test
}  // namespace zorvial::lang
