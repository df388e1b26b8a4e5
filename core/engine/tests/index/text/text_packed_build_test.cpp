// The packed build of a text index: the exact records it writes for a small collection, the
// splitting of long posting lists, the purge of an earlier attempt, the refusals of rows it
// cannot index, its batches and commit points over a collection larger than one batch, the
// road a building index takes after an interrupted build, and a model of the readers' answers
// over what it wrote against the texts and against per-row maintenance.
#include "core/engine/src/index/text/text_packed_build.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/norm_block.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/index/text/text_segment.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/tests/support/row_write_fixture.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace text_packed_build_test {

using testing::ok;
using Buf = std::vector<uint8_t>;
using Records = std::map<Buf, Buf>;

// An id under which the tests put records by hand, to check that work on index_ neither counts nor
// removes what belongs to another index. It is never registered in the catalog.
constexpr IndexId kOtherIndex{1000};

const LayoutField kBody{"body", Kind{Kind::Text}};

Buf bytes(std::string_view s) { return Buf(s.begin(), s.end()); }

// Most significant byte first, so be64(5) is seven zero bytes and then 5. The expected term counts
// and both halves of the corpus record are spelled with it.
Buf be64(uint64_t v) {
  Buf out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
  return out;
}

Buf concat(Buf a, const Buf& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The catalog has to exist before rows: row() encodes under layout_ and keys by collection_, both
// set in create_docs(). The index may be registered before or after the rows. A build gets
// descriptor_ itself and changes its state on success, so the tests compare that copy with the
// stored one.
class PackedTextBuild : public testing::RowWriteTest {
 protected:
  // A committed collection, and a building text index on its member "body" with 'x' = (0, 0).
  void make() {
    create_docs({kBody});
    register_index();
  }

  // A committed collection of `fields`; rows are written under its layout.
  void create_docs(std::vector<LayoutField> fields) {
    collection_ = create("docs", std::move(fields));
    CatalogDescriptor catalog = ok(catalog_entry(db(), collection_));
    layout_ = ok(load_layout(db(), catalog.layout_id));
  }

  // Registers the index by hand and leaves it Building, which is the state a build starts from.
  // The two collection counters are read first only to be written back unchanged with the new
  // header.
  void register_index() {
    auto [next_collection, next_layout] = ok(read_collection_header(db()));
    CollectionHeader header = *db().header();
    // The index takes the allocator's current value and the allocator then steps past it, so a
    // later registration in the same database gets a different id.
    index_ = IndexId{header.index->index_allocator};
    header.index->index_allocator += 1;
    header.index->index_count += 1;
    header.index->feature_word |= feature::kText;
    db().set_header(header);
    ASSERT_TRUE(write_collection_header(db(), next_collection, next_layout));
    descriptor_.id = index_;
    descriptor_.collection = collection_;
    descriptor_.family = IndexFamily::Text;
    descriptor_.state = IndexState::Building;
    descriptor_.kind = Kind{Kind::Text};
    descriptor_.name = "docs_body";
    descriptor_.field = "body";
    // The descriptor and its companion records, as registration writes them.
    ASSERT_TRUE(encode_index_descriptor(db(), descriptor_));
    // The registry record holds the collection id as four bytes, most significant first:
    // collection 258 would be 0, 0, 1, 2.
    uint32_t c = collection_.value;
    put(index_tag_key(kIndexRegistryTag, index_),
        {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    put(collection_index_key(collection_, index_), {});
    put(index_name_key(collection_, descriptor_.name), ord_u64(index_.value));
    // Two 64-bit counters, documents and then tokens, both zero. The build refuses an index that
    // lacks this record, so it must be there before build() runs.
    put(index_tag_key(kTextCorpusStatsTag, index_), Buf(16, 0));
    // With the registration committed, a rollback() in a test returns to a registered, building
    // index and not to a database without one.
    commit();
  }

  // Writes a raw record into the open transaction; records() sees it at once, but a rollback()
  // before commit() drops it. A failed ASSERT leaves only this helper: the failure is recorded and
  // the caller goes on.
  void put(const Buf& key, const Buf& value) {
    auto store = require_writer(db());
    ASSERT_TRUE(store) << store.error().display();
    auto written = writer_put(**store, key, value);
    ASSERT_TRUE(written) << written.error().display();
  }

  // Row `sequence` with member body = `body` (JSON), or without the member.
  void row(uint64_t sequence, std::optional<std::string> body) {
    // row(1, "5") encodes {"__z7_key":"k1","body":5}. An empty optional leaves the member out,
    // while the string "null" stores a JSON null; the tests use both.
    std::string document = "{\"__z7_key\":\"k" + std::to_string(sequence) + "\"";
    if (body) document += ",\"body\":" + *body;
    auto encoded = encode_record(*layout_, testing::json(document + "}"));
    ASSERT_TRUE(encoded) << encoded.error().message();
    put(entity_key(EntityId{collection_, sequence}), encoded->bytes);
  }
  // The text is put between quotes without escaping, so it must hold no quote or backslash.
  void text_row(uint64_t sequence, const std::string& text) { row(sequence, "\"" + text + "\""); }

  Result<void> build(uint64_t chunk_size = 32, uint64_t commit_interval = 64) {
    return build_packed_text_index(db(), descriptor_, chunk_size, commit_interval);
  }

  // Every record under `tag` and the index, in the transaction's view.
  Records records(uint8_t tag) { return records(tag, index_); }
  // Seeks to the prefix and reads forward until a key leaves it, which works because the cursor
  // walks keys in order and records of one tag and index lie together. Uncommitted writes are
  // included, so a test that asks what was committed has to call rollback() first. A cursor that
  // cannot be opened fails the test and gives an empty map.
  Records records(uint8_t tag, IndexId index) {
    Records out;
    Key prefix = index_tag_key(tag, index);
    auto cursor = tx_cursor_seek(db(), kernel::Bytes(prefix.data(), prefix.size()));
    EXPECT_TRUE(cursor);
    if (!cursor) return out;
    while (true) {
      auto entry = ok(cursor->next());
      if (!entry || !key_has_prefix(kernel::Bytes(entry->key), kernel::Bytes(prefix))) break;
      out.emplace(entry->key, entry->value);
    }
    return out;
  }

  // A new database in place of the current one.
  void reopen_fresh() {
    // emplace() evaluates its argument, the opening of the new database, before it destroys the
    // old value; the reset closes the old database first. The counter gives each call its own
    // directory. The ids, layout_ and descriptor_ still describe the old database until the
    // catalog is created again.
    db_.reset();
    db_.emplace(testing::open_ok(dir_.sub("fresh" + std::to_string(++fresh_))));
    db_->set_clock(clock_);
  }

  // Needs the corpus record to exist, since the first entry is read without a check; registration
  // writes it.
  Buf corpus() { return records(kTextCorpusStatsTag).begin()->second; }
  // Reads the descriptor from the database, not from descriptor_, so after a rollback() it tells
  // which state was really committed.
  IndexState stored_state() { return ok(read_index_descriptor(db(), index_)).state; }
  // The feature bit belongs to the whole database, not to one index.
  bool packed() { return (db().feature_word() & feature::kPackedText) != 0; }

  CollectionId collection_;
  IndexId index_;
  IndexDescriptor descriptor_;
  LayoutRef layout_;
  int fresh_ = 0;
};

TEST_F(PackedTextBuild, WritesTheExactRecordsOfThreeRows) {
  // Row 1 has "red" twice and "blue" once, and "Blue" in row 2 must fold to the same term. Row 300
  // forces two-byte varints in the segment and a second norm block.
  make();
  text_row(1, "red blue red");
  text_row(2, "Blue");
  text_row(300, "red");
  commit();
  ASSERT_TRUE(build());

  // format 1, count, last sequence, then (delta, frequency) pairs; 300 = AC 02, 299 = AB 02.
  EXPECT_EQ(records(kTextSegmentTag),
            (Records{{text_segment_key(index_, bytes("blue"), 2), Buf{1, 2, 2, 1, 1, 1, 1}},
                     {text_segment_key(index_, bytes("red"), 300),
                      Buf{1, 2, 0xAC, 0x02, 1, 2, 0xAB, 0x02, 1}}}));
  EXPECT_EQ(records(kTextTermStatsTag),
            (Records{{text_term_stats_key(index_, bytes("blue")), be64(2)},
                     {text_term_stats_key(index_, bytes("red")), be64(2)}}));
  // Block 0: bits 1 and 2 of byte 0, lengths 3 and 1; block 1: offset 44 (byte 5, bit 4).
  Buf block0(33, 0);
  // Byte 0 is a leading 1, the next 32 bytes are a bitmap over 256 sequences, and one length byte
  // follows per set bit in ascending order. Bits 1 and 2 give 0x02 | 0x04 = 0x06.
  block0[0] = 1;
  block0[1] = 0x06;
  Buf block1(33, 0);
  block1[0] = 1;
  // Sequence 300 is 256 + 44, so it falls in block 1 at offset 44 = 5 * 8 + 4. The 1 + 5 steps
  // over the leading byte to byte 5 of the bitmap, and bit 4 is 0x10.
  block1[1 + 5] = 0x10;
  EXPECT_EQ(records(kTextNormBlockTag),
            (Records{{norm_block_key(index_, 0), concat(block0, {3, 1})},
                     {norm_block_key(index_, 1), concat(block1, {1})}}));
  // Three documents with 3 + 1 + 1 = 5 tokens.
  EXPECT_EQ(corpus(), concat(be64(3), be64(5)));
  // The per-row forms of postings and lengths must stay absent, since the segments and norm blocks
  // hold the same facts.
  EXPECT_TRUE(records(kTextPostingTag).empty());
  EXPECT_TRUE(records(kTextDocLengthTag).empty());
  EXPECT_EQ(descriptor_.state, IndexState::Ready);
  EXPECT_TRUE(packed());

  // All of it is committed.
  rollback();
  EXPECT_EQ(stored_state(), IndexState::Ready);
  EXPECT_EQ(records(kTextSegmentTag).size(), 2u);
  EXPECT_EQ(corpus(), concat(be64(3), be64(5)));
  EXPECT_TRUE(packed());
}

// A text without tokens is still a document: it counts in the corpus and has a norm of length 0.
// An absent or null field is no document at all. In the third case the two strings therefore give
// 2 documents and norms for rows 1 and 2, while the null in row 3 adds nothing.
TEST_F(PackedTextBuild, CollectionsWithoutTokensWriteNoSegment) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> bodies;
    bool norms;
    uint64_t docs;
  };
  const std::vector<Case> cases = {
      {"empty collection", {}, false, 0},
      {"absent or null field", {std::nullopt, "null", std::nullopt}, false, 0},
      {"texts without a token", {"\" ,. \"", "\"\"", "null"}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopen_fresh();
    make();
    for (size_t i = 0; i < c.bodies.size(); ++i) row(i + 1, c.bodies[i]);
    commit();
    ASSERT_TRUE(build());
    EXPECT_TRUE(records(kTextSegmentTag).empty());
    EXPECT_TRUE(records(kTextTermStatsTag).empty());
    EXPECT_EQ(records(kTextNormBlockTag).size(), c.norms ? 1u : 0u);
    if (c.norms) {
      std::vector<NormEntry> entries;
      ASSERT_TRUE(
          decode_norm_block(kernel::Bytes(records(kTextNormBlockTag).begin()->second), entries));
      EXPECT_EQ(entries, (std::vector<NormEntry>{{1, 0}, {2, 0}}));
    }
    // The packed feature is expected only where a packed record was written; the first two cases
    // reach Ready without it.
    EXPECT_EQ(packed(), c.norms);
    EXPECT_EQ(corpus(), concat(be64(c.docs), be64(0)));
    EXPECT_EQ(stored_state(), IndexState::Ready);
  }
}

// A delta of 200 takes two varint bytes and a frequency one, so 3000 postings of "a" need about
// 9000 bytes. At 3600 bytes a segment that makes at least three, which is what the count below
// relies on.
TEST_F(PackedTextBuild, SplitsLongPostingListsIntoSegmentsOfAtMost3600Bytes) {
  make();
  std::vector<TextPosting> expected;
  for (uint64_t i = 1; i <= 3000; ++i) {
    uint64_t sequence = i * 200;  // deltas of two bytes
    text_row(sequence, i % 3 == 0 ? "a a a b" : "a");
    expected.push_back(TextPosting{sequence, i % 3 == 0 ? 3u : 1u});
  }
  commit();
  ASSERT_TRUE(build());
  std::vector<TextPosting> found;
  size_t segments = 0;
  for (const auto& [key, value] : records(kTextSegmentTag)) {
    // Segments of "b" lie under the same tag and index and are skipped here.
    if (!key_has_prefix(kernel::Bytes(key), kernel::Bytes(text_segment_prefix(index_, bytes("a")))))
      continue;
    ++segments;
    EXPECT_LE(value.size(), kMaxTextSegmentBytes);
    std::vector<TextPosting> postings;
    ASSERT_TRUE(decode_text_segment(kernel::Bytes(value), postings));
    // The key carries the last sequence of its segment, so a reader can find the segment for a
    // sequence by seeking.
    EXPECT_EQ(key, text_segment_key(index_, bytes("a"), postings.back().sequence));
    // After the format, count and last sequence, a segment holds its first sequence in full.
    size_t position = 1;
    ASSERT_TRUE(read_segment_varint(kernel::Bytes(value), position));
    ASSERT_TRUE(read_segment_varint(kernel::Bytes(value), position));
    // Because the first sequence is stored whole and not as a delta from the previous segment,
    // each segment decodes on its own.
    uint64_t first = ok(read_segment_varint(kernel::Bytes(value), position));
    EXPECT_EQ(first, postings.front().sequence);
    // The map yields segments in key order, and joining them gives the expected list only if that
    // order is also the order of sequences, with no gap or overlap at the cuts.
    found.insert(found.end(), postings.begin(), postings.end());
  }
  EXPECT_GT(segments, 2u);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(records(kTextTermStatsTag).at(text_term_stats_key(index_, bytes("a"))), be64(3000));
  EXPECT_EQ(records(kTextTermStatsTag).at(text_term_stats_key(index_, bytes("b"))), be64(1000));
}

TEST_F(PackedTextBuild, PurgesAnEarlierAttemptAndResetsTheCorpus) {
  make();
  text_row(1, "new");
  // More leftovers than one purge pass takes.
  for (uint64_t s = 1; s <= 4100; ++s)
    put(text_posting_key(index_, bytes("old"), s), Buf{0, 0, 0, 1});
  // One posting in the segment form: format 1, count 1, last sequence 9, then delta 9 and
  // frequency 1.
  put(text_segment_key(index_, bytes("old"), 9), Buf{1, 1, 9, 9, 1});
  put(text_term_stats_key(index_, bytes("old")), be64(4100));
  // Replaces the zero counters with those of the earlier attempt. A build that added to them would
  // end at 4101 documents, so the expected 1 and 1 show that it starts from zero.
  put(index_tag_key(kTextCorpusStatsTag, index_), concat(be64(4100), be64(4100)));
  // The same term under another index id has to survive the purge.
  put(text_posting_key(kOtherIndex, bytes("old"), 1), Buf{0, 0, 0, 1});
  commit();
  ASSERT_TRUE(build());
  EXPECT_TRUE(records(kTextPostingTag).empty());
  EXPECT_EQ(records(kTextSegmentTag).size(), 1u);
  EXPECT_EQ(records(kTextTermStatsTag),
            (Records{{text_term_stats_key(index_, bytes("new")), be64(1)}}));
  EXPECT_EQ(corpus(), concat(be64(1), be64(1)));
  EXPECT_EQ(records(kTextPostingTag, kOtherIndex).size(), 1u);
}

// The first two cases store a number where the index expects text, once declared as Int and once
// undeclared. The third stores a word of 129 bytes, one past the analyzer's limit of 128.
TEST_F(PackedTextBuild, RefusesRowsItCannotIndexAndStaysBuilding) {
  struct Case {
    const char* name;
    std::vector<LayoutField> fields;
    std::string body;
    Error::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"declared with another kind",
       {LayoutField{"body", Kind{Kind::Int}}},
       "5",
       Error::Kind::InvalidInput,
       "historical indexed text field changed kind"},
      {"an undeclared number",
       {},
       "5",
       Error::Kind::InvalidInput,
       "historical indexed text field changed kind"},
      {"an analyzer limit",
       {},
       "\"" + std::string(129, 'q') + "\"",
       Error::Kind::InvalidInput,
       "indexed term exceeds 128 UTF-8 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopen_fresh();
    create_docs(c.fields);
    row(1, c.body);
    // The row keeps its layout; the collection's layout now declares a text field.
    if (c.fields.empty() || c.fields[0].kind.code != Kind::Text) {
      ASSERT_TRUE(db().alter_collection(collection_, {kBody}, {}, {}));
    }
    commit();
    register_index();
    EXPECT_TRUE(testing::fails_with(build(), c.kind, c.message));
    EXPECT_EQ(descriptor_.state, IndexState::Building);
    // Drops what the refused build left in the transaction, so the next line reads the committed
    // descriptor.
    rollback();
    EXPECT_EQ(stored_state(), IndexState::Building);
  }
  reopen_fresh();
  make();
  descriptor_.unique = true;
  EXPECT_TRUE(testing::corrupt(build(), "text descriptor family/options"));
  // Only the copy in memory was changed. It is set back so that the next refusal can come only
  // from the missing corpus record.
  descriptor_.unique = false;
  auto store = require_writer(db());
  ASSERT_TRUE(store);
  ASSERT_TRUE(writer_delete(**store, index_tag_key(kTextCorpusStatsTag, index_)));
  EXPECT_TRUE(testing::corrupt(build(), "missing text corpus statistics"));
  EXPECT_EQ(descriptor_.state, IndexState::Building);
}

// 65537 rows: the second batch starts at the 65536th row and skips it. A build that fails in
// the second batch leaves what the first one published committed when the chunks reached a
// commit, and nothing of it when they did not.
TEST_F(PackedTextBuild, PublishesAfterEveryBatchAndCommitsEveryIntervalOfChunks) {
  make();
  constexpr uint64_t kRows = kTextScanBatch + 1;
  for (uint64_t s = 1; s < kRows; ++s) text_row(s, "a");
  // The last row is the one that fails, so the first batch is complete and published before the
  // error appears.
  text_row(kRows, std::string(129, 'q'));
  commit();
  const std::string refusal = "indexed term exceeds 128 UTF-8 bytes";

  // No chunk completes: the first batch's segments are only in the abandoned transaction.
  EXPECT_TRUE(testing::fails_with(build(uint64_t{1} << 40, 1), Error::Kind::InvalidInput, refusal));
  // records() reads through the transaction, so it still shows the first batch's segments; the
  // rollback() that follows is what removes them.
  EXPECT_FALSE(records(kTextSegmentTag).empty());
  rollback();
  EXPECT_TRUE(records(kTextSegmentTag).empty());
  EXPECT_FALSE(packed());

  // Every record completes a chunk and every chunk commits.
  EXPECT_TRUE(testing::fails_with(build(1, 1), Error::Kind::InvalidInput, refusal));
  rollback();
  Records committed = records(kTextSegmentTag);
  // The first batch holds 65536 postings of two bytes each, about 131072 bytes, which at 3600
  // bytes a segment is at least 37 segments.
  EXPECT_GT(committed.size(), 10u);
  // Segments are published batch by batch, while term counts and norm blocks are not yet committed
  // when the second batch fails. That is why the leftovers still allow the packed road below.
  EXPECT_TRUE(records(kTextTermStatsTag).empty());
  EXPECT_TRUE(records(kTextNormBlockTag).empty());
  EXPECT_TRUE(packed());
  EXPECT_EQ(stored_state(), IndexState::Building);
  EXPECT_EQ(ok(text_build_road(db(), index_)), TextBuildRoad::Packed);

  // A fresh build over the mended row replaces the earlier attempt.
  text_row(kRows, "a");
  commit();
  ASSERT_TRUE(build());
  EXPECT_EQ(records(kTextTermStatsTag),
            (Records{{text_term_stats_key(index_, bytes("a")), be64(kRows)}}));
  EXPECT_EQ(corpus(), concat(be64(kRows), be64(kRows)));
  // Blocks cover 256 sequences each, and 65537 / 256 + 1 = 257: blocks 0 to 256, the last one
  // holding rows 65536 and 65537.
  EXPECT_EQ(records(kTextNormBlockTag).size(), kRows / 256 + 1);
  std::vector<TextPosting> postings;
  uint64_t next = 1;
  for (const auto& [key, value] : records(kTextSegmentTag)) {
    ASSERT_TRUE(decode_text_segment(kernel::Bytes(value), postings));
    // The counter runs on across segments, so a row lost or indexed twice where the two batches
    // meet breaks the comparison.
    for (const TextPosting& p : postings) EXPECT_EQ(p, (TextPosting{next++, 1}));
  }
  EXPECT_EQ(next, kRows + 1);
}

// Segments alone leave the packed road open, since a new build can replace them. Lengths alone, as
// a doc length or a norm block, lead to RowByRow. Segments together with either kind of length are
// refused. The records are put uncommitted, and rollback() clears them between cases.
TEST_F(PackedTextBuild, ChoosesTheRoadOfABuildingIndex) {
  make();
  EXPECT_EQ(ok(text_build_road(db(), index_)), TextBuildRoad::Packed);
  put(text_segment_key(index_, bytes("a"), 1), Buf{1, 1, 1, 1, 1});
  EXPECT_EQ(ok(text_build_road(db(), index_)), TextBuildRoad::Packed);
  put(text_doc_length_key(index_, 2), encode_text_doc_length(1));
  const std::string refusal =
      "this text index's packed build was interrupted after it published documents; cancel it "
      "with begin_drop_index and create it again";
  EXPECT_TRUE(
      testing::fails_with(text_build_road(db(), index_), Error::Kind::InvalidInput, refusal));
  rollback();
  // The value is empty because the choice depends on the record being there, not on what it holds.
  put(norm_block_key(index_, 0), Buf{});
  EXPECT_EQ(ok(text_build_road(db(), index_)), TextBuildRoad::RowByRow);
  put(text_segment_key(index_, bytes("a"), 1), Buf{1, 1, 1, 1, 1});
  EXPECT_TRUE(
      testing::fails_with(text_build_road(db(), index_), Error::Kind::InvalidInput, refusal));
  rollback();
  put(text_doc_length_key(index_, 2), encode_text_doc_length(1));
  EXPECT_EQ(ok(text_build_road(db(), index_)), TextBuildRoad::RowByRow);
  // Records of another index do not count.
  rollback();
  put(text_doc_length_key(kOtherIndex, 2), encode_text_doc_length(1));
  EXPECT_EQ(ok(text_build_road(db(), index_)), TextBuildRoad::Packed);
}

// The readers answer over the built records what the rows' texts say, and what they answer
// over the live records that per-row maintenance writes for the same rows into another index.
TEST_F(PackedTextBuild, ReadersAnswerTheRowsTextsAsAfterPerRowMaintenance) {
  make();
  const std::vector<std::string> words = {"ant", "bee", "cat", "dog", "eel"};
  // The fixed seed gives the same rows on every run. Taking the engine's output modulo a number
  // keeps that true across standard libraries, which the library's distributions would not.
  std::mt19937_64 random(17);
  std::map<uint64_t, AnalyzedText> texts;
  uint64_t sequence = 0;
  for (int i = 0; i < 900; ++i) {
    // Steps of 1 to 5 leave sequences without a row, for which the readers must answer nothing.
    sequence += 1 + random() % 5;
    if (random() % 7 == 0) {
      row(sequence, std::nullopt);
      continue;
    }
    std::string text;
    // Zero to five words, with repeats allowed. Zero gives an empty text, which must read back as
    // length 0 and not as absent.
    for (uint64_t n = random() % 6; n > 0; --n) text += words[random() % words.size()] + " ";
    text_row(sequence, text);
    auto analyzed = analyze_text(text);
    ASSERT_TRUE(analyzed);
    texts[sequence] = *analyzed;
  }
  commit();
  ASSERT_TRUE(build());
  ASSERT_TRUE(packed_text_mode(db()));

  // The second index is never registered, so it gets a copied descriptor under its own id and its
  // own zero corpus record before the first update.
  IndexDescriptor live = descriptor_;
  live.id = kOtherIndex;
  put(index_tag_key(kTextCorpusStatsTag, kOtherIndex), Buf(16, 0));
  // No old text and a new one, so each call is an insertion; rows without the member are not in
  // the map.
  for (const auto& [s, text] : texts)
    ASSERT_TRUE(update_text_index(db(), live, s, std::nullopt, text));
  // Per-row maintenance wrote no segments even in a database in packed mode, so the comparisons
  // below really set two record forms against each other.
  EXPECT_TRUE(records(kTextSegmentTag, kOtherIndex).empty());

  uint64_t tokens = 0;
  for (const auto& [s, text] : texts) tokens += text.token_count;
  EXPECT_EQ(corpus(), concat(be64(texts.size()), be64(tokens)));
  EXPECT_EQ(ok(read_text_corpus_stats(db(), index_)),
            ok(read_text_corpus_stats(db(), kOtherIndex)));
  TextNormCache norms;
  TextNormCache live_norms;
  // Runs one past the last row, so gaps, rows without the member and the end of the collection are
  // asked too. Each index has its own cache, because a cached answer for one must not serve the
  // other.
  for (uint64_t s = 1; s <= sequence + 1; ++s) {
    auto found = texts.find(s);
    std::optional<uint32_t> want;
    if (found != texts.end()) want = found->second.token_count;
    EXPECT_EQ(ok(read_text_norm(db(), index_, s, norms)).length, want) << s;
    EXPECT_EQ(ok(read_text_norm(db(), kOtherIndex, s, live_norms)).length, want) << s;
  }
  for (const std::string& word : words) {
    TermPostingCache cache;
    TermPostingCache live_cache;
    uint64_t df = 0;
    for (uint64_t s = 1; s <= sequence + 1; ++s) {
      auto found = texts.find(s);
      std::optional<uint32_t> want;
      if (found != texts.end()) {
        auto term = found->second.terms.find(word);
        if (term != found->second.terms.end()) want = term->second;
      }
      // Adds 1 per document that has the word, however often: "ant ant bee" adds 1 to the count
      // for "ant" while its posting holds 2.
      df += want.has_value();
      EXPECT_EQ(ok(read_term_posting(db(), index_, bytes(word), s, true, cache)), want)
          << word << " " << s;
      EXPECT_EQ(ok(read_term_posting(db(), kOtherIndex, bytes(word), s, true, live_cache)), want)
          << word << " " << s;
    }
    EXPECT_EQ(ok(read_text_term_stats(db(), index_, bytes(word))), std::optional<uint64_t>(df));
    EXPECT_EQ(ok(read_text_term_stats(db(), kOtherIndex, bytes(word))),
              std::optional<uint64_t>(df));
  }
}

}  // namespace text_packed_build_test
}  // namespace zorvial::engine
