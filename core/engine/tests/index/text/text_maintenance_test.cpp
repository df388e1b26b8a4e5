// Per-row text index maintenance: the exact writes of insert, update, same-text put and delete
// in legacy and packed mode, the records they leave, every refusal of a stored state that
// disagrees with the row's text, and a random model of rows whose index is recomputed after
// every committed step.
#include "core/engine/src/index/text/text_maintenance.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/norm_block.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace text_maintenance_test {

using testing::corrupt;
using testing::ok;
using Buf = std::vector<uint8_t>;
using Text = std::optional<AnalyzedText>;

// Calls update_text_index on a real store and compares two things: the ordered list of writes its
// callback reports, held in writes_, and the records that can be read back afterwards. Small
// helpers such as put_posting and del_posting build the expected writes, and the same values serve
// to plant damaged records for the refusal cases. SetUp stores empty corpus statistics, which
// maintenance needs even for the first row; pack() replaces them with a packed build and switches
// the mode. The model test at the end relies on neither list: it recomputes the index from the row
// texts after each random step.
constexpr IndexId kIndex{1};
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

Buf bytes(std::string_view s) { return Buf(s.begin(), s.end()); }

// A text that fails analysis fails the test but still returns an empty value, so the helper can be
// used inside expressions.
AnalyzedText analyzed(std::string_view text) {
  auto result = analyze_text(text);
  EXPECT_TRUE(result) << text;
  return result ? *result : AnalyzedText{};
}

// The result holds a value even for "", which is how the tests tell a present but empty field from
// an absent one, std::nullopt.
Text text(std::string_view s) { return analyzed(s); }

// Builds the one form that maintenance accepts; the refusal test copies it and changes a single
// field at a time.
IndexDescriptor text_descriptor(IndexState state = IndexState::Ready) {
  IndexDescriptor d;
  d.id = kIndex;
  d.collection = CollectionId{1};
  d.family = IndexFamily::Text;
  d.state = state;
  d.kind = Kind{Kind::Text};
  d.name = "body_text";
  d.field = "body";
  return d;
}

// One write as the observer saw it; no value for a removal.
struct Write {
  Buf key;
  // An empty value is not a removal: a length record with an empty value is the marker that hides
  // a packed length.
  std::optional<Buf> value;
  bool operator==(const Write&) const = default;
};

// Found by GoogleTest when a comparison fails. Printable key bytes appear as characters and the
// others as numbers in angle brackets, so the tag and the term can be read in the message.
void PrintTo(const Write& w, std::ostream* os) {
  for (uint8_t b : w.key)
    *os << (b >= 0x20 && b < 0x7F ? std::string(1, char(b)) : "<" + std::to_string(b) + ">");
  if (!w.value) {
    *os << " removed";
    return;
  }
  *os << " =";
  for (uint8_t b : *w.value) *os << ' ' << int(b);
}

// A frequency of 0 is a deletion marker in packed mode and a refused record in legacy mode.
Write put_posting(std::string_view term, uint64_t sequence, uint32_t frequency) {
  return {text_posting_key(kIndex, bytes(term), sequence), encode_text_posting_value(frequency)};
}
Write del_posting(std::string_view term, uint64_t sequence) {
  return {text_posting_key(kIndex, bytes(term), sequence), std::nullopt};
}
Write put_term_stats(std::string_view term, uint64_t df) {
  return {text_term_stats_key(kIndex, bytes(term)), encode_text_term_stats(df)};
}
Write del_term_stats(std::string_view term) {
  return {text_term_stats_key(kIndex, bytes(term)), std::nullopt};
}
Write put_doc_length(uint64_t sequence, uint32_t length) {
  return {text_doc_length_key(kIndex, sequence), encode_text_doc_length(length)};
}
// The marker for a deleted row whose length lies in a packed norm block.
Write empty_doc_length(uint64_t sequence) { return {text_doc_length_key(kIndex, sequence), Buf{}}; }
Write del_doc_length(uint64_t sequence) {
  return {text_doc_length_key(kIndex, sequence), std::nullopt};
}
Write put_corpus_stats(uint64_t docs, uint64_t tokens) {
  return {index_tag_key(kTextCorpusStatsTag, kIndex), encode_text_corpus_stats({docs, tokens})};
}

