// The posting stream of one term: the merge of packed segments with live postings, the count
// check against the term statistics, the record checks and the budget.
#include "core/engine/src/index/text/text_posting_stream.h"

#include <gtest/gtest.h>

#include <functional>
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

}  // namespace text_posting_stream_test
}  // namespace zorvial::engine
