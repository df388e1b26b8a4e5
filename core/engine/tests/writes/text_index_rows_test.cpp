// A text index kept by real row writes: registered, built over existing rows (packed, or row by
// row when rows written during the build left document lengths), maintained by puts and
// deletes through commits, rollbacks and reopens in legacy and packed mode, dropped, and
// recovered after a writer is killed. After every step the index must answer, through its
// posting streams and point readers, exactly what the rows' texts give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_packed_build.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_posting_stream.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/store/virtual_pager.h"
#include "core/engine/src/store/wal_frame.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/row_write_fixture.h"
#include "core/kernel/src/testing/killed_child.h"

namespace zorvial::engine {
namespace text_index_rows_test {

using testing::json;
using testing::shown;

const std::vector<std::string> kWords = {"ant", "bee", "cat", "dog", "elk", "fox", "gnu"};

// What the index must hold: each live row's analyzed text, by sequence.
using Texts = std::map<uint64_t, AnalyzedText>;

AnalyzedText analyzed(const std::string& text) {
  auto a = analyze_text(text);
  EXPECT_TRUE(a);
  return a ? *a : AnalyzedText{};
}

// Registers a text index on `field` as CREATE INDEX does: the descriptor, then an empty corpus
// statistics record. Leaves both in the open transaction.
Result<IndexId> register_text_index(Database& db, CollectionId collection, std::string name,
                                    std::string field) {
  IndexRequest request;
  request.collection = collection;
  request.name = std::move(name);
  request.field = std::move(field);
  request.kind = Kind{Kind::Text};
  request.family = IndexFamily::Text;
  request.admission_bits = feature::kText;
  IndexId id = ZV_TRY(create_index(db, request));
  ZV_TRY(write_empty_text_corpus(db, id));
  return id;
}

// The postings a stream of `term` yields when it expects `expected` of them.
Result<std::vector<TextPosting>> stream_postings(Database& db, IndexId index,
                                                 const std::string& term, uint64_t expected) {
  TextPostingStream stream =
      ZV_TRY(TextPostingStream::open(db, index, kernel::bytes_of(term), expected));
  BudgetMeter meter(QueryBudget{});
  std::vector<TextPosting> out;
  while (true) {
    auto next = stream.next(meter);
    if (!next) return std::unexpected(Error::corrupt("posting stream failed"));
    if (!*next) return out;
    out.push_back(**next);
  }
}

// Whether the index answers what `texts` gives: corpus statistics, every word's document
// frequency and postings (through a posting stream), and every sequence's length up to `last`.
::testing::AssertionResult answers(Database& db, IndexId index, const Texts& texts, uint64_t last) {
  TextCorpusStats corpus;
  for (const auto& [sequence, text] : texts) {
    ++corpus.document_count;
    corpus.token_count += text.token_count;
  }
  auto stored = read_text_corpus_stats(db, index);
  if (!stored || *stored != corpus)
    return ::testing::AssertionFailure() << "corpus statistics differ";
  for (const std::string& word : kWords) {
    std::vector<TextPosting> want;
    for (const auto& [sequence, text] : texts) {
      auto found = text.terms.find(word);
      if (found != text.terms.end()) want.push_back(TextPosting{sequence, found->second});
    }
    auto df = read_text_term_stats(db, index, kernel::bytes_of(word));
    if (!df) return ::testing::AssertionFailure() << word << ": " << shown(df.error());
    if (df->value_or(0) != want.size())
      return ::testing::AssertionFailure()
             << word << ": document frequency " << df->value_or(0) << ", expected " << want.size();
    auto got = stream_postings(db, index, word, want.size());
    if (!got) return ::testing::AssertionFailure() << word << ": " << shown(got.error());
    if (*got != want) return ::testing::AssertionFailure() << word << ": postings differ";
  }
  TextNormCache norms;
  for (uint64_t sequence = 1; sequence <= last; ++sequence) {
    auto found = texts.find(sequence);
    std::optional<uint32_t> want;
    if (found != texts.end()) want = found->second.token_count;
    auto norm = read_text_norm(db, index, sequence, norms);
    if (!norm || norm->length != want)
      return ::testing::AssertionFailure() << "length of " << sequence << " differs";
  }
  return ::testing::AssertionSuccess();
}

class TextIndexRows : public testing::RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    docs_ = create("docs", {LayoutField{"body", Kind{Kind::Text}}});
  }