using Records = std::map<Buf, Buf>;

// The expected live records of one index, as legacy maintenance leaves them for `rows`.
Records legacy_records(const std::map<uint64_t, AnalyzedText>& rows) {
  Records records;
  TextCorpusStats stats;
  std::map<std::string, uint64_t> df;
  for (const auto& [sequence, row] : rows) {
    for (const auto& [term, frequency] : row.terms) {
      records[text_posting_key(kIndex, bytes(term), sequence)] =
          encode_text_posting_value(frequency);
      // A row's term map has one entry per distinct term, so this counts rows and not occurrences.
      ++df[term];
    }
    // A row without tokens still gets a length record of 0 and counts as a document.
    records[text_doc_length_key(kIndex, sequence)] = encode_text_doc_length(row.token_count);
    ++stats.document_count;
    stats.token_count += row.token_count;
  }
  for (const auto& [term, count] : df)
    records[text_term_stats_key(kIndex, bytes(term))] = encode_text_term_stats(count);
  // Stored even when there are no rows, with both figures at 0, since the corpus record outlives
  // the last document.
  records[index_tag_key(kTextCorpusStatsTag, kIndex)] = encode_text_corpus_stats(stats);
  return records;
}

class TextMaintenance : public testing::TextStoreFixture {
 public:
  using TextStoreFixture::db;
  using TextStoreFixture::put;

  void SetUp() override {
    TextStoreFixture::SetUp();
    // Without this record the first insert is refused with "missing text corpus statistics".
    put(index_tag_key(kTextCorpusStatsTag, kIndex), encode_text_corpus_stats({0, 0}));
  }

  // Runs maintenance, recording its writes in writes_ (emptied first).
  Result<void> update(uint64_t sequence, const Text& old_text, const Text& new_text,
                      const IndexDescriptor& d = text_descriptor()) {
    writes_.clear();
    // The callback only observes; maintenance stores the writes itself, which is why records() can
    // check them afterwards. Keys and values are copied, so the recorded list does not depend on
    // the callback's arguments.
    return update_text_index(db(), d, sequence, old_text, new_text,
                             [&](kernel::Bytes key, std::optional<kernel::Bytes> value) {
                               Write w{Buf(key.begin(), key.end()), std::nullopt};
                               if (value) w.value = Buf(value->begin(), value->end());
                               writes_.push_back(std::move(w));
                             });
  }

  // Returns the writes even after a failure, so the comparison at the call site also shows how far
  // maintenance got.
  std::vector<Write> ok_update(uint64_t sequence, const Text& old_text, const Text& new_text) {
    auto done = update(sequence, old_text, new_text);
    EXPECT_TRUE(done) << done.error().display();
    return writes_;
  }

  // Every 'u', 'v', 'w' and 'x' record of the index.
  Records records() {
    Records found;
    for (uint8_t tag :
         {kTextPostingTag, kTextDocLengthTag, kTextTermStatsTag, kTextCorpusStatsTag}) {
      // The scan starts at the bare prefix of tag and index, and ends at the first key outside it
      // or at the end of the store. Packed segments and norm blocks have other tags and are left
      // out, so in packed mode this shows only the live records and the statistics.
      Key prefix = index_tag_key(tag, kIndex);
      auto cursor = tx_cursor_seek(db(), prefix);
      EXPECT_TRUE(cursor);
      if (!cursor) return found;
      while (true) {
        auto entry = cursor->next();
        EXPECT_TRUE(entry);
        if (!entry || !*entry || !key_has_prefix((*entry)->key, prefix)) break;
        found[(*entry)->key] = (*entry)->value;
      }
    }
    return found;
  }

