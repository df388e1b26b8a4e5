/*
 * Renders a boolean filter tree as one line of text by recursion. explain_filter_text turns a leaf
 * into words directly, while a union or intersection goes through joined_children and
 * explain_children, which call explain_filter_text again for each child. No state is kept between
 * calls, and the recursion goes as deep as the tree does.
 */
#include "core/engine/src/query/explain/filter_explain.h"

#include "core/engine/src/geometry/coordinate_text.h"
#include "core/engine/src/json/json_text.h"

namespace zorvial::engine {

namespace {

// Unbounded shares the return after the switch, so a range with an included lower bound and no
// upper bound reads "range [value]..*".
std::string bound_word(const KeyBound& bound) {
  switch (bound.kind) {
    case KeyBound::Kind::Included:
      return "[value]";
    case KeyBound::Kind::Excluded:
      return "(value)";
    case KeyBound::Kind::Unbounded:
      break;
  }
  return "*";
}

// An empty text marks the first child, which works because every node's text contains some fixed
// words. Without children the caller prints "union()" or "intersect()".
std::string joined_children(const std::vector<BooleanSet>& children) {
  std::string text;
  for (const std::string& child : explain_children(children)) {
    if (!text.empty()) text += ", ";
    text += child;
  }
  return text;
}

std::string term_list(const std::vector<std::string>& terms) {
  std::string text = "[";
  // The separator is decided by index, since the text already holds the bracket. Terms are written
  // as JSON strings so that a comma or quote inside a term can't be taken for the list's own
  // punctuation.
  for (size_t term_index = 0; term_index < terms.size(); ++term_index) {
    if (term_index > 0) text += ", ";
    append_json_string(terms[term_index], text);
  }
  return text + "]";
}

}  // namespace

std::string key_predicate_text(const ScalarKeyPredicate& predicate) {
  switch (predicate.kind) {
    case ScalarKeyPredicate::Kind::Empty:
      return "empty range";
    case ScalarKeyPredicate::Kind::Eq:
      return "= <value>";
    case ScalarKeyPredicate::Kind::Range:
      return "range " + bound_word(predicate.lower) + ".." + bound_word(predicate.upper);
    case ScalarKeyPredicate::Kind::IsNull:
      return "IS NULL";
    case ScalarKeyPredicate::Kind::IsMissing:
      return "IS MISSING";
  }
  return "empty range";
}

const char* text_mode_name(TextMode mode) {
  switch (mode) {
    case TextMode::Any:
      return "Any";
    case TextMode::All:
      return "All";
    case TextMode::Phrase:
      return "Phrase";
    case TextMode::Search:
      return "Search";
  }
  return "Any";
}

std::vector<std::string> explain_children(const std::vector<BooleanSet>& children) {
  std::vector<std::string> texts;
  texts.reserve(children.size());
  for (const BooleanSet& child : children) texts.push_back(explain_filter_text(child));
  return texts;
}

std::string explain_filter_text(const BooleanSet& node) {
  return std::visit(
      [](const auto& leaf) -> std::string {
        using T = std::decay_t<decltype(leaf)>;
        if constexpr (std::is_same_v<T, BooleanSet::Scalar>) {
          return leaf.index.name + "." + leaf.index.field + " " +
                 key_predicate_text(leaf.predicate);
        } else if constexpr (std::is_same_v<T, BooleanSet::Point>) {
          std::string text = leaf.index.name + "." + leaf.index.field;
          // A box returns before the radius is read; any other point kind prints its metres.
          if (leaf.filter.kind == PointFilter::Kind::Bbox) return text + " bbox";
          text += " within ";
          append_shortest_positional(leaf.filter.metres, text);
          return text + " m";
        } else if constexpr (std::is_same_v<T, BooleanSet::Key>) {
          return "_key " + key_predicate_text(leaf.range);
        } else if constexpr (std::is_same_v<T, BooleanSet::Text>) {
          return leaf.query.descriptor.name + " text " + text_mode_name(leaf.query.mode) + " " +
                 term_list(leaf.query.terms);
        } else if constexpr (std::is_same_v<T, BooleanSet::Ids>) {
          // A missing id list counts as 0 ids instead of being dereferenced.
          size_t count = leaf.sequences ? leaf.sequences->size() : 0;
          return "semi-join set, " + std::to_string(count) + " ids";
        } else if constexpr (std::is_same_v<T, BooleanSet::Union>) {
          return "union(" + joined_children(leaf.children) + ")";
        } else if constexpr (std::is_same_v<T, BooleanSet::Intersection>) {
          return "intersect(" + joined_children(leaf.children) + ")";
        } else {
          // Any alternative not named above lands here, so it must have a child, and that child
          // must be set.
          return "complement(" + explain_filter_text(*leaf.child) + ")";
        }
      },
      node.node);
}

}  // namespace zorvial::engine