  IndexId add_index(const std::string& name) {
    auto id = register_text_index(db(), docs_, name, "body");
    EXPECT_TRUE(id) << shown(id.error());
    commit();
    return id ? *id : IndexId{};
  }
  void build(IndexId index) {
    auto built = build_index_step(db(), index, 32);
    ASSERT_TRUE(built) << shown(built.error());
    commit();
    EXPECT_EQ(read_index_descriptor(db(), index)->state, IndexState::Ready);
  }

  // Puts row `key` with `body` (JSON text, or no member) and records it in `model`.
  void put(const std::string& key, std::optional<std::string> body) {
    std::string document = body ? "{\"body\":" + *body + "}" : "{}";
    auto entity = put_entry(db(), docs_, key, json(document));
    ASSERT_TRUE(entity) << shown(entity.error());
    sequences_[key] = entity->sequence;
    last_ = std::max(last_, entity->sequence);
    model_.erase(entity->sequence);
    if (body && *body != "null") {
      JsonValue value = json(*body);
      model_[entity->sequence] = analyzed(std::string(value.as_string()));
    }
  }
  void remove(const std::string& key) {
    auto removed = delete_row(db(), docs_, testing::key_bytes(key));
    ASSERT_TRUE(removed) << shown(removed.error());
    auto at = sequences_.find(key);
    if (at == sequences_.end()) return;
    model_.erase(at->second);
    sequences_.erase(at);
  }

  std::string random_body(std::mt19937& rng) {
    switch (rng() % 8) {
      case 0:
        return "null";
      case 1:
        return "\"\"";
      case 2:
        return "\"-- , --\"";
      default: {
        std::string text;
        for (size_t n = 1 + rng() % 6; n > 0; --n) {
          std::string word = kWords[rng() % kWords.size()];
          if (rng() % 4 == 0) word[0] = char(word[0] - 'a' + 'A');
          text += word + (rng() % 3 == 0 ? ", " : " ");
        }
        return "\"" + text + "\"";
      }
    }
  }

  // Random puts, re-puts, deletes and absent fields; after each step a commit, a rollback or
  // a commit and reopen, then every index of `indexes` checked against the rows.
  void run_model(std::mt19937& rng, const std::vector<IndexId>& indexes, int steps) {
    Texts committed = model_;
    std::map<std::string, uint64_t> committed_sequences = sequences_;
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      for (int op = 1 + rng() % 3; op > 0; --op) {
        std::string key = "k" + std::to_string(rng() % 12);
        switch (rng() % 5) {
          case 0:
            remove(key);
            break;
          case 1:
            put(key, std::nullopt);
            break;
          default:
            put(key, random_body(rng));
        }
        if (HasFatalFailure()) return;
      }
      switch (rng() % 4) {
        case 0:
          rollback();
          model_ = committed;
          sequences_ = committed_sequences;
          break;
        case 1:
          commit();
          reopen();
          break;
        default:
          commit();
      }
      committed = model_;
      committed_sequences = sequences_;
      for (IndexId index : indexes) ASSERT_TRUE(answers(db(), index, model_, last_ + 1));
    }
  }

  CollectionId docs_;
  Texts model_;
  std::map<std::string, uint64_t> sequences_;
  uint64_t last_ = 0;
};

// Legacy mode: an index built over an empty collection holds only live records, which every
// write keeps current; a second index packed-built over the same rows then switches the
// database to packed mode, and both answer alike through further writes.
TEST_F(TextIndexRows, LegacyMaintenanceThenAPackedBuildOverTheSameRows) {
  std::mt19937 rng(20261216);
  IndexId live = add_index("body_live");
  build(live);
  EXPECT_FALSE(packed_text_mode(db()));
  run_model(rng, {live}, 60);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(packed_text_mode(db()));

  IndexId packed = add_index("body_packed");
  build(packed);
  EXPECT_TRUE(packed_text_mode(db()) || model_.empty());
  ASSERT_TRUE(answers(db(), packed, model_, last_ + 1));
  ASSERT_TRUE(answers(db(), live, model_, last_ + 1));
  run_model(rng, {live, packed}, 60);
}

// Packed mode: rows first, then the packed build, then writes laid over the packed records.
TEST_F(TextIndexRows, PackedBuildThenMaintenance) {
  std::mt19937 rng(17);
  for (int n = 0; n < 40; ++n) put("p" + std::to_string(n), random_body(rng));
  commit();
  IndexId index = add_index("body");
  build(index);
  EXPECT_TRUE(packed_text_mode(db()));
  ASSERT_TRUE(answers(db(), index, model_, last_ + 1));
  for (int n = 0; n < 40; n += 3) remove("p" + std::to_string(n));
  for (int n = 1; n < 40; n += 3) put("p" + std::to_string(n), random_body(rng));
  commit();
  ASSERT_TRUE(answers(db(), index, model_, last_ + 1));
  run_model(rng, {index}, 80);
}