  Records records_with(std::initializer_list<Write> writes) {
    Records r;
    // Each write given here must carry a value, because a removal has none to read. For a repeated
    // key the last write wins.
    for (const Write& w : writes) r[w.key] = *w.value;
    return r;
  }

  // The packed build's records of `rows` (sequences below 256): one segment per term, one
  // norm block, the term statistics and the corpus statistics; then packed mode.
  void pack(const std::map<uint64_t, AnalyzedText>& rows) {
    std::map<std::string, TextSegmentBuilder> segments;
    std::map<std::string, uint64_t> last;
    std::map<std::string, uint64_t> df;
    NormBlockBuilder norms;
    TextCorpusStats stats;
    // The map yields sequences in ascending order, so each term's postings and the lengths are
    // appended in that order, and last[term] ends as the highest sequence that holds the term.
    for (const auto& [sequence, row] : rows) {
      for (const auto& [term, frequency] : row.terms) {
        segments[term].append(sequence, frequency);
        last[term] = sequence;
        ++df[term];
      }
      ASSERT_TRUE(norms.push(sequence, row.token_count));
      ++stats.document_count;
      stats.token_count += row.token_count;
    }
    for (auto& [term, builder] : segments) {
      // A segment is keyed by the last sequence in it: "blue" in rows 1 and 2 gives one segment
      // under 2, with a document frequency of 2.
      put(text_segment_key(kIndex, bytes(term), last[term]), ok(builder.finish()).value);
      put(text_term_stats_key(kIndex, bytes(term)), encode_text_term_stats(df[term]));
    }
    // All lengths go into block 0, which is why the sequences must stay below 256.
    put(norm_block_key(kIndex, 0), ok(norms.finish()).value);
    put(index_tag_key(kTextCorpusStatsTag, kIndex), encode_text_corpus_stats(stats));
    set_packed();
  }

  void commit() {
    auto done = flush_allocators(db());
    ASSERT_TRUE(done) << done.error().display();
  }

  std::vector<Write> writes_;
};

// Terms are handled in byte order, each posting before its term's statistics, and the length and
// corpus records follow. The lists are compared as sequences, so a change of order fails just as a
// wrong value does.
TEST_F(TextMaintenance, LegacyRowLifeWritesOnlyWhatChangesInKeyOrder) {
  Text first = text("Red blue red");
  EXPECT_EQ(ok_update(1, std::nullopt, first),
            (std::vector<Write>{put_posting("blue", 1, 1), put_term_stats("blue", 1),
                                put_posting("red", 1, 2), put_term_stats("red", 1),
                                put_doc_length(1, 3), put_corpus_stats(1, 3)}));
  EXPECT_EQ(records(), records_with({put_posting("blue", 1, 1), put_term_stats("blue", 1),
                                     put_posting("red", 1, 2), put_term_stats("red", 1),
                                     put_doc_length(1, 3), put_corpus_stats(1, 3)}));

  Text second = text("red green red red");
  // "red" goes from frequency 2 to 3 but is still in one row, so its posting is rewritten and its
  // statistics are not. "blue" drops to no rows, and its statistics record is removed instead of
  // being stored as 0.
  EXPECT_EQ(
      ok_update(1, first, second),
      (std::vector<Write>{del_posting("blue", 1), del_term_stats("blue"),
                          put_posting("green", 1, 1), put_term_stats("green", 1),
                          put_posting("red", 1, 3), put_doc_length(1, 4), put_corpus_stats(1, 4)}));
  EXPECT_EQ(records(), records_with({put_posting("green", 1, 1), put_term_stats("green", 1),
                                     put_posting("red", 1, 3), put_term_stats("red", 1),
                                     put_doc_length(1, 4), put_corpus_stats(1, 4)}));

  EXPECT_EQ(ok_update(1, second, second), std::vector<Write>{});

  // A second row sharing a term: its removal lowers the shared term's frequency, and a text
  // of the same length leaves the length and the corpus statistics alone.
  EXPECT_EQ(ok_update(2, std::nullopt, text("red")),
            (std::vector<Write>{put_posting("red", 2, 1), put_term_stats("red", 2),
                                put_doc_length(2, 1), put_corpus_stats(2, 5)}));
  // The text has one token before and after, so neither the length nor the corpus record is
  // written.
  EXPECT_EQ(ok_update(2, text("red"), text("blue")),
            (std::vector<Write>{put_posting("blue", 2, 1), put_term_stats("blue", 1),
                                del_posting("red", 2), put_term_stats("red", 1)}));

  // Row 2 gave up "red" in the step before, so row 1 was its last holder and the statistics go
  // with the posting. The corpus falls from 5 tokens to 1.
  EXPECT_EQ(
      ok_update(1, second, std::nullopt),
      (std::vector<Write>{del_posting("green", 1), del_term_stats("green"), del_posting("red", 1),
                          del_term_stats("red"), del_doc_length(1), put_corpus_stats(1, 1)}));
  EXPECT_EQ(ok_update(2, text("blue"), std::nullopt),
            (std::vector<Write>{del_posting("blue", 2), del_term_stats("blue"), del_doc_length(2),
                                put_corpus_stats(0, 0)}));
  // The corpus statistics outlive the last document.
  EXPECT_EQ(records(), records_with({put_corpus_stats(0, 0)}));
}

