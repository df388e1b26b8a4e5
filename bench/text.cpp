// The text index beside SQLite's FTS5 and Xapian on one generated corpus, the sides interleaved
// round by round (bench_util.h).
//
// Corpus (fixed seed): a vocabulary of 50,000 made-up words drawn with Zipf frequencies
// (exponent 1), documents of 50 to 500 words, ZV_BENCH_ROWS documents (100,000 by default).
// Every side loads the documents untimed, then times:
//   build        the index over the rows already stored: the store registers a text index and
//                runs build_index_step (the packed build); FTS5 an external-content table's
//                'rebuild' over the stored table; Xapian indexes every document (no rows to
//                build from), with positions for the phrase query;
//   maintain     10,000 more documents in transactions of 10, each put through the per-row
//                maintenance (FTS5: an insert into the stored table and the index; Xapian: an
//                added document, committed per 10);
//   queries      BM25 top ten for 200 queries of each shape: one, two and three terms OR'd,
//                two and three terms AND'd, and a two-word phrase taken from a document. The
//                store computes them from its own parts: resolve the query, stream each term's
//                postings, merge them by sequence, score with BM25 (each document's length
//                from the norm reader), keep the best ten; the phrase reads each candidate's
//                stored text through the scoring analyzer. FTS5 ranks by bm25(); Xapian by its
//                BM25 weight with FTS5's k1 = 1.2 and b = 0.75.
// Then the bytes on disk of each side's index. Sync is off on every side.
//
// A fourth side, sql, runs the OR and AND shapes (and or-4, four terms OR'd) as a host meets
// them: SQL through the C interface of libzorvial.so, on a handle opened by zorvial_open. It
// creates the table by CREATE TABLE docs (body TEXT) WITH (index: none), loads the documents with
// zorvial_put_many (1,000 rows a call, keys key_of(1..n)) untimed, times CREATE INDEX docs_body ON
// docs USING gin (to_tsvector('simple', body)) as its build, and runs per query, through
// zorvial_query,
//   SELECT _key FROM docs WHERE to_tsvector('simple', body) @@ to_tsquery('simple', $1)
//     ORDER BY bm25(body, $2) DESC LIMIT 10
// with $1 the words joined by " | " (OR) or " & " (AND) and $2 the words joined by blanks. Every
// round compares each answer (keys in order) with an exhaustive BM25 over the corpus computed
// here (the formula of text_bm25.h, ties by ascending key), and ends the run on a difference.
//
// Options (environment): ZV_BENCH_ROWS, ZV_BENCH_ROUNDS; ZV_BENCH_SIDES, a comma-separated list
// of sides (store, fts5, xapian, sql), keeps only those (for a profile of one);
// ZV_BENCH_QUERY_REPEAT (default 1) runs the SQL side's queries that many times a round;
// ZV_BENCH_MAINTAIN=0 leaves out the maintenance work.
#include <sqlite3.h>
#include <xapian.h>
#include <zorvial.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_posting_stream.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/index/text/text_row_text.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

constexpr uint64_t kCacheBytes = uint64_t{256} << 20;
constexpr uint64_t kVocabulary = 50000;
constexpr uint64_t kRowsPerTx = 1000;
constexpr uint64_t kMaintainRows = 10000;
// Each document's terms land on as many posting and term-statistics leaves, so a transaction of
// 1000 (or 100) of these documents dirties more pages than the store's 16 MiB log takes in one
// transaction once the index holds a few thousand, and is refused with a ResourceLimit; the
// maintenance work commits every 10 documents on every side.
constexpr uint64_t kMaintainPerTx = 10;
constexpr size_t kQueriesPerShape = 200;
constexpr size_t kTop = 10;

