#include "lang/src/sql/bind/compile_context.h"

#include <algorithm>

namespace zorvial::lang {

CollectionCatalog& CompileContext::catalog_of(engine::CollectionId collection) {
  for (CollectionCatalog& entry : catalog_cache)
    if (entry.collection == collection) return entry;
  return catalog_cache.emplace_back(CollectionCatalog{collection, std::nullopt, std::nullopt});
}

void CompileContext::add_rebind_reason(std::string reason) {
  bind.folded_at_prepare = true;
  record_rebind_reason(std::move(reason));
}

void CompileContext::record_rebind_reason(std::string reason) {
  if (std::find(rebind_reasons.begin(), rebind_reasons.end(), reason) == rebind_reasons.end())
    rebind_reasons.push_back(std::move(reason));
}

}  // namespace zorvial::lang