TEST_F(TextMaintenance, TextWithoutTokensIsADocumentOfLengthZero) {
  EXPECT_EQ(ok_update(1, std::nullopt, text(" ... ")),
            (std::vector<Write>{put_doc_length(1, 0), put_corpus_stats(1, 0)}));
  // The strings differ but both analyze to nothing; the comparison is made on terms and lengths,
  // so nothing is written.
  EXPECT_EQ(ok_update(1, text(""), text("!")), std::vector<Write>{});
  EXPECT_EQ(ok_update(1, text(""), std::nullopt),
            (std::vector<Write>{del_doc_length(1), put_corpus_stats(0, 0)}));
  // A row whose field is absent before and after writes nothing.
  EXPECT_EQ(ok_update(1, std::nullopt, std::nullopt), std::vector<Write>{});
}

TEST_F(TextMaintenance, BuildingIndexIndexesAnUnindexedRowAsNew) {
  // No length is stored for row 4, which in a building index means that the row has not been
  // reached yet. The old text is then ignored and no removals are made for "old" or "words". In a
  // ready index the same state is refused as a missing norm.
  auto done = update(4, text("old words"), text("new new"), text_descriptor(IndexState::Building));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(writes_, (std::vector<Write>{put_posting("new", 4, 2), put_term_stats("new", 1),
                                         put_doc_length(4, 2), put_corpus_stats(1, 2)}));
  // The build's own check of an indexed row: the same text twice writes nothing.
  done = update(4, text("new new"), text("new new"), text_descriptor(IndexState::Building));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_TRUE(writes_.empty());
}

