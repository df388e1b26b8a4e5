/*
 * Checks how a query is prepared and then walked in batches through the public calls. A test fills
 * the fixture's collection, prepares a request, and passes the PreparedQuery by reference to
 * drive_candidates, which records in it where the next call goes on. That state makes a walk
 * one-way: a test that needs a fresh start prepares again. Refusals come back as error values and
 * are compared by their printed text, while the budget tests read the work counters of a batch.
 */
#include "engine/query/prepared_query.h"

#include <gtest/gtest.h>

#include "dml_fixture.h"

namespace zorvial::engine::testing {
namespace {

class PreparedQueryTest : public DmlFixture {
 protected:
  QResult<PreparedQuery> prepare(const std::vector<QueryFilter>& filters,
                                 DriverRequest driver = DriverRequest::automatic(),
                                 std::optional<CollectionId> collection = std::nullopt) {
    return prepare_query(db(), QueryRequest{collection.value_or(items_), filters, driver});
  }
  static std::string refusal(const QResult<PreparedQuery>& prepared) {
    // A success yields the word "prepared", which matches no expected error, so an unexpected
    // success fails the comparison with a readable text.
    return prepared ? "prepared" : prepared.error().to_error().display();
  }
  // Every candidate of the walk, `max` per call; the sizes of the calls.
  std::vector<EntityId> drive_all(PreparedQuery& prepared, uint64_t max,
                                  std::vector<size_t>* sizes) {
    std::vector<EntityId> all;
    while (true) {
      // Each round gets a new QueryBudget, so the limits hold per call and not for the whole walk;
      // the position carries over in prepared.
      auto batch = drive_candidates(prepared, max, QueryBudget{});
      EXPECT_TRUE(batch) << batch.error().to_error().display();
      if (!batch) return all;
      if (sizes) sizes->push_back(batch->candidates.size());
      all.insert(all.end(), batch->candidates.begin(), batch->candidates.end());
      if (batch->done) return all;
    }
  }
};

TEST_F(PreparedQueryTest, DriverSummariesPrintTheirDerivedForm) {
  EXPECT_EQ((CandidateDriver{CandidateDriverKind::Entities, false, 0}).debug_text(), "Entities");
  EXPECT_EQ((CandidateDriver{CandidateDriverKind::Keys, false, 0}).debug_text(), "Keys");
  EXPECT_EQ((CandidateDriver{CandidateDriverKind::Text, false, 3}).debug_text(),
            "Text(IndexId(3))");
  EXPECT_EQ((CandidateDriver{CandidateDriverKind::Graph, false, 3}).debug_text(),
            "Graph { filter: 3 }");
  EXPECT_EQ((CandidateDriver{CandidateDriverKind::Spatial, true, 5}).debug_text(),
            "Spatial { index: IndexId(5), fallback_world: true }");
  EXPECT_EQ(static_cast<int>(CandidateDriverKind::Membership), 11);
}

TEST_F(PreparedQueryTest, PreparationRefusals) {
  // One filter above the limit of 64. The same list also breaks the rule of a single filter
  // checked below, so this fixes the order too: the count is checked first.
  std::vector<QueryFilter> many(65, n_eq(1));
  EXPECT_EQ(refusal(prepare(many)), "InvalidInput(\"query has more than 64 filters\")");
  // The catalog lookup's own refusal of an unknown collection passes through.
  EXPECT_EQ(refusal(prepare({}, DriverRequest::automatic(), CollectionId{999})),
            "Corrupt(\"all metadata copies missing or damaged\")");

  IndexId building = *create_index(db(), scalar_request(items_, "items_a", "a", Kind{Kind::Int}));
  QueryFilter on_building = QueryFilter::scalar(ScalarIndexRef{building, ScalarKind::Int, items_},
                                                ScalarKeyPredicate::eq(int_key(1)));
  EXPECT_EQ(refusal(prepare({on_building})), "InvalidInput(\"query index is not ready\")");

  CollectionId other = create("other", {LayoutField{"n", Kind{Kind::Int}}});
  EXPECT_EQ(refusal(prepare({n_eq(1)}, DriverRequest::automatic(), other)),
            "InvalidInput(\"query index belongs to another collection\")");
  // Filter positions count from zero, so with one filter 0 is the last valid position and 1 is
  // already beyond it.
  EXPECT_EQ(refusal(prepare({n_eq(1)}, DriverRequest::filter(1))),
            "InvalidInput(\"driver filter position 1 is beyond the query's 1 filter(s)\")");
  EXPECT_EQ(refusal(prepare({n_eq(1), n_eq(2)})),
            "Unsupported(\"a query with more than one filter is not supported by the candidate "
            "drivers yet\")");
  EXPECT_EQ(refusal(prepare({n_eq(1)}, DriverRequest::entities())),
            "Unsupported(\"a filter beside the entity scan (a residual filter) is not supported by "
            "the candidate drivers yet\")");
}

TEST_F(PreparedQueryTest, EntitiesWalkResumesAfterTheLastCandidate) {
  fill(10);
  auto prepared = prepare({});
  ASSERT_TRUE(prepared);
  PlanDescription plan = explain_prepared_query(*prepared);
  EXPECT_EQ(plan.driver.kind, CandidateDriverKind::Entities);
  EXPECT_FALSE(plan.index.has_value());
  std::vector<size_t> sizes;
  std::vector<EntityId> all = drive_all(*prepared, 4, &sizes);
  // Ten rows at four per call give 4, 4 and 2. The short batch already reports done, or a fourth
  // size of 0 would follow.
  EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 2}));
  ASSERT_EQ(all.size(), 10u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].sequence, i + 1);
  EXPECT_EQ(prepared->resume.debug_text(), "Entity");
  // Exactly as many rows as asked for: the walk still knows that nothing follows.
  auto exact = prepare({});
  EXPECT_TRUE(drive_candidates(*exact, 10, QueryBudget{})->done);
}