// The corpus: `documents` loaded before the build, `more` put by the maintenance work.
struct Corpus {
  std::vector<std::string> words;
  std::vector<std::string> documents;
  std::vector<std::string> more;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    std::mt19937_64 rng(20261216);
    const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    for (uint64_t i = 0; i < kVocabulary; ++i) {
      std::string w;
      for (uint64_t v = i, n = 0; n < 3 || v > 0; v /= 26, ++n) w.push_back(letters[v % 26]);
      w.push_back(letters[rng() % 26]);
      out.words.push_back(std::move(w));
    }
    // Zipf ranks through the inverse of the cumulative weights 1/r.
    std::vector<double> cumulative(kVocabulary);
    double sum = 0;
    for (uint64_t r = 0; r < kVocabulary; ++r) cumulative[r] = sum += 1.0 / double(r + 1);
    std::uniform_real_distribution<double> u(0, sum);
    auto document = [&] {
      std::string d;
      for (uint64_t n = 50 + rng() % 451; n > 0; --n) {
        auto at = std::lower_bound(cumulative.begin(), cumulative.end(), u(rng));
        d += out.words[size_t(at - cumulative.begin())];
        d += ' ';
      }
      return d;
    };
    for (uint64_t i = 0, n = row_count(100000); i < n; ++i) out.documents.push_back(document());
    for (uint64_t i = 0; i < kMaintainRows; ++i) out.more.push_back(document());
    return out;
  }();
  return c;
}

// One query: its words, and how they combine.
enum class Shape { Or, And, Phrase };
struct Query {
  Shape shape;
  std::vector<std::string> words;
};
struct Workload {
  std::string name;
  std::vector<Query> queries;
};

// Words of mid frequency (ranks 20 to 2000), so that the answers are neither tiny nor the
// whole corpus; phrases are two consecutive words of a stored document.
const std::vector<Workload>& workloads() {
  static const std::vector<Workload> w = [] {
    std::mt19937_64 rng(7);
    const Corpus& c = corpus();
    auto word = [&] { return c.words[20 + rng() % 1980]; };
    std::vector<Workload> out;
    for (auto [name, shape, terms] : {std::tuple{"or-1", Shape::Or, 1},
                                      {"or-2", Shape::Or, 2},
                                      {"or-3", Shape::Or, 3},
                                      {"and-2", Shape::And, 2},
                                      {"and-3", Shape::And, 3}}) {
      Workload load{name, {}};
      for (size_t q = 0; q < kQueriesPerShape; ++q) {
        Query query{shape, {}};
        for (int t = 0; t < terms; ++t) query.words.push_back(word());
        load.queries.push_back(std::move(query));
      }
      out.push_back(std::move(load));
    }
    Workload phrase{"phrase-2", {}};
    for (size_t q = 0; q < kQueriesPerShape; ++q) {
      const std::string& d = c.documents[rng() % c.documents.size()];
      size_t at = d.find(' ', rng() % (d.size() / 2)) + 1;
      size_t mid = d.find(' ', at);
      size_t end = d.find(' ', mid + 1);
      phrase.queries.push_back(
          Query{Shape::Phrase, {d.substr(at, mid - at), d.substr(mid + 1, end - mid - 1)}});
    }
    out.push_back(std::move(phrase));
    Workload four{"or-4", {}};
    for (size_t q = 0; q < kQueriesPerShape; ++q) {
      Query query{Shape::Or, {}};
      for (int t = 0; t < 4; ++t) query.words.push_back(word());
      four.queries.push_back(std::move(query));
    }
    out.push_back(std::move(four));
    return out;
  }();
  return w;
}