// Rows written while an index is building give it document lengths, so its build goes row by
// row; that road must index the rows written before the index as well, not only check the
// ones that have a length.
TEST_F(TextIndexRows, RowByRowBuildIndexesEveryRow) {
  std::mt19937 rng(5);
  for (int n = 0; n < 30; ++n) put("before" + std::to_string(n), random_body(rng));
  commit();
  IndexId index = add_index("body");
  for (int n = 0; n < 30; ++n) put("during" + std::to_string(n), random_body(rng));
  remove("before3");
  put("before4", "\"cat cat dog\"");
  commit();
  ASSERT_EQ(text_build_road(db(), index).value(), TextBuildRoad::RowByRow);
  build(index);
  EXPECT_FALSE(packed_text_mode(db()));
  ASSERT_TRUE(answers(db(), index, model_, last_ + 1));
  run_model(rng, {index}, 30);
}

// A log allowance too small for the packed build's first commits makes it fail with a
// ResourceLimit; it is rolled back and retried with smaller commits, and ends with the index
// the rows give. A build of a ready index then leaves it alone.
TEST_F(TextIndexRows, PackedBuildRetriesWithSmallerCommitsOnAResourceLimit) {
  std::mt19937 rng(23);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    for (int w = 0; w < 30; ++w) text += kWords[rng() % kWords.size()] + " ";
    put("p" + std::to_string(n), "\"" + text + "\"");
  }
  commit();
  IndexId index = add_index("body");
  ASSERT_TRUE(db().store().checkpoint());
  ASSERT_TRUE(db().store().reserve_extent(kUnlimited, 12 * kFrameSize, kUnlimited));
  auto built = build_index_step(db(), index, 4);
  ASSERT_TRUE(built) << shown(built.error());
  commit();
  EXPECT_EQ(read_index_descriptor(db(), index)->state, IndexState::Ready);
  ASSERT_TRUE(db().store().reserve_extent(kUnlimited, kUnlimited, kUnlimited));
  reopen();
  EXPECT_TRUE(answers(db(), index, model_, last_ + 1));
  auto again = build_index_step(db(), index, 256);
  ASSERT_TRUE(again) << shown(again.error());
  EXPECT_EQ(*again, 0u);
  EXPECT_FALSE(db().store().pending());
}

// A text the analyzer refuses, or a value that is not text, is refused before the put changes
// anything: the handle stays usable and the index unchanged.
TEST_F(TextIndexRows, RefusedTextsLeaveTheStoreUntouched) {
  IndexId index = add_index("body");
  build(index);
  put("a", "\"ant bee\"");
  commit();
  std::string long_word(129, 'x');
  struct Case {
    std::string document;
    std::string refusal;
  } cases[] = {
      {"{\"body\":\"" + std::string(65537, 'a') + "\"}",
       R"(InvalidInput("indexed text exceeds 64 KiB"))"},
      {"{\"body\":\"ok " + long_word + "\"}",
       R"(InvalidInput("indexed term exceeds 128 UTF-8 bytes"))"},
  };
  for (const Case& c : cases) {
    for (const char* key : {"a", "new"}) {
      auto refused = put_entry(db(), docs_, key, json(c.document));
      ASSERT_FALSE(refused) << key;
      EXPECT_EQ(shown(refused.error()), c.refusal) << key;
      EXPECT_FALSE(db().poisoned()) << key;
    }
  }
  put("b", "\"bee cat\"");
  commit();
  reopen();
  EXPECT_TRUE(answers(db(), index, model_, last_ + 1));
}

