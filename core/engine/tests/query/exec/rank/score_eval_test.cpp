// Score evaluation: IEEE arithmetic with its fixed NaN and signed-zero answers, the fixed
// values of missing inputs, each leaf's sources (the walk's data before the row), the row read
// once for all leaves, and the search score's means, carried frequencies and charges.
#include "core/engine/src/query/exec/rank/score_eval.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/query/score_fixture.h"

namespace zorvial::engine::testing {
namespace score_eval_test {

using K = ScoreExpr::Kind;

// Serves as an operand in the arithmetic cases and as the expected size of two missing inputs:
// minus infinity for a row without a vector, plus infinity for a row without a point.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Turns a result into text, so that one string comparison covers errors, NaN and both zeros.
// Comparing doubles could not do this: NaN equals nothing, and 0.0 == -0.0 holds. Other values go
// through std::to_string, which prints six decimals, so smaller differences are not seen here.
std::string shown(const QResult<double>& value) {
  if (!value) return value.error().to_error().display();
  if (std::isnan(*value)) return "NaN";
  // Both zeros pass this comparison; only the sign bit tells them apart.
  if (*value == 0.0) return std::signbit(*value) ? "-0" : "0";
  return std::to_string(*value);
}

// Builds an operator node without the planner, so a test can combine constants and ready leaves
// freely. Operands stay in the given order, the left one first, which matters for Subtract and
// Divide.
PreparedScore prepared_op(K kind, std::vector<PreparedScore> operands) {
  PreparedScore p;
  p.kind = kind;
  p.children = std::move(operands);
  return p;
}
// Leaves kind at its default, so these leaves count on the default kind being a constant.
PreparedScore prepared_num(double value) {
  PreparedScore p;
  p.constant = value;
  return p;
}

// Holds the rows that the tests score and the evaluator state that outlives one call. SetUp fills
// two collections; after an evaluate, work() and row_slot_ tell what that call read.
class ScoreEvalTest : public ScoreFixture {
 protected:
  void SetUp() override {
    // The puts below use the inherited handle and collections, so the base setup has to run first.
    ScoreFixture::SetUp();
    // places: "p3" (a 3, at (10, 20), "alpha beta"), "p5" (a 5, at (11, 21), "gamma"), and
    // "bare", a row without a vector, a point or texts.
    p3_ = put("p3", 3, 0, 10, 20, "alpha beta").sequence;
    p5_ = put("p5", 5, 0, 11, 21, "gamma").sequence;
    // Written with put_entry and not with put, so that the document holds nothing but a.
    auto bare = put_entry(db(), places_, "bare", JsonValue::object({{"a", JsonValue(1)}}));
    ASSERT_TRUE(bare) << bare.error().display();
    bare_ = bare->sequence;
    // flags: true/7/2.5, false/-4/null, and a row without any of the three.
    on_row_ = flag_row(
        "on",
        JsonValue::object({{"on", JsonValue(true)}, {"n", JsonValue(7)}, {"r", JsonValue(2.5)}}));
    // JsonValue() is a JSON null: this row has r present but null, while "empty" lacks the field
    // altogether. The scalar cases cover both.
    off_row_ = flag_row(
        "off",
        JsonValue::object({{"on", JsonValue(false)}, {"n", JsonValue(-4)}, {"r", JsonValue()}}));
    empty_row_ = flag_row("empty", JsonValue::object({}));
    commit();
  }
  // EXPECT_TRUE does not end the function, so a failed put returns 0 here and its missing sequence
  // is not read.
  uint64_t flag_row(const char* key, JsonValue doc) {
    auto put = put_entry(db(), flags_, key, doc);
    EXPECT_TRUE(put) << put.error().display();
    return put ? put->sequence : 0;
  }

  // Names a row and nothing more. With walk_data and text_evidence unset, a leaf has to fetch its
  // input from the store; tests that want carried data set those fields on the returned copy.
  Candidate candidate(CollectionId collection, uint64_t sequence) const {
    Candidate c;
    c.entity = EntityId{collection, sequence};
    return c;
  }
  Candidate place(uint64_t sequence) const { return candidate(places_, sequence); }