TEST_F(TextMaintenance, PackedRowGetsLiveRecordsAndMarkersOverItsPackedOnes) {
  pack({{1, analyzed("red blue red")}, {2, analyzed("blue")}});
  // This snapshot holds the statistics but not the segments, so the comparison below proves that
  // no live posting or length was added.
  Records packed = records();

  EXPECT_EQ(ok_update(1, text("red blue red"), text("red blue red")), std::vector<Write>{});
  EXPECT_EQ(records(), packed);

  // The frequency changes twice, then the term goes: the live posting overrides the packed
  // one, is rewritten, and finally becomes a deletion marker, never a removal.
  EXPECT_EQ(
      ok_update(1, text("red blue red"), text("red blue red red")),
      (std::vector<Write>{put_posting("red", 1, 3), put_doc_length(1, 4), put_corpus_stats(2, 5)}));
  // The corpus count moves by the difference of the two lengths: 5 tokens less 4 plus 2 gives 3.
  // "blue" keeps its frequency, so its packed posting is left to stand without a live copy.
  EXPECT_EQ(
      ok_update(1, text("red blue red red"), text("red blue")),
      (std::vector<Write>{put_posting("red", 1, 1), put_doc_length(1, 2), put_corpus_stats(2, 3)}));
  // The segment still holds "red" for row 1, and removing the live posting would bring that old
  // frequency back into view. The marker of 0 keeps it hidden, while the term's statistics can go
  // because no row holds it now.
  EXPECT_EQ(ok_update(1, text("red blue"), text("blue")),
            (std::vector<Write>{put_posting("red", 1, 0), del_term_stats("red"),
                                put_doc_length(1, 1), put_corpus_stats(2, 2)}));
  TermPostingCache cache;
  // The read must let the marker win over the segment, which still says 2 for this row.
  EXPECT_EQ(ok(read_term_posting(db(), kIndex, bytes("red"), 1, true, cache)), std::nullopt);
  // The term comes back on the marker.
  EXPECT_EQ(ok_update(1, text("blue"), text("blue red")),
            (std::vector<Write>{put_posting("red", 1, 1), put_term_stats("red", 1),
                                put_doc_length(1, 2), put_corpus_stats(2, 3)}));

  // Deleting a packed row marks every term and the length.
  EXPECT_EQ(ok_update(2, text("blue"), std::nullopt),
            (std::vector<Write>{put_posting("blue", 2, 0), put_term_stats("blue", 1),
                                empty_doc_length(2), put_corpus_stats(1, 2)}));
  // No length is read although the packed block still holds 1 for row 2.
  EXPECT_EQ(ok(read_text_doc_length(db(), kIndex, 2)), (TextNorm{std::nullopt, true}));
  // Its live 'v' marker now stands for the row, so a reinsert writes a live length over it.
  EXPECT_EQ(ok_update(2, std::nullopt, text("green")),
            (std::vector<Write>{put_posting("green", 2, 1), put_term_stats("green", 1),
                                put_doc_length(2, 1), put_corpus_stats(2, 3)}));
}

// Row 300 is in neither the segment for "red" nor norm block 0, so nothing packed lies beneath its
// live records. Plain removals are enough, and a marker would only leave a needless record behind.
// "red" goes back to a document frequency of 1 because row 1 still holds it.
TEST_F(TextMaintenance, PackedRowInsertedAfterTheBuildIsRemovedNotMarked) {
  pack({{1, analyzed("red")}});
  EXPECT_EQ(ok_update(300, std::nullopt, text("red green")),
            (std::vector<Write>{put_posting("green", 300, 1), put_term_stats("green", 1),
                                put_posting("red", 300, 1), put_term_stats("red", 2),
                                put_doc_length(300, 2), put_corpus_stats(2, 3)}));
  EXPECT_EQ(ok_update(300, text("red green"), std::nullopt),
            (std::vector<Write>{del_posting("green", 300), del_term_stats("green"),
                                del_posting("red", 300), put_term_stats("red", 1),
                                del_doc_length(300), put_corpus_stats(1, 1)}));
}

// One stored state that disagrees with the row's text, the call that meets it, the writes made
// before the refusal and its message.
struct Refusal {
  const char* name;
  // Brings the store to the disagreeing state before the call under test.
  std::function<void(TextMaintenance&)> setup;
  Text old_text;
  Text new_text;
  // Holds puts only, since the test reads each value when it works out the expected records. It is
  // empty where the disagreement is found before the first write.
  std::vector<Write> written;
  std::string message;
};

// Keeps failure messages to the case name instead of a dump of its members.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

using Setup = std::function<void(TextMaintenance&)>;

