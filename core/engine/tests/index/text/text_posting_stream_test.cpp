// The posting stream of one term: the merge of packed segments with live postings, the count
// check against the term statistics, the record checks and the budget.
#include "core/engine/src/index/text/text_posting_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace text_posting_stream_test {

using Buf = std::vector<uint8_t>;
using Postings = std::vector<TextPosting>;

constexpr IndexId kIndex{1};
const Buf kTerm{'t'};
const kernel::Bytes kTermBytes(kTerm.data(), kTerm.size());

Buf segment_of(const Postings& postings) {
  TextSegmentBuilder builder;
  for (const TextPosting& p : postings) builder.append(p.sequence, p.frequency);
  return builder.finish()->value;
}

// What draining a stream gave: the postings before the first failure or the end, the
// failure's display text ("" after a clean end), and the text_postings charged, counting one
// more call after a clean end.
struct Drained {
  Postings postings;
  std::string failure;
  uint64_t charged = 0;
};

class TextPostingStreamTest : public testing::TextStoreFixture {
 public:
  using TextStoreFixture::put;
  void live(uint64_t sequence, uint32_t frequency) {
    put(text_posting_key(index_, kTerm, sequence), encode_text_posting_value(frequency));
  }
  void segment(const Postings& postings) {
    put(text_segment_key(index_, kTerm, postings.back().sequence), segment_of(postings));
  }

  Drained drain(uint64_t expected, const QueryBudget& budget = {}) {
    BudgetMeter meter(budget);
    auto stream = TextPostingStream::open(db(), index_, kTermBytes, expected);
    if (!stream) return {{}, stream.error().display()};
    Drained drained;
    while (true) {
      auto step = stream->next(meter);
      if (!step) {
        drained.failure = step.error().to_error().display();
        drained.charged = meter.work().text_postings;
        return drained;
      }
      if (!*step) {
        EXPECT_TRUE(stream->next(meter));
        drained.charged = meter.work().text_postings;
        return drained;
      }
      drained.postings.push_back(**step);
    }
  }

  IndexId index_ = kIndex;
};

std::string corrupt_text(const std::string& message) { return Error::corrupt(message).display(); }

TEST_F(TextPostingStreamTest, LegacyPostingsAreCountedAgainstTheTermStatistics) {
  live(3, 1);
  live(7, 2);
  live(9, 1);
  const Postings all{{3, 1}, {7, 2}, {9, 1}};
  struct Case {
    uint64_t expected;
    Postings postings;
    std::string failure;
  };
  const Case cases[] = {
      {3, all, ""},
      {2, {{3, 1}, {7, 2}}, corrupt_text("text posting count exceeds term statistics")},
      {4, all, corrupt_text("text posting count disagrees with term statistics")},
  };
  for (const Case& c : cases) {
    Drained drained = drain(c.expected);
    EXPECT_EQ(drained.postings, c.postings) << c.expected;
    EXPECT_EQ(drained.failure, c.failure) << c.expected;
  }
}

TEST_F(TextPostingStreamTest, PackedSegmentsMergeWithLiveRecords) {
  set_packed();
  segment({{2, 1}, {5, 4}});
  segment({{11, 1}, {20, 2}});
  live(5, 0);   // hides the packed posting
  live(6, 2);   // live only
  live(8, 0);   // a marker without a packed posting
  live(20, 3);  // wins over the packed frequency
  Drained drained = drain(4);
  EXPECT_EQ(drained.failure, "");
  EXPECT_EQ(drained.postings, (Postings{{2, 1}, {6, 2}, {11, 1}, {20, 3}}));
}

TEST_F(TextPostingStreamTest, LegacyModeReadsNoSegment) {
  segment({{2, 1}});
  live(4, 1);
  Drained drained = drain(1);
  EXPECT_EQ(drained.failure, "");
  EXPECT_EQ(drained.postings, (Postings{{4, 1}}));
}

TEST_F(TextPostingStreamTest, DamagedRecordsAreCorrupt) {
  struct Case {
    const char* name;
    bool packed;
    std::function<void(TextPostingStreamTest&)> write;
    std::string failure;
  };
  // Legacy cases first: packed mode, once set, stays set. Each case writes under an index
  // of its own.
  const Case cases[] = {
      {"live sequence 0", false, [](TextPostingStreamTest& t) { t.live(0, 1); },
       "text posting identity/order"},
      {"legacy zero frequency", false, [](TextPostingStreamTest& t) { t.live(5, 0); },
       "zero text posting frequency"},
      {"touching segments", true,
       [](TextPostingStreamTest& t) {
         t.segment({{1, 1}, {10, 1}});
         t.segment({{10, 1}, {12, 1}});
       },
       "text segments overlap"},
      {"segment key past its postings", true,
       [](TextPostingStreamTest& t) {
         t.put(text_segment_key(t.index_, kTerm, 9), segment_of({{4, 1}}));
       },
       "text segment key disagrees with its postings"},
      {"segment key with a trailing byte", true,
       [](TextPostingStreamTest& t) {
         Buf key = text_segment_key(t.index_, kTerm, 4);
         key.push_back(0);
         t.put(key, segment_of({{4, 1}}));
       },
       "text segment key identity"},
      {"live key with a trailing byte", true,
       [](TextPostingStreamTest& t) {
         Buf key = text_posting_key(t.index_, kTerm, 5);
         key.push_back(0);
         t.put(key, encode_text_posting_value(1));
       },
       "text posting identity/order"},
      {"packed value of 3 bytes", true,
       [](TextPostingStreamTest& t) {
         t.put(text_posting_key(t.index_, kTerm, 5), Buf{0, 0, 1});
       },
       "text posting frequency length"},
  };
  for (const Case& c : cases) {
    index_ = IndexId{index_.value + 1};
    if (c.packed) set_packed();
    c.write(*this);
    EXPECT_EQ(drain(5).failure, corrupt_text(c.failure)) << c.name;
  }
}