  // Sends the expression through planning for the given collection. A refusal is recorded as a
  // failure and a default PreparedScore is returned, so an error result is not dereferenced.
  PreparedScore planned(const ScoreExpr& e, CollectionId collection) {
    auto p = plan(e, collection);
    EXPECT_TRUE(p) << p.error().to_error().display();
    return p ? std::move(*p) : PreparedScore{};
  }
  PreparedScore planned(const ScoreExpr& e) { return planned(e, places_); }

  // One evaluation with fresh slots; the meter and the row slot stay for inspection.
  QResult<double> evaluate(const PreparedScore& score, const Candidate& c,
                           QueryBudget budget = {}) {
    // A new meter for each call makes work() count that evaluation alone, so a test has to check
    // the counts before it evaluates again.
    meter_.emplace(budget);
    // Leaves share one row read through this slot. A row left from the previous candidate could
    // otherwise answer for the present one.
    row_slot_.reset();
    std::optional<std::vector<uint8_t>> record_slot;
    RowCursor rows(db());
    return evaluate_score(db(), rows, score, c, row_slot_, record_slot, scratch_, *meter_);
  }
  // Needs an earlier evaluate or meter_.emplace; until then the optional is empty and must not be
  // dereferenced.
  const QueryWork& work() const { return meter_->work(); }

  // The result is dereferenced unchecked, so id has to name an existing index.
  IndexDescriptor descriptor(IndexId id) { return *read_index_descriptor(db(), id); }