uint64_t directory_bytes(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The store

// A scored document; the best ten are kept in a heap whose top is the worst of them.
struct Scored {
  double score;
  uint64_t sequence;
  bool operator<(const Scored& o) const {
    return score != o.score ? score > o.score : sequence < o.sequence;
  }
};

class StoreText {
 public:
  explicit StoreText(const std::string& dir)
      : db_(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    std::vector<ze::LayoutField> fields{ze::LayoutField{"body", ze::Kind{ze::Kind::Text}}};
    docs_ = must(db_.create_collection("public", "docs", fields, {}, {}));
    must(ze::flush_allocators(db_));
  }

  void put(const std::vector<std::string>& documents, uint64_t first_key, uint64_t per_tx) {
    uint64_t in_tx = 0;
    for (const std::string& d : documents) {
      ze::JsonValue doc = ze::JsonValue::object({{"body", ze::JsonValue(d)}});
      must(ze::put_entry(db_, docs_, str_cat("d", first_key++), doc));
      if (++in_tx == per_tx) must(ze::flush_allocators(db_)), in_tx = 0;
    }
    must(ze::flush_allocators(db_));
  }

  void build() {
    ze::IndexRequest request;
    request.collection = docs_;
    request.name = "docs_body";
    request.field = "body";
    request.kind = ze::Kind{ze::Kind::Text};
    request.family = ze::IndexFamily::Text;
    request.admission_bits = 0x10;
    index_ = must(ze::create_index(db_, request));
    must(ze::write_empty_text_corpus(db_, index_));
    must(ze::flush_allocators(db_));
    must(ze::build_index_step(db_, index_, 256));
    must(ze::flush_allocators(db_));
  }

  // The best ten of a query: the number of documents kept, summed into a checksum.
  size_t top(const Query& q) {
    ze::TextMode mode = q.shape == Shape::Or    ? ze::TextMode::Any
                        : q.shape == Shape::And ? ze::TextMode::All
                                                : ze::TextMode::Phrase;
    ze::TextQuery query =
        must(ze::resolve_text_query(db_, docs_, index_, joined(q.words, " "), mode));
    const size_t n = query.terms.size();
    std::vector<ze::TextPostingStream> streams;
    std::vector<std::optional<ze::TextPosting>> heads(n);
    for (size_t t = 0; t < n; ++t)
      streams.push_back(must(ze::TextPostingStream::open(
          db_, index_, zorvial::kernel::bytes_of(query.terms[t]), query.document_frequencies[t])));
    ze::BudgetMeter meter(ze::QueryBudget{});
    auto advance = [&](size_t t) {
      auto next = streams[t].next(meter);
      if (!next) std::abort();
      heads[t] = *next;
    };
    for (size_t t = 0; t < n; ++t) advance(t);
    std::priority_queue<Scored> best;
    std::vector<uint32_t> frequencies;
    std::vector<double> idfs;
    std::vector<uint32_t> counts;
    std::string term_buffer;
    while (true) {
      uint64_t sequence = UINT64_MAX;
      for (const auto& h : heads)
        if (h) sequence = std::min(sequence, h->sequence);
      if (sequence == UINT64_MAX) break;
      frequencies.clear(), idfs.clear();
      for (size_t t = 0; t < n; ++t) {
        if (!heads[t] || heads[t]->sequence != sequence) continue;
        frequencies.push_back(heads[t]->frequency);
        idfs.push_back(query.idf[t]);
        advance(t);
      }
      if (q.shape != Shape::Or && frequencies.size() != n) continue;
      ze::TextNorm norm = must(ze::read_text_norm(db_, index_, sequence, norms_));
      if (q.shape == Shape::Phrase && !phrase_found(query, sequence, counts, term_buffer, meter))
        continue;
      double score = must(ze::bm25_score(*norm.length, frequencies, idfs, query.avgdl));
      best.push(Scored{score, sequence});
      if (best.size() > kTop) best.pop();
    }
    return best.size();
  }

  void maintain() { put(corpus().more, corpus().documents.size(), kMaintainPerTx); }
  uint64_t bytes(const std::string& dir) { return directory_bytes(dir); }

 private:
  bool phrase_found(const ze::TextQuery& query, uint64_t sequence, std::vector<uint32_t>& counts,
                    std::string& term_buffer, ze::BudgetMeter& meter) {
    std::vector<uint8_t> key = ze::entity_key(ze::EntityId{docs_, sequence});
    auto record = must(ze::tx_get(db_, zorvial::kernel::Bytes(key)));
    if (!record || !*record) std::abort();
    auto text = must(ze::stored_row_text(db_, "body", zorvial::kernel::Bytes(**record)));
    auto scored = ze::analyze_text_checked(*text, *query.phrase, query.phrase_failure, query.terms,
                                           counts, term_buffer, meter);
    if (!scored) std::abort();
    return scored->phrase_found;
  }

  ze::Database db_;
  ze::CollectionId docs_;
  ze::IndexId index_;
  ze::TextNormCache norms_;
};

// ---------------------------------------------------------------------------------------------
// SQLite FTS5 over the stored table (external content)

class Fts5Text {
 public:
  explicit Fts5Text(const std::string& dir) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db_), "open");
    sqlite_exec(db_, str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    sqlite_exec(db_, "PRAGMA journal_mode=WAL");
    sqlite_exec(db_, "PRAGMA synchronous=OFF");
    sqlite_exec(db_, "CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT)");
  }
  ~Fts5Text() {
    for (sqlite3_stmt* s : {insert_, index_insert_, query_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void put(const std::vector<std::string>& documents, int64_t first_id, bool indexed,
           uint64_t per_tx) {
    if (!insert_) sqlite_prepare(db_, "INSERT INTO docs VALUES (?, ?)", &insert_);
    uint64_t in_tx = 0;
    sqlite_exec(db_, "BEGIN");
    for (const std::string& d : documents) {
      int64_t id = first_id++;
      for (sqlite3_stmt* s : {insert_, indexed ? index_insert_ : nullptr}) {
        if (!s) continue;
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_text(s, 2, d.data(), int(d.size()), SQLITE_STATIC);
        check_sqlite(db_, sqlite3_step(s), "insert");
        sqlite3_reset(s);
      }
      if (++in_tx == per_tx) sqlite_exec(db_, "COMMIT"), sqlite_exec(db_, "BEGIN"), in_tx = 0;
    }
    sqlite_exec(db_, "COMMIT");
  }

  void build() {
    sqlite_exec(db_,
                "CREATE VIRTUAL TABLE fts USING fts5(body, content='docs', content_rowid='id')");
    sqlite_exec(db_, "INSERT INTO fts(fts) VALUES ('rebuild')");
    sqlite_prepare(db_, "INSERT INTO fts(rowid, body) VALUES (?, ?)", &index_insert_);
    sqlite_prepare(db_, "SELECT rowid FROM fts WHERE fts MATCH ? ORDER BY bm25(fts) LIMIT 10",
                   &query_);
  }

  size_t top(const Query& q) {
    std::string match = q.shape == Shape::Or    ? joined(q.words, " OR ")
                        : q.shape == Shape::And ? joined(q.words, " AND ")
                                                : "\"" + joined(q.words, " ") + "\"";
    sqlite3_bind_text(query_, 1, match.data(), int(match.size()), SQLITE_TRANSIENT);
    size_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(query_)) == SQLITE_ROW) ++rows;
    if (rc != SQLITE_DONE) check_sqlite(db_, rc, "query");
    sqlite3_reset(query_);
    return rows;
  }

  void maintain() {
    put(corpus().more, int64_t(corpus().documents.size()) + 1, true, kMaintainPerTx);
  }

  // The database's size in bytes: its pages.
  uint64_t bytes() {
    uint64_t size = 1;
    for (const char* pragma : {"PRAGMA page_count", "PRAGMA page_size"}) {
      sqlite3_stmt* s = nullptr;
      sqlite_prepare(db_, pragma, &s);
      check_sqlite(db_, sqlite3_step(s), pragma);
      size *= uint64_t(sqlite3_column_int64(s, 0));
      sqlite3_finalize(s);
    }
    return size;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* index_insert_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Xapian

class XapianText {
 public:
  explicit XapianText(const std::string& dir)
      : dir_(dir + "/xapian"), db_(dir_, Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC) {}

  void add(const std::vector<std::string>& documents, uint64_t per_tx) {
    Xapian::TermGenerator generator;
    uint64_t in_tx = 0;
    for (const std::string& d : documents) {
      Xapian::Document doc;
      generator.set_document(doc);
      generator.index_text(d);
      db_.add_document(doc);
      if (++in_tx == per_tx) db_.commit(), in_tx = 0;
    }
    db_.commit();
  }

  size_t top(const Query& q) {
    Xapian::Query::op op = q.shape == Shape::Or    ? Xapian::Query::OP_OR
                           : q.shape == Shape::And ? Xapian::Query::OP_AND
                                                   : Xapian::Query::OP_PHRASE;
    Xapian::Query query(op, q.words.begin(), q.words.end());
    Xapian::Enquire enquire(db_);
    enquire.set_query(query);
    enquire.set_weighting_scheme(Xapian::BM25Weight(1.2, 0, 1, 0.75, 0.5));
    return enquire.get_mset(0, kTop).size();
  }

  uint64_t bytes() { return directory_bytes(dir_); }

 private:
  std::string dir_;
  Xapian::WritableDatabase db_;
};

// ---------------------------------------------------------------------------------------------
// The store through SQL and the C interface

// Whether the rounds run `side`: ZV_BENCH_SIDES names those they run; unset, every side runs.
bool side_wanted(const std::string& side) {
  const char* list = std::getenv("ZV_BENCH_SIDES");
  if (list == nullptr || *list == 0) return true;
  return (std::string(",") + list + ",").find("," + side + ",") != std::string::npos;
}

// The workloads the SQL side runs: the OR and AND shapes.
bool sql_runs(const Workload& w) { return w.queries.front().shape != Shape::Phrase; }

// The exhaustive answer of every OR and AND query: the row numbers (from 1) of its best ten in
// order, BM25 as text_bm25.h computes it (the terms in their first-appearance order, a repeated
// word once), ties by ascending row number.
using Answers = std::map<std::pair<std::string, size_t>, std::vector<uint64_t>>;

const Answers& exhaustive_answers() {
  static const Answers answers = [] {
    const Corpus& c = corpus();
    std::unordered_map<std::string, size_t> ids;
    for (const Workload& w : workloads())
      if (sql_runs(w))
        for (const Query& q : w.queries)
          for (const std::string& word : q.words) ids.emplace(word, ids.size());
    // Per query word its postings (row number, frequency); per row its length.
    std::vector<std::vector<std::pair<uint64_t, uint32_t>>> postings(ids.size());
    std::vector<uint32_t> lengths(c.documents.size() + 1);
    uint64_t tokens = 0;
    std::unordered_map<size_t, uint32_t> counts;
    for (size_t d = 0; d < c.documents.size(); ++d) {
      counts.clear();
      const std::string& text = c.documents[d];
      uint32_t length = 0;
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) {
          ++length;
          auto id = ids.find(text.substr(at, end - at));
          if (id != ids.end()) ++counts[id->second];
        }
        at = end + 1;
      }
      lengths[d + 1] = length;
      tokens += length;
      for (auto [id, count] : counts) postings[id].push_back({d + 1, count});
    }
    for (auto& list : postings) std::sort(list.begin(), list.end());
    const double n = double(c.documents.size());
    const double avgdl = double(tokens) / n;
    Answers out;
    for (const Workload& w : workloads()) {
      if (!sql_runs(w)) continue;
      for (size_t qi = 0; qi < w.queries.size(); ++qi) {
        const Query& q = w.queries[qi];
        std::vector<size_t> terms;
        for (const std::string& word : q.words)
          if (std::find(terms.begin(), terms.end(), ids.at(word)) == terms.end())
            terms.push_back(ids.at(word));
        std::map<uint64_t, std::vector<uint32_t>> frequencies;  // row -> per term, 0 if absent
        for (size_t t = 0; t < terms.size(); ++t)
          for (auto [row, f] : postings[terms[t]]) {
            auto& slots = frequencies[row];
            slots.resize(terms.size());
            slots[t] = f;
          }
        std::vector<std::pair<double, uint64_t>> scored;
        for (const auto& [row, slots] : frequencies) {
          if (q.shape == Shape::And && std::count(slots.begin(), slots.end(), 0u) > 0) continue;
          const double norm = ((double(lengths[row]) * 0.75) / avgdl + 0.25) * 1.2;
          double sum = 0.0;
          for (size_t t = 0; t < terms.size(); ++t) {
            if (slots[t] == 0) continue;
            const double df = double(postings[terms[t]].size());
            const double idf = std::log(((n - df) + 0.5) / (df + 0.5) + 1.0);
            const double f = double(slots[t]);
            sum += ((f * 2.2) * idf) / (norm + f);
          }
          scored.push_back({sum, row});
        }
        std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
          return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<uint64_t> rows;
        for (size_t i = 0; i < std::min(kTop, scored.size()); ++i) rows.push_back(scored[i].second);
        out[{w.name, qi}] = std::move(rows);
      }
    }
    return out;
  }();
  return answers;
}

