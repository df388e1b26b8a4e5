/*
 * Gathers pointers to the text queries inside a prepared query, reads fresh statistics for them
 * through the query's reading context, and writes the results back through those pointers.
 * Collection walks the filters, the order and the driver, and descends into boolean sets and score
 * trees. Reading and writing are separate passes, so a failed read returns before any statistics
 * are replaced.
 */
#include "core/engine/src/query/plan/text_statistics.h"

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

#include "core/engine/src/index/text/text_query.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

bool holds_text(const BooleanSet& set) {
  if (std::holds_alternative<BooleanSet::Text>(set.node)) return true;
  if (const auto* either = std::get_if<BooleanSet::Union>(&set.node))
    return std::ranges::any_of(either->children, holds_text);
  if (const auto* both = std::get_if<BooleanSet::Intersection>(&set.node))
    return std::ranges::any_of(both->children, holds_text);
  if (const auto* complement = std::get_if<BooleanSet::Complement>(&set.node))
    return holds_text(*complement->child);
  return false;
}

// Every text query of a plan, each reached for writing. A complement's child is shared
// between copies of a plan: one that holds text leaves is copied first, so that the refresh
// reaches this plan alone.
class TextQueries {
 public:
  void add(TextQuery& query) { queries_.push_back(&query); }

  void add(BooleanSet& set) {
    if (auto* text = std::get_if<BooleanSet::Text>(&set.node)) {
      add(text->query);
    } else if (auto* either = std::get_if<BooleanSet::Union>(&set.node)) {
      for (BooleanSet& child : either->children) add(child);
    } else if (auto* both = std::get_if<BooleanSet::Intersection>(&set.node)) {
      for (BooleanSet& child : both->children) add(child);
    } else if (auto* complement = std::get_if<BooleanSet::Complement>(&set.node)) {
      // A child without text leaves stays shared between plans, which saves a copy.
      if (!holds_text(*complement->child)) return;
      // Children of complements nested deeper are still shared after this copy; the recursive add
      // copies those that hold text in turn. The new child has to be attached to the plan, since
      // the collected pointers lead into it and the plan keeps it alive.
      auto own = std::make_shared<BooleanSet>(*complement->child);
      complement->child = own;
      add(*own);
    }
  }

  void add(PreparedScore& score) {
    if (score.kind == PreparedScore::Kind::TextMatchScore ||
        score.kind == PreparedScore::Kind::TextQueryScore)
      add(score.text);
    // Children are visited whatever the score's kind, so a text score below a combining one is
    // found.
    for (PreparedScore& child : score.children) add(child);
  }

  std::vector<TextQuery*>& queries() { return queries_; }

 private:
  // Borrowed pointers into the plan: its filters, set children and score children must not be
  // moved or resized while these are in use.
  std::vector<TextQuery*> queries_;
};

TextQueries text_queries_of(PreparedQuery& query) {
  TextQueries found;
  for (QueryFilter& filter : query.filters) {
    if (filter.kind() == QueryFilter::Kind::Text) found.add(filter.as_text().query);
    if (filter.kind() == QueryFilter::Kind::Boolean) found.add(filter.as_boolean().set);
  }
  if (auto* bm25 = std::get_if<QueryOrder::Bm25>(&query.order.data)) found.add(bm25->query);
  if (auto* score = std::get_if<QueryOrder::Score>(&query.order.data)) found.add(score->prepared);
  if (auto* text = std::get_if<DriverPlan::Text>(&query.driver.data)) found.add(text->query);
  return found;
}

}  // namespace

QResult<void> refresh_text_statistics(PreparedQuery& query) {
  ZV_ASSERT(query.context != nullptr, "a prepared query keeps its reading context");
  TextQueries found = text_queries_of(query);
  std::vector<TextQuery*>& queries = found.queries();
  // Read everything first, so that a failure changes nothing; one read per index and terms.
  std::vector<size_t> source(queries.size());
  std::vector<TextStatistics> read;
  std::vector<size_t> read_for;  // the query each read was made for
  for (size_t at = 0; at < queries.size(); ++at) {
    const TextQuery& text = *queries[at];
    // Linear search over the reads made so far. For queries A, B, A, `read` gets two entries,
    // `read_for` is {0, 1} and `source` is {0, 1, 0}.
    size_t same = 0;
    while (same < read.size() && !(queries[read_for[same]]->descriptor.id == text.descriptor.id &&
                                   queries[read_for[same]]->terms == text.terms))
      ++same;
    if (same == read.size()) {
      read.push_back(ZV_TRY(read_text_statistics(*query.context, text.descriptor.id, text.terms)));
      read_for.push_back(at);
    }
    source[at] = same;
  }
  for (size_t at = 0; at < queries.size(); ++at)
    set_text_statistics(*queries[at], read[source[at]]);
  return {};
}

}  // namespace zorvial::engine