  uint64_t p3_ = 0, p5_ = 0, bare_ = 0, on_row_ = 0, off_row_ = 0, empty_row_ = 0;
  // Optional so that a meter can be built in place for each evaluation, with its own budget and,
  // in the last test, an interrupt flag.
  std::optional<BudgetMeter> meter_;
  std::optional<StoredRow> row_slot_;
  // Unlike the meter and the row slot, the scratch is kept between evaluations, so later calls run
  // with whatever earlier ones left in it.
  TextScoreScratch scratch_;
};

// The trees hold constants only, so the candidate merely fills an argument. Division by either
// zero answers NaN, where plain IEEE division of 5 by 0 gives infinity. Division by infinity stays
// ordinary: 1 / inf is 0.
TEST_F(ScoreEvalTest, ArithmeticKeepsNaNAndSignedZeros) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    PreparedScore score;
    // Text as given by shown, so "0" and "-0" are different answers. For the nested cases, 1.5 *
    // -2 + 7 = 4 and 7 - 9 / 4 = 7 - 2.25 = 4.75.
    std::string value;
  };
  const std::vector<Case> cases{
      {"5 / 0", prepared_op(K::Divide, {prepared_num(5), prepared_num(0)}), "NaN"},
      {"0 / 0", prepared_op(K::Divide, {prepared_num(0), prepared_num(0)}), "NaN"},
      {"5 / -0", prepared_op(K::Divide, {prepared_num(5), prepared_num(-0.0)}), "NaN"},
      {"-inf / 0", prepared_op(K::Divide, {prepared_num(-kInf), prepared_num(0)}), "NaN"},
      {"1 / inf", prepared_op(K::Divide, {prepared_num(1), prepared_num(kInf)}), "0"},
      {"-(0)", prepared_op(K::Negate, {prepared_num(0)}), "-0"},
      {"-(-(0))", prepared_op(K::Negate, {prepared_op(K::Negate, {prepared_num(0)})}), "0"},
      {"-(NaN)", prepared_op(K::Negate, {prepared_num(nan)}), "NaN"},
      {"inf - inf", prepared_op(K::Subtract, {prepared_num(kInf), prepared_num(kInf)}), "NaN"},
      {"NaN + 1", prepared_op(K::Add, {prepared_num(nan), prepared_num(1)}), "NaN"},
      {"1.5 * -2 + 7",
       prepared_op(K::Add, {prepared_op(K::Multiply, {prepared_num(1.5), prepared_num(-2)}),
                            prepared_num(7)}),
       "4.000000"},
      {"7 - 9 / 4",
       prepared_op(K::Subtract,
                   {prepared_num(7), prepared_op(K::Divide, {prepared_num(9), prepared_num(4)})}),
       "4.750000"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(evaluate(c.score, place(p3_))), c.value) << c.name;
  // Negation flips only the sign bit of a NaN.
  auto negated = evaluate(prepared_op(K::Negate, {prepared_num(nan)}), place(p3_));
  ASSERT_TRUE(negated);
  // Compared as bits because NaN is unequal to itself. Bit 63 is the sign of a double; the XOR
  // flips it and keeps the rest, which a negation written as 0 - x would not promise.
  EXPECT_EQ(std::bit_cast<uint64_t>(*negated), std::bit_cast<uint64_t>(nan) ^ (uint64_t{1} << 63));
  // Constants read nothing.
  EXPECT_EQ(work(), QueryWork{});
}

// An absent field and a null both score 0, the same as a stored false. Each case costs one read
// and one decode, even when the row lacks the field, because that is only known after decoding.
TEST_F(ScoreEvalTest, ScalarLeavesAndTheirFixedValues) {
  struct Case {
    const char* name;
    IndexId index;
    uint64_t row;
    std::string value;
  };
  const std::vector<Case> cases{
      {"bool true", on_, on_row_, "1.000000"},     {"bool false", on_, off_row_, "0"},
      {"bool absent", on_, empty_row_, "0"},       {"int", n_, on_row_, "7.000000"},
      {"negative int", n_, off_row_, "-4.000000"}, {"int absent", n_, empty_row_, "0"},
      {"real", r_, on_row_, "2.500000"},           {"real null", r_, off_row_, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(evaluate(planned(score_scalar(c.index), flags_), candidate(flags_, c.row))),
              c.value)
        << c.name;
    EXPECT_EQ(work().primary_reads, 1u) << c.name;
    EXPECT_EQ(work().row_decodes, 1u) << c.name;
  }
  // Two scalar leaves read and decode the row once.
  const PreparedScore sum = planned(score_op(K::Add, {score_scalar(n_), score_scalar(r_)}), flags_);
  // 7 + 2.5 = 9.5. The second leaf finds the row that the first one left in the slot, which keeps
  // both counts at 1.
  EXPECT_EQ(shown(evaluate(sum, candidate(flags_, on_row_))), "9.500000");
  EXPECT_EQ(work().primary_reads, 1u);
  EXPECT_EQ(work().row_decodes, 1u);
  EXPECT_TRUE(row_slot_.has_value());
}

// The key and the row disagree on purpose: the key encodes 9 and the row stores 7, so the answer
// itself shows which source was used.
TEST_F(ScoreEvalTest, AScalarLeafTakesTheWalksPostingKey) {
  const PreparedScore n = planned(score_scalar(n_), flags_);
  std::vector<uint8_t> nine;
  const JsonValue value(9);
  ASSERT_TRUE(encode_scalar_key(ScalarKind::Int, &value, nine));
  // Takes the key by value and moves it into the candidate, so nine stays whole for the later
  // calls.
  auto with_key = [&](IndexId index, std::vector<uint8_t> key) {
    Candidate c = candidate(flags_, on_row_);
    c.walk_data = WalkData{WalkData::ScalarPostingKey{index, std::move(key)}};
    return c;
  };
  EXPECT_EQ(shown(evaluate(n, with_key(n_, nine))), "9.000000");
  EXPECT_EQ(work().primary_reads, 0u);
  EXPECT_EQ(work().row_decodes, 0u);
  // A posting of another index is not the leaf's: the row answers.
  EXPECT_EQ(shown(evaluate(n, with_key(r_, nine))), "7.000000");
  // A valid key with one byte appended. The key has to be used up to its end, and the error is
  // returned rather than covered by falling back to the row's 7.
  std::vector<uint8_t> longer = nine;
  longer.push_back(0);
  EXPECT_EQ(shown(evaluate(n, with_key(n_, longer))),
            R"(Corrupt("scalar order key has a suffix"))");
  // A text key (an index planning refuses) is not a number.
  PreparedScore text_scalar;
  // Assembled by hand, since planned() would record a failure for this index.
  text_scalar.kind = K::Scalar;
  text_scalar.index = descriptor(t_);
  Candidate text_posting = place(p3_);
  text_posting.walk_data = WalkData{WalkData::ScalarPostingKey{t_, {0x04, 'x', 0, 0}}};
  EXPECT_EQ(shown(evaluate(text_scalar, text_posting)),
            R"(Corrupt("score scalar is not numeric"))");
  // A candidate whose row is gone.
  EXPECT_EQ(shown(evaluate(n, candidate(flags_, 999))),
            R"(Corrupt("query candidate points to a missing entity"))");
}

// A missing input gets the far end of its leaf's scale. The vector leaf is a negated distance, so
// no vector means minus infinity; the distance leaf is not negated, so no point means plus
// infinity.
TEST_F(ScoreEvalTest, VectorAndDistanceLeavesAndMissingInputs) {
  const std::vector<float> query{1, 1, 1};
  const PreparedScore vector = planned(score_vector(exact_, query));
  // p3's vector is (1, 3, 0.5): squared L2 4 + 0.25 from (1, 1, 1).
  EXPECT_EQ(shown(evaluate(vector, place(p3_))), shown(-(0.0 + 4.0 + 0.25)));
  EXPECT_EQ(work().vector_sidecars, 1u);
  EXPECT_EQ(shown(evaluate(vector, place(bare_))), shown(-kInf));
  // A leaf that asks for the square root answers minus the Euclidean distance, planned through
  // the same road.
  ScoreExpr rooted = score_vector(exact_, query);
  // The one difference from the leaf above: -4.25 turns into -sqrt(4.25), about -2.061553.
  rooted.square_root = true;
  const PreparedScore euclidean = planned(rooted);
  EXPECT_EQ(shown(evaluate(euclidean, place(p3_))), shown(-std::sqrt(0.0 + 4.0 + 0.25)));
  EXPECT_EQ(shown(evaluate(euclidean, place(bare_))), shown(-kInf));

  const PreparedScore distance = planned(score_distance(loc_, 10.5, 20.5));
  EXPECT_EQ(shown(evaluate(distance, place(p5_))), shown(geodesic_distance_m(10.5, 20.5, 11, 21)));
  EXPECT_EQ(work().row_decodes, 1u);
  EXPECT_EQ(shown(evaluate(distance, place(bare_))), shown(kInf));
  // The point a walk of the leaf's index carries stands in for the row's.
  Candidate posting = place(p5_);
  // The carried point (0, 0) differs from p5's stored (11, 21), so a leaf that ignored the posting
  // would give another distance.
  posting.walk_data = WalkData{WalkData::PointPosting{7, loc_, 0, 0}};
  EXPECT_EQ(shown(evaluate(distance, posting)), shown(geodesic_distance_m(10.5, 20.5, 0, 0)));
  EXPECT_EQ(work().primary_reads, 0u);
  Candidate nearest = place(p5_);
  // The leaf measures to the carried point (1, 2) itself; the 123 in the record does not become
  // the answer.
  nearest.walk_data = WalkData{WalkData::NearestPoint{loc_, 123, 1, 2}};
  EXPECT_EQ(shown(evaluate(distance, nearest)), shown(geodesic_distance_m(10.5, 20.5, 1, 2)));
  EXPECT_EQ(work().primary_reads, 0u);

  // Infinitely far plus no vector at all is NaN.
  const PreparedScore both =
      planned(score_op(K::Add, {score_distance(loc_, 0, 0), score_vector(exact_, query)}));
  EXPECT_EQ(shown(evaluate(both, place(bare_))), "NaN");
}

// Only p3 contains "alpha". Its score is not written out as a number: it has to equal what
// score_text_candidate returns for the same prepared leaf.
TEST_F(ScoreEvalTest, Bm25LeavesScoreOrGiveZero) {
  const PreparedScore bm25 = planned(score_bm25(nick_, "alpha"));
  auto matched = evaluate(bm25, place(p3_));
  ASSERT_TRUE(matched) << shown(matched);
  EXPECT_GT(*matched, 0.0);
  // Separate slots and a separate meter, so the direct call cannot profit from a row that evaluate
  // has already read.
  std::optional<StoredRow> row_slot;
  std::optional<std::vector<uint8_t>> record_slot;
  RowCursor rows(db());
  BudgetMeter meter{QueryBudget{}};
  auto direct = score_text_candidate(db(), rows, bm25.text, bm25.merge, p3_, places_, std::nullopt,
                                     row_slot, record_slot, scratch_, meter);
  // Two levels are checked: the result tells whether scoring failed, the optional inside it
  // whether there is a score. Both must hold before **direct is read.
  ASSERT_TRUE(direct && *direct);
  EXPECT_EQ(*matched, **direct);
  EXPECT_EQ(shown(evaluate(bm25, place(p5_))), "0");
  // Negated, an unmatched text query is -0.0, which ranks before 0.0 ascending.
  EXPECT_EQ(shown(evaluate(prepared_op(K::Negate, {bm25}), place(p5_))), "-0");
}

// A search leaf over nick's index whose query holds `terms` with the given groups.
PreparedScore search(const IndexDescriptor& index, std::vector<std::string> terms,
                     std::vector<std::vector<TermExpansion>> groups) {
  // merge stays at its default here; the test of carried frequencies sets it afterwards.
  PreparedScore p;
  p.kind = K::TextQueryScore;
  p.text.descriptor = index;
  p.text.mode = TextMode::Search;
  p.text.terms = std::move(terms);
  p.text.groups = std::move(groups);
  return p;
}
// term is a position in the leaf's own terms list: with {"alpha", "beta", "zzz"}, item(1, 0.5)
// gives beta the weight 0.5.
TermExpansion item(uint64_t term, double weight) { return TermExpansion{term, 0, weight, 0}; }

// A group counts with the highest weight among its terms that the row holds, and the score is the
// mean over the groups. One group without a usable weight makes the whole score 0. In the first
// case p3 holds alpha and beta but not zzz, so 0.9 is passed over and (1.0 + 0.5) / 2 = 0.75.
TEST_F(ScoreEvalTest, SearchScoresAreMeansOfTheBestWeights) {
  const IndexDescriptor nick = descriptor(nick_);
  const std::vector<std::string> terms{"alpha", "beta", "zzz"};
  // A NaN weight must not win or spoil the choice of the best: {NaN, 0.5} gives 0.5, and NaN alone
  // counts as no match.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::vector<TermExpansion>> groups;
    std::string value;
  };
  const std::vector<Case> cases{
      {"both tokens match", {{item(0, 1.0)}, {item(2, 0.9), item(1, 0.5)}}, "0.750000"},
      {"the second token matches nothing", {{item(0, 1.0)}, {item(2, 0.5)}}, "0"},
      {"the best of a group", {{item(1, 0.25), item(0, 0.75), item(2, 5.0)}}, "0.750000"},
      {"a NaN weight leaves the best", {{item(0, nan), item(1, 0.5)}}, "0.500000"},
      {"only a NaN weight", {{item(0, nan)}}, "0"},
      {"an infinite weight", {{item(0, kInf)}}, "0"},
      {"no groups", {}, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(evaluate(search(nick, terms, c.groups), place(p3_))), c.value) << c.name;
    // One lookup is charged for each of the three terms, even where the groups name a single one,
    // as in the infinite weight case. Without groups the answer comes before any lookup.
    EXPECT_EQ(work().text_postings, c.groups.empty() ? 0u : 3u) << c.name;
    EXPECT_EQ(work().primary_reads, 0u) << c.name;
  }
  // The group names term 0 of an empty list; the answer is 0 and nothing is looked up.
  EXPECT_EQ(shown(evaluate(search(nick, {}, {{item(0, 1.0)}}), place(p3_))), "0");
  EXPECT_EQ(work().text_postings, 0u);
  std::vector<std::string> too_many;
  // Makes 65 terms, t0 to t64. The group still names a valid term, so the size of the list alone
  // causes the refusal.
  for (int term = 0; term < 65; ++term) too_many.push_back("t" + std::to_string(term));
  EXPECT_EQ(shown(evaluate(search(nick, too_many, {{item(0, 1.0)}}), place(p3_))),
            R"(Corrupt("prepared text query exceeds its term bound"))");
}

