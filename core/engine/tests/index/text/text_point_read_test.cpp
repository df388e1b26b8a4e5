// The point readers of a text index over live and packed records, their caches, and the
// stored text of a row read under the layout it was written with.
#include "core/engine/src/index/text/text_point_read.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/norm_block.h"
#include "core/engine/src/index/text/text_row_text.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace text_point_read_test {

using testing::corrupt;
using testing::ok;
using Buf = std::vector<uint8_t>;
using Freq = std::optional<uint32_t>;

constexpr IndexId kIndex{1};
const Buf kTerm{'t'};

// Postings go to the builder in the order listed, so callers list sequences in ascending order.
// The finished result is read without a check and has to be a success.
Buf segment_of(std::initializer_list<TextPosting> postings) {
  TextSegmentBuilder builder;
  for (const TextPosting& p : postings) builder.append(p.sequence, p.frequency);
  return builder.finish()->value;
}

// The pairs carry full sequences, not offsets within the block: the entries for block 1 are
// written as 256 + 10 and 256 + 200. Each push is checked.
Buf norm_block_of(std::initializer_list<std::pair<uint64_t, uint32_t>> lengths) {
  NormBlockBuilder builder;
  for (auto [sequence, length] : lengths) EXPECT_TRUE(builder.push(sequence, length));
  return builder.finish()->value;
}

// The two parts are independent: a packed length hidden by a live record reads as no length but
// still in the block.
TextNorm norm(std::optional<uint32_t> length, bool in_block) { return TextNorm{length, in_block}; }

class TextPointRead : public testing::TextStoreFixture {
 protected:
  // All calls in a test share `postings_`, so each read starts from the probe and segment that the
  // earlier reads left there.
  Freq posting(uint64_t sequence, bool packed = true) {
    return ok(read_term_posting(db(), kIndex, kTerm, sequence, packed, postings_));
  }
  TextNorm cached_norm(uint64_t sequence) {
    return ok(read_text_norm(db(), kIndex, sequence, norms_));
  }
  // Usable only after a packed read, because legacy reads leave `entries` empty.
  TermPostingCache::Entry& entry() { return postings_.entries.at(0); }

  TermPostingCache postings_;
  TextNormCache norms_;
};

