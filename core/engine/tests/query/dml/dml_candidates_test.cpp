/*
 * Checks the walk that hands a write pass its candidate rows in batches. A query is prepared
 * first, then drive_write_candidates is called repeatedly with one CandidateResume, which carries
 * the position from call to call until the batch reports done. The cases cover entity and scalar
 * drivers, the work charged to the budget, null and missing values, and the queries the walk
 * refuses.
 */
#include "core/engine/src/query/dml/dml_candidates.h"

#include <gtest/gtest.h>

#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/tests/query/dml_fixture.h"

namespace zorvial::engine::testing {
namespace dml_candidates_test {

class DmlCandidatesTest : public DmlFixture {
 protected:
  QResult<PreparedQuery> prepare(const std::vector<FilterSpec>& filters,
                                 DriverRequest driver = DriverRequest::automatic()) {
    QuerySpec spec;
    spec.driver = driver;
    spec.filters = filters;
    spec.collection = items_;
    return prepare_query(db(), spec);
  }
  // A batch that succeeds gives "driven", so a refusal that fails to happen shows up as a plain
  // text mismatch.
  static std::string refusal(const QResult<CandidateBatch>& batch) {
    return batch ? "driven" : batch.error().to_error().display();
  }
  // Every candidate of the walk, `max` per call; the sizes of the calls.
  std::vector<EntityId> drive_all(const PreparedQuery& prepared, CandidateResume& resume,
                                  uint64_t max, std::vector<size_t>* sizes) {
    std::vector<EntityId> all;
    while (true) {
      // The same resume goes into each call and is advanced by it; a new one would start the walk
      // again from the first row.
      auto batch = drive_write_candidates(prepared, resume, max, QueryBudget{});
      EXPECT_TRUE(batch) << batch.error().to_error().display();
      // Returns what was gathered so far, because a failed batch has no candidates to read and
      // repeating the call might never end.
      if (!batch) return all;
      if (sizes) sizes->push_back(batch->candidates.size());
      all.insert(all.end(), batch->candidates.begin(), batch->candidates.end());
      if (batch->done) return all;
    }
  }
};

TEST_F(DmlCandidatesTest, EntitiesWalkResumesAfterTheLastCandidate) {
  fill(10);
  auto prepared = prepare({});
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->driver.summary().debug_text(), "Entities");
  CandidateResume resume;
  std::vector<size_t> sizes;
  std::vector<EntityId> all = drive_all(*prepared, resume, 4, &sizes);
  // Ten rows at four per call give 4, 4 and 2.
  EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 2}));
  ASSERT_EQ(all.size(), 10u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].sequence, i + 1);
  EXPECT_TRUE(std::holds_alternative<CandidateResume::Entity>(resume.at));
  // Exactly as many rows as asked for: the walk still knows that nothing follows.
  CandidateResume fresh;
  EXPECT_TRUE(drive_write_candidates(*prepared, fresh, 10, QueryBudget{})->done);
}

TEST_F(DmlCandidatesTest, EntitiesWalkChargesCandidatesAndPrimaryReads) {
  fill(5);
  auto prepared = prepare({});
  CandidateResume resume;
  auto batch = drive_write_candidates(*prepared, resume, 100, QueryBudget{});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->work.candidates, 5u);
  EXPECT_EQ(batch->work.primary_reads, 5u);
  QueryBudget tight;
  // Five rows need five primary reads. With a limit of 3, the fourth read is the one refused,
  // hence attempted: 4.
  tight.primary_reads = 3;
  CandidateResume again;
  EXPECT_EQ(refusal(drive_write_candidates(*prepared, again, 100, tight)),
            "BudgetExceeded { resource: PrimaryReads, limit: 3, attempted: 4 }");
}

TEST_F(DmlCandidatesTest, ScalarWalkOverEqAndRange) {
  fill(20);
  auto eq = prepare({n_eq(7)});
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->driver.summary(),
            (CandidateDriver{CandidateDriverKind::Scalar, false, n_index_.value}));
  CandidateResume resume;
  std::vector<EntityId> seven = drive_all(*eq, resume, 10, nullptr);
  ASSERT_EQ(seven.size(), 1u);
  // Sequences start at 1 while n starts at 0, so the row with n = 7 has sequence 8.
  EXPECT_EQ(seven[0], (EntityId{items_, 8}));

  // Filter 0 is requested as the driver. Both bounds are inclusive, so 5 to 14 gives ten rows, and
  // at three per call the batches are 3, 3, 3 and 1.
  auto range = prepare({n_between(5, 14)}, DriverRequest::filter(0));
  ASSERT_TRUE(range);
  CandidateResume range_resume;
  std::vector<size_t> sizes;
  std::vector<EntityId> found = drive_all(*range, range_resume, 3, &sizes);
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 3, 1}));
  ASSERT_EQ(found.size(), 10u);
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].sequence, 6 + i);
  ASSERT_TRUE(std::holds_alternative<CandidateResume::Scalar>(range_resume.at));
  EXPECT_EQ(std::get<CandidateResume::Scalar>(range_resume.at).index, n_index_);

  // The earlier resume is already at the end of the range, so counting the whole walk needs a
  // fresh one.
  CandidateResume counted;
  auto batch = drive_write_candidates(*range, counted, 100, QueryBudget{});
  EXPECT_EQ(batch->work.scalar_postings, 10u);
  EXPECT_EQ(batch->work.candidates, 10u);
}