// Indexes the text as row 1 through maintenance itself, so the later damage is one change to
// otherwise consistent records. The writes it records are cleared by the next update.
Setup indexed(const char* t) {
  return [t](TextMaintenance& f) { ASSERT_TRUE(f.update(1, std::nullopt, text(t))); };
}
// The order matters: the second step damages what the first has stored. Indexing "a b c d" stores
// a length of 4, and only then can a planted 5 replace it.
Setup then(Setup a, Setup b) {
  return [a, b](TextMaintenance& f) {
    a(f);
    b(f);
  };
}
// Stores the record directly, past the checks that maintenance would make. The write must carry a
// value.
Setup stored(Write w) {
  return [w](TextMaintenance& f) { f.put(w.key, *w.value); };
}
// Uses only the key, so a put is as good an argument as a removal. The delete must find the
// record; otherwise the setup fails instead of testing an undamaged store.
Setup removed(Write w) {
  return [w](TextMaintenance& f) {
    auto store = require_writer(f.db());
    ASSERT_TRUE(store);
    auto done = writer_delete(**store, w.key);
    ASSERT_TRUE(done && *done);
  };
}

// Corpus underflow is found before any write, so those cases expect an empty list. Overflow of the
// document or token count is found only after the terms have been handled, so the posting and term
// statistics are already written by then.
std::vector<Refusal> refusals() {
  // Some cases need a second record to reach the intended check. For the document frequency
  // overflow the corpus count is also raised to the largest value; with a smaller corpus, the same
  // frequency would exceed it, which is a different refusal. Two cases pass the same text twice,
  // which shows that a put changing nothing still compares the term statistics with the corpus.
  return {
      {"length without old text",
       indexed("a"),
       std::nullopt,
       text("a"),
       {},
       "text norm exists for absent old value"},
      {"length of another text",
       then(indexed("a b c d"), stored(put_doc_length(1, 5))),
       text("a b c d"),
       text("a"),
       {},
       "text norm disagrees with primary text"},
      {"ready index without a length",
       [](TextMaintenance&) {},
       text("a"),
       text("b"),
       {},
       "ready text index is missing a document norm"},
      {"no document counted",
       then(indexed("a"), stored(put_corpus_stats(0, 1))),
       text("a"),
       std::nullopt,
       {},
       "text corpus statistics underflow"},
      {"fewer tokens than the row's",
       then(indexed("a a"), stored(put_corpus_stats(1, 1))),
       text("a a"),
       std::nullopt,
       {},
       "text corpus statistics underflow"},
      {"missing posting",
       then(indexed("a b"), removed(del_posting("a", 1))),
       text("a b"),
       std::nullopt,
       {},
       "text posting is missing"},
      {"posting of a term the text lacks",
       then(indexed("a"), stored(put_posting("b", 1, 1))),
       text("a"),
       text("a b"),
       {},
       "unexpected text posting"},
      {"posting of another frequency",
       then(indexed("a"), stored(put_posting("a", 1, 2))),
       text("a"),
       std::nullopt,
       {},
       "text posting disagrees with primary text"},
      {"legacy zero posting",
       then(indexed("a"), stored(put_posting("a", 1, 0))),
       text("a"),
       std::nullopt,
       {},
       "zero text posting frequency"},
      {"short posting",
       then(indexed("a"), stored({text_posting_key(kIndex, bytes("a"), 1), Buf{1}})),
       text("a"),
       std::nullopt,
       {},
       "text posting frequency length"},
      {"posting without statistics",
       then(indexed("a"), removed(del_term_stats("a"))),
       text("a"),
       text("a"),
       {},
       "text posting has no term statistics"},
      {"unchanged term above the corpus",
       then(indexed("a"), stored(put_term_stats("a", 2))),
       text("a"),
       text("a"),
       {},
       "text document frequency exceeds corpus"},
      {"new term above the corpus",
       stored(put_term_stats("a", 1)),
       std::nullopt,
       text("a"),
       {put_posting("a", 1, 1)},
       "text document frequency exceeds corpus"},
      {"document frequency overflow",
       then(stored(put_corpus_stats(kU64Max, 0)), stored(put_term_stats("a", kU64Max))),
       std::nullopt,
       text("a"),
       {put_posting("a", 1, 1)},
       "text document frequency overflow"},
      {"document count overflow",
       stored(put_corpus_stats(kU64Max, 0)),
       std::nullopt,
       text("a"),
       {put_posting("a", 1, 1), put_term_stats("a", 1)},
       "text document count overflow"},
      {"token count overflow",
       stored(put_corpus_stats(1, kU64Max)),
       std::nullopt,
       text("a"),
       {put_posting("a", 1, 1), put_term_stats("a", 1)},
       "text token count overflow"},
      {"missing corpus statistics",
       removed(put_corpus_stats(0, 0)),
       std::nullopt,
       text("a"),
       {},
       "missing text corpus statistics"},
  };
}

