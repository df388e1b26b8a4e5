// The catalog printed back as SQL: a column kind as its type, a column DEFAULT, a registered
// index as its CREATE INDEX statement. What they print parses back into the same kind, the same
// generator and the same index; names are written by sql_identifier and texts as quoted
// literals, so a quote inside a name or a member ends nothing. Pure: no catalog access, no
// errors.
#pragma once

#include <string>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/column_rule.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::lang {

// TEXT, BIGINT, DOUBLE PRECISION, BOOLEAN, JSONB, GEOMETRY, GEOMETRY(Point, 4326), VECTOR(n).
std::string declared_type_text(engine::Kind kind);

// now(), uuid4(), ulid(), uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'name') (the one printer
// of a generator, engine::default_generator_sql).
std::string default_generator_text(const engine::DefaultGenerator& generator);

// "CREATE [UNIQUE ]INDEX {name} ON {table} USING {family text}" for the table in the internal
// qualified form, the family text by family in IndexFamily order: btree ({target}), exact (...),
// gist (...), gin (to_tsvector('simple', ...)), quantized (... vector_cosine_ops), gist (...),
// vamana (... vector_cosine_ops). The target is the field, lower(field), or (field->>'member').
std::string index_definition_text(std::string_view table, const engine::IndexDescriptor& index);

}  // namespace zorvial::lang