TEST_F(TextPostingStreamTest, EveryStepIsChargedToTextPostings) {
  // No record, frequency 0: the end at once, after one charged step; each later end is
  // charged again.
  Drained empty = drain(0);
  EXPECT_EQ(empty.failure, "");
  EXPECT_EQ(empty.charged, 2u);

  live(1, 1);
  live(2, 1);
  live(3, 1);
  QueryBudget budget;
  budget.text_postings = 2;
  Drained drained = drain(3, budget);
  EXPECT_EQ(drained.postings, (Postings{{1, 1}, {2, 1}}));
  Error refused = Error::budget_exceeded(BudgetResource::TextPostings, 2, 3);
  EXPECT_EQ(drained.failure, refused.display());
  EXPECT_EQ(drained.charged, 2u);
}

TEST_F(TextPostingStreamTest, MarkersAreChargedLikePostings) {
  set_packed();
  segment({{2, 1}});
  live(2, 0);
  live(3, 0);
  Drained drained = drain(0);
  EXPECT_EQ(drained.failure, "");
  EXPECT_TRUE(drained.postings.empty());
  EXPECT_EQ(drained.charged, 3u + 1u);
}

// What a merge that raises the stream to ascending targets saw: the first posting at or above
// each target (none once the stream ended), the failure's text ("" after a clean end) and the
// text_postings charged. With `skipping`, each raise first lets skip_below pass over what it can.
Drained raise_to(TextPostingStream& stream, const std::vector<uint64_t>& targets, bool skipping,
                 const QueryBudget& budget) {
  BudgetMeter meter(budget);
  Drained out;
  auto fail = [&](const QueryError& error) {
    out.failure = error.to_error().display();
    out.charged = meter.work().text_postings;
    return out;
  };
  auto head = stream.next(meter);
  if (!head) return fail(head.error());
  for (uint64_t target : targets) {
    while (*head && (*head)->sequence < target) {
      if (skipping) {
        auto skipped = stream.skip_below(target, meter);
        if (!skipped) return fail(skipped.error());
      }
      head = stream.next(meter);
      if (!head) return fail(head.error());
    }
    out.postings.push_back(head->value_or(TextPosting{0, 0}));
  }
  while (*head) {
    head = stream.next(meter);
    if (!head) return fail(head.error());
  }
  out.charged = meter.work().text_postings;
  return out;
}

// Random packed segments under random live records (markers and overrides among them), raised
// to random targets under exact, short and long expected counts and tight budgets: skipping
// sees, refuses and charges exactly what stepping does.
TEST_F(TextPostingStreamTest, SkippingBelowATargetCountsAndChargesAsSteppingThere) {
  set_packed();
  std::mt19937_64 random(20261229);
  for (uint64_t number = 0; number < 300; ++number) {
    index_ = IndexId{uint32_t(100 + number)};
    std::map<uint64_t, uint32_t> packed, live_records;
    for (uint64_t n = 0, count = 1 + random() % 300; n < count; ++n)
      packed[1 + random() % 600] = 1 + uint32_t(random() % 3);
    for (uint64_t n = 0, count = random() % 12; n < count; ++n)
      live_records[1 + random() % 600] = uint32_t(random() % 3);
    // Segments of 1 to 80 postings.
    Postings run;
    for (auto it = packed.begin(); it != packed.end(); ++it) {
      run.push_back({it->first, it->second});
      if (std::next(it) == packed.end() || random() % 40 == 0) segment(run), run.clear();
    }
    for (auto [sequence, frequency] : live_records) live(sequence, frequency);
    std::map<uint64_t, uint32_t> merged = packed;
    for (auto [sequence, frequency] : live_records) merged[sequence] = frequency;
    const uint64_t count = uint64_t(
        std::count_if(merged.begin(), merged.end(), [](const auto& p) { return p.second != 0; }));
    std::vector<uint64_t> targets;
    for (uint64_t n = 0, many = random() % 10; n < many; ++n) targets.push_back(random() % 650);
    std::sort(targets.begin(), targets.end());
    const uint64_t expected[] = {count, count - std::min<uint64_t>(count, 1 + random() % 5),
                                 count + 1};
    for (uint64_t e : expected) {
      QueryBudget budget;
      if (random() % 2) budget.text_postings = random() % (count + 20);
      Drained stepped, skipped;
      for (bool skipping : {false, true}) {
        auto stream = TextPostingStream::open(db(), index_, kTermBytes, e);
        ASSERT_TRUE(stream);
        (skipping ? skipped : stepped) = raise_to(*stream, targets, skipping, budget);
      }
      EXPECT_EQ(skipped.postings, stepped.postings) << number << " expected " << e;
      EXPECT_EQ(skipped.failure, stepped.failure) << number << " expected " << e;
      EXPECT_EQ(skipped.charged, stepped.charged) << number << " expected " << e;
    }
  }
}

}  // namespace text_posting_stream_test
}  // namespace zorvial::engine