TEST_F(PreparedQueryTest, EntitiesWalkChargesCandidatesAndPrimaryReads) {
  fill(5);
  auto prepared = prepare({});
  auto batch = drive_candidates(*prepared, 100, QueryBudget{});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->work.candidates, 5u);
  EXPECT_EQ(batch->work.primary_reads, 5u);
  QueryBudget tight;
  // Five rows need five primary reads. With a limit of 3 the fourth read is refused, and the call
  // as a whole fails instead of handing back the three candidates found.
  tight.primary_reads = 3;
  auto again = prepare({});
  auto refused = drive_candidates(*again, 100, tight);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_error().display(),
            "BudgetExceeded { resource: PrimaryReads, limit: 3, attempted: 4 }");
}

TEST_F(PreparedQueryTest, ScalarWalkOverEqAndRange) {
  fill(20);
  auto eq = prepare({n_eq(7)});
  ASSERT_TRUE(eq);
  PlanDescription plan = explain_prepared_query(*eq);
  EXPECT_EQ(plan.driver.kind, CandidateDriverKind::Scalar);
  EXPECT_EQ(plan.index, n_index_);
  // The expected results show that row s holds n = s - 1: the value 7 belongs to sequence 8, and
  // the values 5 to 14 belong to sequences 6 to 15.
  std::vector<EntityId> seven = drive_all(*eq, 10, nullptr);
  ASSERT_EQ(seven.size(), 1u);
  EXPECT_EQ(seven[0], (EntityId{items_, 8}));

  auto range = prepare({n_between(5, 14)}, DriverRequest::filter(0));
  ASSERT_TRUE(range);
  std::vector<size_t> sizes;
  std::vector<EntityId> found = drive_all(*range, 3, &sizes);
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 3, 1}));
  ASSERT_EQ(found.size(), 10u);
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].sequence, 6 + i);
  EXPECT_EQ(range->resume.debug_text(), "Scalar(IndexId(" + std::to_string(n_index_.value) + "))");

  // Prepared anew because range has been walked to its end. The posting for 15, just past the
  // range, is not charged: ten postings, ten candidates.
  auto counted = prepare({n_between(5, 14)});
  auto batch = drive_candidates(*counted, 100, QueryBudget{});
  EXPECT_EQ(batch->work.scalar_postings, 10u);
  EXPECT_EQ(batch->work.candidates, 10u);
}

TEST_F(PreparedQueryTest, ScalarRangeSkipsNullPostings) {
  fill(3);
  // The fourth row does reach the collection, but its null is no value of the range, so even a
  // range open at both ends returns three rows.
  ASSERT_TRUE(put_entry(db(), items_, "nulled", json(R"({"n": null})")));
  QueryFilter all =
      QueryFilter::scalar(ScalarIndexRef{n_index_, ScalarKind::Int, items_},
                          ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::unbounded()));
  auto prepared = prepare({all});
  ASSERT_TRUE(prepared);
  EXPECT_EQ(drive_all(*prepared, 10, nullptr).size(), 3u);
}

TEST_F(PreparedQueryTest, ReadsRefuseAPoisonedHandle) {
  fill(2);
  auto prepared = prepare({});
  // Poisoned after preparation, so the refusal asserted below comes from driving the query and not
  // from preparing it.
  db().set_poisoned();
  auto refused = drive_candidates(*prepared, 10, QueryBudget{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_error().display(), "Failed");
  rollback();
}

}  // namespace
}  // namespace zorvial::engine::testing