// The reads build on one cache, so their order matters: the checks on `entry()` describe the state
// after exactly the reads above them.
TEST_F(TextPointRead, PackedPostingsLetLiveRecordsWin) {
  set_packed();
  put(text_segment_key(kIndex, kTerm, 9), segment_of({{4, 2}, {9, 1}}));
  // In packed mode a live frequency of 0 is a marker: it hides the packed frequency 1 at sequence
  // 9.
  put(text_posting_key(kIndex, kTerm, 9), encode_text_posting_value(0));
  // The next live record from 4 onward is the marker at 9, so nothing live covers 4 and the
  // segment's frequency 2 stands.
  EXPECT_EQ(posting(4), Freq(2));
  EXPECT_EQ(posting(9), std::nullopt);
  EXPECT_EQ(posting(12), std::nullopt);
  // No segment lies past 12: the range from 12 upward is known to be empty.
  EXPECT_EQ(entry().segment_low, 12u);
  // The open upper end lets the read of 13 below reuse this range, which is why `segment_low`
  // stays at 12.
  EXPECT_EQ(entry().segment_high, std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(entry().segment_postings.empty());
  EXPECT_EQ(posting(13), std::nullopt);
  EXPECT_EQ(entry().segment_low, 12u);

  // Below the probe start and the segment range: a new probe, the segment loaded again.
  EXPECT_EQ(posting(3), std::nullopt);
  EXPECT_EQ(entry().probe_start, 3u);
  // The probe from 3 stops at the marker and keeps it as frequency 0, which is how the cache tells
  // a hidden posting from the absence of a live record.
  EXPECT_EQ(entry().probe_result, (TextPosting{9, 0}));
  // The range starts at the sequence asked for, 3, and not at the segment's first posting, 4, so
  // the absence of 3 is known as well.
  EXPECT_EQ(entry().segment_low, 3u);
  EXPECT_EQ(entry().segment_high, 9u);
  EXPECT_EQ(posting(4), Freq(2));
  EXPECT_EQ(entry().probe_start, 3u);  // the probe's posting at 9 still answers for 4

  // A live posting of another frequency replaces the packed one; other terms are apart.
  put(text_posting_key(kIndex, kTerm, 4), encode_text_posting_value(5));
  // The new record at 4 was written after `postings_` had cached a probe from 3 to 9. That probe
  // would still answer for 4 without it, so the override is read through an empty cache.
  TermPostingCache fresh;
  EXPECT_EQ(ok(read_term_posting(db(), kIndex, kTerm, 4, true, fresh)), Freq(5));
  // The term `tt` begins with the bytes of `t`, yet it must find none of that term's records and
  // gets a cache entry of its own.
  EXPECT_EQ(ok(read_term_posting(db(), kIndex, Buf{'t', 't'}, 4, true, fresh)), std::nullopt);
  EXPECT_EQ(fresh.entries.size(), 2u);
}

TEST_F(TextPointRead, PackedPostingsAcrossSegments) {
  set_packed();
  put(text_segment_key(kIndex, kTerm, 9), segment_of({{4, 2}, {9, 1}}));
  put(text_segment_key(kIndex, kTerm, 300), segment_of({{20, 3}, {300, 7}}));
  // A segment of a later term gives a search past 300 something to run into; 301 must still come
  // back as absent.
  put(text_segment_key(kIndex, Buf{'u'}, 5), segment_of({{5, 9}}));
  // One cache serves the whole list. 5 lies inside the first segment without a posting, and 10
  // falls in the gap before 20 although the segment keyed 300 is the next one. The final 9 goes
  // back below the loaded range, so the first segment is needed again.
  for (auto [sequence, expected] :
       std::initializer_list<std::pair<uint64_t, Freq>>{{1, std::nullopt},
                                                        {4, 2},
                                                        {5, std::nullopt},
                                                        {9, 1},
                                                        {10, std::nullopt},
                                                        {20, 3},
                                                        {300, 7},
                                                        {301, std::nullopt},
                                                        {9, 1}}) {
    EXPECT_EQ(posting(sequence), expected) << sequence;
  }
}

TEST_F(TextPointRead, LegacyPostings) {
  put(text_posting_key(kIndex, kTerm, 4), encode_text_posting_value(3));
  // Zero is a marker only in packed mode; a legacy read reports it as corrupt.
  put(text_posting_key(kIndex, kTerm, 5), encode_text_posting_value(0));
  put(text_posting_key(kIndex, kTerm, 6), Buf{0, 1});
  // Packed records mean nothing in legacy mode.
  put(text_segment_key(kIndex, kTerm, 7), segment_of({{7, 1}}));
  EXPECT_EQ(posting(4, false), Freq(3));
  EXPECT_EQ(posting(7, false), std::nullopt);
  EXPECT_TRUE(corrupt(read_term_posting(db(), kIndex, kTerm, 5, false, postings_),
                      "zero text posting frequency"));
  EXPECT_TRUE(corrupt(read_term_posting(db(), kIndex, kTerm, 6, false, postings_),
                      "text posting frequency length"));
  // Legacy reads bypass the cache, the successful ones included.
  EXPECT_TRUE(postings_.entries.empty());
}

TEST_F(TextPointRead, DamagedPackedPostings) {
  set_packed();
  // Both attempts use the same cache: a failed read must not leave behind state that lets the
  // second one answer as if the posting were absent.
  auto fails = [&](uint64_t sequence, const char* message) {
    TermPostingCache cache;
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_TRUE(corrupt(read_term_posting(db(), kIndex, kTerm, sequence, true, cache), message))
          << sequence;
    }
  };
  // The damaged records pile up under one term and are written for sequences 5, 4 and then 0. A
  // probe goes upward from the sequence asked for, so each new record is met before the older
  // ones.
  Buf trailing = text_posting_key(kIndex, kTerm, 5);
  trailing.push_back(0x01);
  put(trailing, encode_text_posting_value(1));
  fails(5, "text posting identity/order");
  put(text_posting_key(kIndex, kTerm, 4), Buf{0, 0, 1});
  fails(4, "text posting frequency length");
  // The value is well formed here; sequence 0 itself is what a posting may not have.
  put(text_posting_key(kIndex, kTerm, 0), encode_text_posting_value(1));
  fails(0, "text posting identity/order");

  // Each segment case uses a term of its own, which keeps the damaged live records of `kTerm` out
  // of its probe.
  const Buf other{'s'};
  Buf segment_trailing = text_segment_key(kIndex, other, 9);
  segment_trailing.push_back(0x00);
  put(segment_trailing, segment_of({{9, 1}}));
  TermPostingCache cache;
  EXPECT_TRUE(
      corrupt(read_term_posting(db(), kIndex, other, 2, true, cache), "text segment key identity"));
  const Buf keyed_past{'r'};
  // A segment's key must name its last posting: this one says 10 while the postings end at 9.
  put(text_segment_key(kIndex, keyed_past, 10), segment_of({{4, 1}, {9, 1}}));
  EXPECT_TRUE(corrupt(read_term_posting(db(), kIndex, keyed_past, 2, true, cache),
                      "text segment key disagrees with its postings"));
  const Buf damaged{'q'};
  put(text_segment_key(kIndex, damaged, 9), Buf{0x01, 0x01, 0x09, 0x09, 0x00});
  // The cache is shared again, so a segment that failed to load must not count as loaded on the
  // second read.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(corrupt(read_term_posting(db(), kIndex, damaged, 9, true, cache),
                        "text segment term frequency bounds"));
  }
}

