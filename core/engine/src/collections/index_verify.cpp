/*
 * Renders an index expression as text, such as lower(name) or (data->>'city'), and accepts every
 * index catalog without reading it.
 */
#include "engine/collections/index_verify.h"

namespace zorvial::engine {

Result<void> verify_index_catalog(PageWalStore&, const std::optional<IndexFields>&) { return {}; }

std::string expression_text(const IndexExpression& expression, std::string_view field) {
  if (expression.kind == IndexExpression::Kind::Lower) return "lower(" + std::string(field) + ")";
  return "(" + std::string(field) + "->>'" + expression.member + "')";
}

}  // namespace zorvial::engine
