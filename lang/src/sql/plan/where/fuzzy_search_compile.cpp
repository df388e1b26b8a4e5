/*
 * Runs the typo-tolerant expansion of a search text while the statement compiles, and records the
 * outcome in the compile context. The expansion is taken before the context is touched, which is
 * what keeps a failure free of side effects.
 */
#include "lang/src/sql/plan/where/fuzzy_search_compile.h"

#include <utility>

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

std::string search_bound_notice(uint64_t visited, uint64_t visit_budget, uint64_t terms,
                                uint64_t max_terms) {
  return kernel::str_cat("search() stopped at its bound (", visited,
                         " dictionary entries visited of ", visit_budget, " allowed, ", terms,
                         " terms kept of ", max_terms,
                         " allowed): the terms below are the best matches found up to that cap, "
                         "not every term within the edit bound");
}

engine::Result<std::shared_ptr<const engine::KeptSearchExpansion>> compile_search_expansion(
    CompileContext& context, engine::IndexId index, std::string_view text) {
  std::shared_ptr<const engine::KeptSearchExpansion> kept =
      ZV_TRY(engine::keep_search_expansion(context.db(), index, text));
  const engine::SearchExpansion& expansion = kept->expansion;
  if (expansion.truncated) {
    std::string notice = search_bound_notice(expansion.visited, engine::kSearchVisitBudget,
                                             expansion.terms.size(), engine::kSearchMaxTerms);
    // Copied first because the next line moves the string away.
    context.explain_notes.push_back(notice);
    context.notices.push_back(std::move(notice));
  }
  // A binding already present means an earlier search() in this statement. The text and expansion
  // are then cleared, since one binding cannot stand for two calls, and a third call clears them
  // again. The caller still receives its own expansion.
  if (context.search) {
    context.search = SearchBinding{std::nullopt, text.size(), index, nullptr};
  } else {
    context.search = SearchBinding{std::string(text), text.size(), index, kept};
  }
  return kept;
}

}  // namespace zorvial::lang
