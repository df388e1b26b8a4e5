// The walks over keys that carry the filtered value: where a key lies against a predicate,
// the scalar posting walk in both directions and the external-key walk, with their charges,
// the filters they decide and their damaged entries.
#include "core/engine/src/query/access/scalar_walk.h"

#include <gtest/gtest.h>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/tests/query/access/posting_walk_fixture.h"

namespace zorvial::engine::testing {
namespace scalar_walk_test {

using P = ScalarKeyPredicate;

TEST(KeyPositionTest, PlacesAKeyBeforeInsideOrAfterThePredicate) {
  struct Case {
    P predicate;
    // Keys of zero bytes are built with an explicit count, because a string literal converted to
    // std::string would end at its first zero byte.
    std::string key;
    KeyPosition expected;
  };
  const P range =
      P::range(KeyBound::excluded(text_bytes("b")), KeyBound::included(text_bytes("d")));
  // Keys compare byte by byte, and a prefix sorts before its extensions. So 'ba' already lies past
  // the excluded 'b' and is inside, while 'da' lies past the included 'd' and is after it. The
  // empty predicate answers After for both keys tried, which lets a forward walk stop at its first
  // entry.
  const Case cases[] = {
      {range, "b", KeyPosition::Before},
      {range, "ba", KeyPosition::Inside},
      {range, "d", KeyPosition::Inside},
      {range, "da", KeyPosition::After},
      {P::eq(text_bytes("ab")), "a", KeyPosition::Before},
      {P::eq(text_bytes("ab")), "ab", KeyPosition::Inside},
      {P::eq(text_bytes("ab")), "b", KeyPosition::After},
      {P::is_null(), std::string(1, '\0'), KeyPosition::Inside},
      {P::is_missing(), std::string(2, '\0'), KeyPosition::After},
      {P::is_null(), "", KeyPosition::Before},
      {P::empty(), "", KeyPosition::After},
      {P::empty(), "zz", KeyPosition::After},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> key = text_bytes(c.key);
    EXPECT_EQ(c.predicate.position_of(kernel::Bytes(key.data(), key.size())), c.expected) << c.key;
  }
}

std::vector<uint8_t> int_key(int64_t n) {
  std::vector<uint8_t> out;
  JsonValue value(n);
  // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
  // function that returns one.
  EXPECT_TRUE(encode_scalar_key(ScalarKind::Int, &value, out));
  return out;
}

// NULL and a missing value share this key: the is-null and the is-missing walks below both yield
// the posting stored under it. The key cannot tell the two apart, and the candidate comes out with
// the filter left undecided.
const std::vector<uint8_t> kNullKey{0x00};

// Holds five postings of an Int index plus one of the next index, and opens scalar walks over them
// through a plan or, in one test, from a walk built by hand.
class ScalarWalkTest : public PostingWalkTest {
 protected:
  // Postings: NULL for 5, then 10 -> 1, 20 -> 2, 30 -> 3, 40 -> 4.
  void put_postings() {
    // A posting key is the index prefix, then the encoded value, then the sequence. Postings
    // therefore sort by value first, and sequence 5 leads the index because its NULL key sorts
    // below the integers.
    put_raw(cat(cat(scalar_posting_prefix(IndexId{kIndex}), kNullKey), ord(5)));
    for (int i = 1; i <= 4; ++i)
      put_raw(cat(cat(scalar_posting_prefix(IndexId{kIndex}), int_key(i * 10)), ord(i)));
    // The next index's posting, which ends a walk that runs off this index's keys.
    put_raw(cat(cat(scalar_posting_prefix(IndexId{kIndex + 1}), int_key(1)), ord(9)));
    commit();
  }
  // The 3 in the plan is the number of the walked filter. decided() looks for the same number in
  // satisfied_filter, so the two must change together.
  QResult<DriverCursor> scalar(P predicate, bool descending = false, bool carry = false) {
    DriverOpenOptions options{};
    options.descending = descending;
    options.carry.scalar_keys = carry;
    return open(DriverPlan{DriverPlan::Scalar{3, index_of(IndexFamily::Scalar, Kind{Kind::Int}),
                                              std::move(predicate)}},
                std::move(options));
  }
  // Each candidate as "sequence" or "sequence*" when it names the walked filter.
  static std::vector<std::string> decided(DriverCursor& cursor, BudgetMeter& meter) {
    std::vector<std::string> answers;
    while (true) {
      auto step = cursor.next_candidate(meter);
      // An error becomes the last answer as text, so a walk that fails halfway shows its earlier
      // rows and its error in one comparison.
      if (!step) {
        answers.push_back(shown(step.error()));
        return answers;
      }
      if (!*step) return answers;
      answers.push_back(std::to_string((*step)->entity.sequence) +
                        ((*step)->satisfied_filter == std::optional<uint64_t>(3) ? "*" : ""));
    }
  }
};

TEST_F(ScalarWalkTest, WalksItsPredicateInEitherDirectionChargingEveryEntryRead) {
  put_postings();
  struct Case {
    const char* name;
    P predicate;
    bool descending;
    std::vector<std::string> rows;
    // Counts entries read, not rows, and the read that ends the walk costs one too. 'eq 30' reads
    // 30 and then 40, so one row costs 2. A walk that began at the NULL posting would have cost 5,
    // so the open seeks to the value.
    uint64_t charged;
  };
  const Case cases[] = {
      // NULL and missing sort first and decide nothing; 30 ends the walk.
      {"up to 20",
       P::range(KeyBound::unbounded(), KeyBound::included(int_key(20))),
       false,
       {"5", "1*", "2*"},
       4},
      // Forward from the start of the index: the NULL posting is passed (charged), 30 stops.
      {"10..20 up",
       P::range(KeyBound::included(int_key(10)), KeyBound::included(int_key(20))),
       false,
       {"1*", "2*"},
       3},
      // Backward from the top of the index down to the NULL posting, which ends it.
      {"above 5 down",
       P::range(KeyBound::excluded(int_key(5)), KeyBound::unbounded()),
       true,
       {"4*", "3*", "2*", "1*"},
       5},
      {"eq 30", P::eq(int_key(30)), false, {"3*"}, 2},
      {"is null", P::is_null(), false, {"5"}, 2},
      {"is missing down", P::is_missing(), true, {"5"}, 2},
      {"empty", P::empty(), false, {}, 1},
  };
  for (const Case& c : cases) {
    // Each case opens a fresh cursor and a fresh meter, so its charge starts from zero.
    auto cursor = scalar(c.predicate, c.descending);
    ASSERT_TRUE(cursor) << c.name << ": " << shown(cursor.error());
    BudgetMeter meter{QueryBudget{}};
    EXPECT_EQ(decided(*cursor, meter), c.rows) << c.name;
    EXPECT_EQ(meter.work().scalar_postings, c.charged) << c.name;
    // Over: the end again, without touching the meter.
    const uint64_t steps = meter.steps();
    auto again = cursor->next_candidate(meter);
    ASSERT_TRUE(again && !*again) << c.name;
    EXPECT_EQ(meter.steps(), steps) << c.name;
  }
}

TEST_F(ScalarWalkTest, ABackwardWalkPassesTheEntriesAboveItsRange) {
  put_postings();
  // Opened above every posting of the index: 40 and 30 lie After [10, 20] and are passed.
  ScalarWalk walk;
  // Built by hand and not through open, because the test needs a starting place above the range.
  // The number must be the 3 that decided() looks for.
  walk.filter = 3;
  walk.index = index_of(IndexFamily::Scalar, Kind{Kind::Int});
  walk.predicate = P::range(KeyBound::included(int_key(10)), KeyBound::included(int_key(20)));
  walk.prefix = scalar_posting_prefix(walk.index.id);
  // The bare prefix of the next index sorts above all postings of this index and below the next
  // index's own. The reverse walk therefore meets 40 first and never the posting of sequence 9.
  std::vector<uint8_t> top = scalar_posting_prefix(IndexId{kIndex + 1});
  auto reverse = tx_reverse_seek(db(), MainTree{}, kernel::Bytes(top.data(), top.size()));
  ASSERT_TRUE(reverse);
  walk.cursor = std::move(*reverse);
  DriverCursor cursor(std::move(walk));
  BudgetMeter meter{QueryBudget{}};
  // Going backward, a key After the range is not there yet and is passed, while a key Before it
  // ends the walk. Going forward the two change roles.
  EXPECT_EQ(decided(cursor, meter), (std::vector<std::string>{"2*", "1*"}));
  EXPECT_EQ(meter.work().scalar_postings, 5u);  // 40, 30, 20, 10 and the NULL that ends it
}

TEST_F(ScalarWalkTest, ACarriedValueKeyHoldsNeitherPrefixNorSequence) {
  put_postings();
  auto cursor = scalar(P::eq(int_key(20)), false, true);
  ASSERT_TRUE(cursor);
  BudgetMeter meter{QueryBudget{}};
  auto step = cursor->next_candidate(meter);
  ASSERT_TRUE(step && *step);
  // The stored key is the prefix, int_key(20) and ord(2). Only the middle part comes back as
  // bytes, with the index given beside it as an id.
  EXPECT_EQ((*step)->walk_data,
            (WalkData{WalkData::ScalarPostingKey{IndexId{kIndex}, int_key(20)}}));
}

TEST_F(ScalarWalkTest, TheChargePastTheLimitFailsBeforeTheEntryIsRead) {
  put_postings();
  auto cursor = scalar(P::range(KeyBound::unbounded(), KeyBound::unbounded()));
  ASSERT_TRUE(cursor);
  QueryBudget budget;
  budget.scalar_postings = 2;
  BudgetMeter meter{budget};
  EXPECT_EQ(walk_all(*cursor, meter),
            (std::vector<std::string>{
                "5", "1", "BudgetExceeded { resource: ScalarPostings, limit: 2, attempted: 3 }"}));
  // The refused third charge is not added, so the count stays at the limit while the error reports
  // the 3 that was attempted.
  EXPECT_EQ(meter.work().scalar_postings, 2u);
}

TEST_F(ScalarWalkTest, DamagedEntriesFailTheStep) {
  const std::vector<uint8_t> prefix = scalar_posting_prefix(IndexId{kIndex});
  struct Case {
    std::vector<uint8_t> key;
    std::vector<uint8_t> value;
    std::string error;
  };
  // The first case has a well-formed key but carries a value, which a scalar posting must not
  // have. The third has a byte left over after its sequence, and the fourth starts with a tag that
  // is not the one for Int.
  const Case cases[] = {
      {cat(cat(prefix, int_key(1)), ord(2)), {0x01}, "Corrupt(\"scalar index entry\")"},
      {cat(cat(prefix, int_key(1)), {0x81, 0x00}), {}, "Corrupt(\"scalar index entry\")"},
      {cat(cat(cat(prefix, int_key(1)), ord(2)), {0x00}), {}, "Corrupt(\"scalar index entry\")"},
      {cat(prefix, {0x03}), {}, "Corrupt(\"scalar key tag does not match declared kind\")"},
  };
  for (const Case& c : cases) {
    put_raw(c.key, c.value);
    {
      auto cursor = scalar(P::range(KeyBound::unbounded(), KeyBound::unbounded()));
      ASSERT_TRUE(cursor);
      BudgetMeter meter{QueryBudget{}};
      // The error is the only answer: the damaged entry yields no row before the step fails.
      EXPECT_EQ(walk_all(*cursor, meter), std::vector<std::string>{c.error});
    }
    // The block above has ended the cursor, so nothing walks the entry while it is removed. Left
    // in place, it could be met before the next case's entry and answer for it.
    ASSERT_TRUE(db().store().main_remove(kernel::Bytes(c.key.data(), c.key.size())));
  }
}

class KeysWalkTest : public PostingWalkTest {
 protected:
  void SetUp() override {
    PostingWalkTest::SetUp();
    // Gives k1 -> 11, k2 -> 12 and k3 -> 13, so an expected row names its key by its last digit.
    for (int i = 1; i <= 3; ++i) put_mapping("k" + std::to_string(i), ord(10 + i));
    commit();
  }
  // Here the sequence is the stored value and the key ends with the external key. In a scalar
  // posting the sequence closes the key and the value is empty.
  void put_mapping(const std::string& key, const std::vector<uint8_t>& value) {
    put_raw(cat(collection_key_prefix(kExternalKeyTag, items_), text_bytes(key)), value);
  }
  QResult<DriverCursor> keys(P predicate, bool carry = false) {
    DriverOpenOptions options{};
    options.carry.external_keys = carry;
    // The 6 is the number of the key filter, which the test below looks for in satisfied_filter.
    return open(DriverPlan{DriverPlan::Keys{6, std::move(predicate)}}, std::move(options));
  }
};

TEST_F(KeysWalkTest, WalksTheMapInsideItsPredicate) {
  struct Case {
    const char* name;
    P predicate;
    std::vector<std::string> rows;  // "sequence" or "sequence*" when it names the key filter
    // The read that finds the end of the map is charged as well: 'after k1' reads three mappings
    // and costs 4. An empty predicate costs 0 here, but 1 in the scalar walk.
    uint64_t charged;
  };
  const Case cases[] = {
      // 'k1' is read, charged and passed; a Range decides the key filter.
      {"after k1",
       P::range(KeyBound::excluded(text_bytes("k1")), KeyBound::unbounded()),
       {"12*", "13*"},
       4},
      // Eq decides nothing; the walk starts at the map's first key, and 'k3' ends it.
      {"eq k2", P::eq(text_bytes("k2")), {"12"}, 3},
      // Empty ends at once and charges nothing.
      {"empty", P::empty(), {}, 0},
  };
  for (const Case& c : cases) {
    auto cursor = keys(c.predicate);
    ASSERT_TRUE(cursor) << c.name;
    BudgetMeter meter{QueryBudget{}};
    std::vector<std::string> rows;
    while (true) {
      auto step = cursor->next_candidate(meter);
      // ASSERT fits here because the loop sits in the test body itself: an error leaves the test
      // before the step is dereferenced.
      ASSERT_TRUE(step) << c.name << ": " << shown(step.error());
      if (!*step) break;
      rows.push_back(std::to_string((*step)->entity.sequence) +
                     ((*step)->satisfied_filter == std::optional<uint64_t>(6) ? "*" : ""));
    }
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(meter.work().key_postings, c.charged) << c.name;
  }
}

TEST_F(KeysWalkTest, ACarriedExternalKeyHoldsNoPrefix) {
  auto cursor = keys(P::eq(text_bytes("k3")), true);
  ASSERT_TRUE(cursor);
  BudgetMeter meter{QueryBudget{}};
  auto step = cursor->next_candidate(meter);
  ASSERT_TRUE(step && *step);
  // The collection prefix that put_mapping writes ahead of the text is gone, and only the external
  // key itself comes back.
  EXPECT_EQ((*step)->walk_data, (WalkData{WalkData::MappingKey{text_bytes("k3")}}));
}

TEST_F(KeysWalkTest, AMappingValueWithBytesAfterTheSequenceIsDamaged) {
  put_mapping("k0", {0x81, 0x07, 0x00});
  put_mapping("k00", ord(0));
  // Both keys sort ahead of the k1 from SetUp, so the walk reaches them before any intact mapping
  // and the error is its only answer.
  for (const char* key : {"k0", "k00"}) {
    auto cursor = keys(P::eq(text_bytes(key)));
    ASSERT_TRUE(cursor);
    BudgetMeter meter{QueryBudget{}};
    EXPECT_EQ(walk_all(*cursor, meter),
              std::vector<std::string>{"Corrupt(\"external-key mapping entry\")"})
        << key;
  }
}

}  // namespace scalar_walk_test
}  // namespace zorvial::engine::testing
