// The compiler's run of the typo-tolerant expansion: the notice of a truncated expansion, the
// statement's search record, and the refusals of an index that is not ready and of a text
// beyond the analyzer's limit.
#include "lang/src/sql/plan/where/fuzzy_search_compile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/tests/index/text/text_query_fixture.h"

namespace zorvial::lang {
namespace fuzzy_search_compile_test {

using engine::CollectionId;
using engine::Error;
using engine::IndexDescriptor;
using engine::IndexId;
using engine::IndexState;
using Strings = std::vector<std::string>;

constexpr CollectionId kDocs{1};

// Zero padding makes byte order equal numeric order: numbered("a", 7, 4) gives "a0007", which
// sorts before "a0010".
std::string numbered(const std::string& stem, int n, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", width, n);
  return stem + digits;
}

class FuzzySearchCompile : public engine::testing::TextQueryFixture {
 protected:
  // Ids start at 1 and are not reused within a test, so each index has its own dictionary.
  IndexId next_index() { return IndexId{++indexes_}; }
  uint64_t indexes_ = 0;
};

TEST_F(FuzzySearchCompile, CompileReportsTheBoundAndRecordsTheSearch) {
  IndexId wide = next_index();
  register_index(text_descriptor(wide, kDocs));
  // 5,000 terms share the prefix `a`, more than the 4,096 entries an expansion may visit.
  for (int n = 0; n < 5000; ++n) term(wide, numbered("a", n, 4), 1);
  IndexId small = next_index();
  register_index(text_descriptor(small, kDocs));
  term(small, "apple", 1);

  CompileContext context{db()};
  ASSERT_TRUE(compile_search_expansion(context, small, "app"));
  EXPECT_TRUE(context.notices.empty());
  ASSERT_TRUE(context.search);
  EXPECT_EQ(context.search->text, std::optional<std::string>("app"));

  // This reuses the context of the first search. After a second one the record no longer holds a
  // text, while length and index describe the latest: `A!` counts 2, punctuation included, where
  // `app` would count 3.
  ASSERT_TRUE(compile_search_expansion(context, wide, "A!"));
  EXPECT_EQ(context.notices,
            (Strings{"search() stopped at its bound (4096 dictionary entries visited of 4096 "
                     "allowed, 64 terms kept of 64 allowed): the terms below are the best "
                     "matches found up to that cap, not every term within the edit bound"}));
  EXPECT_EQ(context.search->text, std::nullopt);
  EXPECT_EQ(context.search->length, 2u);
  EXPECT_EQ(context.search->index, wide);

  IndexDescriptor building = text_descriptor(next_index(), kDocs);
  building.state = IndexState::Building;
  register_index(building);
  EXPECT_TRUE(engine::testing::fails_with(compile_search_expansion(context, building.id, "app"),
                                          Error::Kind::InvalidInput, "index is not ready"));
  // 64 KiB is 65,536 bytes, so this text is over the limit by a single byte.
  EXPECT_TRUE(engine::testing::fails_with(
      compile_search_expansion(context, small, std::string(65536 + 1, 'a')),
      Error::Kind::InvalidInput, "indexed text exceeds 64 KiB"));
  // Neither refusal adds a notice; the one left is from the search of `wide`.
  EXPECT_EQ(context.notices.size(), 1u);
}

}  // namespace fuzzy_search_compile_test
}  // namespace zorvial::lang
