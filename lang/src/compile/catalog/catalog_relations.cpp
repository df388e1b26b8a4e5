/*
 * Answers without consulting its arguments: the relation list is empty, a view lookup finds
 * nothing and each identity is 0.
 */
#include "lang/src/compile/catalog/catalog_relations.h"

namespace zorvial::lang {

std::span<const CatalogRelation> catalog_relations() { return {}; }

std::optional<CatalogRelation> catalog_view(std::string_view) { return std::nullopt; }

uint64_t catalog_oid(std::string_view) { return 0; }
uint64_t relation_oid(std::string_view, std::string_view) { return 0; }
uint64_t namespace_oid(std::string_view) { return 0; }

}  // namespace zorvial::lang
