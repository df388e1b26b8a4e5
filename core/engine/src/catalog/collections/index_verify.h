// The index catalog check of an open, an admission and a rollback restore: every registered
// index whole and consistent with the collection header, nothing referring to an unregistered
// index, and no index family's records without its feature bit. Reads only; the first
// inconsistency is the answer.
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

class PageWalStore;

// `index` is the header's second-form part, absent for a first-form header (which admits no
// index). Errors: Corrupt with the reason of the failing check, and the store's and decoders'
// errors as they are.
[[nodiscard]] Result<void> verify_index_catalog(PageWalStore& store,
                                                const std::optional<IndexFields>& index);

// "lower({field})" or "({field}->>'{member}')".
std::string expression_text(const IndexExpression& expression, std::string_view field);

}  // namespace zorvial::engine