TEST_F(TextPointRead, PackedNormsLetLiveRecordsWin) {
  set_packed();
  put(norm_block_key(kIndex, 0), norm_block_of({{1, 5}, {2, 7}}));
  // An empty value is the marker for lengths. It hides the packed 7, while the result still
  // reports sequence 2 as in the block.
  put(text_doc_length_key(kIndex, 2), Buf{});
  put(text_doc_length_key(kIndex, 300), encode_text_doc_length(4));
  EXPECT_EQ(cached_norm(1), norm(5, true));
  // This probe ran from 1 to the live record at 2 and so covers both sequences; 3 lies past it and
  // needs a new one.
  EXPECT_EQ(norms_.probe_start, 1u);
  EXPECT_EQ(cached_norm(2), norm(std::nullopt, true));
  EXPECT_EQ(norms_.probe_start, 1u);  // the probe's record at 2 still answers
  EXPECT_EQ(cached_norm(3), norm(std::nullopt, false));
  EXPECT_EQ(norms_.probe_start, 3u);
  EXPECT_EQ(cached_norm(300), norm(4, false));
  // 300 / 256 gives block 1. No such block is stored, but the cache moves to it all the same, so
  // the next read of 1 has to return to block 0.
  EXPECT_EQ(norms_.block, 1u);
  EXPECT_EQ(cached_norm(1), norm(5, true));
  // The reader without a cache must agree with the cached one on each kind of result.
  for (auto [sequence, expected] :
       std::initializer_list<std::pair<uint64_t, TextNorm>>{{1, norm(5, true)},
                                                            {2, norm(std::nullopt, true)},
                                                            {3, norm(std::nullopt, false)},
                                                            {300, norm(4, false)}}) {
    EXPECT_EQ(ok(read_text_doc_length(db(), kIndex, sequence)), expected) << sequence;
  }
}