[[noreturn]] void die(const std::string& what) {
  char* message = zorvial_last_error();
  std::fprintf(stderr, "%s failed (code %u): %s\n", what.c_str(), zorvial_last_error_code(),
               message ? message : "(no message)");
  zorvial_string_free(message);
  std::abort();
}

// A text as a JSON string.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

class SqlText {
 public:
  explicit SqlText(const std::string& dir) : db_(zorvial_open((dir + "/db").c_str())) {
    if (db_ == nullptr) die("zorvial_open");
    execute("CREATE TABLE docs (body TEXT) WITH (index: none)");
  }
  ~SqlText() { zorvial_close(db_); }
  SqlText(const SqlText&) = delete;
  SqlText& operator=(const SqlText&) = delete;

  void load(const std::vector<std::string>& documents) {
    for (size_t first = 0; first < documents.size(); first += kRowsPerTx) {
      std::string rows = "[";
      for (size_t i = first; i < std::min(documents.size(), first + kRowsPerTx); ++i) {
        if (i != first) rows += ',';
        rows += "{\"key\":\"" + key_of(i + 1) +
                "\",\"doc\":{\"body\":" + json_string(documents[i]) + "}}";
      }
      rows += ']';
      if (zorvial_put_many(db_, "docs", rows.c_str()) < 0) die("zorvial_put_many");
    }
  }

