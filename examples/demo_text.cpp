// Text: a collection of a few hundred short notes and articles with a text index packed-built over
// the rows already stored, a BM25 top five read from the index's posting streams, the typo-tolerant
// expansion of a misspelled search, and the answer changing as rows are updated and deleted.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/index/text/text_bm25.h"
#include "core/engine/src/index/text/text_point_read.h"
#include "core/engine/src/index/text/text_posting_stream.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "demo.h"

using namespace zorvial::engine;
using zorvial::kernel::bytes_of;

namespace {

// Repeated words give frequencies above one, such as "harbour" twice in the first article. The
// keys "garden" and "lighthouse" are used again in demo_text for the update and the delete.
const std::pair<const char*, const char*> kArticles[] = {
    {"harbour", "The harbour lights went out as the storm reached the harbour wall."},
    {"garden", "A garden of herbs: thyme, sage and rosemary grow by the garden gate."},
    {"storm", "Storm warnings for the coast; the storm is expected to pass by morning."},
    {"bakery", "The bakery opens at six with bread, rolls and a storm of customers."},
    {"lighthouse", "The lighthouse keeper watched the storm from the lighthouse lantern room."},
    {"market", "Fish, bread and herbs at the harbour market every Saturday morning."},
    {"library", "The library lends books on gardens, storms and the history of the coast."},
    {"ferry", "The morning ferry leaves the harbour at seven, weather permitting."},
};

// A few hundred short generated notes beside the articles, from a small vocabulary.
std::vector<std::pair<std::string, std::string>> generated_notes() {
  static const char* const kWords[] = {
      "tide",   "wind",  "rain",   "boat",  "quay",   "gull",  "net",    "sail",  "cloud",
      "fog",    "coast", "rope",   "crab",  "shell",  "wave",  "rock",   "sand",  "dune",
      "pier",   "mast",  "anchor", "buoy",  "reef",   "cliff", "cove",   "inlet", "beacon",
      "squall", "gale",  "calm",   "north", "south",  "east",  "west",   "dawn",  "dusk",
      "storm",  "bread", "herbs",  "lamp",  "keeper", "chart", "harbour"};
  std::vector<std::pair<std::string, std::string>> notes;
  // The fixed seed makes each run generate the same notes, so the printed scores can be compared
  // between runs.
  uint32_t state = 12345;
  // A linear congruential generator, with unsigned wraparound as its modulus of 2^32. The comma
  // operator steps the state first and then yields its upper 16 bits, because the low bits of such
  // a generator repeat with short periods.
  auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
  for (int n = 0; n < 300; ++n) {
    std::string body;
    // The length is drawn once, in the loop's initialiser, and gives 6 to 12 words.
    for (uint32_t w = 6 + next() % 7; w > 0; --w) {
      // Squaring the draw favours the first words, as in real text.
      uint32_t r = next() % 1000;
      // Integer division runs left to right and keeps the index within the 43 words: r = 500 gives
      // 250, then 10750 / 1000 = 10, "coast"; r = 999 gives 998, then 42, the last word. Half of
      // the draws thus fall on the first eleven words, while "harbour" needs r of at least 989 and
      // stays rare.
      body += std::string(kWords[r * r / 1000 * std::size(kWords) / 1000]) + " ";
    }
    notes.emplace_back("note-" + std::to_string(n), body);
  }
  return notes;
}

// The five best rows of `text` (any of its words) by BM25, as "key score" lines.
void print_top_five(Database& db, CollectionId docs, IndexId index, const char* text) {
  TextQuery query = check(resolve_text_query(db, docs, index, text, TextMode::Any), "resolve");
  // Keyed by row sequence, each value holds two parallel lists, the frequencies and the idfs of
  // the query terms found in that row. A term the row lacks adds to neither list, so the lists can
  // be shorter than query.terms.
  std::map<uint64_t, std::pair<std::vector<uint32_t>, std::vector<double>>> matched;
  BudgetMeter meter(QueryBudget{});
  // Works term by term: each posting stream is drained before the next is opened, and the map
  // merges their rows. A row with any one of the terms gets an entry, which is what the Any mode
  // asks for. The one meter is shared by all the streams.
  for (size_t t = 0; t < query.terms.size(); ++t) {
    TextPostingStream stream = check(
        TextPostingStream::open(db, index, bytes_of(query.terms[t]), query.document_frequencies[t]),
        "open stream");
    while (true) {
      // The result has two layers: the outer one tells whether the read failed, the inner one is
      // empty at the end of the stream. The outer must be tested before it is dereferenced.
      auto next = stream.next(meter);
      if (!next) {
        std::fprintf(stderr, "posting stream failed\n");
        std::exit(1);
      }
      if (!*next) break;
      // Both lists must grow together, since bm25_score pairs frequency and idf by position.
      matched[(*next)->sequence].first.push_back((*next)->frequency);
      matched[(*next)->sequence].second.push_back(query.idf[t]);
    }
  }
  std::vector<std::pair<double, uint64_t>> scored;
  TextNormCache norms;
  for (const auto& [sequence, terms] : matched) {
    TextNorm norm = check(read_text_norm(db, index, sequence, norms), "norm");
    scored.emplace_back(
        check(bm25_score(*norm.length, terms.first, terms.second, query.avgdl), "score"), sequence);
  }
  // Only the score is compared, so rows with equal scores may print in either order.
  std::sort(scored.begin(), scored.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("  \"%s\":", text);
  for (size_t i = 0; i < std::min<size_t>(5, scored.size()); ++i) {
    // Rows are read only after the sort, so at most five documents are loaded however many
    // matched.
    auto row = check(read_row_document(db, EntityId{docs, scored[i].second}), "read row");
    std::printf(" %s %.3f%s", row->external_key.c_str(), scored[i].first,
                i + 1 < std::min<size_t>(5, scored.size()) ? "," : "");
  }
  std::printf("%s\n", scored.empty() ? " no row" : "");
}

}  // namespace

int demo_text(const std::string& dir) {
  std::printf("\n== text: a BM25 text index over stored rows\n");
  Database db = check(open_database(dir, StoreConfig{}), "open");
  CollectionId docs = check(
      db.create_collection("public", "articles", {LayoutField{"body", Kind{Kind::Text}}}, {}, {}),
      "create collection");
  std::vector<std::pair<std::string, std::string>> rows = generated_notes();
  // The eight articles follow the 300 notes, which makes 308 rows.
  for (const auto& [key, body] : kArticles) rows.emplace_back(key, body);
  for (const auto& [key, body] : rows)
    check(put_entry(db, docs, key, JsonValue::object({{"body", JsonValue(body)}})), "put");
  check(flush_allocators(db), "commit");

  IndexRequest request;
  request.collection = docs;
  request.name = "articles_body";
  request.field = "body";
  // The field name and kind repeat those of the LayoutField given to create_collection; change
  // them together.
  request.kind = Kind{Kind::Text};
  request.family = IndexFamily::Text;
  request.admission_bits = 0x10;
  IndexId index = create_built_index(db, request);
  TextCorpusStats corpus = check(read_text_corpus_stats(db, index), "corpus");
  std::printf("packed build over %zu rows: %llu documents, %llu tokens\n", rows.size(),
              static_cast<unsigned long long>(corpus.document_count),
              static_cast<unsigned long long>(corpus.token_count));
  std::printf("top five by BM25:\n");
  print_top_five(db, docs, index, "storm harbour");
  print_top_five(db, docs, index, "lighthouse garden");

  TextQuery search =
      check(resolve_text_query(db, docs, index, "lighthose stoorm", TextMode::Search), "search");
  std::printf("search(\"lighthose stoorm\") expands to:");
  // Each group lists the expansions of one part of the search, and each expansion names its term
  // by position in search.terms. The misspellings are one edit from real words: "lighthose" lacks
  // a "u" and "stoorm" has an extra "o".
  for (size_t g = 0; g < search.groups.size(); ++g) {
    std::printf("%s", g ? " and" : "");
    for (const TermExpansion& e : search.groups[g])
      std::printf(" %s (%u edit%s)", search.terms[e.term].c_str(), e.distance,
                  e.distance == 1 ? "" : "s");
  }
  std::printf("\n");

  // Putting under the existing key "garden" replaces that row's body. The new text contains
  // neither "garden" nor "lighthouse", so once the other row is deleted as well, the query
  // repeated below loses both of its strongest matches.
  check(put_entry(
            db, docs, "garden",
            JsonValue::object({{"body", JsonValue("The herb beds were flattened by the storm.")}})),
        "update");
  check(delete_row(db, docs, bytes_of("lighthouse")), "delete");
  check(flush_allocators(db), "commit");
  std::printf("after an update of \"garden\" and the delete of \"lighthouse\":\n");
  print_top_five(db, docs, index, "lighthouse garden");
  return 0;
}