TEST_F(DmlCandidatesTest, FoldedFiltersOnOneIndexDriveAsOne) {
  fill(20);
  // 5..14 and 10..18 fold into 10..14 at the first position, the second an Alias of it.
  auto folded = prepare({n_between(5, 14), n_between(10, 18)});
  ASSERT_TRUE(folded);
  CandidateResume resume;
  std::vector<EntityId> found = drive_all(*folded, resume, 100, nullptr);
  ASSERT_EQ(found.size(), 5u);
  // The folded range starts at n = 10, which is sequence 11, and holds the five values 10 to 14.
  EXPECT_EQ(found.front().sequence, 11u);
  // Two different equalities fold into Empty: no candidate.
  auto disjoint = prepare({n_eq(1), n_eq(2)});
  ASSERT_TRUE(disjoint);
  CandidateResume none;
  EXPECT_TRUE(drive_all(*disjoint, none, 100, nullptr).empty());
}

TEST_F(DmlCandidatesTest, ScalarRangeSkipsNullPostings) {
  fill(3);
  ASSERT_TRUE(put_entry(db(), items_, "nulled", json(R"({"n": null})")));
  // Even a range open at both ends matches only rows with a value: four rows are stored, and the
  // one whose n is null is left out.
  FilterSpec all = FilterSpec::scalar(
      n_index_, ScalarFilter::range(ScalarValueBound::unbounded(), ScalarValueBound::unbounded()));
  auto prepared = prepare({all});
  ASSERT_TRUE(prepared);
  CandidateResume resume;
  EXPECT_EQ(drive_all(*prepared, resume, 10, nullptr).size(), 3u);
}

TEST_F(DmlCandidatesTest, AnOrderWalkKeepsRowsWithoutAnOrderValue) {
  fill(3);
  ASSERT_TRUE(put_entry(db(), items_, "nulled", json(R"({"n": null})")));
  ASSERT_TRUE(put_entry(db(), items_, "missing", json(R"({"a": 1})")));
  commit();
  QuerySpec spec;
  spec.order = {OrderSpec::Scalar{n_index_, 0}};
  spec.collection = items_;
  auto prepared = prepare_query(db(), spec);
  ASSERT_TRUE(prepared);
  // With no filter, the scalar driver comes from the order alone and has no position. This
  // separates it from the range case above, where null rows are skipped.
  ASSERT_FALSE(std::get<DriverPlan::Scalar>(prepared->driver.data).position.has_value());
  CandidateResume resume;
  auto batch = walk_driver_candidates(*prepared, resume, 100, QueryBudget{});
  ASSERT_TRUE(batch);
  // Three filled rows, one with a null n and one without n: an order must not drop rows, so all
  // five are candidates.
  EXPECT_EQ(batch->candidates.size(), 5u);
}

TEST_F(DmlCandidatesTest, ResidualFiltersAndOtherDriversAreRefused) {
  fill(3);
  // Forcing an entity scan leaves the equality on n unanswered by the driver, which makes it a
  // residual filter.
  auto scan = prepare({n_eq(1)}, DriverRequest::entities());
  ASSERT_TRUE(scan);
  CandidateResume resume;
  EXPECT_EQ(refusal(drive_write_candidates(*scan, resume, 10, QueryBudget{})),
            "Unsupported(\"a filter beside the driving filter (a residual filter) is not "
            "supported by the write pass's walk yet\")");
  auto keys = prepare({}, DriverRequest::keys());
  ASSERT_TRUE(keys);
  EXPECT_EQ(refusal(drive_write_candidates(*keys, resume, 10, QueryBudget{})),
            "Unsupported(\"a Keys driver is not supported by the write pass's walk yet\")");
}

TEST_F(DmlCandidatesTest, ReadsRefuseAPoisonedHandle) {
  fill(2);
  auto prepared = prepare({});
  // Set after preparing, so that the refusal comes from the walk and not from prepare_query.
  db().set_poisoned();
  CandidateResume resume;
  EXPECT_EQ(refusal(drive_write_candidates(*prepared, resume, 10, QueryBudget{})), "Failed");
  rollback();
}

}  // namespace dml_candidates_test
}  // namespace zorvial::engine::testing