  void build() {
    execute("CREATE INDEX docs_body ON docs USING gin (to_tsvector('simple', body))");
  }

  // The row numbers of the best ten, in order.
  std::vector<uint64_t> top(const Query& q) {
    static const std::string sql =
        "SELECT _key FROM docs WHERE to_tsvector('simple', body) @@ to_tsquery('simple', $1) "
        "ORDER BY bm25(body, $2) DESC LIMIT 10";
    const std::string params = "[" +
                               json_string(joined(q.words, q.shape == Shape::Or ? " | " : " & ")) +
                               "," + json_string(joined(q.words, " ")) + "]";
    char* answer = zorvial_query(db_, sql.c_str(), params.c_str());
    if (answer == nullptr) die("zorvial_query " + params);
    std::vector<uint64_t> out;
    static constexpr char kMember[] = "\"_key\":\"k";
    for (const char* at = std::strstr(answer, kMember); at != nullptr;
         at = std::strstr(at, kMember)) {
      at += sizeof kMember - 1;
      out.push_back(std::strtoull(at, nullptr, 10));
    }
    zorvial_string_free(answer);
    return out;
  }

 private:
  void execute(const std::string& sql) {
    if (zorvial_execute(db_, sql.c_str(), nullptr) < 0) die(sql);
  }