// A block dense below the offset answers by position, a sparse one by binary search.
TEST_F(TextPointRead, PackedNormLookupInDenseAndSparseBlocks) {
  set_packed();
  put(norm_block_key(kIndex, 0), norm_block_of({{1, 11}, {2, 12}, {3, 13}, {4, 14}}));
  put(norm_block_key(kIndex, 1), norm_block_of({{256 + 10, 20}, {256 + 200, 21}}));
  // The absent cases sit at the edges: 5 just past the dense run, 256 + 1 before the first sparse
  // entry, 256 + 255 after the last one, and 512 in a block that has no record.
  for (auto [sequence, expected] :
       std::initializer_list<std::pair<uint64_t, std::optional<uint32_t>>>{
           {3, 13},
           {4, 14},
           {5, std::nullopt},
           {256 + 1, std::nullopt},
           {256 + 10, 20},
           {256 + 200, 21},
           {256 + 255, std::nullopt},
           {512, std::nullopt}}) {
    // This reader consults the block alone, without looking at live length records.
    EXPECT_EQ(ok(read_packed_norm(norms_, db(), kIndex, sequence)), expected) << sequence;
  }
}

TEST_F(TextPointRead, LegacyNormsAndDamagedNorms) {
  put(text_doc_length_key(kIndex, 1), encode_text_doc_length(5));
  // An empty length is a marker only in packed mode, so here both readers refuse it.
  put(text_doc_length_key(kIndex, 2), Buf{});
  put(text_doc_length_key(kIndex, 3), Buf{0, 0, 1});
  put(norm_block_key(kIndex, 0), norm_block_of({{4, 9}}));
  EXPECT_EQ(cached_norm(1), norm(5, false));
  // The stored block does hold 4, but legacy mode ignores it, and `in_block` stays false.
  EXPECT_EQ(cached_norm(4), norm(std::nullopt, false));
  EXPECT_TRUE(corrupt(read_text_norm(db(), kIndex, 2, norms_), "text document length"));
  EXPECT_TRUE(corrupt(read_text_doc_length(db(), kIndex, 2), "text document length"));
  // Legacy comes first because the store stays packed once set. A length of 3 bytes is refused in
  // both modes, unlike the empty one.
  for (bool packed : {false, true}) {
    if (packed) set_packed();
    TextNormCache cache;
    EXPECT_TRUE(corrupt(read_text_norm(db(), kIndex, 3, cache), "text document length"));
    EXPECT_TRUE(corrupt(read_text_doc_length(db(), kIndex, 3), "text document length"));
  }
  put(norm_block_key(kIndex, 1), Buf{0x01});
  TextNormCache cache;
  // The second attempt shows that a block that failed to load is not cached as an empty one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(
        corrupt(read_text_norm(db(), kIndex, 256, cache), "text norm block bitmap is truncated"));
  }
  // The extra byte makes the key malformed, and the probe from 599 meets it as the next length
  // record. Both numbers lie in block 2, away from the damaged block 1, so the key error is the
  // one reported.
  Buf identity = text_doc_length_key(kIndex, 600);
  identity.push_back(0x00);
  put(identity, encode_text_doc_length(1));
  TextNormCache probe;
  EXPECT_TRUE(corrupt(read_text_norm(db(), kIndex, 599, probe), "text norm key identity"));
}

