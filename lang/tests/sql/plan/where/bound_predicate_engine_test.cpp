// Bound WHERE trees run through the query engine over rows with NULL, missing and deleted
// values: the answer is the rows SQL's three-valued logic admits. The tree is turned into the
// engine's filters by the tests' translation.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/query/api.h"
#include "core/engine/src/writes/row_delete.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/engine_filters.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace bound_predicate_engine_test {

using engine::Kind;
using engine::LayoutField;
using Keys = std::set<std::string>;

// Checks which rows a bound WHERE tree really selects, where a printed tree could look right and
// still treat NULL wrongly. SetUp stores six rows, deletes one and remembers the sequence number
// of each; rows_of binds the text, runs it through the engine and maps the returned sequences back
// to keys. Results are compared as sets, so row order plays no part.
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
    // k6 holds the same values as k2, so x = 2 answering only k2 shows that the deleted row is
    // gone. The length 2 leaves out the literal's terminating zero.
    auto deleted =
        engine::delete_row(db(), u_, kernel::Bytes(reinterpret_cast<const uint8_t*>("k6"), 2));
    ASSERT_TRUE(deleted) << deleted.error().display();
    commit();
  }

  // The keys of the rows the engine answers for `where`.
  Keys rows_of(std::string_view where) {
    CompileContext c = context();
    auto bound = bind_predicate(c, u_, testing::parsed_where(where));
    // The failure is recorded explicitly because an empty set is also a valid answer, expected by
    // one of the cases.
    if (!bound) {
      ADD_FAILURE() << where << ": " << bound.error().display();
      return {};
    }
    Keys found;
    for (uint64_t sequence : testing::engine_rows(db(), u_, *bound)) found.insert(keys_[sequence]);
    return found;
  }

  engine::CollectionId u_;
  std::map<uint64_t, std::string> keys_;
};

TEST_F(BoundPredicateEngine, NullAndMissingValuesFollowThreeValuedLogic) {
  // k3 has NULLs and k4 lacks both fields, so comparisons on x or s are unknown for them and stay
  // unknown under NOT. In NOT (s = 'a' AND x = 1), k5 passes because x = 1 is false there. Both
  // rows do have a key, so _key <> 'k1' keeps them.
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