  zorvial_db* db_;
};

// Times the SQL side's build and its workloads, and compares every answer with the exhaustive
// one; a difference ends the run.
void timed_sql(Round& round, SqlText& side) {
  const Answers& answers = exhaustive_answers();
  round.time("build", double(corpus().documents.size()), [&] { side.build(); });
  std::vector<std::vector<uint64_t>> got;
  for (const Workload& w : workloads()) {
    if (!sql_runs(w)) continue;
    got.clear();
    const uint64_t repeat = std::max<uint64_t>(1, env_or("ZV_BENCH_QUERY_REPEAT", 1));
    round.time(w.name, double(w.queries.size() * repeat), [&] {
      for (uint64_t r = 0; r < repeat; ++r) {
        got.clear();
        for (const Query& q : w.queries) got.push_back(side.top(q));
      }
    });
    size_t answered = 0;
    for (size_t qi = 0; qi < got.size(); ++qi) {
      answered += got[qi].size();
      if (got[qi] == answers.at({w.name, qi})) continue;
      std::fprintf(stderr, "%s query %zu (%s): the SQL answer differs from the exhaustive one\n",
                   w.name.c_str(), qi, joined(w.queries[qi].words, " ").c_str());
      std::abort();
    }
    round.value(w.name + " rows", double(answered));
  }
}

// ---------------------------------------------------------------------------------------------