// Dropping a text index removes every record of all six families, packed ones included, and
// leaves the other index of the same field answering.
TEST_F(TextIndexRows, DropRemovesEveryRecordOfTheIndex) {
  std::mt19937 rng(3);
  for (int n = 0; n < 50; ++n) put("p" + std::to_string(n), random_body(rng));
  commit();
  IndexId dropped = add_index("dropped");
  build(dropped);
  IndexId kept = add_index("kept");
  build(kept);
  put("p1", "\"elk elk\"");
  remove("p2");
  commit();
  ASSERT_TRUE(begin_drop_index(db(), dropped));
  commit();
  while (true) {
    auto done = finish_drop_index(db(), dropped);
    ASSERT_TRUE(done) << shown(done.error());
    commit();
    if (*done) break;
  }
  for (uint8_t tag : {kTextPostingTag, kTextDocLengthTag, kTextTermStatsTag, kTextCorpusStatsTag,
                      kTextSegmentTag, kTextNormBlockTag}) {
    Key prefix = index_tag_key(tag, dropped);
    auto first = tx_cursor_seek(db(), kernel::Bytes(prefix));
    ASSERT_TRUE(first);
    auto entry = first->next();
    ASSERT_TRUE(entry);
    EXPECT_FALSE(*entry && key_has_prefix(kernel::Bytes((*entry)->key), kernel::Bytes(prefix)))
        << "tag " << int(tag);
  }
  put("p3", "\"gnu\"");
  commit();
  EXPECT_TRUE(answers(db(), kept, model_, last_ + 1));
}

// A child puts rows with texts in committed transactions until it is killed; the reopened
// database holds whole transactions and an index that answers exactly what its rows say.
constexpr uint64_t kRowsPerCommit = 20;

std::string crash_text(uint64_t n) {
  std::string text;
  for (uint64_t i = 0; i < 1 + n % 5; ++i) text += kWords[(n * 7 + i * 3) % kWords.size()] + " ";
  return text;
}

[[noreturn]] void put_texts_forever(const std::string& dir, int progress_fd) {
  auto db = open_database(dir, testing::config_with(SyncMode::Normal, 256 * 1024));
  if (!db) _exit(3);
  auto created =
      db->create_collection("public", "docs", {LayoutField{"body", Kind{Kind::Text}}}, {}, {});
  if (!created) _exit(4);
  if (!register_text_index(*db, *created, "body", "body") || !flush_allocators(*db)) _exit(5);
  if (!build_index_step(*db, IndexId{1}, 32) || !flush_allocators(*db)) _exit(6);
  for (uint64_t t = 0;; ++t) {
    for (uint64_t n = t * kRowsPerCommit; n < (t + 1) * kRowsPerCommit; ++n) {
      JsonValue row = json("{\"body\":\"" + crash_text(n) + "\"}");
      if (!put_entry(*db, *created, "r" + std::to_string(n), row)) _exit(7);
    }
    // Each transaction also rewrites a row of the one before, so a torn one shows.
    if (t > 0) {
      JsonValue row = json("{\"body\":\"rewritten " + crash_text(t) + "\"}");
      if (!put_entry(*db, *created, "r" + std::to_string((t - 1) * kRowsPerCommit), row)) _exit(8);
    }
    if (!flush_allocators(*db)) _exit(9);
    uint64_t committed = t + 1;
    if (write(progress_fd, &committed, sizeof committed) != sizeof committed) _exit(10);
  }
}

TEST(TextIndexCrash, KilledWriterLeavesAnIndexInStepWithTheRows) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::TempDir tmp;
    const std::string dir = tmp.sub("db");
    uint64_t acked = 0;
    {
      kernel::testing::KilledChild child([&](int fd) { put_texts_forever(dir, fd); });
      const uint64_t target = 1 + rng() % 15;
      while (acked < target) {
        auto committed = child.next<uint64_t>();
        if (!committed) break;
        acked = *committed;
      }
      usleep(rng() % 20000);
      EXPECT_EQ(child.kill_and_reap(), "") << "the child ended by itself";
      while (auto committed = child.next<uint64_t>()) acked = *committed;
    }
    auto db = open_database(dir, testing::config_with(SyncMode::Normal));
    ASSERT_TRUE(db) << shown(db.error());
    auto docs = resolve_collection(*db, "public", "docs");
    ASSERT_TRUE(docs && *docs);
    Texts texts;
    uint64_t last = 0;
    uint64_t rows = 0;
    auto scan = open_row_scan(*db, **docs, std::nullopt);
    ASSERT_TRUE(scan) << shown(scan.error());
    while (true) {
      auto row = scan->next();
      ASSERT_TRUE(row) << shown(row.error());
      if (!*row) break;
      ++rows;
      last = (*row)->entity.sequence;
      texts[last] = analyzed(std::string((*row)->document.find("body")->as_string()));
    }
    EXPECT_EQ(rows % kRowsPerCommit, 0u);
    EXPECT_GE(rows / kRowsPerCommit, acked);
    EXPECT_LE(rows / kRowsPerCommit, acked + 1);
    EXPECT_TRUE(answers(*db, IndexId{1}, texts, last + 1));
  }
}

}  // namespace text_index_rows_test
}  // namespace zorvial::engine
