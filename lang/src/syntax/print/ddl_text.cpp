/*
 * Builds DDL text from catalog values with lookup tables and string concatenation, keeping no
 * state between calls. An index statement grows from the inside out: the quoted field becomes the
 * target, the target is wrapped in its family text, and the CREATE INDEX frame with the quoted
 * index and table names goes around that.
 */
#include "lang/src/syntax/print/ddl_text.h"

#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/print/sql_identifier.h"

namespace zorvial::lang {

std::string declared_type_text(engine::Kind kind) {
  static constexpr const char* kTypes[] = {"TEXT",  "BIGINT",   "DOUBLE PRECISION",      "BOOLEAN",
                                           "JSONB", "GEOMETRY", "GEOMETRY(Point, 4326)", "VECTOR"};
  // Taken before the table lookup because the text needs the dimension: a kind with dimension 3
  // prints VECTOR(3). The other kinds index kTypes by code, so the table order must match the
  // codes.
  if (kind.code == engine::Kind::Vector) return kernel::str_cat("VECTOR(", kind.dimension, ")");
  return kTypes[kind.code];
}

std::string default_generator_text(const engine::DefaultGenerator& generator) {
  return engine::default_generator_sql(generator);
}

std::string index_definition_text(std::string_view table, const engine::IndexDescriptor& index) {
  using Family = engine::IndexFamily;
  const std::string field = sql_identifier(index.field);
  std::string target = field;
  // An expression counts for the Scalar family alone; the other families print the bare field even
  // when one is set.
  if (index.family == Family::Scalar && index.expression) {
    if (index.expression->kind == engine::IndexExpression::Kind::Lower)
      target = kernel::str_cat("lower(", field, ")");
    else
      target =
          kernel::str_cat("(", field, "->>", sql_string_literal(index.expression->member), ")");
  }
  std::string family;
  switch (index.family) {
    case Family::Scalar:
      family = kernel::str_cat("btree (", target, ")");
      break;
    case Family::ExactVector:
      family = kernel::str_cat("exact (", target, ")");
      break;
    // Both spatial families give the same gist text, so that text alone does not tell them apart.
    case Family::SpatialPoint:
    case Family::SpatialGeometry:
      family = kernel::str_cat("gist (", target, ")");
      break;
    case Family::Text:
      family = kernel::str_cat("gin (to_tsvector('simple', ", target, "))");
      break;
    case Family::QuantizedVector:
      family = kernel::str_cat("quantized (", target, " vector_cosine_ops)");
      break;
    case Family::VamanaGraph:
      family = kernel::str_cat("vamana (", target, " vector_cosine_ops)");
      break;
  }
  return kernel::str_cat("CREATE ", index.unique ? "UNIQUE " : "", "INDEX ",
                         sql_identifier(index.name), " ON ", sql_table_name(table), " USING ",
                         family);
}

}  // namespace zorvial::lang