// Times the build, the maintenance and every workload of one side, and records the bytes.
template <class Side>
void timed(Round& round, Side& side, const std::function<void()>& build,
           const std::function<uint64_t()>& bytes) {
  const Corpus& c = corpus();
  round.time("build", double(c.documents.size()), build);
  for (const Workload& w : workloads()) {
    size_t answered = 0;
    round.time(w.name, double(w.queries.size()), [&] {
      for (const Query& q : w.queries) answered += side.top(q);
    });
    round.value(w.name + " rows", double(answered));
  }
  round.value("index MiB", double(bytes()) / double(1 << 20));
}

}  // namespace

int main() {
  const Corpus& c = corpus();
  workloads();
  if (side_wanted("sql")) exhaustive_answers();
  const bool maintains = env_or("ZV_BENCH_MAINTAIN", 1) != 0;
  Interleaved sides("text");
  auto side = [&](const std::string& name, std::function<void(Round&)> body) {
    if (side_wanted(name)) sides.side(name, std::move(body));
  };
  side("store", [&](Round& round) {
    StoreText store(round.dir());
    store.put(c.documents, 0, kRowsPerTx);
    const uint64_t before = store.bytes(round.dir());
    timed(
        round, store, [&] { store.build(); },
        [&] { return store.bytes(round.dir()) - std::min(before, store.bytes(round.dir())); });
    if (maintains) round.time("maintain", double(kMaintainRows), [&] { store.maintain(); });
  });
  side("fts5", [&](Round& round) {
    Fts5Text fts(round.dir());
    fts.put(c.documents, 1, false, kRowsPerTx);
    const uint64_t before = fts.bytes();
    timed(
        round, fts, [&] { fts.build(); }, [&] { return fts.bytes() - before; });
    if (maintains) round.time("maintain", double(kMaintainRows), [&] { fts.maintain(); });
  });
  side("xapian", [&](Round& round) {
    XapianText xapian(round.dir());
    timed(
        round, xapian, [&] { xapian.add(c.documents, kRowsPerTx); },
        [&] { return xapian.bytes(); });
    if (maintains)
      round.time("maintain", double(kMaintainRows), [&] { xapian.add(c.more, kMaintainPerTx); });
  });
  side("sql", [&](Round& round) {
    SqlText sql(round.dir());
    sql.load(c.documents);
    timed_sql(round, sql);
  });
  sides.run();

  std::vector<Comparison> rows;
  for (const char* peer : {"fts5", "xapian"}) {
    rows.push_back(
        {"build", "store", peer, std::string(peer) == "fts5" ? 1.0 : 0.0, "documents/s"});
    rows.push_back({"maintain", "store", peer, 0.0, "documents/s, 10 per transaction"});
    for (const Workload& w : workloads())
      rows.push_back({w.name, "store", peer, std::string(peer) == "fts5" ? 1.0 : 0.0, "queries/s"});
  }
  // The SQL side's goals: OR at least Xapian's rate, AND at least 0.7 of it, both at least
  // FTS5's.
  for (const char* peer : {"fts5", "xapian"}) {
    const bool xapian = std::string(peer) == "xapian";
    rows.push_back({"build", "sql", peer, 0.0, "documents/s, CREATE INDEX"});
    for (const Workload& w : workloads()) {
      if (!sql_runs(w)) continue;
      const bool is_or = w.queries.front().shape == Shape::Or;
      const double goal = !xapian ? 1.0 : is_or ? 1.0 : 0.7;
      rows.push_back({w.name, "sql", peer, w.queries.front().words.size() == 1 ? 0.0 : goal,
                      "queries/s, zorvial_query"});
    }
  }
  sides.print(str_cat(c.documents.size(), " documents of 50-500 words over ", kVocabulary,
                      " Zipf-distributed words; BM25 top ", kTop, "; sync off"),
              rows);
  std::vector<std::string> values{"index MiB"};
  for (const Workload& w : workloads()) values.push_back(w.name + " rows");
  std::printf(
      "\nbytes on disk of the index (the store: its directory's growth over the build), "
      "and the rows the queries answered\n");
  print_values(sides.samples(), values, {"store", "sql", "fts5", "xapian"}, "as named");
  return 0;
}
