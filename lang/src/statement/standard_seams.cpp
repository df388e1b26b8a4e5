/*
 * Returns a bundle of two capture-free callbacks that forward to the catalog view functions; the
 * database arrives with each row request and is not stored.
 */
#include "lang/src/statement/standard_seams.h"

#include "lang/src/virtual/catalog_relations.h"
#include "lang/src/virtual/catalog_view_rows.h"

namespace zorvial::lang {

CompileSeams standard_compile_seams() {
  CompileSeams seams;
  seams.catalog_view = [](std::string_view name) { return catalog_view(name); };
  seams.catalog_view_rows = [](engine::Database& db, const CatalogRelation& relation) {
    return catalog_view_rows(db, relation);
  };
  return seams;
}

}  // namespace zorvial::lang
