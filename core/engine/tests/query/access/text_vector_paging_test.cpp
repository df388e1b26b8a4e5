// Paging over the text merge and vector walks: a query's pages of 1, 7 and 256 candidates,
// each page a walk opened afresh (the text walks at the last row delivered, as a continued
// query hands it to the opener; the vector walks from their start, since a vector ranking
// keeps no walk position) and keeping only the candidates after the last one delivered,
// concatenate to one walk to its end with no candidate twice.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/tests/support/vector_index_fixture.h"

namespace zorvial::engine::testing {
namespace text_vector_paging_test {

constexpr int kRows = 400;

std::string shown(const QueryError& error) { return error.to_error().display(); }

// A candidate's place in the order a page ranks by: the exact walk's rows without a vector come
// after those with one; otherwise by sequence.
using Rank = std::pair<int, uint64_t>;
Rank rank_of(const Candidate& candidate) {
  return {candidate.walk_data ? 0 : 1, candidate.entity.sequence};
}

struct WalkCase {
  std::string name;
  DriverPlan plan;
  bool resumes = false;     // the opener takes the last row delivered (walks in entity order)
  bool vectorless = false;  // the exact walk also yields the rows without a vector
};

// Rows r000..r399: nick "ant" on the even ones, "bee" on every third, then "cat"; a vector on
// every row but each fourth. The indexes are built over the rows, so the text postings lie in
// packed segments.
class TextVectorPagingTest : public VectorIndexFixture {
 protected:
  void SetUp() override {
    VectorIndexFixture::SetUp();
    for (int i = 0; i < kRows; ++i) {
      std::string nick = std::string(i % 2 == 0 ? "ant " : "") + (i % 3 == 0 ? "bee " : "") + "cat";
      std::string doc = R"({"nick":")" + nick + "\"";
      if (i % 4 != 0) doc += R"(,"emb":[1,)" + std::to_string(i) + ",0.5]";
      put("r" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i), doc + "}");
      if (i % 100 == 99) commit();
    }
    text_ = built("by_nick", IndexFamily::Text);
    exact_ = built("by_emb", IndexFamily::ExactVector);
    quantized_ = built("by_emb_q", IndexFamily::QuantizedVector);
    vamana_ = built("by_emb_v", IndexFamily::VamanaGraph);
  }

  IndexId built(const std::string& name, IndexFamily family) {
    IndexId id = create(family_request(docs_, name, family));
    if (family == IndexFamily::Text) {
      EXPECT_TRUE(write_empty_text_corpus(db(), id));
    }
    commit();
    for (int step = 0; step < 1000 && descriptor(id).state != IndexState::Ready; ++step) {
      auto done = build_index_step(db(), id, 64);
      EXPECT_TRUE(done) << name << ": " << done.error().display();
      commit();
      if (!done) break;
    }
    EXPECT_EQ(descriptor(id).state, IndexState::Ready) << name;
    return id;
  }

  WalkCase text_case(const char* text, TextMode mode) {
    auto query = resolve_text_query(db(), docs_, text_, text, mode);
    EXPECT_TRUE(query) << query.error().display();
    return WalkCase{std::string(text) + " mode " + std::to_string(int(mode)),
                    DriverPlan{DriverPlan::Text{0, *query}}, true, false};
  }

  DriverCursor open(const WalkCase& c, std::optional<ResumeKey> resume) {
    DriverOpenOptions options;
    options.resume = std::move(resume);
    auto cursor = open_candidate_driver(db(), docs_, c.plan, {}, std::move(options));
    EXPECT_TRUE(cursor) << c.name << ": " << shown(cursor.error());
    if (!c.vectorless) return std::move(*cursor);
    auto prepared = prepare_exact_vector_walk(std::move(*cursor), db());
    EXPECT_TRUE(prepared) << c.name << ": " << shown(prepared.error());
    return std::move(*prepared);
  }

  // The candidates of pages of `page_size`, each page from a walk opened afresh; page_size 0:
  // one walk to its end.
  std::vector<Rank> pages(const WalkCase& c, size_t page_size) {
    std::vector<Rank> delivered;
    for (int page = 0; page <= 2 * kRows; ++page) {
      std::optional<Rank> after;
      std::optional<ResumeKey> resume;
      if (!delivered.empty()) {
        after = delivered.back();
        if (c.resumes) resume = ResumeKey{RankKey{}, after->second, docs_};
      }
      DriverCursor cursor = open(c, std::move(resume));
      BudgetMeter meter{QueryBudget{}};
      size_t taken = 0;
      while (page_size == 0 || taken < page_size) {
        auto step = cursor.next_candidate(meter);
        if (!step) {
          ADD_FAILURE() << c.name << ": " << shown(step.error());
          return delivered;
        }
        if (!*step) return delivered;
        Rank rank = rank_of(**step);
        if (after && !(*after < rank)) continue;  // at or before the last row delivered
        delivered.push_back(rank);
        ++taken;
      }
    }
    ADD_FAILURE() << c.name << ": the pages did not end";
    return delivered;
  }

  IndexId text_, exact_, quantized_, vamana_;
};

TEST_F(TextVectorPagingTest, PagesOfAnySizeConcatenateToOneWalk) {
  const WalkCase cases[] = {
      text_case("bee cat", TextMode::Any),
      text_case("ant bee", TextMode::All),
      text_case("bee cat", TextMode::Phrase),
      text_case("ant bee", TextMode::Search),
      {"exact", DriverPlan{DriverPlan::ExactVector{descriptor(exact_)}}},
      {"exact with the rows without a vector",
       DriverPlan{DriverPlan::ExactVector{descriptor(exact_)}}, false, true},
      {"quantized", DriverPlan{DriverPlan::QuantizedVector{descriptor(quantized_)}}},
      {"vamana", DriverPlan{DriverPlan::VamanaVector{descriptor(vamana_)}}},
  };
  {
    // The text streams read packed segments, where a resumed stream may start below the row
    // it resumes at.
    DriverCursor cursor = open(cases[0], std::nullopt);
    EXPECT_NE(std::get<TextWalk>(cursor.walk()).terms.at(0).stream.segment_state(),
              TextPostingStream::SegmentState::Absent);
  }
  for (const WalkCase& c : cases) {
    const std::vector<Rank> whole = pages(c, 0);
    EXPECT_GE(whole.size(), 8u) << c.name;
    EXPECT_EQ(std::set<Rank>(whole.begin(), whole.end()).size(), whole.size()) << c.name;
    for (size_t page_size : {1, 7, 256})
      EXPECT_EQ(pages(c, page_size), whole) << c.name << " " << page_size;
  }
  EXPECT_EQ(pages(cases[0], 0).size(), size_t(kRows));
  EXPECT_EQ(pages(cases[5], 0).size(), size_t(kRows));
}

}  // namespace text_vector_paging_test
}  // namespace zorvial::engine::testing
