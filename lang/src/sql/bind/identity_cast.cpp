/*
 * Decides by exact word comparison whether a cast names the type its operand already has, and
 * builds the error for a cast that is refused. The kind picks the accepted words, and for an
 * integer the declared type text narrows them first.
 */
#include "lang/src/sql/bind/identity_cast.h"

#include <initializer_list>

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

bool identity_cast(engine::Kind kind, const std::string* declared, std::string_view type) {
  auto any_of = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
      if (type == word) return true;
    return false;
  };
  switch (kind.code) {
    case engine::Kind::Text:
      return any_of({"TEXT", "VARCHAR"});
    case engine::Kind::Int:
      // Dates and timestamps share the Int kind, so the declaration must be looked at before the
      // plain integer words: `BIGINT` fits an undeclared Int but not one declared DATE.
      if (declared != nullptr && *declared == "DATE") return type == "DATE";
      if (declared != nullptr && (*declared == "TIMESTAMPTZ" || *declared == "TIMESTAMP"))
        return any_of({"TIMESTAMP", "TIMESTAMPTZ"});
      return any_of({"INT", "INT4", "INTEGER", "SMALLINT", "INT8", "BIGINT"});
    case engine::Kind::Real:
      return any_of({"REAL", "FLOAT4", "FLOAT8", "DOUBLE PRECISION"});
    case engine::Kind::Bool:
      return any_of({"BOOL", "BOOLEAN"});
    case engine::Kind::Json:
      return any_of({"JSON", "JSONB"});
    case engine::Kind::Geo:
    case engine::Kind::Point:
      return any_of({"GEOMETRY", "GEOGRAPHY"});
    case engine::Kind::Vector:
      return type == "VECTOR";
  }
  return false;
}

QlError cast_refused(std::string_view type) {
  return QlError::unsupported(kernel::str_cat("cast `::", type, "` has no Tier-1 meaning here"));
}

}  // namespace zorvial::lang
