/*
 * Binds a full-text leaf to its column's text index. A lone `!term` is peeled to its term, bound
 * by a recursive call and wrapped in Not; everything else is parsed into a match, and search()
 * additionally expands its terms through the index. A plain match whose value reads a parameter
 * keeps its query as a slot for rebinding, whereas the complement and search() shapes are fixed by
 * the value read now and keep none.
 */
#include "lang/src/sql/plan/where/text_atomics.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/engine/src/unicode/white_space.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"
#include "lang/src/sql/plan/where/fuzzy_search_compile.h"

namespace zorvial::lang {

namespace {

// `!term` alone: a first `!`, no other, and neither `|` nor `&`.
bool is_complement(std::string_view text) {
  // The scan starts at byte 1, past the leading `!`. So `!cat` qualifies, while `!!cat` and `!cat
  // & dog` do not and go to the tsquery parser whole. The caller trims first, since a leading
  // space would hide the `!`.
  return !text.empty() && text.front() == '!' &&
         text.find_first_of("!|&", 1) == std::string_view::npos;
}

}  // namespace

QlResult<BoundTextMatch> bind_text_match(BindContext& bind, const TsQuery& query) {
  TextMatch match = ZV_TRY(bind_tsquery_text(bind, query));
  BoundTextMatch out{std::move(match), std::nullopt};
  // The whole query is kept, not just its source, because bind_tsquery_text needs the syntax and
  // fuzzy flags to parse a new value the same way.
  if (reads_parameter(query.source)) out.slot = query;
  return out;
}

QlResult<TextMatch> bind_tsquery_text(BindContext& bind, const TsQuery& slot) {
  const std::string text = ZV_TRY(bind_text(bind, slot.source));
  return parse_tsquery(text, slot.tsquery_syntax, slot.fuzzy);
}

QlResult<BoundPredicate> bind_text_leaf(CompileContext& context, engine::CollectionId collection,
                                        const Predicate::Text& leaf) {
  const TsQuery& query = leaf.query;
  if (query.tsquery_syntax) {
    const std::string text = ZV_TRY(bind_text(context.bind, query.source));
    if (is_complement(engine::trim_unicode_white_space(text))) {
      // Whether the result is Not or Text depends on the value, so a new value could need a
      // different tree and not just new terms; hence the note.
      note_folded_value(context, query.source,
                        "a `!term` tsquery, whose complement shape is decided by the value");
      const std::string again = ZV_TRY(bind_text(context.bind, query.source));
      std::string_view term = engine::trim_unicode_white_space(again);
      while (!term.empty() && term.front() == '!') term.remove_prefix(1);
      // The second trim removes space between the `!` and the term: ` ! cat ` becomes `! cat`,
      // then ` cat`, then `cat`.
      term = engine::trim_unicode_white_space(term);
      // The inner leaf carries the term as a literal, so its atomic keeps no slot. The term holds
      // no further `!`, so the recursion goes one level deep.
      const Predicate::Text inner{leaf.column,
                                  TsQuery{ValueExpr::Str{std::string(term)}, true, false}};
      BoundPredicate atomic = ZV_TRY(bind_text_leaf(context, collection, inner));
      return BoundPredicate{BoundPredicate::Not{Box<BoundPredicate>(std::move(atomic))}};
    }
  }
  const engine::IndexId index = ZV_TRY(
      find_index(context, collection, leaf.column, engine::IndexFamily::Text, {}, "a text index"));
  BoundTextMatch bound = ZV_TRY(bind_text_match(context.bind, query));
  KeptExpansion expansion;
  if (bound.match.mode == engine::TextMode::Search) {
    note_folded_value(
        context, query.source,
        "search(), whose dictionary expansion and its truncation notice are decided by the value");
    // The expansion below is built from the current terms. Keeping the slot would let a rebind
    // replace the terms while the old expansion stayed.
    bound.slot.reset();
    // The expansion reads the terms, so it must run before they are moved into the atomic at the
    // end.
    auto expanded = compile_search_expansion(context, index, bound.match.terms);
    if (!expanded) return std::unexpected(sql_error_from_engine(std::move(expanded.error())));
    expansion.kept = std::move(*expanded);
  }
  return BoundPredicate{BoundPredicate::Text{index, std::move(bound.match.terms), bound.match.mode,
                                             std::move(bound.slot), std::move(expansion)}};
}

}  // namespace zorvial::lang
