// A search() expansion made at prepare and kept with a plan: the run on the same view takes it
// in place of walking the dictionary again, and a run for another text, another index, another
// store or after a write expands afresh.
#include "core/engine/src/index/text/kept_search_expansion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/src/index/text/text_query.h"
#include "core/engine/tests/index/text/text_query_fixture.h"

namespace zorvial::engine {
namespace kept_search_expansion_test {

using testing::ok;
using Strings = std::vector<std::string>;

constexpr CollectionId kDocs{1};
constexpr IndexId kIndex{1};

class KeptSearchExpansionTest : public testing::TextQueryFixture {
 protected:
  void SetUp() override {
    TextQueryFixture::SetUp();
    register_index(text_descriptor(kIndex, kDocs));
    put(index_tag_key(kTextCorpusStatsTag, kIndex), encode_text_corpus_stats({10, 45}));
    term(kIndex, "quick", 5);
    term(kIndex, "quack", 1);
    term(kIndex, "brown", 2);
  }
  Result<TextQuery> resolve(std::string_view text, const KeptSearchExpansion* kept) {
    return resolve_text_query(db(), kDocs, kIndex, text, TextMode::Search, kept);
  }
  // `kept` with its terms cut to "quick" alone, one member in the first group: a run that
  // answers these terms took the kept expansion.
  static std::shared_ptr<KeptSearchExpansion> altered(const KeptSearchExpansion& kept) {
    auto out = std::make_shared<KeptSearchExpansion>(kept);
    out->expansion.terms = {"quick"};
    out->expansion.groups = {{TermExpansion{0, 0, 1.0, 0}}, {}};
    return out;
  }
};

// The kept expansion is the one a run would make, and a run on the same view answers from it.
TEST_F(KeptSearchExpansionTest, ARunOnTheSameViewTakesTheKeptExpansion) {
  std::shared_ptr<const KeptSearchExpansion> kept =
      ok(keep_search_expansion(db(), kIndex, "quick brwn"));
  const TextQuery fresh = ok(resolve("quick brwn", nullptr));
  EXPECT_EQ(kept->expansion.terms, fresh.terms);
  EXPECT_EQ(kept->expansion.groups, fresh.groups);
  EXPECT_EQ(kept->expansion.truncated, fresh.truncated);

  const TextQuery same = ok(resolve("quick brwn", kept.get()));
  EXPECT_EQ(same.terms, fresh.terms);
  EXPECT_EQ(same.groups, fresh.groups);
  EXPECT_EQ(same.document_frequencies, fresh.document_frequencies);
  EXPECT_EQ(same.idf, fresh.idf);

  const std::shared_ptr<KeptSearchExpansion> cut = altered(*kept);
  const TextQuery taken = ok(resolve("quick brwn", cut.get()));
  EXPECT_EQ(taken.terms, Strings{"quick"});
  EXPECT_EQ(taken.document_frequencies, std::vector<uint64_t>{5});
  ASSERT_EQ(taken.groups.size(), 2u);
  EXPECT_EQ(taken.groups[0].size(), 1u);
}

// Another text, another index or another store never takes it, and neither does any run after
// the store has moved: each expands again and answers the dictionary as it then stands.
TEST_F(KeptSearchExpansionTest, ARunOffTheKeptViewExpandsAgain) {
  const std::shared_ptr<KeptSearchExpansion> cut =
      altered(*ok(keep_search_expansion(db(), kIndex, "quick brwn")));
  EXPECT_EQ(ok(resolve("quick brown", cut.get())).terms, ok(resolve("quick brown", nullptr)).terms);

  auto other_index = std::make_shared<KeptSearchExpansion>(*cut);
  other_index->index = IndexId{2};
  EXPECT_EQ(ok(resolve("quick brwn", other_index.get())).terms, (Strings{"quack", "quick"}));

  auto other_store = std::make_shared<KeptSearchExpansion>(*cut);
  other_store->store.reset();
  EXPECT_EQ(ok(resolve("quick brwn", other_store.get())).terms, (Strings{"quack", "quick"}));

  term(kIndex, "brwnish", 1);  // a term the last token now matches by its prefix
  const TextQuery after = ok(resolve("quick brwn", cut.get()));
  EXPECT_EQ(after.terms, (Strings{"brwnish", "quack", "quick"}));
  EXPECT_EQ(after.terms, ok(resolve("quick brwn", nullptr)).terms);
}

// The store is told by its pager, which no other store shares: an expansion kept on one
// database is not taken on another whose change count happens to be the same.
TEST_F(KeptSearchExpansionTest, AnotherStoreNeverTakesIt) {
  testing::TempDir elsewhere{"kept"};
  Database second = testing::open_ok(elsewhere.sub("db"));
  std::shared_ptr<const KeptSearchExpansion> kept =
      ok(keep_search_expansion(db(), kIndex, "quick brwn"));
  auto moved = std::make_shared<KeptSearchExpansion>(*kept);
  moved->changes = second.store().change_count();
  EXPECT_TRUE(kept->serves(db(), kIndex, "quick brwn"));
  EXPECT_FALSE(moved->serves(second, kIndex, "quick brwn"));
  EXPECT_FALSE(kept->serves(db(), kIndex, "quick brown"));
  EXPECT_FALSE(kept->serves(db(), IndexId{2}, "quick brwn"));
}

}  // namespace kept_search_expansion_test
}  // namespace zorvial::engine
