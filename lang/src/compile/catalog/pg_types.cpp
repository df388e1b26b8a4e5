/*
 * Answers with a default column type, OID 0 and an empty name, and an empty type list.
 */
#include "lang/src/compile/catalog/pg_types.h"

namespace zorvial::lang {

PgColumnType pg_type_name(const engine::Kind&, const std::optional<std::string>&) { return {}; }

std::vector<PgTypeDescriptor> pg_type_rows() { return {}; }

}  // namespace zorvial::lang