TEST_F(TextPointRead, TermStatisticsAndEntryProbes) {
  put(text_term_stats_key(kIndex, kTerm), encode_text_term_stats(3));
  // The length is right but the count is zero. A term without documents has no record, so a stored
  // zero is corrupt; an absent record, as for `tt`, is a normal empty result.
  put(text_term_stats_key(kIndex, Buf{'z'}), Buf(8, 0));
  put(text_term_stats_key(kIndex, Buf{'y'}), Buf(7, 1));
  EXPECT_EQ(ok(read_text_term_stats(db(), kIndex, kTerm)), std::optional<uint64_t>(3));
  EXPECT_EQ(ok(read_text_term_stats(db(), kIndex, Buf{'t', 't'})), std::nullopt);
  EXPECT_TRUE(
      corrupt(read_text_term_stats(db(), kIndex, Buf{'z'}), "zero persisted document frequency"));
  EXPECT_TRUE(corrupt(read_text_term_stats(db(), kIndex, Buf{'y'}), "text term statistics length"));

  // A key right after the prefix is not under it.
  put(text_doc_length_key(IndexId{2}, 1), encode_text_doc_length(1));
  EXPECT_FALSE(ok(text_index_has_entries(db(), index_tag_key(kTextDocLengthTag, kIndex))));
  EXPECT_TRUE(ok(text_index_has_entries(db(), index_tag_key(kTextDocLengthTag, IndexId{2}))));
  EXPECT_FALSE(ok(text_index_has_entries(db(), index_tag_key(kTextNormBlockTag, kIndex))));
}

// The store holds no records, so a reader that ignored the poisoned handle would return an empty
// result. Each one must report `Failed` instead, and the posting reader is tried in both modes.
TEST_F(TextPointRead, PoisonedHandleFailsEveryReader) {
  db().set_poisoned();
  auto failed = [](const auto& result) {
    return !result && result.error().kind() == Error::Kind::Failed;
  };
  EXPECT_TRUE(failed(read_term_posting(db(), kIndex, kTerm, 1, false, postings_)));
  EXPECT_TRUE(failed(read_term_posting(db(), kIndex, kTerm, 1, true, postings_)));
  EXPECT_TRUE(failed(read_text_norm(db(), kIndex, 1, norms_)));
  EXPECT_TRUE(failed(read_packed_norm(norms_, db(), kIndex, 1)));
  EXPECT_TRUE(failed(read_text_doc_length(db(), kIndex, 1)));
  EXPECT_TRUE(failed(read_text_term_stats(db(), kIndex, kTerm)));
  EXPECT_TRUE(failed(text_index_has_entries(db(), index_tag_key(kTextDocLengthTag, kIndex))));
}

// Rows of an older layout are read with that layout.
class TextRowText : public testing::TextStoreFixture {
 protected:
  void SetUp() override {
    TextStoreFixture::SetUp();
    docs_ = ok(
        db().create_collection("public", "docs", {LayoutField{"title", Kind{Kind::Int}}}, {}, {}));
    // Has to be taken before the alteration, since `current_layout` follows whatever layout the
    // catalog names at the time of the call.
    old_layout_ = current_layout();
    ASSERT_TRUE(db().alter_collection(docs_, {LayoutField{"title", Kind{Kind::Text}}}, {}, {}));
    new_layout_ = current_layout();
  }
  LayoutRef current_layout() {
    CatalogDescriptor descriptor = ok(catalog_entry(db(), docs_));
    return ok(load_layout(db(), descriptor.layout_id));
  }
  // Encodes a row in memory under the given layout without storing it; the tests hand the bytes
  // straight to the readers. A failed encoding is reported and yields an empty buffer.
  Buf record(const LayoutRef& layout, std::string_view document) {
    auto encoded = encode_record(*layout, testing::json(document));
    EXPECT_TRUE(encoded) << encoded.error().message();
    return encoded ? encoded->bytes : Buf{};
  }

  CollectionId docs_;
  LayoutRef old_layout_;
  LayoutRef new_layout_;
};