// Takes the fixture with its empty corpus record and adds the case as parameter; the case that
// needs the record missing removes it in its setup.
class TextMaintenanceRefusal : public TextMaintenance,
                               public ::testing::WithParamInterface<Refusal> {};

// The refusal stops at once: only the writes before it are made, and nothing else changes.
TEST_P(TextMaintenanceRefusal, StopsAtTheFirstDisagreement) {
  const Refusal& c = GetParam();
  c.setup(*this);
  // Taken after the setup, so the planted damage is part of the expected state and must survive
  // the refusal unchanged.
  Records expected = records();
  // Writes made before the refusal stay in the store: maintenance does not undo them.
  for (const Write& w : c.written) expected[w.key] = *w.value;
  EXPECT_TRUE(corrupt(update(1, c.old_text, c.new_text), c.message));
  EXPECT_EQ(writes_, c.written);
  EXPECT_EQ(records(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextMaintenanceRefusal, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must be unique: "fewer tokens than the row's" becomes
                           // "fewer_tokens_than_the_row_s". Two case names that differ only in
                           // punctuation would collide.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(TextMaintenance, RefusesOtherDescriptorsAndPoisonedHandles) {
  // Each copy differs from the accepted form in exactly one field, so no check can hide behind
  // another.
  std::vector<IndexDescriptor> others(4, text_descriptor());
  others[0].family = IndexFamily::Scalar;
  others[1].kind = Kind{Kind::Int};
  others[2].unique = true;
  others[3].version = 2;
  for (const IndexDescriptor& d : others)
    EXPECT_TRUE(corrupt(update(1, std::nullopt, text("a"), d), "text descriptor family/options"));

  // Comes last because nothing in the test clears it. The refusal is of kind Failed, unlike the
  // corruption reported above.
  db().set_poisoned();
  auto done = update(1, std::nullopt, text("a"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::Failed);
}

// In legacy mode a stored 0 is refused as a zero frequency. Here 0 is a legal marker meaning that
// the row lacks the term, so the refusal is instead that the old text does contain "red".
TEST_F(TextMaintenance, PackedMarkerForATermTheOldTextHoldsIsRefused) {
  pack({{1, analyzed("red")}});
  put(put_posting("red", 1, 0).key, encode_text_posting_value(0));
  EXPECT_TRUE(
      corrupt(update(1, text("red"), std::nullopt), "text posting disagrees with primary text"));
}

// Random inserts, updates, same-text puts and deletes of rows, each committed; after every step
// each term's postings and document frequency, each row's length and the corpus statistics
// read back equal those recomputed from the rows' texts, and in legacy mode the records are
// exactly those. In packed mode the first rows start out in the packed build's records.
class TextMaintenanceModel : public TextMaintenance, public ::testing::WithParamInterface<bool> {
 public:
  static constexpr uint64_t kRows = 10;
  // Rows 7 to 10 start out absent, so the packed run covers rows with packed records beneath them
  // as well as rows known only by live ones.
  static constexpr uint64_t kPackedRows = 6;
  // Few words over few rows make terms shared often, so that document frequencies rise, fall and
  // return to zero.
  static inline const std::vector<std::string> kVocabulary = {"ant", "bee", "cat", "dog", "elk"};

  AnalyzedText random_text(std::mt19937& rng) {
    std::string t;
    // Draws 0 to 5 words, repeats included. With 0 the row has an empty text, which is still a
    // document of length 0 and not a deleted row.
    for (size_t n = rng() % 6; n > 0; --n) t += kVocabulary[rng() % kVocabulary.size()] + " ";
    return analyzed(t);
  }

  void check(const std::map<uint64_t, AnalyzedText>& rows) {
    bool packed = GetParam();
    // A new cache for each check, so no read is answered from what an earlier step left in it.
    TermPostingCache cache;
    TextCorpusStats stats;
    for (const auto& [sequence, row] : rows) {
      ++stats.document_count;
      stats.token_count += row.token_count;
    }
    EXPECT_EQ(ok(read_text_corpus_stats(db(), kIndex)), stats);
    for (const std::string& term : kVocabulary) {
      uint64_t df = 0;
      // Goes through every possible sequence and not just the present rows, so a posting left
      // behind by a deleted row is found too.
      for (uint64_t sequence = 1; sequence <= kRows; ++sequence) {
        std::optional<uint32_t> expected;
        auto row = rows.find(sequence);
        if (row != rows.end()) {
          auto found = row->second.terms.find(term);
          if (found != row->second.terms.end()) expected = found->second;
        }
        df += expected.has_value();
        EXPECT_EQ(ok(read_term_posting(db(), kIndex, bytes(term), sequence, packed, cache)),
                  expected)
            << term << " in " << sequence;
      }
      // A term that no row holds must have no record at all; a stored 0 would not pass.
      EXPECT_EQ(ok(read_text_term_stats(db(), kIndex, bytes(term))),
                df == 0 ? std::nullopt : std::optional<uint64_t>(df))
          << term;
    }
    for (uint64_t sequence = 1; sequence <= kRows; ++sequence) {
      auto row = rows.find(sequence);
      std::optional<uint32_t> expected;
      if (row != rows.end()) expected = row->second.token_count;
      EXPECT_EQ(ok(read_text_doc_length(db(), kIndex, sequence)).length, expected) << sequence;
    }
    // In packed mode the stored records depend on the row's history, such as a marker here or an
    // overriding posting there, so only the values read back can be compared.
    if (!packed) {
      EXPECT_EQ(records(), legacy_records(rows));
    }
  }
};

TEST_P(TextMaintenanceModel, IndexEqualsTheOneRecomputedFromTheTexts) {
  // The seeds are fixed and the draws use plain remainders of mt19937, whose output the standard
  // defines, so a failing step can be repeated.
  std::mt19937 rng(GetParam() ? 20261216 : 17);
  std::map<uint64_t, AnalyzedText> rows;
  if (GetParam()) {
    for (uint64_t sequence = 1; sequence <= kPackedRows; ++sequence)
      rows[sequence] = random_text(rng);
    pack(rows);
    commit();
  }
  for (int step = 0; step < 150; ++step) {
    uint64_t sequence = 1 + rng() % kRows;
    auto row = rows.find(sequence);
    // Maintenance checks the old text against the index, so the model has to pass exactly what it
    // stored last; an absent row passes no value.
    Text old_text = row == rows.end() ? Text{} : Text(row->second);
    Text new_text;
    // One draw in five deletes, one repeats the old text and three write a random one. Deleting or
    // repeating an absent row leaves it absent and must succeed as well.
    switch (rng() % 5) {
      case 0:
        break;  // deleted, or its field null
      case 1:
        new_text = old_text;
        break;
      default:
        new_text = random_text(rng);
    }
    auto done = update(sequence, old_text, new_text);
    ASSERT_TRUE(done) << done.error().display();
    // The model changes only after the update has succeeded, which keeps it equal to what the
    // index should now hold.
    if (new_text) {
      rows[sequence] = *new_text;
    } else {
      rows.erase(sequence);
    }
    commit();
    SCOPED_TRACE("step " + std::to_string(step));
    check(rows);
    // Stops at the first bad step, since later steps would start from a store that already
    // disagrees with the model.
    if (HasFailure()) return;
  }
}

// false runs the model on legacy records alone, and true starts it from a packed build of the
// first six rows.
INSTANTIATE_TEST_SUITE_P(Modes, TextMaintenanceModel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Packed" : "Legacy");
                         });

}  // namespace text_maintenance_test
}  // namespace zorvial::engine