TEST_F(ScoreEvalTest, SearchScoresTakeTheWalksFrequenciesOrChargeEachTerm) {
  // One term in each group means that all three must be present for a score other than 0.
  PreparedScore leaf = search(descriptor(nick_), {"alpha", "beta", "zzz"},
                              {{item(0, 1.0)}, {item(1, 0.5)}, {item(2, 0.25)}});
  // This source pairs the leaf with TextEvidenceSource{0} below. Without that match the carried
  // frequencies are not used.
  leaf.merge = MergeSource{MergeSource::Kind::DriverFilter, 0};
  Candidate carried = place(p5_);  // the walk says alpha and zzz are there, though p5 holds gamma
  carried.text_evidence = TextEvidence{TextEvidenceSource{0}, {1, 0, 2}, 3};
  EXPECT_EQ(shown(evaluate(leaf, carried)), "0");  // beta's group has none
  // Now beta has a frequency too, so the score is 1.75 / 3. The mean takes weights only: zzz
  // occurring twice does not raise it.
  carried.text_evidence->frequencies = {1, 1, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(shown(evaluate(leaf, carried)), shown((1.0 + 0.5 + 0.25) / 3));
  EXPECT_EQ(work().text_postings, 0u);
  // Frequencies of another source are not the leaf's: the postings answer.
  carried.text_evidence->source = TextEvidenceSource{std::nullopt};
  // The index knows p5 by "gamma" alone, so the same candidate falls from 0.583333 to 0.
  EXPECT_EQ(shown(evaluate(leaf, carried)), "0");
  EXPECT_EQ(work().text_postings, 3u);

  QueryBudget two;
  // Pays for two of the three lookups. The third is refused before it is booked, so attempted is 3
  // while the work stays at 2.
  two.text_postings = 2;
  auto refused = evaluate(leaf, place(p3_), two);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::TextPostings);
  EXPECT_EQ(refused.error().limit(), 2u);
  EXPECT_EQ(refused.error().attempted(), 3u);
  EXPECT_EQ(work().text_postings, 2u);
}

// The raised interrupt stops the vector leaf on the left. The scalar leaf on the right would have
// read the row, so the empty slot and the zero reads show that it was not evaluated.
TEST_F(ScoreEvalTest, TheLeftOperandsFailureEndsTheEvaluation) {
  InterruptFlag interrupt;
  interrupt.raise();
  const PreparedScore tree =
      prepared_op(K::Add, {planned(score_vector(exact_, {1, 1, 1})), planned(score_scalar(a_))});
  // evaluate() would replace the meter by one without the interrupt, so this test calls
  // evaluate_score directly.
  meter_.emplace(QueryBudget{}, &interrupt);
  std::optional<std::vector<uint8_t>> record_slot;
  RowCursor rows(db());
  auto stopped =
      evaluate_score(db(), rows, tree, place(p3_), row_slot_, record_slot, scratch_, *meter_);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), QueryError::Kind::Cancelled);
  EXPECT_FALSE(row_slot_.has_value());  // the right operand never ran
  EXPECT_EQ(work().primary_reads, 0u);
}

}  // namespace score_eval_test
}  // namespace zorvial::engine::testing