TEST_F(TextRowText, ReadsTheFieldUnderTheRowsOwnLayout) {
  using Text = std::optional<std::string>;
  EXPECT_EQ(ok(stored_row_text(db(), "title",
                               record(new_layout_, R"({"__z7_key":"a","title":"Hello World"})"))),
            Text("Hello World"));
  // A null field and, below, a missing one both mean no text, which is not an error.
  EXPECT_EQ(
      ok(stored_row_text(db(), "title", record(new_layout_, R"({"__z7_key":"a","title":null})"))),
      std::nullopt);
  EXPECT_EQ(ok(stored_row_text(db(), "title", record(new_layout_, R"({"__z7_key":"a"})"))),
            std::nullopt);
  // The old layout declares `title` as an integer, so 5 decodes properly and is then refused for
  // its kind. That is `InvalidInput`, whereas the shortened row at the end of this test is
  // `Corrupt`.
  EXPECT_TRUE(testing::fails_with(
      stored_row_text(db(), "title", record(old_layout_, R"({"__z7_key":"a","title":5})")),
      Error::Kind::InvalidInput, "historical indexed text field changed kind"));
  // An undeclared member is read from the extras: text is indexed, other kinds refused.
  EXPECT_EQ(ok(stored_row_text(db(), "note",
                               record(new_layout_, R"({"__z7_key":"a","note":"extra text"})"))),
            Text("extra text"));
  EXPECT_EQ(
      ok(stored_row_text(db(), "note", record(new_layout_, R"({"__z7_key":"a","note":null})"))),
      std::nullopt);
  EXPECT_TRUE(testing::fails_with(
      stored_row_text(db(), "note", record(new_layout_, R"({"__z7_key":"a","note":[1]})")),
      Error::Kind::InvalidInput, "historical indexed text field changed kind"));
  Buf truncated = record(new_layout_, R"({"__z7_key":"a","title":"Hello"})");
  truncated.pop_back();
  auto damaged = stored_row_text(db(), "title", truncated);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), Error::Kind::Corrupt);
}

TEST_F(TextRowText, AnalyzesTheStoredTextAndRefusesWhatTheAnalyzerRefuses) {
  std::optional<AnalyzedText> analyzed = ok(analyze_row_text(
      db(), "title", record(new_layout_, R"({"__z7_key":"a","title":"Hello hello World"})")));
  ASSERT_TRUE(analyzed);
  // Tokens count occurrences, terms are distinct: `Hello` and `hello` fold into one term with
  // count 2, and `world` adds 1.
  EXPECT_EQ(analyzed->token_count, 3u);
  EXPECT_EQ(analyzed->terms, (decltype(analyzed->terms){{"hello", 2}, {"world", 1}}));
  // A row without the field gives no analysis at all, as opposed to an analysis with zero tokens.
  EXPECT_EQ(ok(analyze_row_text(db(), "title", record(new_layout_, R"({"__z7_key":"a"})"))),
            std::nullopt);
  EXPECT_TRUE(testing::fails_with(
      analyze_row_text(db(), "title", record(old_layout_, R"({"__z7_key":"a","title":5})")),
      Error::Kind::InvalidInput, "historical indexed text field changed kind"));
  std::string long_term(129, 'a');
  auto refused = analyze_row_text(
      db(), "title", record(new_layout_, R"({"__z7_key":"a","title":")" + long_term + R"("})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::InvalidInput);
  // Comparing with the analyzer's own message shows that its refusal is passed on unchanged.
  EXPECT_EQ(refused.error().message(), std::string(analyze_text(long_term).error().message));
}

TEST_F(TextRowText, FieldReadRunsTheLayoutCheckFirst) {
  Buf stored = record(new_layout_, R"({"__z7_key":"a","title":"Hello"})");
  FieldRead read = *read_row_text_fields(*new_layout_, stored, "title");
  EXPECT_EQ(read.kind, FieldRead::Kind::Value);
  EXPECT_EQ(read.value.as_string(), "Hello");
  // A copy is altered so that the shared layout stays intact. The stored bytes remain valid, which
  // means the refusal can come only from the repeated field in the layout.
  Layout duplicated = *new_layout_;
  duplicated.fields.push_back(duplicated.fields.back());
  auto refused = read_row_text_fields(duplicated, stored, "title");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "duplicate field");
}

}  // namespace text_point_read_test
}  // namespace zorvial::engine
