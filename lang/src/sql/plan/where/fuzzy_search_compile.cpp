#include "lang/src/sql/plan/where/fuzzy_search_compile.h"

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/fuzzy_expansion.h"
#include "core/engine/src/index/text/text_records.h"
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

engine::Result<void> compile_search_expansion(CompileContext& context, engine::IndexId index,
                                              std::string_view text) {
  engine::IndexDescriptor descriptor = ZV_TRY(engine::read_index_descriptor(context.db(), index));
  ZV_TRY(engine::check_text_descriptor(descriptor));
  if (descriptor.state != engine::IndexState::Ready)
    return std::unexpected(engine::Error::invalid_input("index is not ready"));
  auto phrase = engine::analyze_phrase(text);
  if (!phrase)
    return std::unexpected(engine::Error::invalid_input(std::string(phrase.error().message)));
  engine::SearchExpansion expansion =
      ZV_TRY(engine::expand_search_terms(context.db(), index, phrase->tokens));
  if (expansion.truncated) {
    std::string notice = search_bound_notice(expansion.visited, engine::kSearchVisitBudget,
                                             expansion.terms.size(), engine::kSearchMaxTerms);
    context.explain_notes.push_back(notice);
    context.notices.push_back(std::move(notice));
  }
  if (context.search) {
    context.search = SearchBinding{std::nullopt, text.size(), index};
  } else {
    context.search = SearchBinding{std::string(text), text.size(), index};
  }
  return {};
}

}  // namespace zorvial::lang
