// An index created as CREATE INDEX will: registered (a text index with its empty corpus
// statistics), committed, built over the rows already stored with the statement's batch sizes
// (32 rows for a Vamana graph, 256 for the others), and committed again.
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/writes/index_build.h"
#include "demo.h"

using namespace zorvial::engine;

IndexId create_built_index(Database& db, const IndexRequest& request) {
  IndexId index = check(create_index(db, request), "create index");
  if (request.family == IndexFamily::Text)
    check(write_empty_text_corpus(db, index), "corpus statistics");
  check(flush_allocators(db), "commit");
  check(build_index_step(db, index, request.family == IndexFamily::VamanaGraph ? 32 : 256),
        "build");
  check(flush_allocators(db), "commit");
  return index;
}
